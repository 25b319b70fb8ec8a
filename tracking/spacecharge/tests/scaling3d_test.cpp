#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/core/units.hpp"
#include "tracking/spacecharge/scaling.hpp"
#include "tracking/spacecharge/tests/grid3d_test_support.hpp"

namespace kvora::spacecharge {
namespace {

using namespace test3d;

// The lines of the check table on unit 14 written so far.
std::vector<std::string> tcheck_lines() {
  core::unit(14).flush();
  return kvora::test::read_lines("t.tcheck.001");
}

// Scales the loaded particles' offsets from the bunch centre and refreshes the moments.
void stretch(std::vector<Particle>& ps, double fx, double fy, double fz) {
  const auto& em = diagnostics::emitt;
  const double cx = em.cen_x(0), cy = em.cen_y(0), cz = em.cen_z0;
  for (auto& p : ps) p.x = cx + (p.x - cx) * fx, p.y = cy + (p.y - cy) * fy, p.z = cz + (p.z - cz) * fz;
  load(ps);
}

// The lookup of the stored field now (with the amplitude factors at 1) at offsets
// stretched by `f` from the bunch centre against the lookup of `before` at the offsets.
void expect_stretched(const Spch3d& before, const std::array<double, 3>& f) {
  const Spch3d now = spch3d;
  const double offsets[][3] = {{2e-4, -3e-4, 5e-4}, {-8e-4, 1e-3, -1.5e-3}, {1.2e-3, 4e-4, 2e-3}, {0, 0, 0}};
  for (const auto& d : offsets) {
    spch3d = before;
    const Field6 old_field = lookup(d[0], d[1], d[2]);
    spch3d = now;
    spch3d.ex_scale = spch3d.ey_scale = spch3d.ez3_scale = 1.0;
    const Field6 new_field = lookup(f[0] * d[0], f[1] * d[1], f[2] * d[2]);
    for (int c = 0; c < 3; ++c) {
      const double tol = 1e-9 * (std::abs(old_field.e[0]) + std::abs(old_field.e[1]) + std::abs(old_field.e[2]));
      EXPECT_NEAR(new_field.e[c], old_field.e[c], tol) << d[0] << " " << d[1] << " " << d[2] << " component " << c;
      EXPECT_NEAR(new_field.cb[c], old_field.cb[c], tol) << d[0] << " " << d[1] << " " << d[2] << " component " << c;
    }
  }
  spch3d = now;
}

struct Twin : ::testing::TestWithParam<bool> {};  // true: box grid

TEST_P(Twin, FirstCheckComputesThenRescalesWithTheBunch) {
  const bool box = GetParam();
  kvora::test::WorkDir dir;
  deck::reset_run_state();
  auto& in = deck::input;
  in.H_MIN = 1e-4, in.H_MAX = 1e-2;
  in.h_suggest = 1.0;
  grid.MAX_SCALE = 0.05;
  grid.MAX_COUNT = 40;
  deck::contrl.TCHECKS = true;
  ASSERT_TRUE(core::open_unit(14, "t.tcheck.001", core::OpenMode::replace));
  auto ps = gaussian_bunch(1e-3, 1.5e-3, 2e-3, 3000, 1.0, 1.0);
  load(ps);
  box ? box_grid(16, 16, 16) : fft_grid(16, 16, 16);
  ini_set_scale3d();
  EXPECT_EQ(in.h_step, in.H_MIN);
  auto check = [&] { box ? set_scale3d_mg() : set_scale3d(); };

  // 1. No valid field: a zero line, then a full calculation.
  check();
  EXPECT_GT(scalefac.gam0, 1.0);
  auto l = tcheck_lines();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].size(), box ? 7 * 12 + 10u : 7 * 14 + 10u);
  std::istringstream first(l[0]);
  double v[8];
  for (double& x : v) first >> x;
  EXPECT_EQ(v[2], 0.0);
  EXPECT_EQ(v[7], 0.0);

  // 2. A later check with the bunch grown by 1 %, 0.5 % and 0.3 %: the amplitudes follow
  // the law and the grid follows the bunch, no new line.
  core::vector.t = 1e-3;
  const Spch3d before = spch3d;
  stretch(ps, 1.01, 1.005, 1.003);
  check();
  EXPECT_EQ(tcheck_lines().size(), 1u);
  const auto& sf = scalefac;
  EXPECT_NEAR(spch3d.ex_scale, std::pow(1 / 1.01, sf.nr_r) * std::pow(1 / 1.003, sf.nr_z), 1e-9);
  EXPECT_NEAR(spch3d.ey_scale, std::pow(1 / 1.005, sf.nr_r) * std::pow(1 / 1.003, sf.nr_z), 1e-9);
  EXPECT_NEAR(spch3d.ez3_scale,
              0.5 * (std::pow(1 / 1.01, sf.nz_r) + std::pow(1 / 1.005, sf.nz_r)) * std::pow(1 / 1.003, sf.nz_gamz), 1e-9);
  EXPECT_NEAR(spch3d.grid3hxi, before.grid3hxi / 1.01, 1e-9 * before.grid3hxi);
  EXPECT_NEAR(spch3d.grid3hzi, before.grid3hzi / 1.003, 1e-9 * before.grid3hzi);
  if (box) {
    EXPECT_NEAR(spch3d.xgmi, before.xgmi * 1.01, 1e-12);
    EXPECT_EQ(spch3d.g_mat(1, 1), spch3d.grid3hxi);
  }
  // Both grids stretch about the bunch centre: the stored field that was at an offset
  // lies at the stretched offset now (amplitudes aside).
  expect_stretched(before, {1.01, 1.005, 1.003});
  EXPECT_LE(in.h_step, in.H_MAX);
  EXPECT_GT(in.h_step, 0.0);

