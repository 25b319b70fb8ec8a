#include "viewers/beam/spectra.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tracking/diagnostics/emitt.hpp"
#include "viewers/beam/tests/terminal_lines.hpp"
#include "viewers/beam/tests/viewer_fixture.hpp"

namespace kvora::beamview::testing {
namespace {

using diagnostics::emitt;

constexpr double c_light = 299792458.0;  // m/s

class Spectra : public ViewerTest {};

TEST(FrequencyGrid, TwoThousandFrequenciesEvenInTheLogarithm) {
  const auto nu = frequency_grid(1e11, 3e13);
  ASSERT_EQ(nu.size(), 2000u);
  EXPECT_DOUBLE_EQ(nu.front(), 1e11);
  EXPECT_NEAR(nu.back(), 3e13, 3e13 * 1e-14);
  const double ratio = nu[1] / nu[0];
  for (std::size_t i = 1; i < nu.size(); ++i) EXPECT_NEAR(nu[i] / nu[i - 1], ratio, 1e-12);
  // A lower bound that is not positive becomes 1.
  EXPECT_DOUBLE_EQ(frequency_grid(0.0, 1e4).front(), 1.0);
}

// The form factor of a Gaussian bunch of rms duration sigma_t: exp(-(2 pi nu sigma_t)^2 / 2),
// within a few times the noise 1/sqrt(2N) of the finite bunch.
TEST_F(Spectra, GaussianBunchFormFactor) {
  GaussianBunch b;
  b.n = 8000;
  b.sz = 0.6e-3;  // m: sigma_t = 2 ps
  ASSERT_TRUE(load(records(b)));
  std::optional<Spectrum> s;
  const std::string out = test::output_of([&] { s = form_factor(std::nullopt); });
  ASSERT_TRUE(s);
  std::vector<double> width;
  ASSERT_TRUE(fixed_width_line(out, "     rms width: ", 1, 12, " HZ", &width));
  EXPECT_NEAR(width[0], s->rms_width, 1e-3 * s->rms_width);
  const double sigma_t = emitt.rms_z(1) / c_light;
  ASSERT_EQ(s->nu.size(), 2000u);
  EXPECT_FLOAT_EQ(s->nu.front(), 1e11f);
  for (std::size_t i = 0; i < s->nu.size(); i += 50) {
    const double x = 2.0 * M_PI * s->nu[i] * sigma_t;
    EXPECT_NEAR(s->amplitude[i], std::exp(-0.5 * x * x), 0.035) << s->nu[i];
    EXPECT_FLOAT_EQ(s->log_nu[i], std::log10(s->nu[i]));
  }
}

// Two equal charges 1 ps apart: |cos(pi nu dt)|, with its first zero at 500 GHz.
TEST_F(Spectra, TwoChargesOnePicosecondApart) {
  const double dz = 1e-12 * c_light;
  ASSERT_TRUE(load({record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3), record(0, 0, dz, 0, 0, 0, 0, 1e-3)}));
  std::optional<Spectrum> s;
  test::output_of([&] { s = form_factor(std::nullopt); });
  ASSERT_TRUE(s);
  std::size_t i_min = 0;
  for (std::size_t i = 0; i < s->nu.size(); ++i) {
    EXPECT_NEAR(s->amplitude[i], std::fabs(std::cos(M_PI * s->nu[i] * 1e-12)), 1e-4) << s->nu[i];
    if (s->nu[i] < 1e12 && s->amplitude[i] < s->amplitude[i_min]) i_min = i;
  }
  EXPECT_NEAR(s->nu[i_min], 5e11, 5e11 * 0.003);
  EXPECT_LT(s->amplitude[i_min], 0.01);
}

// One particle: every amplitude is 1, and the rms width is the rms of the frequencies.
TEST_F(Spectra, SingleParticleIsFlat) {
  ASSERT_TRUE(load({record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3)}));
  std::optional<Spectrum> s;
  test::output_of([&] { s = form_factor(std::nullopt); });
  ASSERT_TRUE(s);
  double s2 = 0.0;
  for (std::size_t i = 0; i < s->nu.size(); ++i) {
    EXPECT_FLOAT_EQ(s->amplitude[i], 1.0f);
    s2 += double(s->nu[i]) * s->nu[i];
  }
  EXPECT_NEAR(s->rms_width, std::sqrt(s2 / 2000.0), 1e-6 * s->rms_width);
  EXPECT_FLOAT_EQ(s->a_min, 1.0f);
  EXPECT_FLOAT_EQ(s->a_max, 1.0f);
}

