#include "tracking/core/trackall.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "tracking/cavities/cavity.hpp"
#include "tracking/core/beam_monitor.hpp"
#include "tracking/core/constants.hpp"
#include "tracking/core/dumps.hpp"
#include "tracking/core/lockstep.hpp"
#include "tracking/core/particle_messages.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/pusher.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/status.hpp"
#include "tracking/core/step_control.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/track_log.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "tracking/studies/scanning.hpp"
#include "tracking/wakes/wakefield.hpp"

namespace kvora::core {

namespace {

using deck::contrl;

// Half the square of the speed of light in (m/ns)^2: the distance a particle starting at
// rest covers in a time h under a field E is 0.04494 h^2 E / E0.
constexpr double half_c_squared = 0.04494;
// 0.001 in single precision, as the cathode-table end and the lost-and-found energies
// have always used it.
constexpr double milli_single = 0.0010000000474974513;

constexpr double kind_emittance = 1.0;
constexpr double kind_dump = 2.0;
constexpr double kind_wake = 3.0;

const std::string& dash_line() {
  static const std::string line = " " + std::string(74, '-');
  return line;
}

// The cathode point of the bunch and the fields last evaluated there.
struct Cathode {
  double x = 0, y = 0, z = 0, r = 0;  // m, mean x and y of the selected particles, Z_CATHODE
  double cd[6] = {0, 0, 0, 0, 0, 0};  // V/m, E and c*B of the last cavity evaluation
  double cacc = 0;                    // V/m, longitudinal cavity field of that evaluation
  double max_ez = 0;                  // V/m, largest |space-charge Ez| at the cathode so far
  int j_cav = 0;                      // cavity holding the cathode point, 0 if none
};

// Space-charge Ez at (x, y, z) relative to the bunch centre, into `cez`; unchanged when
// neither solver is on.
void space_charge_ez(double x, double y, double z_rel, double& cez) {
  if (contrl.LSPCH3D || contrl.LSPCH3DMG) {
    double ex = 0, ey = 0, ez = cez, bx = 0, by = 0, bz = 0;
    spacecharge::scgridinterpolate(x, y, z_rel, ex, ey, ez, bx, by, bz);
    cez = ez;
  } else if (contrl.LSPCH) {
    double er = 0, ez = cez, bphi = 0;
    spacecharge::getsp_chn(z_rel, std::sqrt(x * x + y * y), er, ez, bphi);
    cez = ez;
  }
}

void cavity_field_at(Cathode& c, double x, double y, double z, double t) {
  int j = 0;
  cavities::getem(x, y, z, c.cd[0], c.cd[1], c.cd[2], c.cd[3], c.cd[4], c.cd[5], t, j, 0);
  c.cacc = c.cd[2];
}

void opening_report() {
  const auto& input = deck::input;
  std::cout << dash_line() << '\n'
            << fline("(A,I8,A)", " tracking of ", input.n_particles, " particles:") << '\n'
            << fline("(5X,A,1PG12.4,A)", "tracking will stop at             z = ",
                     deck::zdump.ZSTOP, " m")
            << "\n\n";
  if (!contrl.l_space_charge) return;
  auto say = [](const char* s) { std::cout << "     " << s << '\n'; };
  say("space charge forces are INCLUDED");
  if (contrl.LSPCH3D) {
    say("3D FFT algorithm");
  } else if (contrl.LSPCH3DMG) {
    say("3D multi grid algorithm");
  } else if (contrl.L2D_3D) {
    say("automatic transition from cylindrical symmetric to 3D FFT algorithm");
  } else if (contrl.L2D_3DMG) {
    say("automatic transition from cylindrical symmetric to 3D multi grid algorithm");
  } else {
    say("cylindrical symmetric algorithm");
    if (spacecharge::grid.D_BETA < 1.0)
      say("velocity binning for space charge calculation is active");
  }
  if (contrl.LMIRROR) say("mirror charges at the cathode are taken into account");
}

// The process count of a parallel run, after the opening report.
void process_report() {
  const auto& procs = core::procs();
  if (!procs.parallel()) return;
  if (procs.size() >= 2)
    std::cout << '\n' << fline("(5X,A,I4,A)", "working on", procs.size(), " cores ...") << "\n\n";
  else
    std::cout << "\n     working ...\n\n";
}

// H_MIN = 0: a step in which on average N_MIN particles are born.
void automatic_h_min() {
  auto& input = deck::input;
  const auto& bunch = deck::bunch;
  if (spacecharge::grid.N_MIN == 0.0 && contrl.l_space_charge) {
    std::cout << "\n          Either N_min or H_min have to be non zero\n"
              << "          Program stops\n";
    exit_prog();
  }
  const double w = bunch.t_emit - bunch.t_emit_first;
  if (w <= 0.0)
    input.H_MIN = 0.01 * input.H_MAX;
  else
    input.H_MIN = w * spacecharge::grid.N_MIN / input.n_particles;
  if (input.H_MIN >= input.H_MAX) {
    ++input.n_warnings;
    std::cout << "\n     WARNING: Calculated H_min is larger than H_max,\n"
              << "     H_min is set to H_max\n\n";
    input.H_MIN = input.H_MAX;
  }
}

// Writes a particle dump under the tag, unless the tag does not fit its four digits.
void dump_particles(long tag, bool time_dump) {
  const std::optional<std::string> text = dump_tag(tag);
  if (!text) {
    ++deck::input.n_warnings;
    std::cout << '\n'
              << fline("(5X,A,I0,A)", "WARNING: particle dump skipped: its tag ", tag,
                       " does not fit four digits")
              << "\n\n";
    return;
  }
  save_phase_space(*text, time_dump, 4);
}

void position_dump() {
  const double zt = contrl.LOCAL_EMIT ? deck::zdump.z_target_step : diagnostics::emitt.cen_z;
  dump_particles(position_tag(zt), false);
}

void write_cathode_line(const Cathode& c) {
  static const Layout layout("(1P,7E12.4,L3)");
  const auto& em = diagnostics::emitt;
  layout.write(unit(cathode_unit), em.cen_z0, vector.t, spacecharge::spch.cez, c.cacc,
               em.q_total(0), spacecharge::grid.zmin, spacecharge::grid.zmax,
               contrl.l_emission);
}

void write_fields_line() {
  static std::vector<Item> items;
  static std::optional<Layout> layout;
  const std::string& format = deck::fnames.fields_format;
  if (!layout || layout->text() != format) layout.emplace(format);
  const auto& cav = cavities::cavity;
  items.clear();
  items.emplace_back(diagnostics::emitt.cen_z0);
  items.emplace_back(vector.t);
  for (int i = 1; i <= cav.n_cavity; ++i) items.emplace_back(cavities::present_peak_field(i));
  layout->write(unit(fields_unit), items);
}

void write_landf_line() {
  static const Layout layout("(1P,6E12.4)");
  auto& zd = deck::zdump;
  // The losses and the beam loading of the particles of every process.
  procs().sum_all(zd.landf_lost, zd.landf_lost_energy, zd.landf_gain);
  const auto& em = diagnostics::emitt;
  layout.write(unit(landf_unit), em.cen_z0, static_cast<double>(em.n_emit), em.q_total(0),
               zd.landf_lost, zd.landf_lost_energy * milli_single, zd.landf_gain * milli_single);
  zd.landf_lost = zd.landf_lost_energy = zd.landf_gain = 0.0;
}

// The output point is already behind the bunch before any step towards it.
bool point_passed(int iz) {
  auto& zd = deck::zdump;
  const double zt = zd.z_target;
  const double z_mean = diagnostics::emitt.cen_z0;
  if (contrl.LOCAL_EMIT)
    return contrl.REVERSE_OUTPUT ? zt >= deck::bunch.z_head : deck::bunch.z_head >= zt;
  if (contrl.REVERSE_OUTPUT) return zt - zd.tol >= z_mean;
  if (z_mean >= zt - zd.tol) {
    if (zd.kind(iz) == kind_wake) zd.kind(iz) = kind_emittance;
    return true;
  }
  return false;
}

// The bunch has reached the output point after a step.
bool point_reached(int iz) {
  const auto& zd = deck::zdump;
  const double zt = zd.z_target;
  if (contrl.LOCAL_EMIT) {
    if (!contrl.l_all_crossed) return false;
    if (contrl.REVERSE_OUTPUT || zd.scr_current == 0) recalc_z();
    return true;
  }
  const double d = zd.zpos(iz) == zd.ZSTOP ? zt - 1e-6 : zt - zd.tol;
  const double z_mean = diagnostics::emitt.cen_z0;
  return contrl.REVERSE_OUTPUT ? z_mean <= d : z_mean >= d;
}

// LOCAL_EMIT: the particles that are not lost, and those of them that have crossed the
// present output plane, over all processes.
struct PlaneCount {
  long crossed = 0;
  long bunch = 0;
};
PlaneCount count_plane_crossings() {
  const Block b = procs().block(deck::input.n_particles);
  double crossed = 0.0, bunch = 0.0;
  for (int i = b.lo; i <= b.hi; ++i) {
    if (vector.iparticles(kStatus, i) < status::lost_last) continue;
    bunch += 1.0;
    if (holds_capture(i)) crossed += 1.0;
  }
  procs().sum_all(crossed, bunch);
  return {std::lround(crossed), std::lround(bunch)};
}

// LOCAL_EMIT: tracking stopped before the whole bunch crossed the output plane.  The
// plane's record holds the particles that crossed it, brought to one time as at a plane
// the bunch reached, and none of the others (the dumps, the tables); the count is told.
// Collective.
void close_plane_at_stop() {
  const auto& zd = deck::zdump;
  if (contrl.REVERSE_OUTPUT || zd.scr_current == 0) recalc_z();
  const PlaneCount n = count_plane_crossings();
  if (n.crossed == 0) return;  // the output point reports it
  ++deck::input.n_warnings;
  std::cout << '\n'
            << fline("(5X,A,I0,A,I0,A,1PG12.4,A)", "WARNING: ", n.crossed, " of ", n.bunch,
                     " particles have crossed the output plane at z = ", zd.z_target, " m:")
            << "\n     its outputs hold these particles only\n";
}

// LOCAL_EMIT: an output point that no particle has crossed has no record.
bool plane_without_crossings() {
  if (count_plane_crossings().crossed > 0) return false;
  ++deck::input.n_warnings;
  std::cout << '\n'
            << fline("(5X,A,1PG12.4,A)", "WARNING: No particle has crossed the output plane at z = ",
                     deck::zdump.z_target, " m:")
            << "\n     nothing is written for it\n";
  return true;
}

// Length of the step: h_step, cut so that a bunch faster than 0.02 c lands on the
// output point.  A cut that does not move the bunch towards the point (the bunch runs
// away from it) is refused.
double step_length(bool emission_at_start) {
  const auto& input = deck::input;
  const auto& zd = deck::zdump;
  const auto& em = diagnostics::emitt;
  const double h_step = input.h_step;
  if (!(em.beta_sc > landing_beta_min)) return h_step;
  double h_cut;
  if (!contrl.LOCAL_EMIT)
    h_cut = (zd.z_target - em.cen_z0) / (em.beta_sc * clight);
  else if (!emission_at_start && zd.scr_current == 0)
    h_cut = (zd.z_target + 1e-10 - deck::bunch.z_tail) / (em.beta_sc * clight);
  else
    return h_step;
  const double h = h_cut < h_step ? h_cut : h_step;
  if (!(h > 0.0)) {
    std::cout << '\n'
              << fline("(10X,A,1PG12.4,A)", "The bunch at z = ", em.cen_z0,
                       " m moves away from the next output point")
              << '\n'
              << fline("(10X,A,1PG12.4,A,1PG12.4,A)", "at z = ", zd.z_target,
                       " m: the time step would be ", h, " ns.")
              << "\n          Reverse the output order (REVERSE_OUTPUT) or the beam direction.\n"
              << "          Program stops\n\n";
    exit_prog();
  }
  return h;
}

// The bunch-centre pseudo-particle, pushed once per step so that every particle of the
// step sees the space-charge field about the same centre positions.
void push_bunch_centre(double h) {
  const auto& em = diagnostics::emitt;
  auto& p = vector.act_part;
  auto& ip = vector.iact_part;
  p(kX) = em.cen_x(0);
  p(kY) = em.cen_y(0);
  p(kZ) = em.cen_z0;
  p(kPx) = em.cen_px(0);
  p(kPy) = em.cen_py(0);
  p(kPz) = em.beta_sc * em.gamma_sc;
  p(kClock) = vector.t;
  p(kCharge) = vector.particles(kCharge, 0);
  p(kGamma) = em.gamma_sc;
  ip(kNumber) = -1;
  ip(kSpecies) = vector.iparticles(kSpecies, 0);
  ip(kStatus) = status::passive;
  ip(kRadialCell) = 1;
  ip(kLongCell) = 1;
  push(h);
}

// After the push of the current particle (act_part, iact_part; slot k) by h (ns): the
// charge rescale after a birth, the aperture, the lower z limit, the status checks, the
// energy bookkeeping and the write-back with the step sums.  False when the stop flag
// raised at the aperture ends the loop over the particles.
bool finish_current_particle(int k, double h) {
  const auto& input = deck::input;
  const auto& cav = cavities::cavity;
  auto& p = vector.act_part;
  auto& ip = vector.iact_part;
  bool go_on = true;
  int iret = push_code::ok;
  if (contrl.l_q_rescale) spacecharge::q_scale();
  if (contrl.LAPERT) {
    elements::aperture(p(kX), p(kY), p(kZ), iret);
    if (contrl.l_stop) go_on = false;  // this particle is finished, then the loop ends
  }
  if (p(kZ) < input.Z_MIN) iret = push_code::below_zmin;
  check_stat(iret);
  if (cav.c_beam_loading || contrl.LANDFS) {
    const double e_gain = (p(kGamma) - vector.particles(kGamma, k)) * std::abs(p(kCharge)) *
                          konstanten(ip(kSpecies), kRestEnergyMev);  // MeV nC
    if (contrl.LANDFS) deck::zdump.landf_gain += e_gain;
    if (cav.c_beam_loading) cavities::beam_load(e_gain, p(kZ));
  }
  put_data(k, p, ip, h);
  return go_on;
}

// The particles of one step that are pushed together: up to lane_width slots, their
// state taken straight from the particle tables.
class LaneBlock {
 public:
  // plan: the force sum of the step; fast: nothing but the lower z limit and the step
  // sums follows the push (no aperture, cross-over window, output-plane capture,
  // backward test or energy bookkeeping), so that a pushed particle goes straight back
  // into the tables.
  LaneBlock(const PushPlan& plan, double clock, double h, bool fast)
      : plan_(plan), clock_(clock), h_(h), fast_(fast) {}

