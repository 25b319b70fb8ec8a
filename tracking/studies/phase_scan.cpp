// Auto-phasing and phase scans of the RF cavities.
//
// Cavity by cavity, in the order in which the reference particle meets them, the
// reference particle is tracked alone (push_single) from the start of the cavity's field
// to its end for a grid of trial phases.  Auto-phasing keeps the phase of the largest
// longitudinal momentum at the field end (the crest) and refines it in four more passes
// of ever finer grids; the deck phase then counts from the crest.  A phase scan makes one
// pass over a full period and writes, per trial phase, the kinetic energy, a compression
// factor and the ratio of the longitudinal velocities at field end and start into the
// table `.PScan`.
//
// Angles are in rad inside, in degrees in what is printed or written; energies in MeV,
// clocks in ns, positions in m; pz is beta*gamma, so the kinetic energy from pz alone is
// (sqrt(1 + pz^2) - 1) E0 and beta_z = pz / sqrt(1 + pz^2).
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "tracking/cavities/cavity.hpp"
#include "tracking/cavities/cavity_kinds.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/pusher.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/status.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/studies/scan_state.hpp"
#include "tracking/studies/scanning.hpp"

namespace kvora::studies {

namespace {

namespace cav = ::kvora::cavities;
using deck::contrl;
using core::vector;

constexpr double full_period = 6.28318530718;          // rad, one RF period as the phasing uses it
constexpr double rad_to_deg = 57.29577951307855;
constexpr double restart_margin = 1.0e-6;              // m, re-start this far before the next field
constexpr int refinement_passes = 4;                   // auto-phasing passes after the first
constexpr int reference_status = 5;                    // status of the reference particle while phased

// What the phasing keeps from call to call for the whole run (the optimum of each cavity
// serves a phase scan relative to it in a later call).
struct PhasingState {
  core::FArray<bool, 1, cav::max_cavities> DONE;      // handled (rejected or phased) in this call
  core::FArray<double, 1, cav::max_cavities> PHI_OPT; // rad, best phase found for each cavity
  // (1, K): cavity phased at step K; (2, j) energy gain (MeV) and (3, j) best phase (deg) of j.
  core::FArray2<double, 1, 3, 1, cav::max_cavities> OPTI;
  core::FArray<double, 1, 9> VEC;  // current-particle record at the field start; 7: clock of the step
  double E_IN = 0.0;     // gamma - 1 at the field start, from pz alone
  double BET1 = 0.0;     // beta_z at the field start
  double BET2 = 0.0;     // beta_z at the field end of the last successful trial
  double CLOCK1 = 0.0;   // ns, field-end clock of the previous trial; 0 after a failed one
  double CLOCK2 = 0.0;   // ns, field-end clock of this trial; 0 when it failed
  double BUN_INI = 0.0;  // ns, the time one phase step stands for
  double PMAX = 0.0;     // largest pz at the field end over the trials of the cavity
  double PHIMIN = 0.0;   // rad, first trial phase of the pass
  double DPHI = 0.0;     // rad, phase step of the pass
  double ZMIN = 0.0;     // m, field start of the cavity being phased (first: upper bound of the choice)
  double ZMAX = 0.0;     // m, its field end
  double Z_OLD = 0.0;    // m, z of the reference particle when the next cavity is chosen
  int S_COUNT = 0;       // successful trials of the cavity
  int U_COUNT = 0;       // failed trials of the cavity
  int IRET = 0;          // result of the last push_single
  int K0 = 0;            // cavities rejected in this call
  int COUNT = 0;         // pass of the cavity, 1 .. 5
};
PhasingState ps;

double beta_z(double pz) { return pz / std::sqrt(1.0 + pz * pz); }
double gamma_minus_one(double pz) { return std::sqrt(1.0 + pz * pz) - 1.0; }

void say(const std::string& line) { std::cout << line << '\n'; }
void warn(const std::string& lines) {
  std::cout << lines << '\n';
  ++deck::input.n_warnings;
}

// The reference particle as read, with the clock of the step at the bunch clock (or at
// the last emission while particles still wait at the cathode).
void load_reference() {
  core::get_data(0, vector.act_part, vector.iact_part, true);
  vector.t = contrl.l_emission ? deck::bunch.t_emit : deck::bunch.t_bunch;
  vector.iact_part(core::kStatus) = reference_status;
}

// The reason cavity j is not phased, or nullptr.
const char* rejection(int j) {
  const cav::Cavity& c = cav::cavity;
  if (c.c_static(j)) return "DC field";
  if (c.c_te(j)) return "TE-mode";
  if (c.c_dx(j) || c.c_dy(j)) return "Dipole mode";
  if (vector.act_part(core::kZ) >= cav::cavity_zlast(j)) return "Particle starts beyond cavity";
  if (cav::cavity_zfirst(j) > deck::zdump.ZSTOP) return "Outside output interval";
  if (c.c_magnetostatic(j)) return "Static magnetic field";
  if (c.c_plasma(j)) return "Plasma wake field";
  if (c.c_lens(j)) return "Plasma lens";
  return nullptr;
}

// The next cavity: among those not handled, one whose field starts between Z_OLD and ZMIN
// or holds the reference particle; the smallest field start wins, the lowest index on ties.
int select_cavity() {
  const double z = vector.act_part(core::kZ);
  int J = 0;
  for (int i = 1; i <= cav::cavity.n_cavity; ++i) {
    if (ps.DONE(i)) continue;
    const double zs = cav::cavity_zfirst(i), ze = cav::cavity_zlast(i);
    const bool candidate = (zs >= ps.Z_OLD && zs <= ps.ZMIN) || (z >= zs && z <= ze);
    if (candidate && (J == 0 || zs < ps.ZMIN)) {
      J = i;
      ps.ZMIN = zs;
    }
  }
  return J;
}

struct Row {
  float phase, energy, compression, velocity;  // deg, MeV, 1, 1
};

// One pass over the trial phases PHIMIN + (L - 1) DPHI of cavity J.
void trial_pass(int J, int npts, int mode, double e0, std::vector<Row>& rows, double& first_clock2,
                double& first_bet2, bool& last_ok) {
  cav::Cavity& c = cav::cavity;
  ps.CLOCK1 = 0.0;
  for (int L = 1; L <= npts; ++L) {
    for (int k = 1; k <= 9; ++k) vector.act_part(k) = ps.VEC(k);
    vector.t = ps.VEC(7);
    c.PHI(J) = ps.PHIMIN + (L - 1) * ps.DPHI;
    cav::set_t.restart = true;
    core::push_single(false, ps.IRET, ps.ZMAX);
    const bool ok = ps.IRET == 1;
    if (ok) {
      ++ps.S_COUNT;
      ps.BET2 = beta_z(vector.act_part(core::kPz));
      ps.CLOCK2 = vector.t;
    } else {
      ++ps.U_COUNT;
      vector.act_part(core::kPz) = 0.0;
      ps.CLOCK2 = 0.0;
      ps.CLOCK1 = 0.0;
      if (ps.IRET == 6) {
        say(core::list_line("Unstable trajectory, program continues"));
        contrl.l_stop = false;
      }
    }
    const double pz = vector.act_part(core::kPz);
    if (mode <= 2) {
      if (pz > ps.PMAX) {
        ps.PMAX = pz;
        ps.PHI_OPT(J) = c.PHI(J);
      } else if (pz == ps.PMAX && c.PHI(J) - ps.PHI_OPT(J) == ps.DPHI) {
        // Two neighbouring trials of equal momentum: the crest lies between them.
        ps.PHI_OPT(J) = (ps.PHI_OPT(J) + c.PHI(J)) / 2.0;
      }
    }
    if (mode >= 2) {
      Row& r = rows[L - 1];
      const double phase = mode == 3 ? c.PHI(J) - ps.PHI_OPT(J) : c.PHI(J);
      r.phase = static_cast<float>(phase * rad_to_deg);
      r.energy = static_cast<float>(gamma_minus_one(pz) * e0);
      r.compression = ps.CLOCK1 == 0.0 ? 0.0f : static_cast<float>((ps.CLOCK2 - ps.CLOCK1 + ps.BUN_INI) / ps.BUN_INI);
      // A failed trial has no velocity at the field end.
      r.velocity = ok ? static_cast<float>(ps.BET2 / ps.BET1) : 0.0f;
      if (L == 1) {
        first_clock2 = ps.CLOCK2;
        first_bet2 = ok ? ps.BET2 : 0.0;
      }
      last_ok = ok;
    }
    ps.CLOCK1 = ps.CLOCK2;
  }
}

void write_rows(const std::vector<Row>& rows) {
  static const core::Layout layout("(1P,4E12.4)");
  std::ostream& os = core::unit(phase_scan_unit);
  bool ok = true;
  for (const Row& r : rows) ok = layout.write(os, r.phase, r.energy, r.compression, r.velocity) && ok;
  os.flush();
  if (!ok || !os) core::stop_on_failed_write();
  if (!ok || !os) core::fatal({"", "          Error writing phase scan data", "          Program stops", ""});
}

// Phases (or scans) cavity J, chosen at step K of the call.
void phase_cavity(int J, int npts, int mode, double phi_lo, double phi_hi, double e0) {
  cav::Cavity& c = cav::cavity;

  // 5. Approach the field start.
  if (ps.ZMIN > vector.act_part(core::kZ)) {
    core::push_single(false, ps.IRET, ps.ZMIN);
    core::check_stat(ps.IRET);
    if (vector.iact_part(core::kStatus) < 0) {
      contrl.CHECK_REF_PART = true;
      core::lost_ref();
      core::exit_prog();
    }
  }

  // 6., 7.
  for (int k : {1, 2, 3, 4, 5, 6, 8, 9}) ps.VEC(k) = vector.act_part(k);
  ps.VEC(7) = vector.t;
  const double pz_in = vector.act_part(core::kPz);
  ps.E_IN = gamma_minus_one(pz_in);
  ps.S_COUNT = ps.U_COUNT = 0;
  ps.PHIMIN = phi_lo;
  ps.DPHI = (phi_hi - phi_lo) / (npts - 1);
  ps.BET1 = beta_z(pz_in);
  if (mode >= 2 && ps.BET1 == 0.0) {
    say(core::fline("(5x,'Initial bunch length not defined, beta = 0.0',/,5x,'reset beta = 1.0 for calculation of compression factor')", {}));
    ps.BET1 = 1.0;
  }
  ps.BUN_INI = ps.DPHI / c.c_omega(J);
  ps.PMAX = 0.0;
  ps.COUNT = 1;

  // 8.
  if (!contrl.l_phasing) say(core::fline("(5x,'Scan cavity number  :',I4)", J));

  // 9. to 11.
  std::vector<Row> rows(mode >= 2 ? npts : 0);
  double first_clock2 = 0.0, first_bet2 = 0.0;
  bool last_ok = false;
  trial_pass(J, npts, mode, e0, rows, first_clock2, first_bet2, last_ok);
  ps.DONE(J) = true;
  if (mode == 1 && ps.PMAX == 0.0) {
    say(core::fline("(/,5x,'Cavity number :',I4,/,10x,'NO SOLUTION FOUND, program stops',/)", J));
    core::exit_prog();
  }
  if (mode == 1) {
    while (ps.COUNT <= refinement_passes) {
      ++ps.COUNT;
      // The npts inner points of [best - step, best + step] cut into npts + 1 parts.
      ps.PHIMIN = ps.PHI_OPT(J) - ps.DPHI + ps.DPHI * 2.0 / (npts + 1);
      ps.DPHI = ps.DPHI * 2.0 / (npts + 1);
      trial_pass(J, npts, mode, e0, rows, first_clock2, first_bet2, last_ok);
    }
  }

  // 12., 13.
  say(core::fline("(5x,I4,' unstable trajectories out of ',I4)", ps.U_COUNT, ps.S_COUNT + ps.U_COUNT));
  if (ps.PHI_OPT(J) > full_period) ps.PHI_OPT(J) -= full_period;

  // 14. The working phase: from the crest (auto-phasing), or the set-up's (phase scan).
  if (mode == 2)
    c.PHI(J) = c.c_phi_rad(J) + c.c_mod_phase(J) + c.c_phi_rad(0);
  else
    c.PHI(J) = c.c_phi_rad(J) + ps.PHI_OPT(J) + c.c_mod_phase(J) + c.c_phi_rad(0);

  // 15.
  if (mode <= 2) {
    ps.OPTI(2, J) = (gamma_minus_one(ps.PMAX) - ps.E_IN) * e0;
    ps.OPTI(3, J) = ps.PHI_OPT(J) * rad_to_deg;
  }

  // 16. Row 1 follows the last trial, one period on: its compression factor takes the
  //     last trial as the previous one, its velocity ratio the last trial's velocity.
  if (mode >= 2) {
    Row& r1 = rows[0];
    r1.compression =
        ps.CLOCK1 == 0.0 || first_clock2 == 0.0
            ? 0.0f
            : static_cast<float>((first_clock2 - ps.CLOCK1 + ps.BUN_INI) / ps.BUN_INI);
    const double bet2 = first_bet2 == 0.0 ? 0.0 : last_ok ? ps.BET2 : first_bet2;
    r1.velocity = static_cast<float>(bet2 / ps.BET1);
    write_rows(rows);
  }

  // 17. Through the cavity at its final phase.
  for (int k = 1; k <= 9; ++k) vector.act_part(k) = ps.VEC(k);
  vector.t = ps.VEC(7);
  core::push_single(false, ps.IRET, ps.ZMAX);

  // 18. Overlapping fields: a cavity whose field starts behind the particle is reached
  //     again from the start, through all cavities at their present phases.
  for (int i = 1; i <= c.n_cavity; ++i) {
    if (ps.DONE(i) || !(cav::cavity_zfirst(i) < vector.act_part(core::kZ))) continue;
    load_reference();
    core::push_single(false, ps.IRET, cav::cavity_zfirst(i) - restart_margin);
    break;
  }

  // 19.
  ps.ZMIN = deck::input.z_fields_end;
  ps.Z_OLD = vector.act_part(core::kZ);
}

}  // namespace

void reset_phase_scan() { ps = PhasingState{}; }

void phas_scan(double phi_lo, double phi_hi, int npts, int mode) {
  cav::Cavity& c = cav::cavity;
  elements::CAperture& ap = elements::c_aperture;

  // 1. Quadrupoles off, no secondary emission, a particle turning back ends its trial.
  const auto SEC_SWAP = ap.ap_secondary;
  ap.ap_secondary.fill(false);
  const bool QUAD_SWAP = contrl.LQUAD;
  const bool RM_BACK_SWAP = contrl.L_RM_BACK;
  contrl.LQUAD = false;
  contrl.L_RM_BACK = true;
  ps.DONE.fill(false);
  ps.K0 = 0;

  // 2. - 4.
  load_reference();
  ps.ZMIN = deck::input.z_fields_end;
  ps.Z_OLD = vector.act_part(core::kZ);
  say(core::fline("(1x,74('-'))", {}));
  if (mode == 1) {
    say(core::fline("(5x,'Start auto phasing: ')", {}));
  } else {
    say(core::fline("(5x,'Start phase scan: ')", {}));
    contrl.l_phasing = true;
  }

  // Rejection.
  for (int j = 1; j <= c.n_cavity; ++j) {
    const char* reason = rejection(j);
    if (reason == nullptr) continue;
    ps.DONE(j) = true;
    ++ps.K0;
    if (!contrl.l_phasing)
      std::cout << core::fline("(5x,'Reject phase scan of cavity number  :',I4,':')", j)
                << core::fline("(3x,A)", reason) << '\n';
  }

  const double e0 = core::konstanten(vector.iact_part(core::kSpecies), core::kRestEnergyMev);
  int n_phased = 0;
  for (int K = 1; K <= c.n_cavity - ps.K0; ++K) {
    const int J = select_cavity();
    if (J == 0) {
      warn(core::fline("(/,5x,'WARNING: Incomplete scan')", {}));
      break;
    }
    if (vector.act_part(core::kZ) > cav::cavity_zfirst(J))
      warn(core::fline("(/,5x,'WARNING: Particle starts inside cavity number: ',I4,/)", J));
    ps.ZMAX = cav::cavity_zlast(J);
    ps.OPTI(1, K) = J;
    n_phased = K;
    if (mode >= 2)
      say(core::fline("(5x,'Cavity number  :',I4,' from :',1PG12.4,' m  to:',1PG12.4,' m')", J, ps.ZMIN, ps.ZMAX));
    phase_cavity(J, npts, mode, phi_lo, phi_hi, e0);
  }

  // Report, once per run: after the auto-phasing alone, or after the phase scan.
  const int pm = contrl.phase_mode;
  if ((mode == 1 && pm == 1) || (mode >= 2 && pm >= 2)) {
    say(core::fline("(/,5x,'Cavity phasing completed:',/,5x,'Cavity number   Energy gain [MeV]  at  Phase [deg]')", {}));
    for (int K = 1; K <= n_phased; ++K) {
      const int J = static_cast<int>(ps.OPTI(1, K));
      say(core::fline("(8x,I4,10x,1PG12.4,8x,1PG13.5)", J, ps.OPTI(2, J), ps.OPTI(3, J)));
    }
  }

  ap.ap_secondary = SEC_SWAP;
  contrl.L_RM_BACK = RM_BACK_SWAP;
  contrl.LQUAD = QUAD_SWAP;
  contrl.l_phasing = false;
}

}  // namespace kvora::studies
