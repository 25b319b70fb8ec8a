#include <gtest/gtest.h>

#include <cmath>

#include "tracking/spacecharge/grid3d_lookup.hpp"
#include "tracking/spacecharge/tests/grid3d_test_support.hpp"

namespace kvora::spacecharge {
namespace {

using namespace test3d;

// A 5 x 4 x 6 node grid with spacings (1, 2, 0.5) mm from the origin node at
// (-2, -3, -1) mm, holding linear node fields: the interpolation reproduces them.
struct LinearGrid : ::testing::Test {
  const double h[3] = {1e-3, 2e-3, 0.5e-3};
  const double o[3] = {-2e-3, -3e-3, -1e-3};
  static double fx(double x, double y, double z) { return 1e5 * (1 + 2e3 * x - 1e3 * y + 4e3 * z); }
  static double fy(double x, double y, double z) { return 2e5 * (1 - 1e3 * x + 3e3 * y + 1e3 * z); }
  static double fz(double x, double y, double z) { return -3e5 * (1 + 1e3 * x + 2e3 * y - 2e3 * z); }

  void SetUp() override {
    deck::reset_run_state();
    auto& s = spch3d;
    s.NXF = 5, s.NYF = 4, s.NZF = 6;
    deck::alloc(12);
    for (int k = 1; k <= s.NZF; ++k)
      for (int j = 1; j <= s.NYF; ++j)
        for (int i = 1; i <= s.NXF; ++i) {
          const double x = o[0] + (i - 1) * h[0], y = o[1] + (j - 1) * h[1], z = o[2] + (k - 1) * h[2];
          s.sc3exg(i, j, k) = fx(x, y, z);
          s.sc3eyg(i, j, k) = fy(x, y, z);
          s.sc3ezg(i, j, k) = fz(x, y, z);
        }
    s.xgmi = o[0], s.ygmi = o[1], s.zgmi = o[2];
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 3; ++c) {
        s.b_mat(r, c) = r == c;
        s.g_mat(r, c) = r == c ? 1.0 / h[r - 1] : 0.0;
        s.field_mat(r, c) = r == c;
      }
    s.field_mat(4, 2) = -0.5;  // c*B = beta z x E with beta = 0.5
    s.field_mat(5, 1) = 0.5;
    s.ex_scale = s.ey_scale = s.ez3_scale = 1.0;
    core::vector.iact_part(core::kStatus) = 5;
  }
};

// One point alone through the program's entry (a fresh look-up).
Field6 lookup_one(double x, double y, double z) {
  kvora::test::CaptureStdout quiet;
  return lookup(x, y, z);
}

TEST_F(LinearGrid, InterpolatesLinearFieldsExactlyAndAppliesTheFactors) {
  const double pts[][3] = {{0.0, 0.0, 0.0}, {1.3e-3, -2.2e-3, 0.7e-3}, {-2e-3, -3e-3, -1e-3}, {1.99e-3, 2.9e-3, 1.4e-3}};
  for (const auto& p : pts) {
    const Field6 f = lookup(p[0], p[1], p[2]);
    EXPECT_NEAR(f.e[0], fx(p[0], p[1], p[2]), 1e-6);
    EXPECT_NEAR(f.e[1], fy(p[0], p[1], p[2]), 1e-6);
    EXPECT_NEAR(f.e[2], fz(p[0], p[1], p[2]), 1e-6);
    EXPECT_NEAR(f.cb[0], -0.5 * f.e[1], 1e-9);
    EXPECT_NEAR(f.cb[1], 0.5 * f.e[0], 1e-9);
    EXPECT_EQ(f.cb[2], 0.0);
  }
  // On a node: that node's values, times the amplitude factors.
  auto& s = spch3d;
  s.ex_scale = 2.0, s.ey_scale = 0.5, s.ez3_scale = -1.0;
  const Field6 f = lookup(o[0] + 2 * h[0], o[1] + h[1], o[2] + 3 * h[2]);
  EXPECT_NEAR(f.e[0], 2.0 * s.sc3exg(3, 2, 4), 1e-6);
  EXPECT_NEAR(f.e[1], 0.5 * s.sc3eyg(3, 2, 4), 1e-6);
  EXPECT_NEAR(f.e[2], -s.sc3ezg(3, 2, 4), 1e-6);
}

TEST_F(LinearGrid, JustBelowTheFirstNodeExtrapolatesFromTheFirstCell) {
  kvora::test::CaptureStdout out;
  const double x = o[0] - 0.4 * h[0];
  const Field6 f = lookup(x, 0.0, 0.0);
  EXPECT_NEAR(f.e[0], fx(x, 0.0, 0.0), 1e-6);
  EXPECT_EQ(out.str(), "");
  EXPECT_FALSE(deck::contrl.l_rescale);
}

TEST_F(LinearGrid, OutsideTheGridGivesZeroAndWarnsOnlyForActiveParticles) {
  struct Case {
    double x, y, z;
    int status;
    bool armed;
    const char* warning;  // nullptr: silent
  };
  const Case cases[] = {
      {3e-3, 9e-3, 0.0, 2, false, "WARNING: particle outside grid in x"},  // x fails first
      {0.0, 9e-3, 9e-3, 5, false, "WARNING: particle outside grid in y"},
      {0.0, 0.0, -2e-3, 3, false, "WARNING: particle outside grid in z"},
      {3e-3, 0.0, 0.0, 1, false, nullptr},
      {3e-3, 0.0, 0.0, 5, true, nullptr},
  };
  for (const Case& c : cases) {
    deck::contrl.l_rescale = false;
    grid.l_bunch_changed = false;
    deck::contrl.l_transition = c.armed;
    core::vector.iact_part(core::kStatus) = c.status;
    kvora::test::CaptureStdout out;
    const Field6 f = lookup(c.x, c.y, c.z);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(f.e[i], 0.0);
      EXPECT_EQ(f.cb[i], 0.0);
    }
    if (c.warning) {
      EXPECT_EQ(out.str(), std::string(" ") + c.warning + "\n");
      EXPECT_TRUE(deck::contrl.l_rescale);
      EXPECT_TRUE(grid.l_bunch_changed);
    } else {
      EXPECT_EQ(out.str(), "");
      EXPECT_FALSE(deck::contrl.l_rescale);
    }
  }
}