TEST_F(Spectra, ZoomSetsTheWindowUnlessItIsUnusable) {
  ASSERT_TRUE(load({record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3)}));
  std::optional<Spectrum> s;
  test::output_of([&] { s = form_factor(FrequencyWindow{2e11f, 4e12f}); });
  EXPECT_FLOAT_EQ(s->nu.front(), 2e11f);
  EXPECT_NEAR(s->nu.back(), 4e12f, 4e12 * 1e-6);
  test::output_of([&] { s = form_factor(FrequencyWindow{-5.0f, 1e12f}); });
  EXPECT_FLOAT_EQ(s->nu.front(), 1.0f);
  // An upper bound that is not positive, or below the lower one: the default window.
  for (const FrequencyWindow w : {FrequencyWindow{1e11f, -1.0f}, FrequencyWindow{1e12f, 1e11f}}) {
    test::output_of([&] { s = form_factor(w); });
    EXPECT_FLOAT_EQ(s->nu.front(), form_factor_f_min);
    EXPECT_NEAR(s->nu.back(), form_factor_f_max, form_factor_f_max * 1e-6);
  }
}

// A window over many decades (here up to 1e20, within the range ZOOM takes): the rms width
// of one particle's flat spectrum is the rms of the 2000 frequencies, finite in every
// spectrum of the page (the squares of such frequencies pass the range of single precision).
TEST_F(Spectra, RmsWidthOfAWideWindowIsTheRmsOfItsFrequencies) {
  ASSERT_TRUE(load({record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3)}));
  const FrequencyWindow zoom{1e6f, 1e20f};
  double sum = 0.0;
  for (const double nu : frequency_grid(zoom.lower, zoom.upper)) sum += nu * nu;
  const double rms = std::sqrt(sum / n_frequencies);
  ASSERT_GT(rms, 1e19);
  std::optional<Spectrum> f;
  std::optional<std::pair<Spectrum, Spectrum>> t;
  const std::string out_f = test::output_of([&] { f = form_factor(zoom); });
  const std::string out_t = test::output_of([&] { t = transverse_transform(zoom); });
  ASSERT_TRUE(f && t);
  const struct {
    const char* name;
    const Spectrum& sp;
    const std::string& out;
    const char* head;
    const char* tail;
  } cases[] = {{"form factor", *f, out_f, "     rms width: ", " HZ"},
               {"x", t->first, out_t, "     rms width in x: ", " 1/m"},
               {"y", t->second, out_t, "     rms width in y: ", " 1/m"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(c.sp.rms_width, rms, 1e-6 * rms);
    std::vector<double> printed;
    ASSERT_TRUE(fixed_width_line(c.out, c.head, 1, 12, c.tail, &printed));
    EXPECT_NEAR(printed[0], rms, 1e-3 * rms);
  }
}

