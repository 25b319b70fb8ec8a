// Set-up of one cavity: phase, frequency, coupler kick, rotation, time dependence, the
// set-up of its kind, its z extent and its overlaps with the cavities before it.
//
// The deck reader calls `reade` for every cavity of a loop pass, and the scan code calls it
// again for every cavity after each new scan value.  Everything it derives is rebuilt from
// the deck values and the field file at every call, and no deck value is changed in place,
// so a second call gives the same result as the first.
#include <cmath>
#include <iostream>

#include "tracking/cavities/cavity_kinds.hpp"
#include "tracking/cavities/field_table.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::cavities {

namespace {

constexpr double two_pi = 6.28318530718;  // 2 pi as the frequency conversion fixes it
constexpr double pi_kick = 3.14159265359;

// Kind of cavity i, tested in the order in which the set-ups are chosen.
CavityKind kind_of(int i) {
  const Cavity& c = cavity;
  if (c.c_taper(i)) return kind_taper;
  if (c.c_dlw(i)) return kind_dlw;
  if (c.c_plasma(i)) return kind_plasma;
  if (c.c_lens(i)) return kind_lens;
  if (c.c_3d(i)) return kind_3d;
  if (c.c_e3d(i)) return kind_e3d;
  if (c.c_tw(i)) return kind_tw;
  if (c.c_fem(i)) return kind_fem;
  return kind_table;
}

void time_dependence(int i) {
  Cavity& c = cavity;
  if (c.c_rising(i) || c.c_decaying(i)) {
    report_text(c.c_rising(i) ? "rising cavity field:" : "decaying cavity field:");
    std::cout << core::fline("(5x,'start time                    t0 =',1PG12.4,' ns')", c.T_NULL(i)) << '\n';
    std::cout << core::fline("(5x,'filling time                 tau =',1PG12.4,' ns')", c.C_TAU(i)) << '\n';
    ini_cavity_field(i);
    return;
  }
  // Every other cavity starts from the full amplitude: what beam loading took from it in an
  // earlier scan point is not carried into the next one.
  c.c_amp(i) = 1.0;
  if (c.c_gauss(i)) {
    report_text("gauss envelope:");
    std::cout << core::fline("(5x,'start time                    t0 =',1PG12.4,' ns')", c.T_NULL(i)) << '\n';
    std::cout << core::fline("(5x,'width                        tau =',1PG12.4,' ns')", c.C_TAU(i)) << '\n';
    std::cout << core::fline("(5x,'group velocity               vg  =',1PG12.4)", c.C_VG(i)) << '\n';
    if (c.C_TAU(i) == 0.0) {
      std::cout << core::list_line({" Error: width Tau of the gauss envelope must not be zero"}) << '\n';
      std::cout << core::list_line({" Program stops"}) << '\n';
      core::exit_prog();
    }
  }
}

}  // namespace

void reade(int i) {
  Cavity& c = cavity;
  std::cout << core::fline("(5x,'Reading cavity field data from:      ',A80)",
                           core::to_width(c.FILE_EFIELD(i), 150))
            << '\n';

  c.PHI(i) = c.c_mod_phase(i) + c.c_phi_rad(i) + c.c_phi_rad(0);
  c.c_omega(i) = two_pi * c.NUE(i);

  if (c.C_SMOOTH(i) > 0 && !c.c_3d(i)) report_text("field smoothing is applied");

  c.c_kicked(i) = c.C_XKICK(i) != 0.0 || c.C_YKICK(i) != 0.0;
  if (c.c_kicked(i)) {
    report_text("coupler kick is applied");
    c.c_kick(1, i) = (c.C_ZKICKMIN(i) + c.C_ZKICKMAX(i)) * 0.5;
    // An empty or inverted kick range never holds a point; its wave number stays finite.
    const double len = c.C_ZKICKMAX(i) - c.C_ZKICKMIN(i);
    c.c_kick(2, i) = len > 0.0 ? pi_kick / len : 0.0;
  }

  c.c_rotated(i) = c.C_XROT(i) != 0.0 || c.C_YROT(i) != 0.0 || c.C_ZROT(i) != 0.0;
  if (c.c_rotated(i)) {
    c.c_cos_x(i) = std::cos(c.C_XROT(i));
    c.c_msin_x(i) = -std::sin(c.C_XROT(i));
    c.c_cos_y(i) = std::cos(c.C_YROT(i));
    c.c_msin_y(i) = -std::sin(c.C_YROT(i));
    c.c_cos_z(i) = std::cos(c.C_ZROT(i));
    c.c_msin_z(i) = -std::sin(c.C_ZROT(i));
  }

  time_dependence(i);

  if (c.c_beam_loading) {
    report_text("beam loading is active :");
    std::cout << core::fline("(5x,'stored energy           E stored =',1PG12.4,' Jm^2/MV^2')", c.E_STORED(i)) << '\n';
  }

  if (c.c_fem(i)) {
    std::cout << core::fline("(5x,'Requested Mode number is         =  ',I4)", c.MODE(i)) << '\n';
  } else if (!c.c_static(i)) {
    std::cout << core::fline("(5x,'Cavity Frequency               f = ',1PG12.4,' GHz')", c.NUE(i)) << '\n';
  }

  const CavityKind kind = kind_of(i);
  c.c_kind(i) = kind;
  switch (kind) {
    case kind_taper: setup_taper(i); break;
    case kind_dlw: setup_dlw(i); break;
    case kind_plasma: setup_plasma(i); break;
    case kind_lens: setup_plasma_lens(i); break;
    case kind_3d: setup_threedim(i); break;
    case kind_e3d: setup_ethreedim(i); break;
    case kind_tw: setup_tws(i); break;
    case kind_fem: setup_fem(i); break;
    case kind_table: setup_standing_wave(i); break;
  }

  // z extent of the run and the overlaps with the cavities before this one.
  const double z_first = cavity_zfirst(i);
  const double z_last = cavity_zlast(i);
  if (deck::contrl.l_zmin_default) deck::input.Z_MIN = std::min(deck::input.Z_MIN, z_first);
  deck::input.z_fields_end = std::max(deck::input.z_fields_end, z_last);

  c_overlap(i) = false;
  for (int k = 1; k < i; ++k) {
    if (cavity_zfirst(k) <= z_last && z_first <= cavity_zlast(k)) {
      std::cout << core::fline("(5x,'cavities number: ',I3,' and ',I3,' overlap!',/)", k, i) << '\n';
      c_overlap(k) = true;
    }
  }
}

}  // namespace kvora::cavities
