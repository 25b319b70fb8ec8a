/*
 * Tracks particle 0 alone to z_end, up to twice: as stored, then shifted by an rms beam size,
 * printing a report of each pass to standard output. Both passes run in the shared
 * current-particle record of `vector`, which load_reference fills from the tables before
 * push_single moves it. The figures in `deck::scan` and the means in `emitt` are taken from the
 * first pass, before the second overwrites the record. Two global settings are changed for the
 * duration and put back at the end.
 */
#include "tracking/core/track_ref.hpp"

#include <cmath>
#include <iostream>
#include <string>

#include "tracking/cavities/cavity.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/pusher.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/status.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {

namespace {

using deck::contrl;

constexpr double deg_per_rad = 57.29577951307855;
constexpr double inv_c_ns_per_m = 3.335640951981521;  // ns/m, inverse speed of light

const std::string& dash_line() {
  static const std::string line = " " + std::string(74, '-');
  return line;
}

// "     <label><value in 1PG12.4><unit>"
void value_line(const char* label, double value, const char* unit_text) {
  static const Layout layout("(5X,A,1PG12.4,A)");
  layout.write(std::cout, label, value, unit_text);
}

// Divergence (mrad) of a transverse momentum over the longitudinal one; a particle
// without longitudinal momentum (at rest at the cathode) is given none.
double divergence_mrad(double p_transverse, double pz) {
  return pz != 0.0 ? p_transverse * 1000.0 / pz : 0.0;
}

double momentum_length() {
  const auto& p = vector.act_part;
  return std::sqrt(p(kPx) * p(kPx) + p(kPy) * p(kPy) + p(kPz) * p(kPz));
}

// Loads particle 0 as it stands in the tables, at the start clock of the tracking.
void load_reference() {
  get_data(0, vector.act_part, vector.iact_part, true);
  vector.act_part(kLarmor) = 0.0;
  vector.t = contrl.l_emission ? deck::bunch.t_emit : deck::bunch.t_bunch;
  // Set after get_data, so that a waiting or lost status stored in the tables does not carry over
  // into the tracking.
  vector.iact_part(kStatus) = status::active;
}

// Reads t_flight and phi_end from `scan`, so these must be set first; position and momentum come
// from the live record.
void arrival_report(double e0_mev) {
  const auto& p = vector.act_part;
  const auto& sc = deck::scan;
  std::cout << '\n';
  value_line("particle reaches position         z = ", p(kZ), " m");
  value_line("time of flight is                 t = ", sc.t_flight, " ns");
  value_line("final momentum                    p = ", momentum_length() * e0_mev, " MeV/c");
  value_line("final phase (cavity 1)      phi_end = ", sc.phi_end, " deg");
}

// Rewinds the reference table, so that it holds only what is written from now on.
void rewind_ref_table() {
  if (!unit_is_open(ref_unit)) return;
  const std::string path = unit_path(ref_unit);
  if (!open_unit(ref_unit, path, OpenMode::replace)) stop_unable_to_open(path);
}

}  // namespace