  // 3. A recalculation request: a line with the factors in force, then a full calculation
  // and the step cut to H_MIN.
  deck::contrl.l_rescale = true;
  const double nr_r = scalefac.nr_r;
  check();
  l = tcheck_lines();
  ASSERT_EQ(l.size(), 2u);
  std::istringstream second(l[1]);
  for (double& x : v) second >> x;
  EXPECT_NEAR(v[2], std::pow(1 / 1.01, nr_r), 1e-4);  // BXNR in four digits
  EXPECT_EQ(v[7], 1.0);  // one rescale since the last calculation
  EXPECT_FALSE(deck::contrl.l_rescale);
  EXPECT_EQ(in.h_step, in.H_MIN);
  EXPECT_EQ(spch3d.ex_scale, 1.0);

  // 4. During emission: a line of ones and a full calculation at H_MIN.
  deck::contrl.l_emission = true;
  check();
  l = tcheck_lines();
  ASSERT_EQ(l.size(), 3u);
  std::istringstream third(l[2]);
  for (double& x : v) third >> x;
  for (int c = 2; c < 7; ++c) EXPECT_EQ(v[c], 1.0);
  core::close_unit(14);
}

TEST_P(Twin, UnchangedBunchRecomputesAtOnce) {
  // All factors 1 leave the allowed steps at 0: below H_MIN, so the field is computed again.
  const bool box = GetParam();
  deck::reset_run_state();
  deck::input.H_MIN = 1e-4, deck::input.H_MAX = 1e-2, deck::input.h_suggest = 1.0;
  grid.MAX_SCALE = 0.05, grid.MAX_COUNT = 40;
  load(gaussian_bunch(1e-3, 1.5e-3, 2e-3, 3000, 1.0, 1.0));
  box ? box_grid(8, 8, 8) : fft_grid(8, 8, 8);
  ini_set_scale3d();
  auto check = [&] { box ? set_scale3d_mg() : set_scale3d(); };
  check();
  core::vector.t = 2e-3;
  check();
  EXPECT_EQ(spch3d.scale3_time, 2e-3);  // a new full calculation
}

TEST_P(Twin, FlatBunchIsComputedNotRescaledByZeroSizes) {
  const bool box = GetParam();
  deck::reset_run_state();
  deck::input.H_MIN = 1e-4, deck::input.H_MAX = 1e-2, deck::input.h_suggest = 1.0;
  grid.MAX_SCALE = 0.05, grid.MAX_COUNT = 40;
  auto ps = gaussian_bunch(1e-3, 1.5e-3, 2e-3, 3000, 1.0, 1.0);
  for (auto& p : ps) p.x = 0.0;
  load(ps);
  box ? box_grid(8, 8, 8) : fft_grid(8, 8, 8);
  ini_set_scale3d();
  auto check = [&] { box ? set_scale3d_mg() : set_scale3d(); };
  check();
  core::vector.t = 1e-3;
  stretch(ps, 1.0, 1.01, 1.0);
  check();
  EXPECT_TRUE(std::isfinite(spch3d.ex_scale));
  EXPECT_TRUE(std::isfinite(spch3d.grid3hxi));
  EXPECT_TRUE(std::isfinite(deck::input.h_step));
}

// A check of too few particles has no field: it takes the step of a run without space
// charge, H_MAX, except while particles still leave the cathode (the emission step H_MIN).
// So does a check whose calculation finds no field: a bunch at one point (FFT grid).
TEST_P(Twin, WithoutAFieldTheStepIsThatOfARunWithoutSpaceCharge) {
  const bool box = GetParam();
  deck::reset_run_state();
  auto& in = deck::input;
  in.H_MIN = 2e-5, in.H_MAX = 2e-3, in.h_suggest = 1.0;
  grid.MAX_SCALE = 0.05, grid.MAX_COUNT = 40;
  load(gaussian_bunch(1e-3, 1.5e-3, 2e-3, 3000, 1.0, 1.0));
  box ? box_grid(8, 8, 8) : fft_grid(8, 8, 8);
  auto check = [&] { box ? set_scale3d_mg() : set_scale3d(); };
  ini_set_scale3d();
  deck::contrl.l_no_field = true;  // fewer than five particles in the step
  deck::contrl.l_emission = true;
  check();
  EXPECT_EQ(in.h_step, in.H_MIN);
  deck::contrl.l_emission = false;
  check();
  EXPECT_EQ(in.h_step, in.H_MAX);
  if (box) return;
  load(gaussian_bunch(0.0, 0.0, 0.0, 20, 1.0, 1.0));
  ini_set_scale3d();
  check();
  EXPECT_TRUE(deck::contrl.l_no_field);
  EXPECT_EQ(in.h_step, in.H_MAX);
}