  bool full() const { return lanes_.n == lane_width; }

  void add(int k) {
    const auto& P = vector.particles;
    const auto& I = vector.iparticles;
    const int i = lanes_.n++;
    for (int c = 0; c < 6; ++c) lanes_.y[c][i] = P(kX + c, k);
    lanes_.gamma[i] = P(kGamma, k);
    lanes_.larmor[i] = deck::input.n_comp >= kLarmor ? P(kLarmor, k) : 0.0;
    lanes_.number[i] = k;
    lanes_.species[i] = I(kSpecies, k);
    lanes_.k5[i] = konstanten(lanes_.species[i], kCChargeOverE0);
    lanes_.status[i] = I(kStatus, k);
    lanes_.radial_cell[i] = I(kRadialCell, k);
    lanes_.long_cell[i] = I(kLongCell, k);
  }

  // Pushes the particles added so far and finishes each in turn.  False when the stop
  // flag ends the loop over the particles (the particles after the one that raised it
  // stay as they were).
  bool push() {
    auto& L = lanes_;
    if (L.n == 0) return true;
    L.pad();
    // Only the families that can reach the particles during the step are asked: no
    // particle moves further than c h.
    double z_lo = L.y[2][0], z_hi = L.y[2][0];
    for (int i = 1; i < L.n; ++i) z_lo = std::min(z_lo, L.y[2][i]), z_hi = std::max(z_hi, L.y[2][i]);
    const double reach = clight * std::abs(h_) * (1.0 + 1e-9) + 1e-12 * (1.0 + std::abs(z_lo) + std::abs(z_hi));
    PushPlan plan = plan_;
    plan.keep_families_reaching(z_lo - reach, z_hi + reach);
    vector.t = clock_;
    push_lanes(L, plan, clock_, h_);
    const int n = L.n;
    L.n = 0;
    for (int i = 0; i < n; ++i)
      if (!finish(i)) return false;
    return true;
  }