// The transverse transform of a Gaussian beam is exp(-(2 pi k sigma)^2 / 2) over spatial
// frequencies up to 10 / sigma.
TEST_F(Spectra, TransverseTransformOfAGaussianBeam) {
  GaussianBunch b;
  b.n = 8000;
  ASSERT_TRUE(load(records(b)));
  std::optional<std::pair<Spectrum, Spectrum>> s;
  const std::string out = test::output_of([&] { s = transverse_transform(std::nullopt); });
  ASSERT_TRUE(s);
  EXPECT_NE(out.find("     rms width in x: "), std::string::npos) << out;
  EXPECT_NE(out.find("     rms width in y: "), std::string::npos) << out;
  const struct {
    const Spectrum& sp;
    double sigma;
  } planes[] = {{s->first, emitt.rms_x(1)}, {s->second, emitt.rms_y(1)}};
  for (const auto& p : planes) {
    EXPECT_NEAR(p.sp.nu.back(), 10.0 / p.sigma, 1e-5 * 10.0 / p.sigma);
    EXPECT_NEAR(p.sp.nu.front(), 10.0 / p.sigma / 2000.0, 1e-5 * 10.0 / p.sigma / 2000.0);
    for (std::size_t i = 0; i < p.sp.nu.size(); i += 50) {
      const double x = 2.0 * M_PI * p.sp.nu[i] * p.sigma;
      EXPECT_NEAR(p.sp.amplitude[i], std::exp(-0.5 * x * x), 0.035) << p.sp.nu[i];
    }
  }
}

// A beam without transverse size takes the window of a 1 mm beam; every amplitude is 1.
TEST_F(Spectra, BeamWithoutSizeTakesTheDefaultWindow) {
  std::vector<core::ParticleFileRecord> recs = {record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3)};
  for (int i = 0; i < 20; ++i) recs.push_back(record(0, 0, 1e-4 * i, 0, 0, 0, 0, 1e-3));
  ASSERT_TRUE(load(recs));
  ASSERT_EQ(emitt.rms_x(1), 0.0);
  std::optional<std::pair<Spectrum, Spectrum>> s;
  test::output_of([&] { s = transverse_transform(std::nullopt); });
  ASSERT_TRUE(s);
  EXPECT_NEAR(s->first.nu.back(), 1e4, 1e-2);
  for (float a : s->first.amplitude) EXPECT_FLOAT_EQ(a, 1.0f);
}

// A beam whose transverse size is round-off (1e-40 m) would put its window beyond the
// frequencies an axis can hold: it takes the window of a 1 mm beam as a beam without size.
TEST_F(Spectra, BeamOfRoundOffSizeTakesTheDefaultWindow) {
  std::vector<core::ParticleFileRecord> recs = {record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3)};
  for (int i = 0; i < 20; ++i) recs.push_back(record(1e-40 * (i % 2), 0, 1e-4 * i, 0, 0, 0, 0, 1e-3));
  ASSERT_TRUE(load(recs));
  ASSERT_GT(emitt.rms_x(1), 0.0);
  ASSERT_LT(emitt.rms_x(1), 1e-38);
  std::optional<std::pair<Spectrum, Spectrum>> s;
  test::output_of([&] { s = transverse_transform(std::nullopt); });
  ASSERT_TRUE(s);
  EXPECT_NEAR(s->first.nu.back(), 1e4, 1e-2);
  for (const float l : s->first.log_nu) ASSERT_TRUE(std::isfinite(l));
  EXPECT_TRUE(std::isfinite(s->first.rms_width));
}

TEST_F(Spectra, NoSelectedParticleDrawsNothing) {
  test::write_file("Plot_steering.par", "&STEERING_PARAMETERS STAT(1,5) = F /\n");
  ASSERT_TRUE(load({record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3)}));
  std::optional<Spectrum> s;
  EXPECT_EQ(test::output_of([&] { s = form_factor(std::nullopt); }), " No particles on stack !!\n");
  EXPECT_FALSE(s);
  std::optional<std::pair<Spectrum, Spectrum>> t;
  EXPECT_EQ(test::output_of([&] { t = transverse_transform(std::nullopt); }), " No particles on stack !!\n");
  EXPECT_FALSE(t);
}

}  // namespace
}  // namespace kvora::beamview::testing