// A rescale step of `check` after the bunch has been stretched by f about its centre:
// the thresholds let it rescale rather than compute anew.
void rescale_after_stretch(std::vector<Particle>& ps, const std::array<double, 3>& f, bool box) {
  auto& in = deck::input;
  in.H_MIN = 1e-9, in.H_MAX = 1e-2, in.h_suggest = 1.0;
  grid.MAX_SCALE = 0.5, grid.MAX_COUNT = 40;
  ini_set_scale3d();
  box ? set_scale3d_mg() : set_scale3d();
  const double t0 = spch3d.scale3_time;
  core::vector.t += 1e-3;
  stretch(ps, f[0], f[1], f[2]);
  box ? set_scale3d_mg() : set_scale3d();
  ASSERT_EQ(spch3d.scale3_time, t0) << "a rescale, not a new calculation";
}

TEST_P(Twin, LookupStretchesWithAnObliquelyMovingBunch) {
  // The bunch moves at 45 degrees in the x-z plane: the rest frame is not along an axis,
  // and the stretch of the laboratory offsets is a general matrix in the grid frame.
  const bool box = GetParam();
  deck::reset_run_state();
  auto ps = gaussian_bunch(1e-3, 1.5e-3, 2e-3, 5000, 1.0, 1.0);
  for (auto& p : ps) p.px = p.pz;
  load(ps);
  box ? box_grid(16, 16, 16) : fft_grid(16, 16, 16);
  const std::array<double, 3> f{1.04, 0.97, 1.02};
  core::vector.t = 0.0;
  Spch3d before;
  {
    auto& in = deck::input;
    in.H_MIN = 1e-9, in.H_MAX = 1e-2, in.h_suggest = 1.0;
    grid.MAX_SCALE = 0.5, grid.MAX_COUNT = 40;
    ini_set_scale3d();
    box ? set_scale3d_mg() : set_scale3d();
    before = spch3d;
    core::vector.t = 1e-3;
    stretch(ps, f[0], f[1], f[2]);
    box ? set_scale3d_mg() : set_scale3d();
    ASSERT_EQ(spch3d.scale3_time, before.scale3_time) << "a rescale, not a new calculation";
  }
  if (!box) EXPECT_NE(spch3d.g_mat(1, 3), 0.0);  // turned into the rest frame
  expect_stretched(before, f);
}

TEST_P(Twin, StretchedFieldOfAnExpandingEllipsoidMatchesItsNewCalculation) {
  // A uniformly charged ellipsoid grown by 6 %, 4 % and 3 %: between full calculations the
  // rescaled field at points inside the grown bunch agrees with a new calculation for it.
  // Without the stretch of the lookup the field at a point would be that of the point
  // 6 % further in, off by the growth.
  const bool box = GetParam();
  deck::reset_run_state();
  const double a = 1e-3, b = 1.5e-3, c = 3e-3;
  auto ps = uniform_ellipsoid(a, b, c, 60000, -1.0, 0.0, 1.0);
  load(ps);
  box ? box_grid(24, 24, 24) : fft_grid(24, 24, 24);
  core::vector.t = 0.0;
  const std::array<double, 3> f{1.06, 1.04, 1.03};
  rescale_after_stretch(ps, f, box);
  const double points[][3] = {{0.5, 0.0, 0.0}, {0.0, 0.5, 0.0}, {0.0, 0.0, 0.5}, {0.4, -0.3, 0.3}, {-0.3, 0.2, -0.4}};
  std::vector<Field6> rescaled;
  const auto& em = diagnostics::emitt;
  auto offset = [&](const double* p) {  // m, a point of the grown ellipsoid from its centre
    return std::array<double, 3>{p[0] * a * f[0], p[1] * b * f[1], p[2] * c * f[2] / em.gamma_sc};
  };
  for (const auto& p : points) {
    const auto d = offset(p);
    rescaled.push_back(lookup(d[0], d[1], d[2]));
  }
  box ? setup_3dfield_mg() : setup_3dfield();
  double peak = 0;
  for (const auto& p : points) {
    const auto d = offset(p);
    const Field6 fresh = lookup(d[0], d[1], d[2]);
    for (double e : fresh.e) peak = std::max(peak, std::abs(e));
  }
  for (std::size_t i = 0; i < rescaled.size(); ++i) {
    const auto d = offset(points[i]);
    const Field6 fresh = lookup(d[0], d[1], d[2]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(rescaled[i].e[k], fresh.e[k], 0.015 * peak) << "point " << i << " component " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Scaling3d, Twin, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "box" : "fft"); });

}  // namespace
}  // namespace kvora::spacecharge
