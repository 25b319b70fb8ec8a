/*
 * Holds the single shared instances of the cavity records and returns them to a known state at two
 * depths. The full reset replaces whole records, deck values and tables included; the preset
 * overwrites working fields only. Field routines such as getem read these same globals, so either
 * call discards earlier set-up results.
 */
#include "tracking/cavities/cavity.hpp"

#include "tracking/cavities/map_common.hpp"

namespace kvora::cavities {

Cavity cavity;
LocalCavity local_cavity;
core::FArray<bool, 1, max_cavities> c_overlap;
Cavity3d cavity3d;
PlasmaCavity plasmacavity;
SetT set_t;
FemCavity fem_cavity;
Femcavity femcavity;
Hashsteps hashsteps;
core::FArray<double, 1, 18> act_par;
core::FArray<double, 1, 10> fitpar;

namespace {
bool taper_offered = false;  // a setting of the program, kept by reset_cavities
}

void offer_tapered_structures(bool offered) { taper_offered = offered; }
bool tapered_structures_offered() { return taper_offered; }

// Assigning a fresh record covers members added to it later; a new global needs its own line here.
void reset_cavities() {
  cavity = Cavity{};
  local_cavity = LocalCavity{};
  c_overlap = {};
  cavity3d = Cavity3d{};
  plasmacavity = PlasmaCavity{};
  set_t = SetT{};
  fem_cavity = FemCavity{};
  femcavity = Femcavity{};
  hashsteps = Hashsteps{};
  act_par = {};
  fitpar = {};
  reset_map_records();
}

void preset_cavity_work() {
  Cavity& c = cavity;
  c.c_phi_rad.fill(0.0);
  c.c_mod_phase.fill(0.0);
  c.c_omega.fill(0.0);
  c.c_zshift.fill(0.0);
  c.c_kick.fill(0.0);
  for (auto* a : {&c.c_cos_x, &c.c_msin_x, &c.c_cos_y, &c.c_msin_y, &c.c_cos_z, &c.c_msin_z,
                  &c.c_period, &c.c_zend, &c.c_zstart})
    a->fill(0.0);
  c.c_k_wave.fill(0.0);
  c.c_cos_psi.fill(0.0);
  c.c_sin_psi.fill(0.0);
  c.c_kind.fill(kind_table);
  // Neutral value of a multiplier: MAXE 20 with c_amp 1 stays 20 MV/m, whereas 0 would cancel the
  // field.
  c.c_amp.fill(1.0);
  c.c_field_factor.fill(1.0);
  // At 0, getem's loop over 1..n_cavity finds no cavity until the count is set again.
  c.n_cavity = 0;
  c.n_fem_map = 0;
  c.n_plasma_map = 0;
  for (auto* a : {&c.c_map3d, &c.c_pointer_target, &c.c_fem_map, &c.c_plasma_map, &c.c_npts})
    a->fill(0);
  for (auto* a : {&c.c_kicked, &c.c_tw, &c.c_dlw, &c.c_taper, &c.c_backward, &c.c_static, &c.c_magnetostatic,
                  &c.c_plasma, &c.c_a0_map, &c.c_lens, &c.c_3d, &c.c_e3d, &c.c_pointer, &c.c_fem,
                  &c.c_rotated, &c.c_rising, &c.c_decaying, &c.c_gauss, &c.c_grid_eb, &c.c_grid_all})
    a->fill(false);
  c.c_has_table.fill(true);
  c.c_time_dep = false;
  c.c_beam_loading = false;
  c.c_te.fill(false);
  c.c_dx.fill(false);
  c.c_dy.fill(false);
}

}  // namespace kvora::cavities