 private:
  bool finish(int i) {
    const auto& L = lanes_;
    const int k = L.number[i];
    auto& P = vector.particles;
    if (fast_ && !contrl.l_q_rescale && L.y[2][i] >= deck::input.Z_MIN) {
      for (int c = 0; c < 6; ++c) P(kX + c, k) = L.y[c][i];
      P(kClock, k) += h_;
      P(kGamma, k) = L.gamma[i];
      if (deck::input.n_comp >= kLarmor) P(kLarmor, k) = L.larmor[i];
      vector.iparticles(kRadialCell, k) = L.radial_cell[i];
      vector.iparticles(kLongCell, k) = L.long_cell[i];
      if (L.status[i] >= status::active_plain)
        add_to_step_sums(L.y[0][i], L.y[1][i], L.y[2][i], L.y[3][i], L.y[4][i], L.y[5][i], P(kCharge, k));
      return true;
    }
    // Everything else works on the current-particle record.
    auto& p = vector.act_part;
    auto& ip = vector.iact_part;
    get_data(k, p, ip, true);
    for (int c = 0; c < 6; ++c) p(kX + c) = L.y[c][i];
    p(kClock) += h_;
    p(kGamma) = L.gamma[i];
    p(kLarmor) = L.larmor[i];
    ip(kRadialCell) = L.radial_cell[i];
    ip(kLongCell) = L.long_cell[i];
    return finish_current_particle(k, h_);
  }

