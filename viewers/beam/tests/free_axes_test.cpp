#include "viewers/beam/free_axes.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tracking/core/species.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "viewers/beam/tests/viewer_fixture.hpp"

namespace kvora::beamview::testing {
namespace {

using diagnostics::emitt;

class FreeAxes : public ViewerTest {
 protected:
  std::optional<FreeAxesPoints> points(int j, int k, bool subtract = false) {
    std::optional<FreeAxesPoints> p;
    printed = test::output_of([&] { p = free_axes_points(j, k, subtract); });
    return p;
  }
};

// Every code gives its quantity in the units of the distribution file (m, eV/c): the
// values of particle 3 of a small bunch, against code 1 (x in mm) as abscissa.
TEST_F(FreeAxes, CodesGiveTheirQuantities) {
  // Reference at z = 2 m with 4 MeV/c; others relative in z and pz.
  std::vector<core::ParticleFileRecord> recs = {record(0, 0, 2.0, 0, 0, 4e6, 0, 1e-3)};
  const double xs[] = {-1e-3, 2e-3, 0.5e-3, -1.5e-3, 1e-3, 0.0};
  const double ys[] = {0.5e-3, -1e-3, 1.5e-3, 0.0, -1e-3, 1e-3};
  for (int i = 0; i < 6; ++i)
    recs.push_back(record(xs[i], ys[i], 1e-4 * (i - 2), 1e3 * (i - 3), 2e3 * (i - 1), 1e4 * (i - 2.5), 0, 1e-3));
  ASSERT_TRUE(load(recs));
  const int p = 3;  // particle index 3 = record 3
  const auto& r = recs[p];
  const double pz = 4e6 + r.pz;
  const double e0 = core::konstanten(core::kElectron, core::kRestEnergyEv);
  double mean_pz = 4e6, mean_ek = std::sqrt(e0 * e0 + 16e12) - e0, mean_z = 2.0;
  for (int i = 1; i < 7; ++i) {
    const auto& q = recs[i];
    const double p2 = q.px * q.px + q.py * q.py + (4e6 + q.pz) * (4e6 + q.pz);
    mean_pz += 4e6 + q.pz;
    mean_ek += std::sqrt(e0 * e0 + p2) - e0;
    mean_z += 2.0 + q.z;
  }
  mean_pz /= 7, mean_ek /= 7, mean_z /= 7;
  const double r_ = std::hypot(r.x, r.y), cphi = r.x / r_, sphi = r.y / r_;
  const double p2 = r.px * r.px + r.py * r.py + pz * pz, ek = std::sqrt(e0 * e0 + p2) - e0;
  const double g_mean = mean_ek / e0, p_bar = std::sqrt((1 + g_mean) * (1 + g_mean) - 1);
  const struct {
    int code;
    double value;
  } cases[] = {
      {1, 1000 * r.x},
      {2, r.px},
      {3, 1000 * r.px / pz},
      {4, 1000 * r.y},
      {5, r.py},
      {6, 1000 * r.py / pz},
      {7, 1000 * (2.0 + r.z - mean_z)},
      {9, pz - mean_pz},
      {10, (std::sqrt(p2) / std::sqrt(e0 * e0 + p2)) / (p_bar / std::sqrt(p_bar * p_bar + 1)) - 1},
      {31, 1000 * r_},
      {32, r.px * cphi + r.py * sphi},
      {33, 1000 * (r.px * cphi + r.py * sphi) / pz},
      {34, std::atan2(r.y, r.x) * 180 / M_PI},
      {35, r.py * cphi - r.px * sphi},
      {36, 1000 * (r.py * cphi - r.px * sphi) / pz},
      {37, (pz - mean_pz) / mean_pz},
      {38, (ek - mean_ek) / mean_ek},
      {39, pz},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const auto pts = points(1, c.code);
    ASSERT_TRUE(pts);
    ASSERT_EQ(pts->xs.size(), 7u);
    EXPECT_FLOAT_EQ(pts->xs[p], static_cast<float>(1000 * r.x));
    EXPECT_NEAR(pts->zs[p], c.value, 1e-5 * std::fabs(c.value) + 1e-9);
  }
}

TEST_F(FreeAxes, AzimuthOnTheNegativeXAxisIsZeroAndRadiusStartsAtZero) {
  ASSERT_TRUE(load({record(0, 0, 2.0, 0, 0, 4e6, 0, 1e-3), record(-1e-3, 0, 0, 0, 0, 0, 0, 1e-3),
                    record(0, 2e-3, 0, 0, 0, 0, 0, 1e-3)}));
  const auto pts = points(34, 31);
  ASSERT_TRUE(pts);
  EXPECT_EQ(pts->xs[1], 0.0f);   // y = 0, x < 0: 0, not 180 degrees
  EXPECT_FLOAT_EQ(pts->xs[2], 90.0f);
  // The reference sits on the axis: the r axis starts at exactly 0.
  EXPECT_EQ(pts->zmin, 0.0f);
  EXPECT_FLOAT_EQ(pts->zmax, 2.0f + 0.2f);
}

TEST_F(FreeAxes, SameCodeOnBothAxesGivesTheDiagonal) {
  GaussianBunch b;
  b.n = 100;
  ASSERT_TRUE(load(records(b)));
  const auto pts = points(3, 3);
  ASSERT_TRUE(pts);
  EXPECT_EQ(pts->xs, pts->zs);
}

// Removing the linear correlation leaves residuals without slope, and the ordinate window
// shrinks to them.
TEST_F(FreeAxes, SubtractedCorrelationLeavesNoSlope) {
  GaussianBunch b;
  b.n = 3000;
  b.kx = 3e7;  // eV/c per m: a strong x-px correlation
  ASSERT_TRUE(load(records(b)));
  const auto raw = points(1, 3);
  const auto sub = points(1, 3, true);
  ASSERT_TRUE(raw && sub);
  EXPECT_TRUE(sub->corrected);
  EXPECT_FALSE(raw->corrected);
  double sx = 0, sz = 0, sxx = 0, sxz = 0;
  const double n = sub->xs.size();
  for (std::size_t i = 0; i < sub->xs.size(); ++i) {
    sx += sub->xs[i], sz += sub->zs[i], sxx += double(sub->xs[i]) * sub->xs[i],
        sxz += double(sub->xs[i]) * sub->zs[i];
  }
  const double slope = (sxz - sx * sz / n) / (sxx - sx * sx / n);
  EXPECT_NEAR(slope, 0.0, 1e-5 * std::fabs(sub->slope));
  EXPECT_NEAR(sz / n, 0.0, 1e-4);
  // The slope found is the generating one: 1000 kx / p0 mrad per mm.
  EXPECT_NEAR(sub->slope, 1000 * b.kx / b.p0 / 1000, 0.05 * b.kx / b.p0);
  EXPECT_LT(sub->zmax - sub->zmin, 0.5 * (raw->zmax - raw->zmin));
  EXPECT_EQ(sub->xmin, raw->xmin);
}

TEST_F(FreeAxes, EqualAbscissaeHaveNoSlopeToRemove) {
  std::vector<core::ParticleFileRecord> recs = {record(1e-3, 0, 2.0, 0, 0, 4e6, 0, 1e-3)};
  for (int i = 0; i < 10; ++i) recs.push_back(record(1e-3, 0, 0, 100.0 * i, 0, 0, 0, 1e-3));
  ASSERT_TRUE(load(recs));
  const auto pts = points(1, 2, true);
  ASSERT_TRUE(pts);
  EXPECT_FALSE(pts->corrected);
  for (std::size_t i = 0; i < pts->zs.size(); ++i) EXPECT_TRUE(std::isfinite(pts->zs[i]));
  EXPECT_FLOAT_EQ(pts->zs[3], 200.0f);  // px of record 3 in eV/c
}

TEST_F(FreeAxes, WindowIsTheExtentAndTenPercent) {
  ASSERT_TRUE(load({record(1e-3, 0, 2.0, 0, 0, 4e6, 0, 1e-3), record(3e-3, 0, 0, 0, 0, 0, 0, 1e-3),
                    record(-1e-3, 0, 0, 0, 0, 0, 0, 1e-3)}));
  const auto pts = points(1, 1);
  ASSERT_TRUE(pts);
  EXPECT_FLOAT_EQ(pts->xmin, -1.4f);
  EXPECT_FLOAT_EQ(pts->xmax, 3.4f);
}

TEST_F(FreeAxes, ParticlesWithoutDivergenceAreLeftOutAndCounted) {
  ASSERT_TRUE(load({record(0, 0, 2.0, 0, 0, 4e6, 0, 1e-3), record(1e-3, 0, 0, 10, 0, -4e6, 0, 1e-3),
                    record(2e-3, 0, 0, 10, 0, 0, 0, 1e-3)}));
  const auto pts = points(1, 3);
  ASSERT_TRUE(pts);
  EXPECT_EQ(pts->xs.size(), 2u);
  EXPECT_EQ(pts->dropped, 1);
  EXPECT_EQ(printed, "           1  particle(s) ignored due to infinite divergence (pz = 0.0)\n");
}

// A bunch at rest has no relative momentum or energy deviation and no mean velocity:
// every particle is left out.
TEST_F(FreeAxes, RelativeAxesOfABunchAtRestDropEveryParticle) {
  std::vector<core::ParticleFileRecord> recs = {record(0, 0, 0, 0, 0, 0, 0, 1e-3)};
  for (int i = 0; i < 6; ++i) recs.push_back(record(1e-3 * i, 0, 0, 0, 0, 0, 0, 1e-3));
  ASSERT_TRUE(load(recs));
  for (int code : {37, 38, 10}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(points(1, code));
    EXPECT_EQ(printed,
              "           7  particle(s) ignored due to infinite divergence (pz = 0.0)\n No particles on stack !!\n");
  }
}

TEST_F(FreeAxes, TimeAxisOfACathodeDistributionShowsEmissionTimes) {
  std::vector<core::ParticleFileRecord> recs = {record(0, 0, 0, 0, 0, 0, 0.01, 1e-3, -1)};
  for (int i = 1; i <= 6; ++i) recs.push_back(record(1e-4 * i, 0, 0, 0, 0, 0, 0.002 * i, 1e-3, -1));
  ASSERT_TRUE(load(recs));
  const auto pts = points(8, 1);
  ASSERT_TRUE(pts);
  EXPECT_TRUE(pts->time_mode);
  EXPECT_EQ(axis_label(emission_time_label), "\\fiemission time ps");
  for (int i = 1; i <= 6; ++i) EXPECT_FLOAT_EQ(pts->xs[i], static_cast<float>(2.0 * i));  // ps after the reference
}

// A bunch still at the cathode has no mean velocity: the first time axis after a reading
// says so once, later plots of the same distribution do not, the next reading again.
TEST_F(FreeAxes, BunchAtRestIsSaidOncePerReading) {
  std::vector<core::ParticleFileRecord> recs = {record(0, 0, 0, 0, 0, 0, 0.01, 1e-3, -1)};
  for (int i = 1; i <= 6; ++i) recs.push_back(record(1e-4 * i, 0, 0, 0, 0, 0, 0.002 * i, 1e-3, -1));
  const std::string at_rest = " The bunch is at rest, reset beta z = 1\n";
  ASSERT_TRUE(load(recs));
  ASSERT_TRUE(points(8, 1));
  EXPECT_EQ(printed, at_rest);
  ASSERT_TRUE(points(1, 8));
  EXPECT_EQ(printed, "");
  ASSERT_TRUE(load(recs));
  ASSERT_TRUE(points(8, 4));
  EXPECT_EQ(printed, at_rest);
}

TEST(AxisLabels, LabelsOfTheCodes) {
  EXPECT_EQ(axis_label(1), "\\fix mm");
  EXPECT_EQ(axis_label(10), "\\gD\\gb/\\gb");
  EXPECT_EQ(axis_label(38), "\\gD\\fiE\\dkin\\u/E\\dkin\\u");
  EXPECT_EQ(axis_label(20), "");
  EXPECT_EQ(axis_label(0), "");
}

}  // namespace
}  // namespace kvora::beamview::testing
