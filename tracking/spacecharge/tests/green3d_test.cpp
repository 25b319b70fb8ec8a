#include "tracking/spacecharge/green3d.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kvora::spacecharge {
namespace {

constexpr double pi = 3.14159265358979323846;

// 8-point Gauss-Legendre rule, composite with m pieces on [a, b].
template <class F>
double gauss(F f, double a, double b, int m) {
  static const double x[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290, -0.1834346424956498,
                              0.1834346424956498,  0.5255324099163290,  0.7966664774136267,  0.9602898564975363};
  static const double w[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873, 0.3626837833783620,
                              0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};
  double s = 0;
  for (int i = 0; i < m; ++i) {
    const double lo = a + (b - a) * i / m, hi = a + (b - a) * (i + 1) / m;
    for (int p = 0; p < 8; ++p) s += w[p] * f(0.5 * (lo + hi) + 0.5 * (hi - lo) * x[p]) * 0.5 * (hi - lo);
  }
  return s;
}

// Integral of 1/r over a box not meeting the z axis: the z integral in closed form
// (asinh), x and y by quadrature of a smooth integrand.
double box_integral_off_axis(double x1, double x2, double y1, double y2, double z1, double z2) {
  return gauss([&](double x) {
    return gauss([&](double y) {
      const double rho = std::sqrt(x * x + y * y);
      return std::asinh(z2 / rho) - std::asinh(z1 / rho);
    }, y1, y2, 48);
  }, x1, x2, 48);
}

// Integral of 1/r over a box centred at the point, half sizes (a, b, c): by the
// divergence theorem, half the sum over the faces of (distance) x (integral of 1/R).
double box_integral_centred(double a, double b, double c) {
  auto face = [](double d, double u, double v) {
    return gauss([&](double s) { return 2 * std::asinh(v / std::sqrt(d * d + s * s)); }, -u, u, 256);
  };
  return a * face(a, b, c) + b * face(b, a, c) + c * face(c, a, b);
}

TEST(IntegratedGreen, IsTheCellMeanOfTheCoulombPotentialForLongAndFlatCells) {
  // Rest-frame aspect ratios 1, 500 and 1/500 (a long and a flat bunch).
  for (double hz : {1.0, 500.0, 1.0 / 500.0}) {
    SCOPED_TRACE(hz);
    const double hx = 1.0, hy = 1.0;
    const int offsets[][3] = {{1, 0, 0}, {3, 2, 0}, {1, 1, 0}, {10, 5, 0}, {31, 0, 0}, {2, 1, 3}};
    for (const auto& o : offsets) {
      const double g = integrated_green(o[0], o[1], o[2], hx, hy, hz);
      const double ref = box_integral_off_axis((o[0] - 0.5) * hx, (o[0] + 0.5) * hx, (o[1] - 0.5) * hy,
                                               (o[1] + 0.5) * hy, (o[2] - 0.5) * hz, (o[2] + 0.5) * hz) /
                         (4 * pi * hx * hy * hz);
      EXPECT_NEAR(g, ref, 1e-10 * ref) << o[0] << o[1] << o[2];
    }
    const double g0 = integrated_green(0, 0, 0, hx, hy, hz);
    const double ref0 = box_integral_centred(hx / 2, hy / 2, hz / 2) / (4 * pi * hx * hy * hz);
    EXPECT_TRUE(std::isfinite(g0));
    EXPECT_NEAR(g0, ref0, 1e-8 * ref0);
  }
}

TEST(IntegratedGreen, TendsToThePointPotentialFarAway) {
  for (int i : {8, 16, 32}) {
    const double r = std::sqrt(3.0) * i;
    const double g = integrated_green(i, -i, i, 1.0, 1.0, 1.0);
    EXPECT_NEAR(g * 4 * pi * r, 1.0, 2e-4 / (i * i));
  }
  // Along a long cell's axis the correction is larger but still vanishes.
  const double g = integrated_green(0, 0, 40, 0.01, 0.01, 1.0);
  EXPECT_NEAR(g * 4 * pi * 40.0, 1.0, 1e-4);
}

// The eight-corner sum of the antiderivative in extended precision, as a reference.
double corner_reference(int i, int j, int k, double hx, double hy, double hz) {
  long double s = 0;
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      for (int c = 0; c < 2; ++c) {
        const long double f = int_green((i - 0.5L + a) * hx, (j - 0.5L + b) * hy, (k - 0.5L + c) * hz);
        s += (a + b + c) % 2 == 1 ? f : -f;
      }
  return static_cast<double>(one_over_four_pi * s / (static_cast<long double>(hx) * hy * hz));
}

TEST(IntegratedGreen, QuadratureFarOutAgreesWithTheCornersAcrossItsLimits) {
  // Along lines through the distances where the corners give way to quadrature with four
  // and then three points per axis, for cubic, long and flat cells.
  const double cells[][3] = {{1.0, 1.0, 1.0}, {1.0, 1.0, 7.0}, {2.0, 1.0, 0.2}};
  for (const auto& h : cells) {
    for (int n = 0; n <= 60; ++n) {
      const int offsets[][3] = {{n, 0, 0}, {n, n / 2, n / 3}, {n / 4, n / 3, n}};
      for (const auto& o : offsets) {
        const double g = integrated_green(o[0], o[1], o[2], h[0], h[1], h[2]);
        const double ref = corner_reference(o[0], o[1], o[2], h[0], h[1], h[2]);
        EXPECT_NEAR(g, ref, 1e-11 * ref) << h[0] << " " << h[1] << " " << h[2] << " offset " << o[0] << " " << o[1]
                                          << " " << o[2];
      }
    }
  }
}

TEST(IntegratedGreen, TableOfAnOctantHoldsTheCellMeans) {
  // The rows of the FFT solver's table, with the corner values shared between cells,
  // give what each cell gives alone: for cubic cells and for cells 40 times longer.
  for (double hz : {1.0, 40.0}) {
    SCOPED_TRACE(hz);
    GreenOctant table;
    const int n = 24;
    table.prepare(n, n, n, 1.0, 0.5, hz);
    std::vector<double> row(n + 1);
    for (int k = 0; k <= n; k += 3)
      for (int j = 0; j <= n; j += 5) {
        table.fill_row(j, k, row.data());
        for (int i = 0; i <= n; ++i) EXPECT_EQ(row[i], integrated_green(i, j, k, 1.0, 0.5, hz)) << i << " " << j << " " << k;
      }
  }
}

TEST(IntegratedGreen, AntiderivativeIsSmoothThroughNegativeCoordinates) {
  // The stable logarithms give the same value as the direct form where it is exact.
  const long double x = 0.3L, y = -2.0L, z = 0.7L;
  const long double r = std::sqrt(x * x + y * y + z * z);
  const long double direct = y * z * std::log(x + r) + x * z * std::log(y + r) + x * y * std::log(z + r) -
                             0.5L * (x * x * std::atan(y * z / (x * r)) + y * y * std::atan(x * z / (y * r)) +
                                     z * z * std::atan(x * y / (z * r)));
  EXPECT_NEAR(static_cast<double>(int_green(x, y, z)), static_cast<double>(direct), 1e-15);
}

}  // namespace
}  // namespace kvora::spacecharge
