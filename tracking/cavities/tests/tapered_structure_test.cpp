// Tapered travelling-wave structures: the closed-form wave of a constant phase velocity,
// Maxwell's equations for slow, light-speed and fast waves, the backward wave, a
// synchronous particle in a buncher, the phase-velocity limit at c, the set-up's refusals,
// and the kind offered through the deck only where the program offers it.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tracking/cavities/tests/cavity_test_support.hpp"
#include "tracking/input/deck_reader.hpp"
#include "tracking/input/tests/setup_test_support.hpp"

namespace kvora::cavities {
namespace {

using test::Field;
using test::field_at;
using test::ScratchDir;

constexpr double nue = 1.3;                        // GHz
constexpr double omega = test::two_pi * nue;       // rad/ns
constexpr double k0 = omega / test::c_m_per_ns;    // 1/m
constexpr double maxe = 10.0;                      // MV/m
constexpr double e0 = maxe * 1e6;                  // V/m

struct Row {
  double z, beta, forward, backward;
};

std::string taper_text(const std::vector<Row>& rows) {
  std::ostringstream os;
  os.precision(17);
  for (const Row& r : rows) os << r.z << ' ' << r.beta << ", " << r.forward << ' ' << r.backward << '\n';
  return os.str();
}

// n rows from 0 to len (m) of the given beta and amplitudes.
std::vector<Row> rows_of(int n, double len, const std::function<Row(double)>& row) {
  std::vector<Row> rows;
  for (int j = 0; j < n; ++j) rows.push_back(row(len * j / (n - 1)));
  return rows;
}

std::vector<Row> constant(double beta, double forward, double backward, int n = 31, double len = 0.3) {
  return rows_of(n, len, [&](double z) { return Row{z, beta, forward, backward}; });
}

// Cavity 1 as a tapered structure of the given table, at C_POS c_pos, phase phi (rad).
void taper_cavity(const ScratchDir& dir, const std::vector<Row>& rows, double bf_ratio,
                  double c_pos = 0.0, double phi = 0.0) {
  test::start_run(1, std::max(static_cast<int>(rows.size()), 10));
  cavity.FILE_EFIELD(1) = dir.write("TAPER_test.dat", taper_text(rows));
  cavity.c_taper(1) = true;
  cavity.NUE(1) = nue;
  cavity.MAXE(1) = maxe;
  cavity.BF_RATIO(1) = bf_ratio;
  cavity.C_POS(1) = c_pos;
  cavity.c_phi_rad(1) = phi;
}

TEST(TaperedStructure, ConstantPhaseVelocityGivesTheClosedFormWave) {
  // beta = 0.5: kz = 2 omega/c, kr = (omega/c) sqrt(3); the phase grows at kz from the
  // first row at z = C_POS.
  ScratchDir dir;
  const double c_pos = 0.1, phi = 0.4;
  taper_cavity(dir, constant(0.5, 1.0, 0.0), 0.0, c_pos, phi);
  const std::string out = test::setup(1);
  EXPECT_EQ(cavity.c_kind(1), kind_taper);
  EXPECT_NEAR(cavity_zfirst(1), c_pos, 1e-15);
  EXPECT_NEAR(cavity_zlast(1), c_pos + 0.3, 1e-15);
  const double kz = 2.0 * k0, kr = k0 * std::sqrt(3.0);
  for (double z : {0.1, 0.1731, 0.25, 0.4})
    for (double t : {0.0, 0.21, 0.77})
      for (double x : {0.0, 0.004, -0.011}) {
        const double y = 0.003;
        const double r = std::hypot(x, y);
        const Field f = field_at(x, y, z, t);
        ASSERT_EQ(f.j, 1);
        const double ph = omega * t + phi - kz * (z - c_pos);
        EXPECT_NEAR(f.ez, e0 * std::cyl_bessel_i(0.0, kr * r) * std::sin(ph), 1e-9 * e0) << z << ' ' << t << ' ' << x;
        const double er = e0 * kz / kr * std::cyl_bessel_i(1.0, kr * r) * std::cos(ph);
        EXPECT_NEAR(f.ex, er * x / r, 1e-9 * e0);
        EXPECT_NEAR(f.ey, er * y / r, 1e-9 * e0);
        // c B_phi = beta E_r for a wave that moves with beta c.
        EXPECT_NEAR(f.bx, -0.5 * er * y / r, 1e-9 * e0);
        EXPECT_NEAR(f.by, 0.5 * er * x / r, 1e-9 * e0);
        EXPECT_EQ(f.bz, 0.0);
      }
  // On the axis the transverse fields vanish.
  const Field axis = field_at(0.0, 0.0, 0.2, 0.3);
  EXPECT_EQ(axis.ex, 0.0);
  EXPECT_EQ(axis.ey, 0.0);
  EXPECT_EQ(axis.bx, 0.0);
  EXPECT_EQ(axis.by, 0.0);
}

// div E = 0, curl(cB) = (1/c) dE/dt and curl E = -(1/c) d(cB)/dt by central differences,
// for a slow wave, a wave at c and a fast wave, each with a backward wave.
class TaperedMaxwell : public ::testing::TestWithParam<double> {};

TEST_P(TaperedMaxwell, FieldsSolveMaxwellsEquations) {
  const double beta = GetParam();
  ScratchDir dir;
  taper_cavity(dir, constant(beta, 1.0, 0.8), 0.6, 0.0, 0.9);
  test::setup(1);
  const double h = 2e-5, ht = h / test::c_m_per_ns;  // m, ns
  const double scale = k0 * e0 * (1.0 + 1.0 / beta);  // V/m^2, size of the derivatives
  for (const auto& p : std::vector<std::array<double, 4>>{
           {0.003, -0.002, 0.05, 0.1}, {-0.008, 0.006, 0.1234, 0.47}, {0.012, 0.0, 0.2, 0.9}}) {
    const double x = p[0], y = p[1], z = p[2], t = p[3];
    auto at = [&](double dx, double dy, double dz, double dt) { return field_at(x + dx, y + dy, z + dz, t + dt); };
    const Field xp = at(h, 0, 0, 0), xm = at(-h, 0, 0, 0), yp = at(0, h, 0, 0), ym = at(0, -h, 0, 0);
    const Field zp = at(0, 0, h, 0), zm = at(0, 0, -h, 0), tp = at(0, 0, 0, ht), tm = at(0, 0, 0, -ht);
    auto d = [&](double a, double b) { return (a - b) / (2.0 * h); };
    auto dt = [&](double a, double b) { return (a - b) / (2.0 * ht) / test::c_m_per_ns; };  // (1/c) d/dt
    SCOPED_TRACE(std::to_string(x) + " " + std::to_string(z));
    const double tol = 1e-6 * scale;
    EXPECT_NEAR(d(xp.ex, xm.ex) + d(yp.ey, ym.ey) + d(zp.ez, zm.ez), 0.0, tol);
    EXPECT_NEAR(d(yp.bz, ym.bz) - d(zp.by, zm.by), dt(tp.ex, tm.ex), tol);
    EXPECT_NEAR(d(zp.bx, zm.bx) - d(xp.bz, xm.bz), dt(tp.ey, tm.ey), tol);
    EXPECT_NEAR(d(xp.by, xm.by) - d(yp.bx, ym.bx), dt(tp.ez, tm.ez), tol);
    EXPECT_NEAR(d(yp.ez, ym.ez) - d(zp.ey, zm.ey), -dt(tp.bx, tm.bx), tol);
    EXPECT_NEAR(d(zp.ex, zm.ex) - d(xp.ez, xm.ez), -dt(tp.by, tm.by), tol);
    EXPECT_NEAR(d(xp.ey, xm.ey) - d(yp.ex, ym.ex), -dt(tp.bz, tm.bz), tol);
  }
}

INSTANTIATE_TEST_SUITE_P(PhaseVelocities, TaperedMaxwell, ::testing::Values(0.5, 1.0, 1.25),
                         [](const auto& info) {
                           return info.index == 0 ? std::string("Slow") : info.index == 1 ? std::string("AtC")
                                                                                           : std::string("Fast");
                         });

TEST(TaperedStructure, BackwardWaveIsScaledByBfRatio) {
  ScratchDir dir;
  const double phi = 0.3, kz = 2.0 * k0;
  // BF_RATIO 1 with equal amplitudes: a standing wave, on the axis 2 F sin(psi) cos(Phi).
  taper_cavity(dir, constant(0.5, 1.0, 1.0), 1.0, 0.0, phi);
  test::setup(1);
  for (double z : {0.02, 0.13, 0.29})
    for (double t : {0.0, 0.4}) {
      const double psi = omega * t + phi;
      EXPECT_NEAR(field_at(0, 0, z, t).ez, 2.0 * e0 * std::sin(psi) * std::cos(kz * z), 1e-9 * e0);
    }
  // BF_RATIO 0 removes the backward wave exactly, whatever the table holds for it.
  std::vector<Field> without;
  taper_cavity(dir, constant(0.5, 1.0, 0.0), 0.0, 0.0, phi);
  test::setup(1);
  for (double z : {0.02, 0.13}) without.push_back(field_at(0.004, 0.001, z, 0.2));
  taper_cavity(dir, constant(0.5, 1.0, 0.7), 0.0, 0.0, phi);
  test::setup(1);
  for (int k = 0; k < 2; ++k) {
    const Field f = field_at(0.004, 0.001, k == 0 ? 0.02 : 0.13, 0.2);
    EXPECT_EQ(f.ez, without[k].ez);
    EXPECT_EQ(f.ex, without[k].ex);
    EXPECT_EQ(f.by, without[k].by);
  }
}

TEST(TaperedStructure, SynchronousElectronGainsTheIntegralOfTheGradient) {
  // A buncher designed for an electron of 100 keV riding on the crest: the table's phase
  // velocity is the velocity the electron has at each z after gaining the integral of the
  // gradient MAXE g(z) so far, so it stays on the crest and gains that integral.
  constexpr double mc2 = 0.51099895;  // MeV
  constexpr double len = 0.3;         // m
  const double gamma0 = 1.0 + 0.1 / mc2;
  auto g = [](double z) { return 0.5 + 0.5 * std::sin(M_PI * z / len); };
  auto gained = [&](double z) { return maxe * (0.5 * z + 0.5 * len / M_PI * (1.0 - std::cos(M_PI * z / len))); };  // MeV
  const std::vector<Row> rows = rows_of(601, len, [&](double z) {
    const double gamma = gamma0 + gained(z) / mc2;
    return Row{z, std::sqrt(1.0 - 1.0 / (gamma * gamma)), g(z), 0.0};
  });
  ScratchDir dir;
  // An electron is pushed forward where Ez < 0: psi - Phi = -pi/2 at the entrance (t = 0).
  taper_cavity(dir, rows, 0.0, 0.0, -0.5 * M_PI);
  test::setup(1);
  const double dt = len / test::c_m_per_ns / 4000;
  const double gain = test::energy_gain_on_axis(gamma0, 0.0, len, 0.0, dt);  // eV
  EXPECT_NEAR(gain, gained(len) * 1e6, 2e-5 * gained(len) * 1e6);
}

TEST(TaperedStructure, PhaseVelocityAtCIsTheLimitOfTheSlowAndFastWaves) {
  // At beta = 1 Ez is uniform across the beam with the accumulated phase k0 z, and the
  // transverse fields grow linearly with r (Er = k0 r/2 E0 cos); just below and just above
  // c the fields tend to the same limit.
  ScratchDir dir;
  const double phi = 0.2;
  std::vector<Field> at_c;
  const double x = 0.01, y = -0.004, z = 0.137, t = 0.31;
  for (double beta : {1.0, 1.0 - 1e-7, 1.0 + 1e-7}) {
    taper_cavity(dir, constant(beta, 1.0, 0.0), 0.0, 0.0, phi);
    test::setup(1);
    const Field f = field_at(x, y, z, t);
    const double ph = omega * t + phi - k0 / beta * z;
    SCOPED_TRACE(beta);
    if (beta == 1.0) {
      EXPECT_EQ(f.ez, field_at(0.0, 0.0, z, t).ez);
      EXPECT_NEAR(f.ez, e0 * std::sin(ph), 1e-12 * e0);
      EXPECT_NEAR(f.ex, 0.5 * k0 * x * e0 * std::cos(ph), 1e-12 * e0);
      EXPECT_NEAR(f.by, 0.5 * k0 * x * e0 * std::cos(ph), 1e-12 * e0);
      EXPECT_NEAR(f.bx, -0.5 * k0 * y * e0 * std::cos(ph), 1e-12 * e0);
      at_c.push_back(f);
    } else {
      EXPECT_NEAR(f.ez, at_c[0].ez, 1e-6 * e0);
      EXPECT_NEAR(f.ex, at_c[0].ex, 1e-6 * e0);
      EXPECT_NEAR(f.by, at_c[0].by, 1e-6 * e0);
    }
  }
}

TEST(TaperedStructure, RepeatedPositionKeepsItsFirstRowAndTheReportNamesTheRange) {
  ScratchDir dir;
  std::vector<Row> rows = {{0.0, 0.6, 1, 0}, {0.1, 0.4, 1, 0}, {0.1, 0.9, 5, 0},
                           {0.2, 0.7, 1, 0}, {0.3, 0.8, 1, 0}, {0.4, 0.95, 1, 0}};
  taper_cavity(dir, rows, 0.0, 1.0);
  const std::string out = test::setup(1);
  EXPECT_EQ(cavity.c_npts(1), 5);
  EXPECT_EQ(cavity.c_table(2, 2, 1), 0.4);
  EXPECT_EQ(cavity.c_table(2, 3, 1), e0);
  EXPECT_NE(out.find("     minimum phase velocity               0.4000     1/c\n"
                     "     at                                    1.100     m\n"
                     "     maximum phase velocity               0.9500     1/c\n"
                     "     at                                    1.400     m\n"),
            std::string::npos)
      << out;
}

struct Refusal {
  const char* name;
  std::string text;     // the table
  double nue;           // GHz
  const char* message;  // a line of the stop
};

class TaperedRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(TaperedRefusal, SetUpStopsNamingTheFile) {
  const Refusal& r = GetParam();
  ScratchDir dir;
  taper_cavity(dir, {}, 0.0);
  if (r.text != "missing") cavity.FILE_EFIELD(1) = dir.write("TAPER_bad.dat", r.text);
  else cavity.FILE_EFIELD(1) = dir.file("TAPER_none.dat");
  cavity.NUE(1) = r.nue;
  const test::Outcome o = test::run([] { reade(1); });
  ASSERT_TRUE(o.stopped) << o.text;
  EXPECT_TRUE(o.prints("TAPER_")) << o.text;
  EXPECT_TRUE(o.prints(r.message)) << o.text;
  EXPECT_TRUE(o.prints("Program stops")) << o.text;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, TaperedRefusal,
    ::testing::Values(
        Refusal{"FourDistinctRows", "0 .5 1 0\n.1 .5 1 0\n.1 .5 1 0\n.2 .5 1 0\n.3 .5 1 0\n", 1.3,
                "Error: At least 5 data points are needed in a field table"},
        Refusal{"ZeroPhaseVelocity", "0 .5 1 0\n.1 .5 1 0\n.2 0 1 0\n.3 .5 1 0\n.4 .5 1 0\n", 1.3,
                "Error: the phase velocity must be above zero, beta = 0.000 on line 3"},
        Refusal{"NegativePhaseVelocity", "0 .5 1 0\n.1 -.5 1 0\n.2 .5 1 0\n.3 .5 1 0\n.4 .5 1 0\n", 1.3,
                "Error: the phase velocity must be above zero, beta = -0.5000 on line 2"},
        Refusal{"NoFrequency", "0 .5 1 0\n.1 .5 1 0\n.2 .5 1 0\n.3 .5 1 0\n.4 .5 1 0\n", 0.0,
                "needs a frequency NUE above zero"},
        Refusal{"ShortRow", "0 .5 1 0\n.1 .5 1 0\n.2 .5 1 0\n.3 .5 1 0\n.4 .5 1\n", 1.3,
                "Error while reading file: "},
        Refusal{"MissingFile", "missing", 1.3, " not found"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Through the deck reader.

void read_deck(const test::ScratchDir& dir, const std::string& cavity_group, deck::testing::Outcome& o) {
  deck::testing::fresh_pass();
  deck::fnames.project = "vuzer";
  deck::fnames.deck = dir.write("vuzer.in", "&NEWRUN ZSTOP=2.0 /\n&CAVITY LEFIELD=T\n" + cavity_group + "/\n");
  deck::contrl.l_log = false;
  o = deck::testing::run([] { deck::read_parameters(); });
}

TEST(TaperedStructure, OfferedThroughTheDeckOnlyWhereTheProgramOffersIt) {
  test::WorkDir work;
  const test::ScratchDir& dir = work;
  dir.write("TAPER_buncher.dat", taper_text(constant(0.5, 1.0, 1.0)));
  const std::string group = " FILE_EFIELD(1)='TAPER_buncher.dat' NUE(1)=1.3 MAXE(1)=10.0 C_POS(1)=0.5\n";
  deck::testing::Outcome o;

  // The serial program: a TAPER name is a dielectric-lined waveguide, BF_RATIO no variable.
  ASSERT_FALSE(tapered_structures_offered());
  read_deck(dir, group + " BF_RATIO(1)=0.5\n", o);
  ASSERT_TRUE(o.stopped);
  EXPECT_TRUE(o.prints("no variable BF_RATIO in namelist CAVITY")) << o.text;
  read_deck(dir, group + " MODE(1)=0\n", o);
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(cavity.c_kind(1), kind_dlw);

  // The parallel program offers the tapered structure and its BF_RATIO.
  offer_tapered_structures(true);
  read_deck(dir, group + " BF_RATIO(1)=0.5 PHI(1)=0.0\n", o);
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(cavity.c_kind(1), kind_taper);
  EXPECT_EQ(cavity.BF_RATIO(1), 0.5);
  EXPECT_TRUE(o.prints("minimum phase velocity")) << o.text;
  const double t = 0.1, z = 0.6, kz = 2.0 * k0;
  const double psi = omega * t, ph = kz * (z - 0.5);
  EXPECT_NEAR(field_at(0, 0, z, t).ez, e0 * (std::sin(psi - ph) + 0.5 * std::sin(psi + ph)), 1e-9 * e0);
  // A deck without BF_RATIO has no backward wave.
  read_deck(dir, group, o);
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_NEAR(field_at(0, 0, z, t).ez, e0 * std::sin(psi - ph), 1e-9 * e0);
  offer_tapered_structures(false);
}

}  // namespace
}  // namespace kvora::cavities
