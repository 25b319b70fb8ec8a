#include "viewers/beam/core_plots.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tracking/core/species.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/tests/terminal_lines.hpp"
#include "viewers/beam/tests/viewer_fixture.hpp"

namespace kvora::beamview::testing {
namespace {

using diagnostics::emitt;

class CorePlots : public ViewerTest {
 protected:
  // A bunch of n particles of which row 1 of the steering table selects only those of
  // the given indices (status 3; the others, status 5, only row 2).
  std::vector<core::ParticleFileRecord> row1_only(int n, std::initializer_list<int> chosen) {
    test::write_file("Plot_steering.par", "&STEERING_PARAMETERS STAT(1,5) = F /\n");
    GaussianBunch b;
    b.n = n;
    auto recs = records(b);
    for (int k : chosen) recs[k].status = 3;
    return recs;
  }
  std::optional<CoreEmittance> emittance(double bz = 0.0) {
    std::optional<CoreEmittance> c;
    printed = test::output_of([&] { c = core_emittance(bz); });
    return c;
  }
};

// Summed over the whole beam, the charge-weighted amplitudes give the rms emittance of
// the moments: the 100 % core emittance equals it in every plane, also with an x-px
// correlation and in the run log's solenoid field.
TEST_F(CorePlots, HundredPercentCoreEmittanceIsTheRmsEmittance) {
  for (const float bz : {0.0f, 0.2f}) {
    SCOPED_TRACE(bz);
    GaussianBunch b;
    b.kx = 4.0e6;  // eV/c per m
    ASSERT_TRUE(load(records(b), "bunch.ini", bz));
    const auto c = emittance(axial_field_c_b(bz));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->n, b.n);
    EXPECT_NEAR(c->x[0], emitt.emit_x(1), 1e-9 * emitt.emit_x(1));
    EXPECT_NEAR(c->y[0], emitt.emit_y(1), 1e-9 * emitt.emit_y(1));
    EXPECT_NEAR(c->z[0], emitt.emit_z(1), 1e-9 * emitt.emit_z(1));
    EXPECT_NEAR(c->cemitx.back(), emitt.emit_x(1), 1e-5 * emitt.emit_x(1));
    EXPECT_FLOAT_EQ(c->perc.back(), 100.0f);
    // A Gaussian beam: the amplitudes are exponentially distributed about their mean, the
    // emittance, so the core of a share f carries f + (1 - f) ln(1 - f) of it.
    const double share[] = {0.95, 0.90, 0.80};
    for (int m = 0; m < 3; ++m) {
      const double f = share[m], carried = f + (1.0 - f) * std::log(1.0 - f);
      EXPECT_NEAR(c->x[m + 1] / c->x[0], carried, 0.03) << f;
      EXPECT_NEAR(c->y[m + 1] / c->y[0], carried, 0.03) << f;
      EXPECT_NEAR(c->z[m + 1] / c->z[0], carried, 0.03) << f;
    }
  }
}

// The linear correlation is taken out of every amplitude: the same beam with and without
// an x-px correlation gives the same curve.
TEST_F(CorePlots, LinearCorrelationDoesNotChangeTheCurve) {
  GaussianBunch b;
  ASSERT_TRUE(load(records(b)));
  const auto plain = emittance();
  b.kx = 2.0e7;
  ASSERT_TRUE(load(records(b)));
  const auto correlated = emittance();
  ASSERT_TRUE(plain && correlated);
  for (std::size_t k = 0; k < plain->cemitx.size(); k += 97)
    EXPECT_NEAR(correlated->cemitx[k], plain->cemitx[k], 1e-4 * plain->cemitx.back()) << k;
}

TEST_F(CorePlots, PrintsTheCoreEmittanceTable) {
  GaussianBunch b;
  ASSERT_TRUE(load(records(b)));
  const auto c = emittance();
  ASSERT_TRUE(c);
  EXPECT_NE(printed.find("                     100%        95%         90%         80% \n"), std::string::npos)
      << printed;
  // Four numbers of twelve places under the four headers; under 100 % the emittance of
  // the moments of each plane, the smaller cores after it.
  const struct {
    const char* head;
    const char* tail;
    double whole;
  } planes[] = {{"     horizontal: ", " pi mrad mm", emitt.emit_x(1)},
                {"     vertical:   ", " pi mrad mm", emitt.emit_y(1)},
                {"     long.:      ", " pi keV mm", emitt.emit_z(1)}};
  for (const auto& p : planes) {
    std::vector<double> v;
    ASSERT_TRUE(fixed_width_line(printed, p.head, 4, 12, p.tail, &v));
    EXPECT_NEAR(v[0], p.whole, 1e-3 * p.whole) << p.head;
    EXPECT_GT(v[0], v[1]) << p.head;
    EXPECT_GT(v[1], v[2]) << p.head;
    EXPECT_GT(v[2], v[3]) << p.head;
  }
}

TEST_F(CorePlots, MomentsRecordIsLeftAsItWas) {
  GaussianBunch b;
  ASSERT_TRUE(load(records(b)));
  const diagnostics::Emitt before = emitt;
  emittance();
  EXPECT_EQ(std::memcmp(&before, &emitt, sizeof(emitt)), 0);
}

// Two selected particles (row 1) among a beam whose moments come from row 2: the 95 %
// value lies between the two points with weight 0.9, and the ratio maximum comes from the
// points there are.
TEST_F(CorePlots, FewSelectedParticlesInterpolateBetweenTheirPoints) {
  ASSERT_TRUE(load(row1_only(50, {1, 2})));
  const auto c = emittance();
  ASSERT_TRUE(c);
  ASSERT_EQ(c->n, 2);
  EXPECT_FLOAT_EQ(c->perc[0], 50.0f);
  EXPECT_NEAR(c->x[1], c->cemitx[0] + 0.9 * (c->cemitx[1] - c->cemitx[0]), 1e-5 * c->x[0]);
  EXPECT_FLOAT_EQ(c->r_max, std::max(c->ratio[0], c->ratio[1]));
}

TEST_F(CorePlots, RatioMaximumFromPointTwentyOn) {
  GaussianBunch b;
  b.n = 300;
  ASSERT_TRUE(load(records(b)));
  const auto c = emittance();
  ASSERT_TRUE(c);
  float m = 0.0f;
  for (int k = 19; k < c->n; ++k) m = std::max(m, c->ratio[k]);
  EXPECT_FLOAT_EQ(c->r_max, m);
}

TEST_F(CorePlots, OneSelectedParticleGivesOnePointAtFullShare) {
  ASSERT_TRUE(load(row1_only(50, {7})));
  const auto c = emittance();
  ASSERT_TRUE(c);
  ASSERT_EQ(c->n, 1);
  EXPECT_EQ(c->perc, std::vector<float>{100.0f});
  EXPECT_TRUE(std::isfinite(c->x[1]) && std::isfinite(c->r_max));
}

TEST_F(CorePlots, UndefinedEmittancesOrNoChargeDrawNothing) {
  // Two particles: the diagnostics form no moments.
  ASSERT_TRUE(load({record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3), record(1e-3, 0, 0, 10, 0, 0, 0, 1e-3)}));
  EXPECT_FALSE(emittance());
  EXPECT_EQ(printed, " EMITTANCES NOT DEFINED !!\n");
  std::optional<CoreCurve> c;
  printed = test::output_of([&] { c = core_brightness(0.0); });
  EXPECT_FALSE(c);
  EXPECT_EQ(printed, " EMITTANCES NOT DEFINED !!\n");

