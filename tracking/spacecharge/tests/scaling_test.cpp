// The per-step decision between rescaling the stored field and computing it anew, the
// `.tcheck` records of the decisions, the charge update and the stretch of the grid.

#include <gtest/gtest.h>

#include <cmath>

#include "sc_test_support.hpp"
#include "tracking/core/textio.hpp"

namespace kvora::spacecharge::test {
namespace {

constexpr double f32(float x) { return static_cast<double>(x); }

TEST(RescaleExponents, FitOfTheAspectRatio) {
  // From A = 50 on the constants of a long bunch.
  for (double A : {50.0, 80.0, 1e6}) {
    fit_rescale_exponents(A);
    EXPECT_EQ(scalefac.a_ratio, A);
    EXPECT_EQ(scalefac.nr_gam, 0.0);
    EXPECT_EQ(scalefac.nz_gamz, f32(1.9f));
    EXPECT_EQ(scalefac.nz_r, 0.0);
    EXPECT_EQ(scalefac.nr_r, 1.0);
    EXPECT_EQ(scalefac.nr_z, f32(0.98f));
  }
  // Just below, the fit has reached them.
  fit_rescale_exponents(49.99);
  EXPECT_NEAR(scalefac.nr_gam, 0.0, 1e-12);
  EXPECT_NEAR(scalefac.nz_gamz, f32(1.9f), 1e-10);
  EXPECT_NEAR(scalefac.nz_r, 0.0, 1e-12);
  EXPECT_NEAR(scalefac.nr_r, 1.0, 1e-12);
  EXPECT_NEAR(scalefac.nr_z, f32(0.98f), 1e-12);
  // A = 1 belongs to the short-bunch branch of nr_z; the long-bunch branch starts above it.
  fit_rescale_exponents(1.0);
  const double x = (1.0 + f32(0.163f)) / f32(1.16f);
  EXPECT_DOUBLE_EQ(scalefac.nr_z, std::exp(-x * x));
  fit_rescale_exponents(1.0001);
  EXPECT_DOUBLE_EQ(scalefac.nr_z, f32(0.98f) * (1.0 - std::exp(-f32(0.67f) * 1.0001)));
  // A very flat bunch (1/A from 10 up) has no length dependence of E_r.
  fit_rescale_exponents(0.1);
  EXPECT_EQ(scalefac.nr_z, 0.0);
  fit_rescale_exponents(0.10001);
  EXPECT_GT(scalefac.nr_z, 0.0);
  // A sphere-like bunch: both fields follow the radius and the energy.
  fit_rescale_exponents(1.0);
  EXPECT_NEAR(scalefac.nr_r, 1.0 + f32(1.48f) * std::exp(-std::pow((1.0 + f32(1.2f)) / f32(2.12f), 2)), 1e-15);
  EXPECT_NEAR(scalefac.nr_gam, 2.54 * std::exp(-std::pow((1.0 + 3.4) / 3.55, 2)), 1e-15);
}

// A bunch ready for the scaling decision: moments, grid, the check table on unit 14.
class ScaleDecision : public ::testing::Test {
 protected:
  void SetUp() override {
    make_ring_grid({.nrad = 6, .nlong = 8});
    load_particles(uniform_sphere(1.0, 1.0e-3, 0.05, 32, 2.0));
    deck::contrl.TCHECKS = true;
    ASSERT_TRUE(core::open_unit(14, dir.file("run.tcheck.001"), core::OpenMode::replace));
    deck::input.h_suggest = 1.0;
    core::vector.t = 0.0;
    ini_set_scale();
  }
  void TearDown() override { core::close_all_units(); }

  // The records written so far, as numbers: lines of one width, eight columns each.
  std::vector<std::vector<double>> records() {
    core::unit(14).flush();
    const std::string path = dir.file("run.tcheck.001");
    for (const std::string& line : read_lines(path)) EXPECT_EQ(line.size(), 7u * 14u + 10u) << line;
    std::vector<std::vector<double>> rows = read_rows(path);
    for (auto& row : rows) row.resize(8);
    return rows;
  }

