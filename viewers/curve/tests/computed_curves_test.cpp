// The quantities the plots compute from table columns, against their formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "viewers/curve/plots.hpp"

namespace kvora::curveview {
namespace {

TEST(ComputedCurves, VelocityAndMomentumOfAnElectron) {
  EXPECT_NEAR(electron_beta(0.511f), std::sqrt(3.0) / 2.0, 1e-6);  // gamma = 2
  EXPECT_NEAR(electron_beta_gamma(4.599f), std::sqrt(99.0), 1e-4);  // gamma = 10
  EXPECT_EQ(electron_beta(0.0f), 0.0f);
}

TEST(ComputedCurves, BetaFunctionIsSigmaSquaredBetaGammaOverEmittance) {
  // sigma 1 mm, 1 pi mrad mm, gamma 10: beta*gamma = sqrt(99) m.
  EXPECT_NEAR(beta_function(1.0f, 1.0f, electron_beta_gamma(4.599f)), 9.95, 0.005);
  // beta = sigma^2 / (eps_n / beta*gamma): 2 mm and 0.5 pi mrad mm at beta*gamma 3 give 24 m.
  EXPECT_FLOAT_EQ(beta_function(2.0f, 0.5f, 3.0f), 24.0f);
  EXPECT_EQ(beta_function(2.0f, 0.0f, 3.0f), 0.0f);
  EXPECT_EQ(beta_function(2.0f, -1.0f, 3.0f), 0.0f);
  // alpha = -beta <x x'> / sigma: a converging beam (negative correlation) has alpha > 0.
  EXPECT_FLOAT_EQ(alpha_function(24.0f, -0.1f, 2.0f), 1.2f);
  EXPECT_EQ(alpha_function(24.0f, -0.1f, 0.0f), 0.0f);
}

TEST(ComputedCurves, PhaseAdvanceIsTheIntegralOfDzOverBeta) {
  // Constant beta 2 m: phi = z / 2, from the first interval on.
  const std::vector<float> z = {0.0f, 1.0f, 2.0f}, beta = {2.0f, 2.0f, 2.0f};
  const std::vector<float> phi = phase_advance(z, beta);
  EXPECT_FLOAT_EQ(phi[0], 0.0f);
  EXPECT_FLOAT_EQ(phi[1], 0.5f);
  EXPECT_FLOAT_EQ(phi[2], 1.0f);

  // beta = 1 + z^2: the integral of dz/beta is atan(z); the trapezoidal rule on 401 points
  // is within its error bound.
  std::vector<float> zs, bs;
  for (int i = 0; i <= 400; ++i) {
    zs.push_back(0.01f * i);
    bs.push_back(1.0f + zs.back() * zs.back());
  }
  const std::vector<float> p = phase_advance(zs, bs);
  for (std::size_t i = 0; i < zs.size(); i += 50) EXPECT_NEAR(p[i], std::atan(zs[i]), 2e-5) << zs[i];

  // A point without beta keeps the phase over its interval; the next point adds only its
  // own interval, joined to the last positive beta.
  const std::vector<float> zg = {0.0f, 1.0f, 2.0f, 3.0f}, bg = {2.0f, 4.0f, 0.0f, 1.0f};
  const std::vector<float> pg = phase_advance(zg, bg);
  EXPECT_FLOAT_EQ(pg[1], 0.5f * (0.5f + 0.25f));
  EXPECT_FLOAT_EQ(pg[2], pg[1]);
  EXPECT_FLOAT_EQ(pg[3], pg[2] + 0.5f * 1.0f * (0.25f + 1.0f));
  // Before the first positive beta nothing adds up.
  const std::vector<float> pl = phase_advance(std::vector<float>{0.0f, 1.0f, 2.0f}, std::vector<float>{0.0f, 2.0f, 2.0f});
  EXPECT_FLOAT_EQ(pl[1], 0.0f);
  EXPECT_FLOAT_EQ(pl[2], 0.5f);
}

TEST(ComputedCurves, CoherenceLengthIsTheReducedComptonLengthTimesSizeOverEmittance) {
  EXPECT_NEAR(coherence_length(0.5f, 0.1f), 1.9f, 1e-5);
  // hbar / (m_e c) = 0.386 pm: sigma/eps_n in mm per pi mrad mm is 1e3 per ... nm-scale.
  constexpr double hbar_over_mc = 3.8616e-13;  // m
  EXPECT_NEAR(coherence_length(1.0f, 1.0f), hbar_over_mc * 1e-3 / 1e-6 * 1e9, 0.01);
  EXPECT_EQ(coherence_length(1.0f, 0.0f), 0.0f);
}

TEST(ComputedCurves, LossBarsArePerMetreBetweenSuccessiveLines) {
  // Lines at 0, 0.5, 0.5, 1.5 m with 0, 5, 7, 4 particles lost since the line before.
  const std::vector<float> z = {0.0f, 0.5f, 0.5f, 1.5f}, lost = {0.0f, 5.0f, 7.0f, 4.0f};
  const std::vector<Bar> bars = bars_per_metre(z, lost);
  ASSERT_EQ(bars.size(), 2u);  // the line at the same z gives no bar
  EXPECT_FLOAT_EQ(bars[0].z1, 0.0f);
  EXPECT_FLOAT_EQ(bars[0].z2, 0.5f);
  EXPECT_FLOAT_EQ(bars[0].height, 10.0f);
  EXPECT_FLOAT_EQ(bars[1].z1, 0.5f);
  EXPECT_FLOAT_EQ(bars[1].z2, 1.5f);
  EXPECT_FLOAT_EQ(bars[1].height, 4.0f);
  EXPECT_TRUE(bars_per_metre(std::vector<float>{1.0f}, std::vector<float>{3.0f}).empty());
  // The bars hold what was lost: height times length adds up to the losses.
  float total = 0.0f;
  for (const Bar& b : bars) total += b.height * (b.z2 - b.z1);
  EXPECT_FLOAT_EQ(total, 9.0f);
}

TEST(ComputedCurves, ChargeFractionOfThePartShown) {
  float f = -1.0f;
  ASSERT_TRUE(charge_fraction(0.3f, 0.1f, false, f));
  EXPECT_FLOAT_EQ(f, 25.0f);  // the cross-over particles: the rest's share
  ASSERT_TRUE(charge_fraction(0.3f, 0.1f, true, f));
  EXPECT_FLOAT_EQ(f, 75.0f);  // a sub-ensemble: its own share
  EXPECT_FALSE(charge_fraction(0.0f, 0.0f, true, f));  // no charge: no fraction
  ASSERT_TRUE(charge_fraction(3e38f, 1e38f, true, f));  // a sum beyond the largest float
  EXPECT_FLOAT_EQ(f, 75.0f);
}

// The determinant by the expansion into 2 x 2 minors of the x and y planes.
double det4_by_minors(const Sigma6& s) {
  auto S = [&](int i, int j) { return s[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)]; };
  const double m = S(1, 3) * S(2, 4) - S(1, 4) * S(2, 3);
  return (S(1, 1) * S(2, 2) - S(1, 2) * S(1, 2)) * (S(3, 3) * S(4, 4) - S(3, 4) * S(3, 4)) -
         (S(1, 1) * S(2, 4) - S(1, 2) * S(1, 4)) * (S(2, 4) * S(3, 3) - S(2, 3) * S(3, 4)) -
         (S(1, 3) * S(2, 2) - S(1, 2) * S(2, 3)) * (S(1, 3) * S(4, 4) - S(1, 4) * S(3, 4)) -
         (S(1, 1) * S(2, 3) - S(1, 2) * S(1, 3)) * (S(2, 3) * S(4, 4) - S(2, 4) * S(3, 4)) -
         (S(1, 4) * S(3, 3) - S(1, 3) * S(3, 4)) * (S(1, 4) * S(2, 2) - S(1, 2) * S(2, 4)) + m * m;
}

// The 21 upper-triangle values of a symmetric matrix, row by row.
std::vector<double> upper(const Sigma6& s) {
  std::vector<double> u;
  for (std::size_t i = 0; i < 6; ++i)
    for (std::size_t j = i; j < 6; ++j) u.push_back(s[i][j]);
  return u;
}

TEST(ComputedCurves, FourDimensionalEmittanceIsTheRootOfTheDeterminant) {
  // The uncoupled block of S11 = S33 = 4e-6, S22 = S44 = 1e-6: 4 (pi mrad mm)^2, trace 1e-5.
  Sigma6 s{};
  s[0][0] = s[2][2] = 4e-6;
  s[1][1] = s[3][3] = 1e-6;
  s[4][4] = s[5][5] = 1.0;
  const Sigma6 m = sigma_matrix(upper(s));
  EXPECT_NEAR(emittance_4d(m), 4.0f, 1e-5);
  EXPECT_NEAR(transverse_trace(m), 1e-5f, 1e-12);
  EXPECT_EQ(coupling_emittance(m), 0.0f);
  EXPECT_EQ(angular_momentum(m), 0.0f);
  EXPECT_EQ(coupling_angle(m), 0.0f);

  // Random coupled moment matrices A A^T: the determinant agrees with the expansion into
  // minors, and the 4D emittance of an uncoupled beam is the product of the plane
  // emittances.
  std::mt19937 gen(7);
  std::normal_distribution<double> g(0.0, 1e-3);
  for (int trial = 0; trial < 50; ++trial) {
    double a[6][6];
    for (auto& row : a)
      for (double& v : row) v = g(gen);
    Sigma6 r{};
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j)
        for (int k = 0; k < 6; ++k) r[i][j] += a[i][k] * a[j][k];
    const Sigma6 back = sigma_matrix(upper(r));
    const double d = det4(back);
    EXPECT_NEAR(d, det4_by_minors(back), 1e-9 * std::fabs(d)) << trial;
    EXPECT_GT(d, 0.0);
    EXPECT_NEAR(emittance_4d(back), std::sqrt(d) * 1e12, 1e-5 * std::sqrt(d) * 1e12);
    const double cross = back[0][2] * back[1][3] - back[0][3] * back[1][2];
    EXPECT_NEAR(coupling_emittance(back), std::sqrt(std::fabs(cross)) * 1e6, 1e-4 * std::sqrt(std::fabs(cross)) * 1e6);
    EXPECT_FLOAT_EQ(angular_momentum(back), static_cast<float>(0.5 * (back[0][3] - back[1][2])));
    EXPECT_FLOAT_EQ(coupling_angle(back), static_cast<float>(0.5 * (back[0][2] - back[1][3])));
  }
  Sigma6 un{};
  un[0][0] = 3e-6, un[0][1] = 1e-6, un[1][1] = 2e-6;
  un[2][2] = 5e-6, un[2][3] = -2e-6, un[3][3] = 1e-6;
  const double ex = std::sqrt(3e-6 * 2e-6 - 1e-12), ey = std::sqrt(5e-6 * 1e-6 - 4e-12);
  EXPECT_NEAR(emittance_4d(sigma_matrix(upper(un))), ex * ey * 1e12, 1e-4);
  // A degenerate block (a plane of zero emittance) gives 0, not an invalid root.
  Sigma6 flat{};
  flat[0][0] = flat[0][1] = flat[1][1] = 1e-6;
  flat[2][2] = flat[3][3] = 1e-6;
  EXPECT_EQ(emittance_4d(sigma_matrix(upper(flat))), 0.0f);
}

}  // namespace
}  // namespace kvora::curveview
