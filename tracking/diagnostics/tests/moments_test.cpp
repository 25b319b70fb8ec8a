// Beam moments: agreement with an independent computation for every switch that changes
// them, known beams with known answers, the correlation passes and the zero rule.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tracking/diagnostics/emitt.hpp"
#include "tracking/diagnostics/tests/beam_fixture.hpp"

namespace kvora::diagnostics::testing {
namespace {

using deck::contrl;

void expect_rel(double got, double want, double tol, const std::string& what) {
  EXPECT_NEAR(got, want, tol * std::max(std::fabs(want), 1e-300)) << what;
}

// Every value of `emitt` that a moment pass writes is finite.
void expect_all_finite() {
  const double* v = reinterpret_cast<const double*>(&emitt);
  for (int i = 0; i < 134; ++i) EXPECT_TRUE(std::isfinite(v[i])) << "element " << i;
}

struct SwitchCase {
  const char* name;
  bool lbfield, magnetized, sub_rot, project, coup, larmor_coupling, fixed_angle;
};

class MomentsAgree : public ::testing::TestWithParam<SwitchCase> {};

// Random bunches near the axis and far from it (1 m off axis, 100 m down the line): the
// moments agree with plain two-pass loops over the same particles.
TEST_P(MomentsAgree, WithIndependentComputation) {
  const SwitchCase& sc = GetParam();
  for (const double offset : {0.0, 1.0}) {
    fresh_run_state();
    const auto beam = random_bunch(3000, 17, offset, 100.0 * offset);
    load(beam);
    const double bz = 0.3 * 299792458.0;  // 0.3 T as c*Bz
    contrl.LBFIELD = sc.lbfield;
    contrl.LMAGNETIZED = sc.magnetized;
    contrl.LSUB_ROT = sc.sub_rot;
    contrl.LPROJECT_EMIT = sc.project;
    contrl.LSUB_COUP = sc.coup;
    contrl.LSUB_LARMOR = sc.larmor_coupling;
    contrl.l_larmor = sc.larmor_coupling;
    contrl.l_rot_ang = sc.fixed_angle;
    emitt.ROT_ANG = sc.fixed_angle ? 0.4 : 0.0;
    detail::emittance_monitor_in_field(false, 2, bz);

    RefOptions o;
    o.canonical = sc.lbfield && !sc.magnetized;
    o.bz = bz;
    o.sub_rot = sc.sub_rot;
    o.project = sc.project;
    o.coupling = !sc.coup ? RefOptions::none
                 : sc.fixed_angle ? RefOptions::fixed
                 : sc.larmor_coupling ? RefOptions::larmor
                                      : RefOptions::found;
    o.fixed_angle = 0.4;
    const RefMoments r = reference(beam, o);
    const std::string at = std::string(sc.name) + (offset != 0.0 ? " far off axis" : " on axis");
    const double tol = offset != 0.0 ? 1e-7 : 1e-10;
    EXPECT_EQ(emitt.n_emit, r.n) << at;
    expect_rel(emitt.q_total(1), -r.q, 1e-12, at + " q_total");
    expect_rel(emitt.cen_z, r.cen_z, 1e-13, at + " cen_z");
    expect_rel(emitt.cen_x(1), r.cen_x, tol, at + " cen_x");
    expect_rel(emitt.cen_py(1), r.cen_py, tol, at + " cen_py");
    expect_rel(emitt.rms_x(1), std::sqrt(r.var_x), tol, at + " rms_x");
    expect_rel(emitt.rms_y(1), std::sqrt(r.var_y), tol, at + " rms_y");
    expect_rel(emitt.rms_z(1), std::sqrt(r.dd), tol, at + " rms_z");
    expect_rel(emitt.rms_px, std::sqrt(r.var_px), tol, at + " rms_px");
    expect_rel(emitt.cov_xpx, r.cov_xpx, tol, at + " cov_xpx");
    expect_rel(emitt.cov_ypy, r.cov_ypy, tol, at + " cov_ypy");
    expect_rel(emitt.emit_x(1), r.emit_x, tol, at + " emit_x");
    expect_rel(emitt.emit_y(1), r.emit_y, tol, at + " emit_y");
    expect_rel(emitt.emit_z(1), r.emit_z, 1e-9, at + " emit_z");
    expect_rel(emitt.emit_ratio(1), r.emit_x / r.emit_y, tol, at + " emit_ratio");
    expect_rel(emitt.out_x_cor, 1000.0 * r.cov_xpx / (std::sqrt(r.var_x) * r.pz_mean), tol, at + " out_x_cor");
    expect_rel(emitt.out_e_kin, r.g_mean * 0.511003, 1e-12, at + " out_e_kin");
    expect_rel(emitt.out_e_spread, std::sqrt(r.ee) * 511.003, 1e-9, at + " out_e_spread");
    expect_rel(emitt.out_e_cor, r.ed * 511.003 / std::sqrt(r.dd), 1e-9, at + " out_e_cor");
    if (sc.sub_rot) expect_rel(emitt.rot_rate, r.rot_rate, tol, at + " rot_rate");
    if (sc.coup) expect_rel(emitt.ROT_ANG, r.angle, 1e-9, at + " ROT_ANG");
    expect_all_finite();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Switches, MomentsAgree,
    ::testing::Values(SwitchCase{"plain", false, false, false, false, false, false, false},
                      SwitchCase{"canonical", true, false, false, false, false, false, false},
                      SwitchCase{"magnetized", true, true, false, false, false, false, false},
                      SwitchCase{"rotation removed", true, true, true, false, false, false, false},
                      SwitchCase{"drift projection", false, false, false, true, false, false, false},
                      SwitchCase{"decoupled", false, false, false, false, true, false, false},
                      SwitchCase{"fixed angle", false, false, false, false, true, false, true},
                      SwitchCase{"Larmor angle", false, false, false, false, true, true, false},
                      SwitchCase{"all at once", true, false, false, true, true, false, false}),
    [](const auto& info) {
      std::string s = info.param.name;
      for (char& c : s)
        if (c == ' ') c = '_';
      return s;
    });

// A bunch with a pure x-px (and y-py) correlation is a line in phase space: no emittance.
TEST(KnownBeams, PureCorrelationHasNoEmittance) {
  fresh_run_state();
  std::vector<P> beam(200);
  for (int i = 0; i < 200; ++i) {
    beam[i].x = 1e-3 * std::sin(0.37 * i);
    beam[i].y = 2e-3 * std::cos(0.91 * i);
    beam[i].px = 0.25 * beam[i].x;
    beam[i].py = -3.0 * beam[i].y;
    beam[i].pz = 5.0;
  }
  load(beam);
  emittance_monitor(false, 2);
  EXPECT_GT(emitt.rms_x(1), 1e-4);
  // Rounding leaves about sqrt(1e-16) of the uncorrelated product.
  EXPECT_LT(emitt.emit_x(1), 1e-6 * 1e6 * emitt.rms_x(1) * emitt.rms_px);
  EXPECT_LT(emitt.emit_y(1), 1e-6 * 1e6 * emitt.rms_y(1) * emitt.rms_py);
  EXPECT_FALSE(contrl.l_stop);
}

// A beam turned by its Larmor angle theta (an electron beam in a positive field turns
// by -theta: theta grows with the charge sign) and LSUB_LARMOR: the emittances of the
// unturned beam (which has x-y coupling of its own) come back.
TEST(KnownBeams, LarmorRotationIsUndone) {
  fresh_run_state();
  auto beam = random_bunch(2000, 5);
  load(beam);
  emittance_monitor(false, 2);
  const double ex = emitt.emit_x(1), ey = emitt.emit_y(1), rx = emitt.rms_x(1);
  const double theta = 0.7;
  const double c = std::cos(theta), s = std::sin(theta);
  for (P& p : beam) {
    const P u = p;
    p.x = c * u.x + s * u.y;
    p.y = -s * u.x + c * u.y;
    p.px = c * u.px + s * u.py;
    p.py = -s * u.px + c * u.py;
    p.larmor = theta;
  }
  fresh_run_state();
  load(beam);
  emittance_monitor(false, 2);
  EXPECT_GT(std::fabs(emitt.emit_x(1) - ex), 1e-3 * ex);  // the turn mixes the planes
  contrl.LSUB_COUP = contrl.LSUB_LARMOR = contrl.l_larmor = true;
  emittance_monitor(false, 2);
  expect_rel(emitt.emit_x(1), ex, 1e-10, "emit_x");
  expect_rel(emitt.emit_y(1), ey, 1e-10, "emit_y");
  expect_rel(emitt.rms_x(1), rx, 1e-10, "rms_x");
  EXPECT_NEAR(emitt.larmor_mean, theta, 1e-14);
  EXPECT_NEAR(emitt.ROT_ANG, -theta, 1e-14);
}

// Busch's theorem: a beam whose mechanical momenta carry the rotation k Bz r of the
// solenoid field has the emittance of its thermal part in canonical momenta.
TEST(KnownBeams, CanonicalMomentaRemoveTheSolenoidRotation) {
  fresh_run_state();
  auto thermal = random_bunch(2000, 9);
  load(thermal);
  contrl.LBFIELD = true;
  detail::emittance_monitor_in_field(false, 2, 0.0);
  const double ex = emitt.emit_x(1), ey = emitt.emit_y(1);
  const double bz = 0.2 * 299792458.0;
  const double k = core::konstanten(core::kElectron, core::kHalfChargeOverE0);
  auto beam = thermal;
  for (P& p : beam) {
    p.px += k * bz * p.y;
    p.py -= k * bz * p.x;
  }
  fresh_run_state();
  load(beam);
  contrl.LBFIELD = true;
  detail::emittance_monitor_in_field(false, 2, bz);
  expect_rel(emitt.emit_x(1), ex, 1e-9, "canonical emit_x");
  expect_rel(emitt.emit_y(1), ey, 1e-9, "canonical emit_y");
  contrl.LMAGNETIZED = true;  // mechanical momenta: the rotation adds emittance
  detail::emittance_monitor_in_field(false, 2, bz);
  EXPECT_GT(emitt.emit_x(1), 1.5 * ex);
}

// A rigid rotation px = -w (y - yc), py = w (x - xc) gives rot_rate = w, and with
// LSUB_ROT no transverse momentum is left.
TEST(KnownBeams, RigidRotationRate) {
  fresh_run_state();
  const double w = 3.5;  // 1/m
  std::vector<P> beam(100);
  for (int i = 0; i < 100; ++i) {
    beam[i].x = 0.01 + 1e-3 * std::sin(1.3 * i);
    beam[i].y = -0.02 + 1e-3 * std::cos(2.1 * i + 0.3);
    beam[i].q = -0.001 * (1 + i % 3);
  }
  load(beam);
  emittance_monitor(false, 2);
  const double xc = emitt.cen_x(1), yc = emitt.cen_y(1);
  for (P& p : beam) {
    p.px = -w * (p.y - yc);
    p.py = w * (p.x - xc);
  }
  fresh_run_state();
  load(beam);
  contrl.LSUB_ROT = contrl.LMAGNETIZED = true;
  emittance_monitor(false, 2);
  EXPECT_NEAR(emitt.rot_rate, w, 1e-12 * w);
  EXPECT_LT(emitt.rms_px, 1e-12);
  EXPECT_LT(emitt.rms_py, 1e-12);
  EXPECT_LT(emitt.emit_x(1), 1e-9);
}

// The decoupling angle found from the moments leaves no x-y correlation.
TEST(KnownBeams, DecouplingRemovesTheXyCorrelation) {
  fresh_run_state();
  const auto beam = random_bunch(2000, 23);
  load(beam);
  contrl.LSUB_COUP = true;
  emittance_monitor(false, 2);
  RefOptions o;
  o.coupling = RefOptions::fixed;
  o.fixed_angle = emitt.ROT_ANG;
  const RefMoments r = reference(beam, o);
  EXPECT_NE(emitt.ROT_ANG, 0.0);
  EXPECT_LT(std::fabs(r.cov_xy), 1e-12 * std::sqrt(r.var_x * r.var_y));
}

// The energy of a beam of one species: mean kinetic energy and spread in that species'
// rest energy; the spread of a beam without spread is 0 (not 0/0), also for a total
// charge of exactly 1 nC.
TEST(Energy, SpreadOfOneSpeciesAndOfNoSpread) {
  fresh_run_state();
  std::vector<P> beam(10);
  for (int i = 0; i < 10; ++i) {
    beam[i].x = 1e-3 * i;
    beam[i].z = 1e-4 * i;
    beam[i].pz = 3.0;
    beam[i].q = -0.1;  // 1 nC in all
  }
  load(beam);
  emittance_monitor(false, 2);
  EXPECT_EQ(emitt.e0_mean, 511003.0);
  EXPECT_EQ(emitt.e0_spread, 511003.0);
  EXPECT_EQ(emitt.e0_mom, 511003.0);
  EXPECT_EQ(emitt.out_e_spread, 0.0);
  expect_rel(emitt.out_e_kin, (std::sqrt(10.0) - 1.0) * 0.511003, 1e-12, "E kin");
  expect_all_finite();
}

// Electrons and protons together: the spread is the rms of the kinetic energies.
TEST(Energy, SpreadOfTwoSpeciesIsTheKineticEnergySpread) {
  fresh_run_state();
  std::vector<P> beam;
  std::vector<double> ekin;
  double q = 0, se = 0;
  for (int i = 0; i < 20; ++i) {
    P p;
    p.species = i % 2 ? core::kProton : core::kElectron;
    p.pz = 0.5 + 0.01 * i;
    p.x = 1e-3 * std::sin(i);
    p.q = 0.001 * (1 + i % 3);
    beam.push_back(p);
    const double e0 = core::konstanten(p.species, core::kRestEnergyEv);
    ekin.push_back((p.gamma() - 1) * e0);
    q += p.q;
    se += p.q * ekin.back();
  }
  load(beam);
  emittance_monitor(false, 2);
  double var = 0;
  for (int i = 0; i < 20; ++i) var += beam[i].q * (ekin[i] - se / q) * (ekin[i] - se / q);
  expect_rel(emitt.out_e_spread, std::sqrt(var / q) * 1e-3, 1e-6, "dE keV");
  expect_rel(emitt.out_e_kin, se / q * 1e-6, 1e-12, "E kin");
}

// Fewer than five selected particles, or no charge: the zero rule, never NaN.
TEST(ZeroRule, EmptyAndDegenerateSelections) {
  struct Case { const char* what; int n; double q; int status; };
  const Case cases[] = {{"nothing selected", 10, -0.001, ignored_status},
                        {"four particles", 4, -0.001, selected_status},
                        {"no charge", 10, 0.0, selected_status},
                        {"no particles at all", 0, -0.001, selected_status}};
  for (const Case& c : cases) {
    fresh_run_state();
    std::vector<P> beam(c.n);
    for (int i = 0; i < c.n; ++i) {
      beam[i].x = 1e-3 * i;
      beam[i].q = c.q;
      beam[i].status = c.status;
    }
    load(beam);
    contrl.LSUB_COR = contrl.l_emit2 = true;
    contrl.TR_EMITS = contrl.l_trace_emit = contrl.C_EMITS = contrl.l_core_emit = true;
    emittance_monitor(true, 2);
    SCOPED_TRACE(c.what);
    expect_all_finite();
    for (int p = 1; p <= 3; ++p) {
      EXPECT_EQ(emitt.emit_x(p), 0.0);
      EXPECT_EQ(emitt.emit_z(p), 0.0);
      EXPECT_EQ(emitt.rms_x(p), 0.0);
    }
    EXPECT_EQ(emitt.out_e_spread, 0.0);
    EXPECT_EQ(emitt.out_e_kin, 0.0);
    EXPECT_EQ(emitt.out_xp_rms, 0.0);
    EXPECT_EQ(emitt.g_mean, 1e-17);
    EXPECT_EQ(emitt.bg_mean, 1e-17);
    EXPECT_FALSE(contrl.l_stop);
  }
}

// Five particles form moments; the coherence lengths need six.
TEST(ZeroRule, FiveParticlesFormMomentsButNoCoherenceLength) {
  fresh_run_state();
  std::vector<P> beam(6);
  for (int i = 0; i < 6; ++i) {
    beam[i].x = 1e-3 * (i - 2.5);
    beam[i].px = 1e-3 * ((i * 7) % 5 - 2.0);
  }
  beam[5].status = ignored_status;
  load(beam);
  emitt.coh_x = 42.0;
  emittance_monitor(false, 2);
  EXPECT_EQ(emitt.n_emit, 5);
  EXPECT_GT(emitt.emit_x(1), 0.0);
  EXPECT_EQ(emitt.coh_x, 42.0);
  beam[5].status = selected_status;
  load(beam);
  emittance_monitor(false, 2);
  EXPECT_EQ(emitt.n_emit, 6);
  expect_rel(emitt.coh_x, 380.0 * emitt.rms_x(1) / emitt.emit_x(1), 1e-14, "coh_x");
}

// ---------------------------------------------------------------------------------------
// Correlation passes

std::vector<P> chirped_bunch(int n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<P> beam(n);
  for (auto& p : beam) {
    p.x = 1e-3 * g(rng);
    p.y = 1e-3 * g(rng);
    p.z = 5.0 + 1e-3 * g(rng);
    p.px = 1e-3 * g(rng);
    p.py = 1e-3 * g(rng);
    p.pz = 20.0 + 0.02 * g(rng);
  }
  return beam;
}

// Sets pz so that gamma - 1 takes the value `g1` for the particle's transverse momenta.
void set_energy(P& p, double g1) {
  const double gamma = 1.0 + g1;
  p.pz = std::sqrt(gamma * gamma - 1.0 - p.px * p.px - p.py * p.py);
}

TEST(CorrelationPasses, ExactZDependentFocusingIsRemovedInPassTwo) {
  fresh_run_state();
  auto beam = chirped_bunch(1500, 31);
  double zc = 0;
  for (const P& p : beam) zc += p.z;
  zc /= beam.size();
  for (P& p : beam) {
    const double d = p.z - zc;
    p.px = 2e-4 + (0.5 + 300.0 * d + 4.0e4 * d * d) * p.x;
    p.py = -1e-4 + (-0.7 + 100.0 * d - 2.0e4 * d * d) * p.y;
  }
  load(beam);
  contrl.LSUB_COR = contrl.l_emit2 = true;
  emittance_monitor(false, 2);
  EXPECT_GT(emitt.emit_x(1), 1e-3);
  EXPECT_LT(emitt.emit_x(2), 1e-6 * emitt.emit_x(1));
  EXPECT_LT(emitt.emit_y(2), 1e-6 * emitt.emit_y(1));
  EXPECT_NEAR(emitt.fit_px_z(2), 300.0, 1e-6 * 300.0);
  EXPECT_NEAR(emitt.fit_py_z(3), -2.0e4, 1e-6 * 2.0e4);
  // After the passes the second moments stay as variances.
  EXPECT_LT(emitt.rms_px, 1e-20);
}

TEST(CorrelationPasses, EnergyCurvatureQuadraticAndCubic) {
  for (const bool cubic : {false, true}) {
    fresh_run_state();
    auto beam = chirped_bunch(1500, 41);
    double zc = 0;
    for (const P& p : beam) zc += p.z;
    zc /= beam.size();
    for (P& p : beam) {
      const double d = p.z - zc;
      set_energy(p, 20.0 + 5.0 * d + 3.0e3 * d * d + (cubic ? 4.0e6 * d * d * d : 0.0));
    }
    load(beam);
    contrl.LSUB_COR = contrl.l_emit2 = true;
    emittance_monitor(false, 2);
    SCOPED_TRACE(cubic ? "cubic" : "quadratic");
    EXPECT_GT(emitt.emit_z(1), 1e-3);
    if (cubic) {
      EXPECT_GT(emitt.emit_z(2), 1e-3 * emitt.emit_z(1));
      EXPECT_NEAR(emitt.fit_e_z(3), 4.0e6, 1e-4 * 4.0e6);
    } else {
      EXPECT_LT(emitt.emit_z(2), 1e-6 * emitt.emit_z(1));
    }
    EXPECT_LT(emitt.emit_z(3), 1e-6 * emitt.emit_z(1));
  }
}

// All particles at one z: no z-dependent fit is possible; pass 2 repeats pass 1.
TEST(CorrelationPasses, AllParticlesAtOneZ) {
  fresh_run_state();
  auto beam = chirped_bunch(500, 3);
  for (P& p : beam) p.z = 0.1;
  for (std::size_t i = 0; i < beam.size(); ++i) beam[i].q = -0.001 * (1.0 + 0.37 * (i % 7));
  load(beam);
  contrl.LSUB_COR = contrl.l_emit2 = true;
  emittance_monitor(false, 2);
  expect_rel(emitt.emit_x(2), emitt.emit_x(1), 1e-12, "emit_x");
  expect_rel(emitt.emit_y(2), emitt.emit_y(1), 1e-12, "emit_y");
  for (int k = 0; k <= 3; ++k) {
    EXPECT_EQ(emitt.fit_px_z(k), 0.0);
    EXPECT_EQ(emitt.fit_e_z(k), 0.0);
  }
  expect_all_finite();
}

}  // namespace
}  // namespace kvora::diagnostics::testing