  // The next step: the clock advances and the bunch sizes change by the given factors (the
  // per-step moments of the tracking loop, which also find the bunch able to carry a field).
  void step(double dt, double fr = 1.0, double fz = 1.0) {
    core::vector.t += dt;
    deck::contrl.l_no_field = false;
    diagnostics::emitt.rms_r_sc *= fr;
    diagnostics::emitt.rms_x(0) *= fr;
    diagnostics::emitt.rms_y(0) *= fr;
    diagnostics::emitt.rms_z(0) *= fz;
    set_scale();
  }

  ScratchDir dir;
};

TEST_F(ScaleDecision, FirstCheckComputesThenRescalesWhileTheBunchChangesLittle) {
  set_scale();
  ASSERT_EQ(records().size(), 1u);
  const auto first = records()[0];
  EXPECT_NEAR(first[0], diagnostics::emitt.cen_z0, 1e-9);
  for (int c = 2; c <= 7; ++c) EXPECT_EQ(first[c], 0.0) << "column " << c + 1;
  EXPECT_GT(scalefac.gam0, 1.0);
  EXPECT_EQ(ring_scale_state().max_count0, grid.MAX_COUNT);
  EXPECT_EQ(deck::input.h_step, deck::input.H_MIN) << "the reset's step stays";

  // Unchanged bunch: all factors 1, no step from the rescale law yet: computed anew.
  step(1.0e-3);
  ASSERT_EQ(records().size(), 2u);
  for (int c = 2; c <= 6; ++c) EXPECT_EQ(records()[1][c], 1.0);
  EXPECT_EQ(spch.er_scale, 1.0);

  // Small changes: rescaled, nothing recorded, the grid stretched with the bunch.
  const double zmax = grid.zmax;
  step(1.0e-3, 1.002, 1.003);
  EXPECT_EQ(records().size(), 2u);
  EXPECT_EQ(ring_scale_state().s_count, 1);
  EXPECT_LT(spch.er_scale, 1.0);
  EXPECT_NEAR(grid.zmax, zmax * 1.003, 1e-15);
  EXPECT_LE(deck::input.h_step, deck::input.H_MAX);
  EXPECT_GE(deck::input.h_step, deck::input.H_MIN);
  step(1.0e-3, 1.002, 1.003);
  EXPECT_EQ(ring_scale_state().s_count, 2);

  // A change beyond MAX_SCALE: computed anew; the record holds the factors that forced it.
  const double nr_r = scalefac.nr_r;
  step(1.0e-3, 1.2, 1.2);
  const auto recs = records();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_NEAR(recs[2][2], std::pow(1.0 / (1.002 * 1.002 * 1.2), nr_r), 1e-6);
  EXPECT_EQ(recs[2][7], 2.0) << "rescales since the previous calculation";
  EXPECT_EQ(ring_scale_state().s_count, 0);
  EXPECT_EQ(spch.er_scale, 1.0);
}

TEST_F(ScaleDecision, AfterEmissionTheRescaleCapGrowsByOnePerCalculation) {
  set_scale();
  deck::zdump.Z_CATHODE = 0.0485;
  deck::contrl.l_emission = true;
  deck::input.h_step = 0.5;
  step(1.0e-3);
  auto recs = records();
  ASSERT_EQ(recs.size(), 2u);
  for (int c = 2; c <= 6; ++c) EXPECT_EQ(recs[1][c], 1.0);
  EXPECT_EQ(recs[1][7], 0.0);
  EXPECT_EQ(deck::input.h_step, deck::input.H_MIN);
  EXPECT_EQ(ring_scale_state().max_count0, 0);
  EXPECT_FALSE(deck::contrl.l_no_field);
  deck::contrl.l_emission = false;

  // Count how many rescales come between the calculations: 0, 1, 2, 3.
  std::vector<int> rescales_between;
  int rescales = 0;
  for (int k = 0; k < 12; ++k) {
    const std::size_t before = records().size();
    step(1.0e-3, 1.0005, 1.0005);
    if (records().size() > before) {
      rescales_between.push_back(rescales);
      rescales = 0;
    } else {
      ++rescales;
    }
  }
  ASSERT_GE(rescales_between.size(), 4u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(rescales_between[k], k);
}

TEST_F(ScaleDecision, MaxCountZeroRecalculatesAtEveryCheck) {
  grid.MAX_COUNT = 0;
  set_scale();
  for (int k = 0; k < 4; ++k) step(1.0e-3, 1.0005, 1.0005);
  EXPECT_EQ(records().size(), 5u);
}

TEST_F(ScaleDecision, RequestedRecalculationShortensTheStep) {
  set_scale();
  step(1.0e-3, 1.001, 1.001);
  deck::contrl.l_rescale = true;
  deck::input.h_suggest = 0.3 * deck::input.H_MIN;
  const std::size_t before = records().size();
  step(1.0e-3);
  EXPECT_EQ(records().size(), before + 1);
  EXPECT_FALSE(deck::contrl.l_rescale);
  EXPECT_EQ(deck::input.h_step, 0.3 * deck::input.H_MIN);
}

TEST_F(ScaleDecision, NoChargeAtTheLastCalculationForcesANewOne) {
  set_scale();
  scalefac.q0 = 0.0;
  step(1.0e-3, 1.001, 1.001);
  const auto recs = records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_NEAR(recs[1][2], std::pow(1.0 / 1.001, scalefac.nr_r), 1e-6) << "Q = 1 in the factors";
  EXPECT_NE(scalefac.q0, 0.0);
}

// A bunch flat in its rest frame (aspect ratio below 0.3): its longitudinal law follows the
// aspect ratio, and a change of the aspect ratio by more than MAX_SCALE recomputes.
TEST_F(ScaleDecision, ThinBunchFollowsItsAspectRatio) {
  load_particles(uniform_body(1.0, 0.05, 0.0502, [](double) { return 1.0e-3; }, 8, 32, 4));
  set_scale();
  const double A = scalefac.a_ratio;
  ASSERT_LT(A, 0.3);
  step(1.0e-3, 1.0, 1.1);
  const auto recs = records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_NEAR(recs[1][6], std::pow(1.0 / 1.1, A), 1e-6) << "CNZ with nz_gamz = a_ratio";
}

TEST_F(ScaleDecision, WithoutAFieldOnlyZeroRecordsAreWritten) {
  deck::contrl.l_no_field = true;
  set_scale();
  set_scale();
  const auto recs = records();
  ASSERT_EQ(recs.size(), 2u);
  for (const auto& r : recs)
    for (int c = 2; c <= 7; ++c) EXPECT_EQ(r[c], 0.0);
  EXPECT_EQ(scalefac.gam0, 0.0) << "no calculation";

  // A bunch with no rms length (all particles in one plane) has no field either.
  deck::contrl.l_no_field = false;
  diagnostics::emitt.rms_z(0) = 0.0;
  set_scale();
  EXPECT_TRUE(deck::contrl.l_no_field);
  EXPECT_EQ(scalefac.gam0, 0.0);
  double er, ez, bphi;
  getsp_chn(0.0, 1e-4, er, ez, bphi);
  EXPECT_EQ(er, 0.0);
}

// A check without a field (too few particles, a bunch without rms length) has nothing
// to follow: the step is the one a run without space charge takes, H_MAX, except while
// particles still leave the cathode, which keep the emission step H_MIN.
TEST_F(ScaleDecision, WithoutAFieldTheStepIsThatOfARunWithoutSpaceCharge) {
  auto& in = deck::input;
  in.H_MIN = 2e-5, in.H_MAX = 2e-3;
  ini_set_scale();
  deck::contrl.l_no_field = true;
  deck::contrl.l_emission = true;
  set_scale();
  EXPECT_EQ(in.h_step, in.H_MIN);
  deck::contrl.l_emission = false;
  set_scale();
  EXPECT_EQ(in.h_step, in.H_MAX);

  ini_set_scale();
  deck::contrl.l_no_field = false;
  diagnostics::emitt.rms_z(0) = 0.0;
  set_scale();
  EXPECT_TRUE(deck::contrl.l_no_field);
  EXPECT_EQ(in.h_step, in.H_MAX);
}

TEST_F(ScaleDecision, FailedRecordStopsTheRunBeforeTheCalculation) {
  core::unit(14).setstate(std::ios::badbit);
  CaptureStdout out;
  set_scale();
  EXPECT_EQ(out.str(), "\n          Error writing tcheck data\n          Program stops\n\n");
  EXPECT_TRUE(deck::contrl.l_stop);
  EXPECT_EQ(scalefac.gam0, 0.0);
  // No field was computed: the step before the stop sees none.
  EXPECT_TRUE(deck::contrl.l_no_field);
  double er = 1, ez = 1, bphi = 1;
  getsp_chn(0.0, 0.5e-3, er, ez, bphi);
  EXPECT_EQ(er, 0.0);
  EXPECT_EQ(ez, 0.0);
}

// The stretch keeps the shape of the field in z - <z> and r: after a rescale by (rf, zf)
// the field at (zf z, rf r) is the field at (z, r) before, times the amplitude factor;
// also next to the axis, inside the innermost half ring.
TEST_F(ScaleDecision, StretchedGridCarriesTheFieldWithTheBunch) {
  set_scale();
  step(1.0e-3);  // all factors 1: computed anew, H_ER and H_EZ still unset
  const double pts[6][2] = {{0.0, 0.02e-3}, {0.3e-3, 0.05e-3}, {-0.6e-3, 0.3e-3},
                            {0.8e-3, 0.9e-3}, {-0.95e-3, 0.6e-3}, {0.1e-3, 0.0}};
  Field before[6];
  for (int k = 0; k < 6; ++k) before[k] = lookup(pts[k][0], pts[k][1]);
  const double rf = 1.004, zf = 0.997;
  step(1.0e-3, rf, zf);
  ASSERT_EQ(ring_scale_state().s_count, 1) << "rescaled, not recomputed";
  for (int k = 0; k < 6; ++k) {
    const Field after = lookup(zf * pts[k][0], rf * pts[k][1]);
    const double scale = std::hypot(before[k].er, before[k].ez) + 1.0;
    EXPECT_NEAR(after.er, before[k].er * spch.er_scale, 1e-9 * scale) << k;
    EXPECT_NEAR(after.ez, before[k].ez * spch.ez_scale, 1e-9 * scale) << k;
  }
}

// A sphere expanding uniformly by a few per mille per step: its true field at the scaled
// point falls as 1/f^2.  Between calculations the rescaled field (stored field on the
// stretched grid times the power laws of the fitted exponents) must follow the field that
// a full calculation of the expanded bunch gives, well within MAX_SCALE.
TEST(RescaleLaw, RescaledFieldFollowsAnExpandingSphere) {
  make_ring_grid({.nrad = 8, .nlong = 16, .cell_var = 1.0});
  const double zc = 0.05, R = 1.0e-3;
  const auto sphere = uniform_sphere(1.0, R, zc, 64);
  auto expanded = [&](double f) {
    auto ps = sphere;
    for (auto& p : ps) {
      p.x *= f;
      p.y *= f;
      p.z = zc + f * (p.z - zc);
    }
    return ps;
  };
  load_particles(sphere);
  deck::input.h_suggest = 1.0;
  core::vector.t = 0.0;
  ini_set_scale();
  set_scale();                 // first check: full calculation
  core::vector.t += 1.0e-3;
  set_scale();                 // unchanged bunch: no rescale step known yet, computed anew
  const double pts[5][2] = {{0.0, 0.3e-3}, {0.5e-3, 0.4e-3}, {-0.7e-3, 0.6e-3}, {0.9e-3, 0.9e-3}, {-1.3e-3, 0.5e-3}};
  const double e_surface = k_coulomb / (R * R);
  double f = 1.0;
  for (int k = 1; k <= 3; ++k) {
    f *= 1.006;
    load_particles(expanded(f));
    core::vector.t += 1.0e-3;
    set_scale();
    ASSERT_EQ(ring_scale_state().s_count, k) << "rescaled, not recomputed";
  }
  Field rescaled[5];
  for (int k = 0; k < 5; ++k) rescaled[k] = lookup(f * pts[k][0], f * pts[k][1]);
  setup_field();
  for (int k = 0; k < 5; ++k) {
    const Field fresh = lookup(f * pts[k][0], f * pts[k][1]);
    EXPECT_NEAR(rescaled[k].er, fresh.er, 0.005 * e_surface) << k;
    EXPECT_NEAR(rescaled[k].ez, fresh.ez, 0.005 * e_surface) << k;
    EXPECT_GT(std::hypot(fresh.er, fresh.ez), 0.2 * e_surface) << k;
  }
}

TEST(ChargeScaling, NewChargeRescalesTheStoredField) {
  make_ring_grid({});
  auto& e = diagnostics::emitt;
  for (bool on : {true, false}) {
    grid.L_QSCALE = on;
    e.q_total(0) = 2.0;
    e.dq_pending = 0.5;
    spch.er_scale = spch.ez_scale = 1.0;
    spch.cez = 100.0;
    deck::contrl.l_q_rescale = true;
    q_scale();
    EXPECT_DOUBLE_EQ(e.q_total(0), 2.5);
    EXPECT_DOUBLE_EQ(spch.er_scale, on ? 1.25 : 1.0);
    EXPECT_DOUBLE_EQ(spch.ez_scale, on ? 1.25 : 1.0);
    EXPECT_DOUBLE_EQ(spch.cez, on ? 125.0 : 100.0);
    EXPECT_FALSE(deck::contrl.l_q_rescale);
    EXPECT_EQ(e.dq_pending, 0.5) << "left for the caller";
  }
  // The first particle born into an empty bunch sets the charge without a ratio.
  grid.L_QSCALE = true;
  e.q_total(0) = 0.0;
  e.dq_pending = 0.1;
  spch.er_scale = 1.0;
  q_scale();
  EXPECT_DOUBLE_EQ(e.q_total(0), 0.1);
  EXPECT_EQ(spch.er_scale, 1.0);
}

TEST(ScaleReset, StartOfTrackingClearsTheScalingState) {
  make_ring_grid({.mirror = true});
  deck::input.h_step = 7.0;
  scalefac.gam0 = 3.0;
  scalefac.field_ratio = 0.0;
  deck::contrl.l_rescale = true;
  spch.mer_gen.fill(5.0);
  ini_set_scale();
  EXPECT_EQ(deck::input.h_step, deck::input.H_MIN);
  EXPECT_EQ(scalefac.gam0, 0.0);
  EXPECT_EQ(scalefac.field_ratio, 1.0);
  EXPECT_FALSE(deck::contrl.l_rescale);
  EXPECT_EQ(spch.mer_gen(3, 4), 0.0);

  // With a 3D solver only the 3D scaling starts afresh; the ring-grid state stays.
  deck::contrl.LSPCH3D = true;
  deck::input.h_step = 7.0;
  scalefac.gam0 = 3.0;
  scalefac.field_ratio = 0.5;
  deck::contrl.l_rescale = true;
  spch.mer_gen.fill(5.0);
  ini_set_scale();
  EXPECT_EQ(deck::input.h_step, deck::input.H_MIN);
  EXPECT_EQ(scalefac.gam0, 0.0);
  EXPECT_FALSE(deck::contrl.l_rescale);
  EXPECT_EQ(scalefac.field_ratio, 0.5);
  EXPECT_EQ(spch.mer_gen(3, 4), 5.0);
}

}  // namespace
}  // namespace kvora::spacecharge::test