  const PushPlan& plan_;
  double clock_, h_;
  bool fast_;
  Lanes<lane_width> lanes_;
};

// Births, pushes and bookkeeping of every particle for the step of h (ns) from `clock`
// (ns), from the last row down to row 0.  Particles are pushed lane_width at a time, in
// row order; everything whose order matters between particles (a birth changes the
// charge the field is scaled with) waits until the particles before it are done.  When
// the fields read the record of the particle being pushed, or beam loading changes the
// cavity field with every particle, the particles are pushed one at a time through that
// record.
//
// A loss does not change the field of the step: its charge is taken off after the walk
// (settle_step_losses).  Each process pushes only the particles of its own block.  The particles still waiting
// for their emission are kept alike on every process: each advances the clocks of all of
// them, and at a birth the process that owns the particle hands its new status and charge
// to all others, which rescale the field with that charge as the owner does.  `rows`
// lists the rows to visit when no particle waits (those of the process's own particles);
// null: every row.
void push_particles(double clock, double h_step, Cathode& cath, FArray2<double, 1, 3, 1, 4>& c_dist,
                    const std::vector<int>* rows) {
  auto& input = deck::input;
  auto& bunch = deck::bunch;
  auto& em = diagnostics::emitt;
  auto& sp = spacecharge::spch;
  const auto& cav = cavities::cavity;
  auto& p = vector.act_part;
  auto& ip = vector.iact_part;
  auto& procs = core::procs();
  const int n = input.n_particles;
  const Block own = procs.block(n);
  const bool several = procs.size() > 1;

  rel_dist.dist = &rel_dist.step_dist;
  const PushPlan plan = PushPlan::current();
  const bool one_by_one = fields_read_current_particle() || cav.c_beam_loading;
  const bool fast = !contrl.l_cross && !contrl.LOCAL_EMIT && !contrl.LAPERT && !contrl.L_RM_BACK &&
                    !contrl.LANDFS && !cav.c_beam_loading;
  LaneBlock block(plan, clock, h_step, fast);
  // A stop raised while this process pushes ends its pushes for the step.  The program of
  // one process ends the walk there; with several processes the walk goes on for the
  // births and waiting clocks that all processes keep alike.
  bool pushing = true;
  auto stopped = [&] {
    pushing = false;
    return !several;
  };

  // One row; false when the walk ends.
  auto visit = [&](int row) -> bool {
    const int k = vector.iparticles(kNumber, row);
    const bool mine = own.holds(k);
    int s = vector.iparticles(kStatus, k);
    double h = h_step;
    bool born = false;
    if (s >= status::waiting_passive_probe && s <= status::waiting) {
      if (vector.particles(kClock, k) + h > bunch.t_emit) {
        born = true;
      } else {
        // Still waiting: only its clock moves on.
        vector.particles(kClock, k) += h;
        if (s == status::secondary_waiting)
          contrl.l_sec_waiting = true;
        else
          contrl.l_emission = true;
      }
    }
    if (!born) {
      if (!mine) return true;  // another process pushes it
      if (s < 0) {
        if (probe_count(s) == 1) tracks_pass(k);
        return true;
      }
      if (!pushing) return true;
      // After a birth the next push first rescales the field with the new charge.
      if (!one_by_one && !contrl.l_q_rescale) {
        block.add(k);
        if (block.full() && !block.push()) return !stopped();
        return true;
      }
    }
    if (born && !mine) {
      // This process's particles before the birth in the walk still feel the field of the
      // charge before it, as in the walk of one process: they are pushed first.
      if (pushing && !block.push() && stopped()) return false;
      // The owner hands over the particle as its birth leaves it.
      double born_as[2] = {0.0, 0.0};
      procs.broadcast(born_as, procs.owner(k, n));
      s = static_cast<int>(born_as[0]);
      vector.iparticles(kStatus, k) = s;
      vector.particles(kCharge, k) = born_as[1];
      if (contrl.l_space_charge && s >= 0) {
        em.dq_pending = born_as[1];
        spacecharge::q_scale();
      }
      return true;
    }

    // One particle of this process through the current-particle record: a birth, the
    // particle after a birth, or every particle when the fields read that record.
    if (pushing && !block.push() && stopped()) return false;
    vector.t = clock;
    rel_dist.dist = &rel_dist.step_dist;
    get_data(k, p, ip, true);
    if (born) {
      // Pushed only over the part of the step after its birth.
      const double dt = bunch.t_emit - p(kClock);
      h -= dt;
      p(kClock) = bunch.t_emit;
      vector.t += dt;
      if (s == status::secondary_waiting) {
        s = elements::c_aperture.sec_status(k);
      } else {
        s += 6;
        if (contrl.l_schottky) {
          if (cath.j_cav != 0) cavity_field_at(cath, p(kX), p(kY), p(kZ), vector.t);
          space_charge_ez(p(kX), p(kY), p(kZ) - em.cen_z0, sp.cez);
          const double e = cath.cacc + sp.cez;
          const double qs = input.q_schottky_pp, qr = input.srt_schottky_pp;
          if ((qs + qr) * e >= 0.0) p(kCharge) += std::abs(e) * qs + std::sqrt(std::abs(e)) * qr;
        }
      }
      ip(kStatus) = s;
      double born_as[2] = {static_cast<double>(s), p(kCharge)};
      procs.broadcast(born_as, procs.rank());
      em.dq_pending = p(kCharge);
      if (contrl.l_space_charge) contrl.l_q_rescale = true;
      const auto& sd = rel_dist.step_dist;
      const double f = h / h_step;
      for (int a = 1; a <= 3; ++a) {
        c_dist(a, 1) = sd(a, 1);
        for (int stage = 2; stage <= 4; ++stage) c_dist(a, stage) = sd(a, 1) + (sd(a, stage) - sd(a, 1)) * f;
      }
      rel_dist.dist = &c_dist;
      if (s < 0 || !pushing) {  // a secondary that starts lost is not pushed
        rel_dist.dist = &rel_dist.step_dist;
        if (!pushing) {
          // Born on a process that has stopped pushing: born, not moved.
          put_data(k, p, ip, 0.0);
          contrl.l_q_rescale = false;
        } else if (probe_count(s) == 1) {
          tracks_pass(k);
        }
        return true;
      }
    }
    push(h);
    const bool go_on = finish_current_particle(k, h);
    rel_dist.dist = &rel_dist.step_dist;
    return go_on || !stopped();
  };

  if (rows) {
    for (int row : *rows)
      if (!visit(row)) return;
  } else {
    for (int row = n - 1; row >= 0; --row)
      if (!visit(row)) return;
  }
  if (pushing) block.push();
}

// Rows of the stack that hold this process's particles, from the last row down.
std::vector<int> rows_of_own_particles() {
  const int n = deck::input.n_particles;
  const Block own = procs().block(n);
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(own.size()));
  for (int row = n - 1; row >= 0; --row)
    if (own.holds(vector.iparticles(kNumber, row))) rows.push_back(row);
  return rows;
}

}  // namespace

