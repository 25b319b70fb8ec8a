/*
 * Presets the run state in two stages: a walk over the deck table gives the variables their
 * defaults, then internal flags, output tables and element working fields are set directly. A
 * table entry with neither a default nor a preset function is passed over and carries its value
 * into the next pass.
 */
#include "tracking/input/set_defaults.hpp"

#include <complex>
#include <string>

#include "tracking/cavities/cavity.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/elements/dipole.hpp"
#include "tracking/elements/laser.hpp"
#include "tracking/elements/quadrupole.hpp"
#include "tracking/input/deck_table.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/ring_grid.hpp"

namespace kvora::deck {

namespace {

// The storage pointer is untyped, so T must be the variable's real element type.
template <class T>
void fill_elements(const DeckVar& v, const T& value) {
  T* p = static_cast<T*>(v.storage);
  for (long i = 0; i < v.elements(); ++i) p[i] = value;
}

void apply_default(const DeckVar& v) {
  // A preset function takes precedence over def, which may then be empty.
  if (v.preset_fn) {
    v.preset_fn();
    return;
  }
  // kind must agree with the type held in def, or std::get throws std::bad_variant_access.
  switch (v.kind) {
    case VarKind::logical: fill_elements(v, std::get<bool>(v.def)); break;
    case VarKind::integer: fill_elements(v, std::get<int>(v.def)); break;
    case VarKind::real: fill_elements(v, std::get<double>(v.def)); break;
    case VarKind::complex: fill_elements(v, std::get<std::complex<double>>(v.def)); break;
    case VarKind::text: {
      std::string s = std::get<std::string>(v.def);
      // Longer defaults are cut to text_len; a text_len of 0 sets no limit.
      if (v.text_len > 0 && static_cast<int>(s.size()) > v.text_len) s.resize(v.text_len);
      fill_elements(v, s);
      break;
    }
  }
}

// Internal run flags of `contrl` that start every pass false.
void preset_run_flags() {
  // apply_switch_rules raises l_debunch for a positive DEBUNCH but never lowers it, so without
  // this reset the flag would leak into the next pass.
  for (bool* f : {&contrl.l_core_emit, &contrl.l_larmor, &contrl.l_trace_emit, &contrl.l_fields_table,
                  &contrl.l_space_charge, &contrl.l_emission, &contrl.l_stop, &contrl.l_tolerant_ref,
                  &contrl.l_all_crossed, &contrl.l_trans_done, &contrl.l_trans_done_mg,
                  &contrl.l_transition, &contrl.l_mixing, &contrl.l_debunch, &contrl.l_rot_ang,
                  &contrl.l_merge, &contrl.l_secondary, &contrl.l_phasing, &contrl.l_cross,
                  &contrl.l_velocity_groups, &contrl.l_taper_u, &contrl.l_taper_d, &contrl.l_density})
    *f = false;
}

}  // namespace

void set_defaults() {
  for (const DeckGroup& g : deck_groups())
    for (const DeckVar& v : g.vars)
      if (v.preset && (v.preset_fn || !std::holds_alternative<std::monostate>(v.def))) apply_default(v);

  preset_run_flags();
  input.step_zones.fill(0.0);
  input.n_loop = 0;
  input.n_comp = 9;
  input.n_icomp = 5;
  zdump.zpos.fill(0.0);
  zdump.kind.fill(0.0);
  zdump.scrno.fill(0);
  zdump.tag_offset = 0.0;
  zdump.scr_current = 0;
  // The merge count is raised once per active MERGE_k triple in every pass.
  spacecharge::grid.n_merge = 0;

  cavities::preset_cavity_work();
  elements::preset_quad_work();
  elements::preset_laser_work();
  elements::preset_aperture_work();
  elements::preset_dipole_work();
}

}  // namespace kvora::deck