TEST_F(LinearGrid, PointsLookedUpTogetherGetWhatEachGetsAlone) {
  // Six points asked at once (one outside, one not asked), then again after moving within
  // their cells or into the next: the node values kept from the first call serve the
  // second only where the cell stayed the same.
  auto& s = spch3d;
  s.ex_scale = 2.0, s.ey_scale = 0.5, s.ez3_scale = -1.0;
  s.b_mat(1, 3) = 0.1, s.g_mat(2, 1) = 30.0, s.field_mat(3, 2) = 0.25;  // not diagonal
  GridLookup lookup;
  lookup.prepare();
  GridLanes<8> kept;
  kept.reset();
  const bool use[8] = {true, true, true, false, true, true, true, true};
  int status[8] = {5, 5, 5, 5, 1, 5, 5, 5};
  double x[8] = {0.0, 1.3e-3, -1.9e-3, 0.5e-3, 9e-3, 1.1e-3, 0, 0};
  double y[8] = {0.0, -2.2e-3, -2.9e-3, 0.1e-3, 0.0, 2.0e-3, 0, 0};
  double z[8] = {0.0, 0.7e-3, -0.9e-3, 0.2e-3, 0.0, 1.2e-3, 0, 0};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    double out[6][8];
    kvora::test::CaptureStdout quiet;
    lookup.fields<8>(6, use, x, y, z, status, kept, out);
    for (int i = 0; i < 8; ++i) {
      core::vector.iact_part(core::kStatus) = status[i];
      const Field6 alone = lookup_one(x[i], y[i], z[i]);
      const bool asked = i < 6 && use[i];
      for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(out[r][i], asked ? alone.e[r] : 0.0) << "point " << i << " row " << r;
        EXPECT_EQ(out[r + 3][i], asked ? alone.cb[r] : 0.0) << "point " << i << " row " << r + 3;
      }
    }
    // Within the cell for points 0 and 2, into the next cell in x for point 1, and
    // point 5 out of the grid.
    x[0] += 0.1e-3, z[2] += 0.1e-3, x[1] += 1e-3, y[5] += 4e-3;
  }
}

TEST_F(LinearGrid, NoFieldGivesZeros) {
  deck::contrl.l_no_field = true;
  const Field6 f = lookup(0.0, 0.0, 0.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.e[i], 0.0);
}

}  // namespace
}  // namespace kvora::spacecharge
