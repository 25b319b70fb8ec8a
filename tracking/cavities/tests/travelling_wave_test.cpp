// Travelling-wave structures: the cell chain carries a pure travelling wave, a synchronous
// particle gains E0 L cos(phase), the couplers carry the standing wave, and the set-up
// rejects inconsistent structures.
#include <cmath>
#include <sstream>
#include <string>

#include "tracking/cavities/tests/cavity_test_support.hpp"
#include "tracking/core/textio.hpp"

namespace kvora::cavities {
namespace {

using test::Field;
using test::field_at;
using test::ScratchDir;

constexpr double nue = 3.0;                            // GHz
constexpr double omega = test::two_pi * nue;           // rad/ns
constexpr double k_wave = omega / test::c_m_per_ns;    // 1/m
constexpr double lambda = test::two_pi / k_wave;       // m, one period of a 2 pi/3 chain
constexpr double cell = lambda / 3.0;                  // m

// Travelling-wave file: the header, then E1 = 15 cos(k z) (MV/m) from z0 to z1 in n points.
std::string tws_text(double zs, double ze, double p, double q, double z0, double z1, int n) {
  std::ostringstream os;
  os.precision(17);
  os << zs << ' ' << ze << ' ' << p << ' ' << q << '\n';
  return os.str() + test::table_text([](double z) { return 15.0 * std::cos(k_wave * z); }, z0, z1, n);
}

// Cavity 1: a 2 pi/3 structure of `cells` cells with the file's amplitude, phase `phi` (rad).
void tws_cavity(const ScratchDir& dir, const std::string& text, int cells, double phi, int rows) {
  test::start_run(1, rows);
  cavity.FILE_EFIELD(1) = dir.write("TWS_test.dat", text);
  cavity.c_tw(1) = true;
  cavity.NUE(1) = nue;
  cavity.C_NOSCALE(1) = true;
  cavity.C_NUMB(1) = cells;
  cavity.c_phi_rad(1) = phi;
}

TEST(TravellingWave, CellChainCarriesAPureTravellingWave) {
  ScratchDir dir;
  // Input coupler from -0.02 m, one period 0 .. lambda, output coupler to lambda + 0.03 m.
  tws_cavity(dir, tws_text(0.0, lambda, 1, 3, -0.02, lambda + 0.03, 1501), 9, 0.3, 1600);
  const std::string out = test::setup(1);
  EXPECT_NE(out.find("beta = 1 traveling wave structure"), std::string::npos);
  const double e0 = 15e6;
  for (double z : {0.0, 0.001, 0.05, 0.2101, 0.29})
    for (double t : {0.0, 0.13, 0.71}) {
      SCOPED_TRACE(z);
      const double ph = omega * t + 0.3 - k_wave * z;
      const double x = 0.002, y = -0.001;
      const Field f = field_at(x, y, z, t);
      ASSERT_EQ(f.j, 1);
      EXPECT_NEAR(f.ez, e0 * std::sin(ph), 3e-5 * e0);
      // Er = -r/2 dEz/dz and c*B_phi = (omega/2c) r (E in quadrature): for a wave moving
      // with c both equal (k r/2) E0 cos, so the transverse force on a particle riding
      // with the wave, E - c*B, vanishes.
      const double er = 0.5 * k_wave * e0 * std::cos(ph);
      const double tol = 2e-4 * 0.5 * k_wave * e0 * 0.002;
      EXPECT_NEAR(f.ex, er * x, tol);
      EXPECT_NEAR(f.ey, er * y, tol);
      EXPECT_NEAR(f.by, er * x, tol);
      EXPECT_NEAR(f.bx, -er * y, tol);
      EXPECT_EQ(f.bz, 0.0);
      // One period of the chain further on, the same field at the same time.
      if (z + lambda < 9 * cell) {
        EXPECT_NEAR(field_at(x, y, z + lambda, t).ez, f.ez, 1e-6 * e0);
      }
    }
}

TEST(TravellingWave, CouplersCarryTheStandingWaveAndTheRangeEndsWithTheStructure) {
  ScratchDir dir;
  tws_cavity(dir, tws_text(0.0, lambda, 1, 3, -0.02, lambda + 0.03, 1501), 6, 0.3, 1600);
  const std::string out = test::setup(1);
  const double z_end = 6 * cell + 0.03;
  EXPECT_NEAR(cavity_zfirst(1), -0.02, 1e-15);
  EXPECT_NEAR(cavity_zlast(1), z_end, 1e-12);
  EXPECT_NE(out.find("TW Section ends at"), std::string::npos);
  const double e0 = 15e6;
  for (double t : {0.05, 0.4}) {
    const double s = std::sin(omega * t + 0.3);
    EXPECT_NEAR(field_at(0, 0, -0.01, t).ez, e0 * s * std::cos(k_wave * -0.01), 3e-5 * e0);
    // In the output coupler the table continues after the period: z maps to lambda + (z - chain end).
    EXPECT_NEAR(field_at(0, 0, 6 * cell + 0.01, t).ez, e0 * s * std::cos(k_wave * (lambda + 0.01)), 3e-5 * e0);
  }
  EXPECT_EQ(field_at(0, 0, z_end + 1e-9, 0.1).j, 0);
  EXPECT_EQ(field_at(0, 0, z_end, 0.1).j, 1);
}

TEST(TravellingWave, SynchronousParticleGainsPeakFieldTimesLengthTimesCosPhase) {
  // No couplers: the chain runs from 0 to L = 12 cells.  An electron at c rides the wave at
  // phase phi from the crest (the crest of an electron is PHI = -90 deg).
  ScratchDir dir;
  const double phi_crest = 25.0 * 0.017453292519943295;
  tws_cavity(dir, tws_text(0.0, lambda, 1, 3, 0.0, lambda, 1201), 12, phi_crest - 1.5707963267948966, 1300);
  test::setup(1);
  const double len = 12 * cell;
  const double dt = len / test::c_m_per_ns / 500;
  const double gain = test::energy_gain_on_axis(1e4, 0.0, len, 0.0, dt);
  const double expected = 15e6 * len * std::cos(phi_crest);
  EXPECT_NEAR(gain, expected, 1e-4 * expected);
}

TEST(TravellingWave, BackwardWaveTravelsTheOtherWay) {
  ScratchDir dir;
  tws_cavity(dir, tws_text(0.0, lambda, -1, 3, 0.0, lambda, 1201), 6, 0.3, 1300);
  const std::string out = test::setup(1);
  EXPECT_NE(out.find("backward wave structure"), std::string::npos);
  EXPECT_TRUE(cavity.c_backward(1));
  for (double z : {0.01, 0.07, 0.15})
    EXPECT_NEAR(field_at(0, 0, z, 0.2).ez, 15e6 * std::sin(omega * 0.2 + 0.3 + k_wave * z), 5e-4 * 15e6);
}

TEST(TravellingWave, WaveNumberFollowsTheFrequencyAtEverySetUp) {
  ScratchDir dir;
  tws_cavity(dir, tws_text(0.0, lambda, 1, 3, 0.0, lambda, 601), 6, 0.0, 700);
  test::setup(1);
  EXPECT_DOUBLE_EQ(cavity.c_k_wave(1), k_wave);
  EXPECT_EQ(cavity.K_WAVE(1), 0.0);
  cavity.NUE(1) = 3.1;  // a scan point with a higher frequency: still a wave at c
  const std::string out = test::setup(1);
  EXPECT_NE(out.find("beta = 1 traveling wave structure"), std::string::npos);
  EXPECT_DOUBLE_EQ(cavity.c_k_wave(1), test::two_pi * 3.1 / test::c_m_per_ns);
  // A wave number of its own (phase velocity below c) is used as given.
  cavity.K_WAVE(1) = 70.0;
  test::setup(1);
  EXPECT_EQ(cavity.c_k_wave(1), 70.0);
}

TEST(TravellingWave, InconsistentStructuresStop) {
  struct Case {
    const char* what;
    std::string text;  // empty: no file
    int cells;
    double k_deck, nue;
    const char* message;
  };
  const std::string good = tws_text(0.0, lambda, 1, 3, 0.0, lambda, 301);
  const Case cases[] = {
      {"phase velocity above c", good, 6, 50.0, nue, "wave number incorrect (beta > 1)"},
      {"cells against phase advance", good, 4, 0.0, nue, "Incompatible number of cells for cavity:   1"},
      {"pi mode", tws_text(0.0, lambda, 1, 2, 0.0, lambda, 301), 4, 0.0, nue, "multiple of 180 deg"},
      {"no header", "", 6, 0.0, nue, "Error while reading file: "},
      {"q of zero", tws_text(0.0, lambda, 1, 0, 0.0, lambda, 301), 6, 0.0, nue, "whole q of at least 1"},
      {"table short of the period", tws_text(0.0, lambda, 1, 3, 0.0, 0.9 * lambda, 301), 6, 0.0, nue, "does not cover"},
      {"four points", tws_text(0.0, lambda, 1, 3, 0.0, lambda, 4), 6, 0.0, nue, "At least 5 data points"},
      {"zero frequency", good, 6, 0.0, 0.0, "multiple of 180 deg"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ScratchDir dir;
    tws_cavity(dir, k.text, k.cells, 0.0, 400);
    cavity.K_WAVE(1) = k.k_deck;
    cavity.NUE(1) = k.nue;
    const test::Outcome o = test::run([] { reade(1); });
    EXPECT_TRUE(o.stopped);
    EXPECT_NE(o.text.find(k.message), std::string::npos) << o.text;
  }
  // A read error names the file without indentation.
  ScratchDir dir;
  tws_cavity(dir, "0 0.1 1 x\n", 6, 0.0, 10);
  const std::string out = test::run([] { reade(1); }).text;
  EXPECT_NE(out.find("\nError while reading file: " + core::to_width(cavity.FILE_EFIELD(1), 40)), std::string::npos) << out;
  EXPECT_NE(out.find("line 1"), std::string::npos) << out;
}

}  // namespace
}  // namespace kvora::cavities