void track_ref(double z_end) {
  auto& sc = deck::scan;
  auto& zd = deck::zdump;
  const auto& cav = cavities::cavity;
  auto& em = diagnostics::emitt;
  auto& p = vector.act_part;
  auto& secondary = elements::c_aperture.ap_secondary;

  load_reference();
  // Must follow load_reference, which sets the clock; the time of flight is the difference from
  // this value.
  vector.t_start = vector.t;
  // Copied by value because `p` refers to the live record, whose z changes during the push.
  const double start_z = p(kZ);
  const bool larmor_swap = contrl.l_larmor;
  contrl.l_larmor = true;
  const auto sec_swap = secondary;  // no secondary emission while the reference is tracked
  secondary.fill(false);
  sc.phi_end = 0.0;
  const double e0_mev = konstanten(vector.iact_part(kSpecies), kRestEnergyMev);

  std::cout << dash_line() << '\n' << " on axis tracking of the reference particle:\n";
  value_line("initial position                  z = ", p(kZ), " m");
  value_line("                                  x = ", p(kX) * 1000.0, " mm");
  value_line("                                  y = ", p(kY) * 1000.0, " mm");
  value_line("initial momentum                  p = ", momentum_length() * e0_mev, " MeV/c");
  value_line("global phase shift              phi = ", cav.PHI(0) * deg_per_rad, " deg");
  value_line("time step for integration        dt = ", deck::input.H_MAX * 1000.0, " ps");
  std::cout << dash_line() << '\n' << " Online element settings:\n\n";

  int iret = 0;
  push_single(contrl.REFS, iret, z_end);
  check_stat(iret);

  // The end clock is taken back by the light travel time over the distance covered, then turned
  // into a phase of cavity 1. From z = 0 to 3 m with t = 10.2 ns, 10.2 - 10.0069 = 0.1931 ns
  // remains. The angle is not folded into one turn; without cavity fields it stays 0.
  if (contrl.LEFIELD)
    sc.phi_end =
        (((start_z - p(kZ)) * inv_c_ns_per_m + vector.t) * cav.c_omega(1) + cav.PHI(1)) *
        deg_per_rad;
  // Kinetic energy from the longitudinal momentum alone: pz = 0.75 gives gamma 1.25, hence a
  // quarter of the rest energy.
  sc.e_kin_end = (std::sqrt(p(kPz) * p(kPz) + 1.0) - 1.0) * e0_mev;
  sc.t_flight = vector.t - vector.t_start;
  sc.t_flight_toff = sc.t_flight + deck::input.TOFF;
  sc.t_end = vector.t;
  em.out_p_mean = e0_mev * p(kPz);
  // With TRACK_ALL these means keep their earlier values; only out_p_mean above is replaced in
  // either case.
  if (!contrl.TRACK_ALL) {
    em.cen_z = p(kZ);
    em.out_x_mean = p(kX) * 1000.0;
    em.out_y_mean = p(kY) * 1000.0;
    em.out_xp_mean = divergence_mrad(p(kPx), p(kPz));
    em.out_yp_mean = divergence_mrad(p(kPy), p(kPz));
  }

  bool lost = false;
  if (vector.iact_part(kStatus) < 0) {
    lost = true;
    std::cout << dash_line() << '\n';
    lost_ref();
    arrival_report(e0_mev);
    if (contrl.CHECK_REF_PART) {
      contrl.l_stop = true;
      // Cleared after arrival_report, so the printout still shows the real values. The offset time
      // becomes TOFF alone, matching a zero flight time.
      sc.t_flight = 0.0;
      sc.phi_end = 0.0;
      sc.e_kin_end = 0.0;
      sc.t_flight_toff = deck::input.TOFF;
    }
  } else {
    std::cout << dash_line() << '\n';
    arrival_report(e0_mev);
  }

  if (!lost && !contrl.TRACK_ON_AXIS) {
    // Off-axis: the reference displaced by the rms beam size of the last report.
    if (contrl.REFS) rewind_ref_table();
    // The first pass moved the record and the clock, so both are loaded afresh before the
    // displacement is added.
    load_reference();
    p(kX) += em.rms_x(1);
    p(kY) += em.rms_y(1);
    std::cout << dash_line() << '\n' << " off axis tracking of the reference particle: \n";
    value_line("initial position                  z = ", p(kZ), " m");
    value_line("                                  x = ", p(kX) * 1000.0, " mm");
    value_line("                                  y = ", p(kY) * 1000.0, " mm");
    push_single(contrl.REFS, iret, z_end);
    check_stat(iret);
    if (vector.iact_part(kStatus) >= 0) {
      std::cout << '\n';
      value_line("final position                    x = ", p(kX) * 1000.0, " mm");
      value_line("                                  y = ", p(kY) * 1000.0, " mm");
      value_line("divergence                    px/pz = ", divergence_mrad(p(kPx), p(kPz)),
                 " mrad");
      value_line("                              py/pz = ", divergence_mrad(p(kPy), p(kPz)),
                 " mrad");
    } else {
      lost = true;
      lost_ref();
      // Unlike a loss on the first pass, this leaves the on-axis figures in `scan` as they are.
      if (contrl.CHECK_REF_PART) contrl.l_stop = true;
    }
  }

  // A lost reference particle does not appear in the lost-and-found table.
  if (lost) zd.landf_lost = zd.landf_lost_energy = zd.landf_gain = 0.0;

  // Reached on both the lost and the arrived path; an early return added above would leave the
  // Larmor flag on and secondary emission off for later tracking.
  contrl.l_larmor = larmor_swap;
  secondary = sec_swap;
}

}  // namespace kvora::core