  // Row 1 holds only particles without charge.
  auto recs = row1_only(40, {3});
  recs[3].charge = 0.0;
  ASSERT_TRUE(load(recs));
  EXPECT_FALSE(emittance());
  EXPECT_EQ(printed, " No active particles\n");
  printed = test::output_of([&] { c = core_bunch_length(); });
  EXPECT_FALSE(c);
  EXPECT_EQ(printed, " No active particles\n");
}

// ---------------------------------------------------------------------------------------
// Core brightness

TEST_F(CorePlots, BrightnessTakesTheParticlesInStepsOfTen) {
  GaussianBunch b;
  b.n = 25;
  ASSERT_TRUE(load(records(b)));
  std::optional<CoreCurve> c;
  test::output_of([&] { c = core_brightness(0.0); });
  ASSERT_TRUE(c);
  ASSERT_EQ(c->charge.size(), 3u);
  EXPECT_FLOAT_EQ(c->charge[0], 10 * b.q);
  EXPECT_FLOAT_EQ(c->charge[1], 20 * b.q);
  EXPECT_FLOAT_EQ(c->charge[2], 25 * b.q);
  // Equal charges: every point has at least 1/50 of the charge and enters the maximum.
  EXPECT_FLOAT_EQ(c->maximum, *std::max_element(c->value.begin(), c->value.end()));
}