std::optional<std::string> dump_tag(long tag) {
  if (tag < 0 || tag > 9999) return std::nullopt;
  return fmt_i(tag, 4, 4);
}

long position_tag(double z) {
  const auto& zd = deck::zdump;
  return std::lround((z - zd.tag_offset) * zd.tag_scale);
}

void trackall() {
  auto& input = deck::input;
  auto& zd = deck::zdump;
  auto& bunch = deck::bunch;
  auto& em = diagnostics::emitt;
  auto& sp = spacecharge::spch;
  const auto& cav = cavities::cavity;

  opening_report();
  process_report();

  // Initialisation.
  input.n_iter = 0;
  input.n_steps = 0;
  input.n_direct = 0;
  int del_count = 0;
  int filecount = 1;
  bool lsave = true;
  double clock_old = bunch.t_bunch;
  vector.t = clock_old;
  vector.t_start = clock_old;

  Cathode cath;
  cath.x = em.cen_x(1);
  cath.y = em.cen_y(1);
  cath.r = std::sqrt(cath.x * cath.x + cath.y * cath.y);
  cath.z = zd.Z_CATHODE;
  sp.cez = 0.0;
  if (contrl.LEFIELD) {
    cavities::getem(cath.x, cath.y, cath.z, cath.cd[0], cath.cd[1], cath.cd[2], cath.cd[3],
                    cath.cd[4], cath.cd[5], vector.t, cath.j_cav, 0);
    if (cath.j_cav > 0) cath.cacc = cath.cd[2];
  }

  if (input.H_MIN == 0.0) automatic_h_min();
  auto& grid = spacecharge::grid;
  if (grid.MIN_GRID == 0.0)
    grid.MIN_GRID = input.H_MIN * input.H_MIN * half_c_squared * std::abs(cath.cacc) /
                    konstanten(vector.iparticles(kSpecies, 0), kRestEnergyEv);

  input.step_zones(2, 0) = input.H_MIN;
  set_h();
  if (contrl.l_space_charge)
    spacecharge::ini_set_scale();
  else
    input.h_step = input.H_MAX;

  FArray2<double, 1, 3, 1, 4> c_dist;  // centre positions for a particle born in the step
  double h_old = 0.0;
  const int n_out = zd.ZEMIT;
  // With several processes: the rows of this process's particles, walked when no
  // particle waits for its emission; the cavity amplitudes at the start of a step.
  auto& procs = core::procs();
  const bool several = procs.size() > 1;
  const std::vector<int> own_rows = several ? rows_of_own_particles() : std::vector<int>{};
  std::vector<double> amplitudes;

  for (int iz = 1; iz <= n_out; ++iz) {
    zd.z_target = zd.zpos(iz);
    zd.scr_current = zd.scrno(iz);
    bool ready = false;

    if (point_passed(iz)) {
      ready = true;
      ++input.n_direct;
    } else {
      zd.z_target_step = zd.z_target;
      if (contrl.LOCAL_EMIT) open_output_plane();
    }

    while (!ready) {
      // One time step.
      contrl.l_all_crossed = true;
      input.probe_left = input.n_probe;
      ++input.n_steps;
      lsave = true;
      contrl.l_q_rescale = false;
      vector.t = clock_old;

      set_h();
      if (contrl.l_space_charge)
        spacecharge::set_scale();
      else
        input.h_step = input.H_MAX;

      const bool emission_at_start = contrl.l_emission;
      const bool waiting_at_start = contrl.l_emission || contrl.l_sec_waiting;
      contrl.l_emission = false;
      contrl.l_sec_waiting = false;
      contrl.l_clean = false;

      h_old = step_length(emission_at_start);
      aim_step_sums(h_old);
      ++input.n_iter;
      rel_dist.dist = &rel_dist.step_dist;

      if (contrl.l_space_charge) push_bunch_centre(h_old);

      // Particles, from the last row down to row 0 (the rows are in emission order, the
      // particle born first in the last row).
      if (several && cav.c_beam_loading) amplitudes = cavities::stored_amplitudes();
      if (contrl.TRACKS) tracks_begin_step();
      open_step_losses();
      keep_particle_messages();
      push_particles(clock_old, h_old, cath, c_dist, several && !waiting_at_start ? &own_rows : nullptr);
      // What one process raised holds on all, and so do the messages about particles; the
      // charge lost in the step rescales the field; the cavities lost the energy every
      // process's particles took; the probe lines of all processes go to the track table.
      sync_after();
      settle_step_losses();
      if (several && cav.c_beam_loading) cavities::share_beam_loading(amplitudes);
      if (contrl.TRACKS) tracks_write();

      clock_old += h_old;
      vector.t = clock_old;

      if (contrl.l_space_charge) {
        if (contrl.CATHODES || contrl.l_emission) {
          auto& ip = vector.iact_part;
          ip(kStatus) = status::passive;
          ip(kRadialCell) = 0;
          ip(kLongCell) = 0;
          if (contrl.LSPCH3D || contrl.LSPCH3DMG)
            space_charge_ez(cath.x, cath.y, cath.z - em.cen_z0, sp.cez);
          else
            space_charge_ez(cath.r, 0.0, cath.z - em.cen_z0, sp.cez);
          if (cath.j_cav != 0) cavity_field_at(cath, cath.x, cath.y, cath.z, vector.t);
        }
        if (contrl.CATHODES) {
          const double m = std::max(std::abs(sp.cez), cath.max_ez);
          if (!contrl.l_emission && m != 0.0 && std::abs(sp.cez / m) < milli_single)
            contrl.CATHODES = false;  // the field has decayed: this is the last line
          cath.max_ez = m;
          write_cathode_line(cath);
        }
      }

      if (cav.c_time_dep) cavities::scale_cavity_field(h_old);
      if (contrl.l_fields_table) write_fields_line();
      beam_monitor();

      if (contrl.DENSITYS || contrl.l_density) diagnostics::density_monitor();
      if (contrl.l_debunch) check_debunch();
      if (contrl.l_clean) clean_stack();

      if (contrl.T_PHASES && input.n_iter <= input.STEP_MAX) {
        ++del_count;
        if (del_count == input.STEP_WIDTH) {
          del_count = 0;
          if (contrl.EMITS) diagnostics::emittance_monitor(true, 2);
          dump_particles(filecount, true);
          ++filecount;
        }
      }

      ready = point_reached(iz);
      // A table that process 0 could not write stops all processes.
      procs.max_all(contrl.l_stop);

      // At or beyond the limit: a MAX_STEP below 1 ends tracking after the first step
      // instead of never, when the bunch cannot reach its point.
      if (input.n_iter >= input.MAX_STEP) {
        std::cout << "\n          Calculation exceeds max number of time steps\n"
                  << "          Program stops\n";
        contrl.l_stop = true;
      }
      if (contrl.l_stop) {
        std::cout << "\n          Interrupt\n";
        if (contrl.LOCAL_EMIT && !ready) close_plane_at_stop();
        ready = true;
        lsave = true;
        zd.kind(iz) = kind_dump;
      }
      check_lockstep("step " + std::to_string(input.n_iter));
    }

    // Actions at the output point.  With LOCAL_EMIT a plane that no particle has crossed
    // holds no state: no table line, no dump.
    const bool recorded = !contrl.LOCAL_EMIT || !plane_without_crossings();
    if (recorded && contrl.EMITS && lsave) {
      diagnostics::emittance_monitor(true, 2);
      lsave = false;
    } else if (recorded && lsave && studies::scanning.z_window) {
      diagnostics::emittance_monitor(false, 2);
      studies::update_scan();
      lsave = false;
    }
    if (zd.kind(iz) == kind_dump) {
      if (recorded && contrl.PHASES) {
        if (!contrl.EMITS) diagnostics::emittance_monitor(false, 2);
        position_dump();
      }
      if (contrl.LANDFS) write_landf_line();
    } else if (zd.kind(iz) == kind_wake) {
      int iwake = 0;
      wakes::wake_kick(iwake);
      if (recorded && wakes::wakefield.WK_SCREEN(iwake)) position_dump();
    }
    procs.max_all(contrl.l_stop);
    if (contrl.l_stop) break;
  }

  deck::scan.t_flight = vector.t - vector.t_start;
  deck::scan.t_flight_toff = deck::scan.t_flight + input.TOFF;
  deck::scan.t_end = vector.t;
}

}  // namespace kvora::core
