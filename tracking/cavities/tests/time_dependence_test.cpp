// Filling and decaying cavity fields and beam loading.
#include <cmath>
#include <string>

#include "tracking/cavities/tests/cavity_test_support.hpp"
#include "tracking/core/textio.hpp"

namespace kvora::cavities {
namespace {

using test::ScratchDir;

const char* const flat_table = "0 1\n0.05 1\n0.1 1\n0.15 1\n0.2 1\n";

// Cavity i on a flat table over z0 .. z0 + 0.2 m.
void flat_cavity(const ScratchDir& dir, int i, double z0 = 0.0) {
  cavity.FILE_EFIELD(i) = dir.write("flat" + std::to_string(i) + ".dat", flat_table);
  cavity.C_POS(i) = z0;
  cavity.NUE(i) = 1.3;
  cavity.MAXE(i) = 10.0;
  cavity.c_phi_rad(i) = 1.0;
}

// The amplitude follows its exponential over the sum of the steps since the set-up,
// starting from the value at T_NULL, whatever the split into steps.
TEST(TimeDependence, FillingAndDecayFollowTheirExponentials) {
  struct Case {
    const char* what;
    bool rising;
    double t_null, tau;
  };
  const Case cases[] = {{"fill from 0", true, 0.0, 1.0},
                        {"fill from 0.7 ns", true, 0.7, 2.5},
                        {"decay from 0", false, 0.0, 1.0},
                        {"decay from 1.2 ns", false, 1.2, 0.4}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ScratchDir dir;
    test::start_run(1, 6);
    flat_cavity(dir, 1);
    cavity.c_rising(1) = k.rising;
    cavity.c_decaying(1) = !k.rising;
    cavity.c_time_dep = true;
    cavity.T_NULL(1) = k.t_null;
    cavity.C_TAU(1) = k.tau;
    const std::string out = test::setup(1);
    auto law = [&](double t) {
      const double e = std::exp(-(k.t_null + t) / k.tau);
      return k.rising ? 1.0 - e : e;
    };
    EXPECT_NEAR(cavity.c_amp(1), law(0.0), 1e-15);
    EXPECT_NE(out.find(k.rising ? "     rising cavity field:\n" : "     decaying cavity field:\n"),
              std::string::npos);
    EXPECT_NE(out.find("gradient at t=t0                   " + core::fmt_g(10.0 * law(0.0), 12, 4, 1) + " MV/m"),
              std::string::npos)
        << out;
    double t = 0.0;
    for (double h : {0.01, 0.3, 0.002, 0.688, 0.0}) {
      scale_cavity_field(h);
      t += h;
      EXPECT_NEAR(cavity.c_amp(1), law(t), 1e-14);
    }
    // After the steps add up to one filling time from T_NULL = 0: 1 - 1/e, or 1/e.
    if (k.t_null == 0.0) {
      EXPECT_NEAR(cavity.c_amp(1), k.rising ? 1.0 - std::exp(-1.0) : std::exp(-1.0), 1e-14);
    }
    // The field carries the factor.
    const test::Field f = test::field_at(0, 0, 0.1, 0.0);
    const double expected = 10.0e6 * cavity.c_amp(1) * std::sin(cavity.PHI(1));
    EXPECT_NEAR(f.ez, expected, 1e-6);
  }
}

TEST(TimeDependence, NonPositiveFillingTimeStops) {
  for (double tau : {0.0, -1.0}) {
    ScratchDir dir;
    test::start_run(1, 6);
    flat_cavity(dir, 1);
    cavity.c_rising(1) = true;
    cavity.C_TAU(1) = tau;
    const test::Outcome o = test::run([] { reade(1); });
    EXPECT_TRUE(o.stopped);
    EXPECT_NE(o.text.find(" Error: filling time Tau has to be larger than zero"), std::string::npos) << o.text;
  }
}

// Stored energy U = 1000 (MAXE c_amp)^2 E_STORED (mJ): a particle that gains W leaves U - W.
TEST(BeamLoading, LowersTheStoredEnergyByTheEnergyTaken) {
  ScratchDir dir;
  test::start_run(3, 6);
  flat_cavity(dir, 1, 0.0);
  flat_cavity(dir, 2, 0.2);  // touches cavity 1: both hold z = 0.2
  flat_cavity(dir, 3, 1.0);
  cavity.E_STORED(1) = 2e-3;
  cavity.E_STORED(2) = 5e-3;
  cavity.E_STORED(3) = 0.0;  // no stored energy: untouched
  cavity.c_beam_loading = true;
  for (int i = 1; i <= 3; ++i) test::setup(i);
  ASSERT_TRUE(c_overlap(1));
  auto stored = [](int i) {
    const double a = cavity.MAXE(i) * cavity.c_amp(i);
    return 1000.0 * a * a * cavity.E_STORED(i);
  };
  const double u1 = stored(1), u2 = stored(2);
  beam_load(0.05, 0.1);  // inside cavity 1 only
  EXPECT_NEAR(stored(1), u1 - 0.05, 1e-12 * u1);
  EXPECT_EQ(stored(2), u2);
  beam_load(0.02, 0.2);  // in both: each gives the full W from its own store
  EXPECT_NEAR(stored(1), u1 - 0.07, 1e-12 * u1);
  EXPECT_NEAR(stored(2), u2 - 0.02, 1e-12 * u2);
  beam_load(0.5, 1.1);  // cavity without stored energy
  EXPECT_EQ(cavity.c_amp(3), 1.0);
  beam_load(0.5, 5.0);  // outside every cavity
  EXPECT_NEAR(stored(2), u2 - 0.02, 1e-12 * u2);
  EXPECT_FALSE(deck::contrl.l_stop);
}

TEST(BeamLoading, TakingAllOrMoreThanTheStoredEnergy) {
  ScratchDir dir;
  test::start_run(1, 6);
  flat_cavity(dir, 1);
  cavity.E_STORED(1) = 1e-3;  // U = 100 mJ
  cavity.c_beam_loading = true;
  test::setup(1);
  std::string out = test::run([] { beam_load(100.0, 0.1); }).text;
  EXPECT_EQ(cavity.c_amp(1), 0.0);
  EXPECT_EQ(out, "");
  EXPECT_FALSE(deck::contrl.l_stop);

  test::setup(1);
  out = test::run([] { beam_load(150.0, 0.1); }).text;
  EXPECT_EQ(cavity.c_amp(1), 0.0);
  EXPECT_NE(out.find("Square root of a negative value at position: beam loading"), std::string::npos);
  EXPECT_TRUE(deck::contrl.l_stop);
}

}  // namespace
}  // namespace kvora::cavities