// The whole beam: its charge over the product of the rms emittances of the moments; in
// the solenoid field of the run log with the canonical momenta.
TEST_F(CorePlots, BrightnessOfTheWholeBeamIsChargeOverEmittances) {
  for (const float bz : {0.0f, 0.3f}) {
    SCOPED_TRACE(bz);
    GaussianBunch b;
    b.n = 1000;
    ASSERT_TRUE(load(records(b), "bunch.ini", bz));
    std::optional<CoreCurve> c;
    test::output_of([&] { c = core_brightness(axial_field_c_b(bz)); });
    ASSERT_TRUE(c);
    const double expect = b.n * b.q / (emitt.emit_x(1) * emitt.emit_y(1));
    EXPECT_NEAR(c->value.back(), expect, 1e-4 * expect);
    // The first point holds 1 % of the charge, below the threshold of 1/50: not in the maximum.
    if (c->value[0] > *std::max_element(c->value.begin() + 2, c->value.end())) {
      EXPECT_LT(c->maximum, c->value[0]);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Core bunch length

// rms length of the core holding a share f of a Gaussian bunch: the truncated normal
// distribution on |dz| < a with f = erf(a / (sqrt 2 sigma)).
TEST_F(CorePlots, CoreBunchLengthFollowsTheTruncatedGaussian) {
  GaussianBunch b;
  b.n = 8000;
  ASSERT_TRUE(load(records(b)));
  std::optional<CoreCurve> c;
  test::output_of([&] { c = core_bunch_length(); });
  ASSERT_TRUE(c);
  ASSERT_EQ(c->value.size(), static_cast<std::size_t>(b.n));
  // The whole bunch: the rms length of the moments.
  EXPECT_NEAR(c->value.back(), emitt.rms_z(1) * 1000.0, 1e-5);
  for (const double f : {0.3, 0.5, 0.8}) {
    const int k = static_cast<int>(f * b.n) - 1;
    double a = 1.0;  // a / sigma with erf(a / sqrt 2) = f, by bisection
    for (double lo = 0, hi = 10; hi - lo > 1e-12;) {
      a = 0.5 * (lo + hi);
      (std::erf(a / std::sqrt(2.0)) < f ? lo : hi) = a;
    }
    const double phi = std::exp(-0.5 * a * a) / std::sqrt(2.0 * M_PI);
    const double expect = emitt.rms_z(1) * 1000.0 * std::sqrt(1.0 - 2.0 * a * phi / f);
    EXPECT_NEAR(c->value[k], expect, 0.03 * expect) << f;
    EXPECT_FLOAT_EQ(c->charge[k], static_cast<float>((k + 1) * b.q));
  }
}

TEST_F(CorePlots, CoreBunchLengthStartsAtTheTenthParticle) {
  for (const int n : {7, 10, 30}) {
    SCOPED_TRACE(n);
    GaussianBunch b;
    b.n = n;
    ASSERT_TRUE(load(records(b)));
    std::optional<CoreCurve> c;
    test::output_of([&] { c = core_bunch_length(); });
    ASSERT_TRUE(c);
    ASSERT_EQ(c->value.size(), static_cast<std::size_t>(n));
    for (int k = 0; k < std::min(n, 9); ++k) {
      EXPECT_EQ(c->charge[k], 0.0f);
      EXPECT_EQ(c->value[k], 0.0f);
    }
    if (n >= 10) {
      EXPECT_GT(c->value[9], 0.0f);
    }
  }
}

TEST_F(CorePlots, CoreBunchLengthOfEqualPositionsIsZeroNotNan) {
  std::vector<core::ParticleFileRecord> recs = {record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3)};
  for (int i = 0; i < 30; ++i) recs.push_back(record(1e-4 * i, 0, 0, 0, 0, 100.0 * i, 0, 1e-3 * (1 + i % 3)));
  ASSERT_TRUE(load(recs));
  std::optional<CoreCurve> c;
  test::output_of([&] { c = core_bunch_length(); });
  ASSERT_TRUE(c);
  for (float v : c->value) EXPECT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace kvora::beamview::testing
