// Sampling of wake tables, the convolution sum, interpolation and the momentum kick.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tracking/wakes/tests/wake_test_support.hpp"

namespace kvora::wakes {
namespace {

using test::Particle;

core::DArray<double> samples(double delta, int k0, int k1, const std::vector<double>& s,
                             const std::vector<double>& w) {
  core::DArray<double> tw;
  tw.allocate(k0, k1);
  sample_wake(delta, k0, k1, static_cast<int>(s.size()), s, w, tw);
  return tw;
}

TEST(SampleWake, OneRowIsAStepHalfOnItsOwnSample) {
  const double delta = 0.01;
  const auto tw = samples(delta, -3, 8, {0.03}, {5.0});
  for (int k = -3; k <= 1; ++k) EXPECT_EQ(tw(k), 0.0) << k;
  EXPECT_NEAR(tw(3), 2.5, 1e-12);
  for (int k = 4; k <= 8; ++k) EXPECT_NEAR(tw(k), 5.0, 1e-12) << k;
}

TEST(SampleWake, ReproducesConstantAndLinearTables) {
  const double delta = 0.002;
  // Rows at uneven distances, none on a sample point.
  const std::vector<double> s{-0.0137, -0.004, 0.0011, 0.0093, 0.0151, 0.0302};
  std::vector<double> constant(s.size(), -3.5), line;
  for (double u : s) line.push_back(2.0e4 * u - 7.0);
  const auto tc = samples(delta, -5, 12, s, constant);
  const auto tl = samples(delta, -5, 12, s, line);
  for (int k = -5; k <= 12; ++k) {
    EXPECT_NEAR(tc(k), -3.5, 1e-12) << k;
    EXPECT_NEAR(tl(k), 2.0e4 * k * delta - 7.0, 1e-10) << k;  // every hat lies on the line
  }
}

TEST(SampleWake, CurvedTableIsItsHatAverage) {
  // W = u^2 from u = 0: the hat average of u^2 about k delta is (k^2 + 1/6) delta^2 once the
  // hat lies inside the table, and the one-sided integral for the sample at 0.
  const double delta = 0.1;
  std::vector<double> s, w;
  for (int i = 0; i <= 4000; ++i) {
    s.push_back(i * 5e-4);
    w.push_back(s.back() * s.back());
  }
  const auto tw = samples(delta, -2, 15, s, w);
  EXPECT_EQ(tw(-2), 0.0);
  EXPECT_NEAR(tw(0), delta * delta / 12.0, 1e-7);
  for (int k = 1; k <= 15; ++k) EXPECT_NEAR(tw(k), (k * k + 1.0 / 6.0) * delta * delta, 1e-7) << k;
}

TEST(Convolution, SinglePointMirrorsTheSamples) {
  core::DArray2<double> lam;
  lam.allocate(1, 20, 1, 3);
  lam(12, 2) = 3.0;
  core::DArray<double> tw, out;
  tw.allocate(-4, 6);
  for (int m = -4; m <= 6; ++m) tw(m) = 10.0 + m;
  out.allocate(2, 19);
  convol(lam, 1, 20, tw, -4, 6, out, 2, 19, 2);
  for (int n = 2; n <= 19; ++n) {
    const int d = 12 - n;
    EXPECT_DOUBLE_EQ(out(n), d >= -4 && d <= 6 ? 3.0 * (10.0 + d) : 0.0) << n;
  }
  // f (lam1 * tw1 - lam2 * tw2).
  core::DArray<double> tw2;
  tw2.allocate(-4, 6);
  tw2(0) = 1.0;
  take_conv(lam, lam, tw, tw2, out, -4, 6, 2, 19, 1, 20, 2, 0.5);
  EXPECT_DOUBLE_EQ(out(12), 0.5 * (3.0 * 10.0 - 3.0));
  EXPECT_DOUBLE_EQ(out(14), 0.5 * 3.0 * 8.0);
}

TEST(Convolution, InterpolationIsLinearBetweenBracketingPoints) {
  // The output points reach one point beyond the last grid point, so a position at B is
  // read between points NEQUI and NEQUI + 1.
  const double A = -0.2, delta = 0.04;
  core::DArray<double> line, wave;
  line.allocate(1, 12);
  wave.allocate(1, 12);
  for (int k = 1; k <= 12; ++k) {
    line(k) = 2.0 + 3.0 * (A + (k - 1) * delta);
    wave(k) = std::sin(3.0 * k);
  }
  for (double s : {-0.2, -0.19, -0.16, -0.0001, 0.05, 0.2}) EXPECT_NEAR(interpolate(line, s, A, delta), 2.0 + 3.0 * s, 1e-14) << s;
  EXPECT_NEAR(interpolate(wave, A + 2.5 * delta, A, delta), 0.5 * (wave(3) + wave(4)), 1e-14);
  EXPECT_NEAR(interpolate(wave, A + 7.0 * delta, A, delta), wave(8), 1e-14);
}

// Kicks in volts change p c by the kick in eV per elementary charge, opposite for a
// negative charge; lost and waiting particles keep their momenta.
TEST(Update, ChargeSignStatusAndLorentzFactor) {
  test::load_particles({
      {.pz = 10.0, .q = -1e-3, .species = core::kElectron, .status = 5},
      {.pz = 10.0, .q = 1e-3, .species = core::kPositron, .status = 0},
      {.pz = 10.0, .q = 0.0, .species = core::kProton, .status = 1},
      {.pz = 10.0, .q = -1e-3, .species = core::kElectron, .status = -17},
  });
  core::DArray2<double> YPW;
  core::DArray<double> QY;
  core::DArray<int> I1;
  YPW.allocate(1, 4, 1, 3);
  QY.allocate(1, 4);
  I1.allocate(1, 4);
  for (int i = 1; i <= 4; ++i) {
    I1(i) = i;
    QY(i) = test::particle(i - 1, core::kCharge) * 1e-9;
    YPW(i, 1) = 1000.0;
    YPW(i, 2) = 0.0;
    YPW(i, 3) = -2000.0;
  }
  update(YPW, I1, 4, QY, 2.0, false);
  const double e_e = 511003.0, e_p = 9.3828e8;
  const double px[] = {-2000.0 / e_e, 2000.0 / e_e, 2000.0 / e_p, 0.0};
  const double pz[] = {10.0 + 4000.0 / e_e, 10.0 - 4000.0 / e_e, 10.0 - 4000.0 / e_p, 10.0};
  for (int j = 0; j < 4; ++j) {
    EXPECT_NEAR(test::particle(j, core::kPx), px[j], 1e-15) << j;
    EXPECT_NEAR(test::particle(j, core::kPz), pz[j], 1e-13) << j;
    const double p2 = px[j] * px[j] + pz[j] * pz[j];
    EXPECT_NEAR(test::particle(j, core::kGamma), j == 3 ? std::sqrt(1.0 + 100.0) : std::sqrt(1.0 + p2), 1e-12);
  }
}

TEST(Update, CsrKickActsAlongTheMomentumAndAlongTheAxisAtRest) {
  test::load_particles({
      {.px = 3.0, .pz = 4.0, .q = 1e-3, .species = core::kPositron},
      {.px = 3.0, .pz = 4.0, .q = 1e-3, .species = core::kPositron},
      {.q = 1e-3, .species = core::kPositron},
  });
  core::DArray2<double> YPW;
  core::DArray<double> QY;
  core::DArray<int> I1;
  YPW.allocate(1, 3, 1, 3);
  QY.allocate(1, 3);
  I1.allocate(1, 3);
  const double e0 = 511003.0, v = 511003.0 * 0.5;
  const double kick[3][3] = {{0, 0, v}, {0, 0, -v}, {0, 0, v}};
  for (int i = 1; i <= 3; ++i) {
    I1(i) = i;
    QY(i) = 1e-12;
    for (int c = 1; c <= 3; ++c) YPW(i, c) = kick[i - 1][c - 1];
  }
  update(YPW, I1, 3, QY, 1.0, true);
  // |kick| = 0.5 in beta gamma, along p/|p| = (0.6, 0, 0.8), sign of its projection on p.
  EXPECT_NEAR(test::particle(0, core::kPx), 3.0 + 0.3, 1e-12);
  EXPECT_NEAR(test::particle(0, core::kPz), 4.0 + 0.4, 1e-12);
  EXPECT_NEAR(test::particle(1, core::kPx), 3.0 - 0.3, 1e-12);
  EXPECT_NEAR(test::particle(1, core::kPz), 4.0 - 0.4, 1e-12);
  EXPECT_NEAR(test::particle(2, core::kPx), 0.0, 1e-15);
  EXPECT_NEAR(test::particle(2, core::kPz), v / e0, 1e-12);
}

TEST(Update, ParticleOfASpeciesWithoutRestEnergyStops) {
  test::load_particles({{.pz = 1.0, .q = 1e-3, .species = core::kIonType1 + 2}});  // ion type 3: no mass given
  core::DArray2<double> YPW;
  core::DArray<double> QY;
  core::DArray<int> I1;
  YPW.allocate(1, 1, 1, 3);
  QY.allocate(1, 1);
  I1.allocate(1, 1);
  I1(1) = 1;
  YPW(1, 3) = 1.0;
  const std::string out = test::stop_output([&] { update(YPW, I1, 1, QY, 1.0, false); });
  EXPECT_EQ(out, " Wake kick: no rest energy for particle species   7\n Program stops\n");
  EXPECT_EQ(test::particle(0, core::kPz), 1.0);
}

}  // namespace
}  // namespace kvora::wakes
