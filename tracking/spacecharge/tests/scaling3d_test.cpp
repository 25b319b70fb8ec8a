#include <gtest/gtest.h>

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
  } else {
    EXPECT_EQ(spch3d.xgmi, before.xgmi);
    EXPECT_EQ(spch3d.g_mat(1, 1), before.g_mat(1, 1));
  }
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

INSTANTIATE_TEST_SUITE_P(Scaling3d, Twin, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "box" : "fft"); });

}  // namespace
}  // namespace kvora::spacecharge
