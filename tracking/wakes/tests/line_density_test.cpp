// Line density of the bunch: projection into the element frame, sort, bin edges and sums,
// and the conservation of charge and moments by the smoothing onto the grid.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "tracking/wakes/tests/wake_test_support.hpp"

namespace kvora::wakes {
namespace {

using test::Particle;

// Rows of a bunch already sorted by s: YPW (x, y, s) and charges QY.
struct SortedBunch {
  core::DArray2<double> YPW;
  core::DArray<double> QY;
  int N;
  SortedBunch(const std::vector<double>& s, const std::vector<double>& q, const std::vector<double>& x = {},
              const std::vector<double>& y = {})
      : N(static_cast<int>(s.size())) {
    YPW.allocate(1, N, 1, 3);
    QY.allocate(1, N);
    for (int k = 1; k <= N; ++k) {
      YPW(k, 1) = x.empty() ? 0.0 : x[k - 1];
      YPW(k, 2) = y.empty() ? 0.0 : y[k - 1];
      YPW(k, 3) = s[k - 1];
      QY(k) = q[k - 1];
    }
  }
};

struct Bins {
  int IBIN;
  core::DArray2<double> WB, QB;
  BinningResult result;
  Bins(const SortedBunch& b, double g, int n_bin, int n_sub) : IBIN(n_sub * (n_bin - 1) + 1) {
    WB.allocate(1, IBIN, 1, 2);
    QB.allocate(1, IBIN, 1, 6);
    result = binning(b.YPW, b.QY, g, b.N, n_bin, n_sub, IBIN, WB, QB, b.N);
  }
};

TEST(Projection, ActiveRowsInTheElementFrameSortedInactiveRowsAtTheBack) {
  test::load_particles({
      {.x = 0.1, .y = 0.2, .z = 3.0, .q = 1.0, .status = 5},
      {.x = 7.0, .y = 8.0, .z = 9.0, .q = 2.0, .status = -1},
      {.x = 0.3, .y = 0.0, .z = 1.0, .q = 3.0, .status = 1},
      {.x = 0.0, .y = -0.1, .z = 2.0, .q = 4.0, .status = 0},
  });
  // Element at (0, 0, 1.5) with its axis along lab z and its x axis along lab y:
  // (x, y, s) = (y_lab, -x_lab, z_lab - 1.5).
  FrameTransform T{};
  T(1, 2) = 1.0;
  T(2, 1) = -1.0;
  T(3, 3) = 1.0;
  T(3, 4) = -1.5;
  core::DArray2<double> YPW;
  core::DArray<double> QY;
  core::DArray<int> I1;
  YPW.allocate(1, 4, 1, 3);
  QY.allocate(1, 4);
  I1.allocate(1, 4);
  int N = 0;
  particle_projection(T, 4, N, YPW, QY, I1);
  ASSERT_EQ(N, 3);
  const int slot_order[] = {3, 4, 1, 2};  // table position of each row, counted from 1
  const double expected[4][3] = {{0.0, -0.3, -0.5}, {-0.1, 0.0, 0.5}, {0.2, -0.1, 1.5}, {7.0, 8.0, 9.0}};
  for (int r = 1; r <= 4; ++r) {
    EXPECT_EQ(I1(r), slot_order[r - 1]);
    EXPECT_DOUBLE_EQ(QY(r), test::particle(slot_order[r - 1] - 1, core::kCharge) * 1e-9);
    for (int c = 1; c <= 3; ++c) EXPECT_NEAR(YPW(r, c), expected[r - 1][c - 1], 1e-15) << r << ',' << c;
  }
}

TEST(Projection, HeapSortOrdersByPositionAndCarriesTheRow) {
  const int n = 101;
  core::DArray2<double> YPW;
  core::DArray<double> QY;
  core::DArray<int> I1;
  YPW.allocate(1, n, 1, 3);
  QY.allocate(1, n);
  I1.allocate(1, n);
  for (int k = 1; k <= n; ++k) {
    const double s = static_cast<double>((k * 37) % n);  // a permutation of 0..n-1
    YPW(k, 1) = 2 * s;
    YPW(k, 2) = 3 * s;
    YPW(k, 3) = s;
    QY(k) = 4 * s;
    I1(k) = static_cast<int>(s) + 1000;
  }
  hpsort(n, n, YPW, QY, I1);
  for (int k = 1; k <= n; ++k) {
    const double s = k - 1;
    EXPECT_EQ(YPW(k, 3), s);
    EXPECT_EQ(YPW(k, 1), 2 * s);
    EXPECT_EQ(YPW(k, 2), 3 * s);
    EXPECT_EQ(QY(k), 4 * s);
    EXPECT_EQ(I1(k), k - 1 + 1000);
  }
}

TEST(Binning, EqualLengthAndEqualChargeEdges) {
  // Equal charges at s = 0, 1, 4, 9, 16: equal-length bins cut the span in four, equal-
  // charge bins put one particle gap in each.
  const SortedBunch b({0, 1, 4, 9, 16}, {1, 1, 1, 1, 1});
  const Bins length(b, 1.0, 4, 1), charge(b, 0.0, 4, 1);
  ASSERT_EQ(length.result, BinningResult::ok);
  ASSERT_EQ(charge.result, BinningResult::ok);
  const double length_edges[] = {0, 4, 8, 12, 16}, charge_edges[] = {0, 1, 4, 9, 16};
  const double charge_sums[] = {2, 1, 1, 1};  // a particle on an edge belongs to the lower bin
  for (int c = 1; c <= 4; ++c) {
    EXPECT_NEAR(length.WB(c, 1), length_edges[c - 1], 1e-12);
    EXPECT_NEAR(length.WB(c, 2), length_edges[c], 1e-12);
    EXPECT_NEAR(charge.WB(c, 1), charge_edges[c - 1], 1e-12);
    EXPECT_NEAR(charge.WB(c, 2), charge_edges[c], 1e-12);
    EXPECT_DOUBLE_EQ(charge.QB(c, 1), charge_sums[c - 1]);
  }
}

TEST(Binning, OneBinSpansTheBunchWhateverTheSubBins) {
  const SortedBunch b({-1, 0.5, 2}, {1, 2, 3}, {0.1, 0.2, 0.3});
  const Bins one(b, 1.0, 1, 3);
  ASSERT_EQ(one.IBIN, 1);
  EXPECT_DOUBLE_EQ(one.WB(1, 1), -1.0);
  EXPECT_DOUBLE_EQ(one.WB(1, 2), 2.0);
  EXPECT_NEAR(one.QB(1, 1), 6.0 / 3, 1e-15);               // each charge counts 1/WK_SUB
  EXPECT_NEAR(one.QB(1, 2), (0.1 + 0.4 + 0.9) / 3, 1e-15);  // q x
}

TEST(Binning, ShiftedBinsStartHalfWayThroughTheMainBins) {
  // Nine equal charges at s = 0..8 (q = 2), WK_SUB = 2, WK_N_BIN = 3: three main bins and two
  // shifted ones, their edges at the fine-bin boundaries 1/6, 3/6, 5/6 of the span.
  const SortedBunch b({0, 1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2, 2, 2, 2, 2, 2, 2});
  const Bins bins(b, 1.0, 3, 2);
  ASSERT_EQ(bins.IBIN, 5);
  const double edges[5][2] = {{0, 8.0 / 3}, {8.0 / 3, 16.0 / 3}, {16.0 / 3, 8}, {4.0 / 3, 4}, {4, 20.0 / 3}};
  // Particles per bin (each counted with q / 2 = 1): main 1,2,3 | 4,5,6 | 7,8,9; shifted
  // 3,4,5 and 6,7 (the shifted block misses the end fine bins of the bunch).
  const double charge[5] = {3, 3, 3, 3, 2};
  double total = 0.0;
  for (int r = 1; r <= 5; ++r) {
    EXPECT_NEAR(bins.WB(r, 1), edges[r - 1][0], 1e-12) << r;
    EXPECT_NEAR(bins.WB(r, 2), edges[r - 1][1], 1e-12) << r;
    EXPECT_NEAR(bins.QB(r, 1), charge[r - 1], 1e-12) << r;
    total += bins.QB(r, 1);
  }
  EXPECT_LT(total, 2.0 * 9);
}

TEST(Binning, DegenerateBunchesAreReported) {
  EXPECT_EQ(Bins(SortedBunch({0.3, 0.3, 0.3}, {1, 1, 1}), 1.0, 4, 1).result, BinningResult::one_position);
  // Opposite charges leave no charge scale for equal-charge bins; equal-length bins need none.
  const SortedBunch neutral({0, 1}, {1, -1});
  EXPECT_EQ(Bins(neutral, 0.5, 2, 1).result, BinningResult::no_charge);
  EXPECT_EQ(Bins(neutral, 1.0, 2, 1).result, BinningResult::ok);
}

TEST(Binning, CoincidentParticlesGiveAZeroWidthBinAndNoGrid) {
  const SortedBunch b({0, 0, 0, 1}, {1, 1, 1, 1});
  Bins bins(b, 0.0, 4, 1);
  ASSERT_EQ(bins.result, BinningResult::ok);
  core::DArray<double> RMS;
  RMS.allocate(1, bins.IBIN);
  double A = 0, B = 0;
  int NEQUI = 0;
  for (int method : {kUniform, kTriangle, kGauss})
    EXPECT_FALSE(interval(bins.IBIN, bins.WB, method, 0.5, 0.0, A, B, RMS, NEQUI)) << method;
  // A floor on the Gauss width makes a grid again.
  EXPECT_TRUE(interval(bins.IBIN, bins.WB, kGauss, 0.5, 0.01, A, B, RMS, NEQUI));
}

// Smoothing keeps the charge and the moments of the bins: exactly for the uniform and the
// triangular profile, to the Gaussian's cut at five widths for the Gaussian.
TEST(Smoothing, ConservesChargeAndMoments) {
  std::vector<double> s, q, x, y;
  unsigned seed = 12345;
  auto uniform = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<double>((seed >> 8) & 0xFFFF) / 65536.0;
  };
  for (int k = 0; k < 400; ++k) {
    s.push_back(1e-3 * (k + 0.9 * uniform()) + 1e-3 * k * k / 400);  // uneven spacing
    q.push_back(-(0.5 + uniform()) * 1e-12);
    x.push_back(1e-3 * (uniform() - 0.3));
    y.push_back(1e-3 * (uniform() - 0.6));
  }
  const SortedBunch b(s, q, x, y);
  const struct {
    int method;
    double g;
    int n_bin;
    double tol;
  } cases[] = {{kUniform, 1.0, 7, 1e-12}, {kUniform, 0.0, 12, 1e-12}, {kTriangle, 0.4, 9, 1e-12},
               {kTriangle, 1.0, 20, 1e-12}, {kGauss, 0.5, 10, 1e-5}, {kGauss, 0.0, 30, 1e-5}};
  for (const auto& c : cases) {
    Bins bins(b, c.g, c.n_bin, 1);
    ASSERT_EQ(bins.result, BinningResult::ok);
    core::DArray<double> RMS;
    RMS.allocate(1, bins.IBIN);
    double A = 0, B = 0;
    int NEQUI = 0;
    ASSERT_TRUE(interval(bins.IBIN, bins.WB, c.method, 0.5, 0.0, A, B, RMS, NEQUI));
    core::DArray2<double> LAMBDA;
    LAMBDA.allocate(1, NEQUI, 1, 6);
    smooth_equi(bins.IBIN, bins.WB, bins.QB, c.method, A, B, RMS, LAMBDA, NEQUI);
    const double f = (B - A) / (NEQUI - 1);
    double sums[6] = {};
    for (int k = 0; k < b.N; ++k) {
      sums[0] += q[k];
      sums[1] += q[k] * x[k];
      sums[2] += q[k] * y[k];
      sums[3] += q[k] * x[k] * x[k];
      sums[4] += q[k] * x[k] * y[k];
      sums[5] += q[k] * y[k] * y[k];
    }
    for (int m = 1; m <= 6; ++m) {
      double integral = 0.0;
      for (int k = 1; k <= NEQUI; ++k) integral += LAMBDA(k, m) * f;
      EXPECT_NEAR(integral, sums[m - 1], c.tol * std::fabs(sums[m - 1]))
          << "method " << c.method << " g " << c.g << " column " << m;
    }
  }
}

TEST(Smoothing, TrianglePrimitiveAndGaussDensity) {
  // The primitive's branches differ by (c/d)^2 at the centre; the triangle has area 1.
  const double c = 0.7, d = 0.2;
  EXPECT_NEAR(inttr(c + 1e-15, c, d) - inttr(c, c, d), (c / d) * (c / d), 1e-9);
  EXPECT_NEAR(inttr(c + d, c, d) - inttr(c - d, c, d) - (c / d) * (c / d), 1.0, 1e-12);
  EXPECT_NEAR(gauss(1.0, 1.0, 5.0, 2.0), 1.0 / (2.0 * std::sqrt(2 * test::pi)), 1e-15);
  EXPECT_EQ(gauss(11.0, 1.0, 10.0, 2.0), 0.0);
}

}  // namespace
}  // namespace kvora::wakes
