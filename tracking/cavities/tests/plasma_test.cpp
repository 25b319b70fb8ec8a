// Plasma lenses, plasma cavities and a0 maps against their closed forms: the field of a
// current-carrying channel, the logistic ramps and tapers, the linear wake of a Gaussian
// driver and its phase, the scaling and derivatives of a0 maps, and the stops on bad decks.
#include <cmath>
#include <sstream>
#include <string>

#include "tracking/cavities/plasma.hpp"
#include "tracking/cavities/plasma_lens.hpp"
#include "tracking/cavities/plasma_map.hpp"
#include "tracking/cavities/tests/map_test_support.hpp"
#include "tracking/core/particles.hpp"

namespace kvora::cavities {
namespace {

using test::Field;
using test::field_at;
using test::ScratchDir;

constexpr double c_si = 299792458.0;
constexpr double c_ns = 0.299792458;  // m/ns

// ---- Plasma lenses.

// Lens 1 of 1000 A in a channel of 1 mm from 0.1 m to 0.3 m behind C_POS = 1 m.
void lens(double p_a4 = 0.0) {
  test::start_run(1, 8);
  Cavity& c = cavity;
  c.FILE_EFIELD(1) = "PLASMA_LENS";
  c.c_lens(1) = c.c_static(1) = true;
  c.c_has_table(1) = false;
  c.C_POS(1) = 1.0;
  c.P_Z1(1) = 0.1;
  c.P_Z2(1) = 0.3;
  c.P_R1(1) = 0.01;
  c.P_R2(1) = 0.02;
  c.P_I0(1) = 1000.0;
  c.P_RC(1) = 1e-3;
  c.P_A4(1) = p_a4;
}

TEST(PlasmaLens, ChannelFieldIsThatOfTheEnclosedCurrent) {
  for (double a4 : {0.0, 3e12}) {
    lens(a4);
    const std::string rep = test::setup(1);
    EXPECT_NE(rep.find("     Plasma current                 I =    1000.     A"), std::string::npos) << rep;
    // At the channel radius: mu0 I / (2 pi rc) = 0.2 T, whatever the r^4 term.
    const double r = 1e-3, phi = 0.4;
    const Field f = field_at(r * std::cos(phi), r * std::sin(phi), 1.2, 0.0);
    ASSERT_EQ(f.j, 1);
    const double expected = 188.36515673089772 * 1000.0 / (3.14159265359 * 1e-6) * r;
    EXPECT_NEAR(std::hypot(f.bx, f.by), expected, 1e-9 * expected);
    EXPECT_NEAR(std::hypot(f.bx, f.by) / c_si, 0.2, 1e-10);
    // Azimuthal: B perpendicular to the radius, turning counter-clockwise.
    EXPECT_NEAR(f.bx, -std::sin(phi) * expected, 1e-6);
    EXPECT_NEAR(f.by, std::cos(phi) * expected, 1e-6);
    for (double v : {f.ex, f.ey, f.ez, f.bz}) EXPECT_EQ(v, 0.0);
    // On the axis the field vanishes.
    const Field axis = field_at(0.0, 0.0, 1.2, 0.0);
    EXPECT_EQ(axis.bx, 0.0);
    EXPECT_EQ(axis.by, 0.0);
  }
  // Inside the channel with the r^4 term: mu0 c/2 (A1 r + A4 r^4), A1 from the current.
  lens(3e12);
  test::setup(1);
  const double a1 = 1000.0 / (3.14159265359 * 1e-6) - 1e-9 * 3e12;
  const double r = 0.5e-3;
  EXPECT_NEAR(field_at(r, 0.0, 1.2, 0.0).by, 188.36515673089772 * (a1 * r + 3e12 * r * r * r * r), 1e-3);
}

TEST(PlasmaLens, RampsAndTapers) {
  lens();
  test::setup(1);
  const Cavity& c = cavity;
  const double plateau = field_at(1e-3, 0.0, 1.2, 0.0).by;
  EXPECT_NEAR(c.c_table(1, 1, 1), 1.1 - 0.025, 1e-15);
  EXPECT_NEAR(c.c_table(6, 1, 1), 1.3 + 0.05, 1e-15);
  EXPECT_NEAR(field_at(1e-3, 0.0, 1.1, 0.0).by, 0.5 * plateau, 1e-9 * plateau);
  EXPECT_NEAR(field_at(1e-3, 0.0, 1.1 + 0.015, 0.0).by, plateau / (1.0 + std::exp(-6.0)), 1e-9 * plateau);
  EXPECT_NEAR(field_at(1e-3, 0.0, 1.3, 0.0).by, 0.5 * plateau, 1e-9 * plateau);
  EXPECT_EQ(field_at(1e-3, 0.0, 1.36, 0.0).j, 0);

  // A first-order down taper divides by 1 + g1 d behind the entrance plateau start.
  lens();
  cavity.P_Z2(1) = 1.0;
  cavity.P_TAPER_D(1, 1) = 1.0;
  const std::string rep = test::setup(1);
  EXPECT_TRUE(deck::contrl.l_taper_d);
  EXPECT_FALSE(deck::contrl.l_taper_u);
  EXPECT_NE(rep.find("Taper parameter 1st order down g =    1.000     m^-1"), std::string::npos) << rep;
  const double z3 = cavity.c_table(3, 1, 1);
  EXPECT_NEAR(field_at(1e-3, 0.0, z3 + 0.5, 0.0).by, plateau / 1.5, 1e-9 * plateau);
}

TEST(PlasmaLens, ScanOfTheCurrentTakesEffectAtTheNextSetUp) {
  lens();
  test::setup(1);
  const double first = field_at(1e-3, 0.0, 1.2, 0.0).by;
  cavity.P_I0(1) = 2000.0;
  test::setup(1);
  EXPECT_NEAR(field_at(1e-3, 0.0, 1.2, 0.0).by, 2.0 * first, 1e-9 * first);
  EXPECT_EQ(cavity.P_A1(1), 0.0);  // the deck value is left as given
}

TEST(PlasmaLens, BadDecksStop) {
  struct Case {
    const char* what;
    void (*change)(Cavity&);
    const char* message;
  };
  const Case cases[] = {
      {"no channel radius", [](Cavity& c) { c.P_RC(1) = 0.0; }, "positive channel radius P_RC"},
      {"ramps overlap", [](Cavity& c) { c.P_Z2(1) = 0.11; }, " Error: entrance and exit ramp overlap"},
      {"zero ramp width", [](Cavity& c) { c.P_R2(1) = 0.0; }, "must be positive"},
  };
  for (const Case& k : cases) {
    lens();
    k.change(cavity);
    const test::Outcome o = test::run([] { reade(1); });
    EXPECT_TRUE(o.stopped) << k.what;
    EXPECT_NE(o.text.find(k.message), std::string::npos) << k.what << '\n' << o.text;
  }
}

// ---- Plasma cavities.

constexpr double p_n = 1e17;  // cm^-3
const double wp0 = 5.641017150878906e-05 * std::sqrt(p_n);  // rad/ns

// Plasma cavity 1 with the built-in ramps (plateau 0.05 to 0.25 m) and a Gaussian driver.
void plasma(double e_lam = 0.0) {
  test::start_run(1, 8);
  Cavity& c = cavity;
  PlasmaCavity& p = plasmacavity;
  c.FILE_EFIELD(1) = "PLASMA";
  c.c_plasma(1) = true;
  c.c_has_table(1) = false;
  c.P_Z1(1) = 0.05;
  c.P_Z2(1) = 0.25;
  c.P_R1(1) = 0.01;
  c.P_R2(1) = 0.01;
  c.c_phi_rad(1) = 0.3;
  p.P_N = p_n;
  p.E_A0 = 1.5;
  p.E_SIG = 20e-6;
  p.E_ZR = 0.0;
  p.E_EPS = 1e-9;
  p.E_Z0 = 0.1;
  p.E_SIGZ = 10e-6;
  p.E_LAM = e_lam;
  p.ZETA = 1.0;
}

TEST(PlasmaCavity, GaussianDriverWakeMatchesTheLinearTheory) {
  plasma();
  const std::string rep = test::setup(1);
  const PlasmaCavity& p = plasmacavity;
  const double kp = wp0 / c_ns;
  EXPECT_NEAR(p.lam_p, 2.0 * M_PI / kp, 1e-9 * p.lam_p);  // 105.6 um at 1e17 cm^-3
  EXPECT_NEAR(p.lam_p, 105.6e-6, 0.1e-6);
  const double e0 = 1.5 * 1.5 * 10e-6 * p_n * 0.011336226372019071;
  const double k = std::exp(-0.5 * (10e-6 * kp) * (10e-6 * kp));
  EXPECT_NEAR(cavity.MAXE(1), e0 * k, 1e-9 * e0);
  EXPECT_NE(rep.find("Plasma periode"), std::string::npos);
  EXPECT_EQ(cavity.c_omega(1), wp0);

  // The first evaluation anchors the phase: there it is the cavity phase PHI.
  const double za = 0.12, ta = 0.4;
  const double zr2 = 1.0 / std::pow(20e-6 * 20e-6 / 1e-9, 2);
  auto a_r = [&](double z) { return 1.0 + (z - 0.1) * (z - 0.1) * zr2; };
  const Field f0 = field_at(0.0, 0.0, za, ta);
  ASSERT_EQ(f0.j, 1);
  EXPECT_NEAR(f0.ez, e0 * k * std::cos(0.3) / a_r(za), 1e-9 * e0);
  EXPECT_EQ(f0.ex, 0.0);
  // Elsewhere: the phase is kp times the distance behind the driver moving at c.
  for (double x : {5e-6, -12e-6})
    for (double dz : {3e-6, 41e-6})
      for (double dt : {0.0, 2e-4}) {
        const double y = 0.5 * x, z = za + dz, t = ta + dt;
        const double psi = 0.3 + kp * (dz - c_ns * dt);
        const double sig2 = 20e-6 * 20e-6 * a_r(z);
        const double g = std::exp(-(x * x + y * y) / (2.0 * sig2));
        const Field f = field_at(x, y, z, t);
        EXPECT_NEAR(f.ez, e0 * k * g * std::cos(psi) / a_r(z), 1e-7 * e0);
        EXPECT_NEAR(f.ex, -x * g * e0 * k * std::sin(psi) / (kp * sig2 * a_r(z)), 1e-7 * e0);
        EXPECT_NEAR(f.ey, -y * g * e0 * k * std::sin(psi) / (kp * sig2 * a_r(z)), 1e-7 * e0);
        EXPECT_EQ(f.bx, 0.0);
      }
}

TEST(PlasmaCavity, RampDensityAndLocalPlasmaFrequency) {
  plasma();
  test::setup(1);
  // Anchor on the plateau, then look at the ramp centre at the same distance behind the
  // driver: half the density, so the plasma frequency falls by sqrt(2).
  field_at(0.0, 0.0, 0.1, 0.0);
  const double z = 0.05, t = (z - 0.1) / c_ns;  // the same phase position relative to the driver
  const double wp = wp0 * std::sqrt(0.5);
  const PlasmaCavity& p = plasmacavity;
  const double kp = wp / c_ns;
  const double e0 = 1.5 * 1.5 * 10e-6 * p_n * 0.011336226372019071;
  const double k = std::exp(-0.5 * (10e-6 * kp) * (10e-6 * kp));
  const double a_r = 1.0 + 0.05 * 0.05 * p.zr2;
  const double tau = 0.3 / wp0;  // zeta/c, the anchor's distance behind the driver
  EXPECT_NEAR(field_at(0.0, 0.0, z, t).ez, 0.5 * e0 * k * std::cos(wp * tau) / a_r, 1e-9 * e0);
}

TEST(PlasmaCavity, LaserGroupVelocityCarriesThePhase) {
  // A driver frequency of twice the plasma frequency: the group velocity is sqrt(3)/2 c.
  plasma(1.883651567308977 / (2.0 * wp0));
  core::vector.t = 1.0;
  core::vector.iact_part(core::kNumber) = 0;
  test::setup(1);
  const double beta = std::sqrt(0.75);
  const Field a = field_at(0.0, 0.0, 0.1, 1.0);
  // One step later a point that kept pace with the driver sits at the same phase.
  const double dt = 1e-3;
  core::vector.t = 1.0 + dt;
  Field b;
  getem(0.0, 0.0, 0.1 + beta * c_ns * dt, b.ex, b.ey, b.ez, b.bx, b.by, b.bz, 1.0 + dt, b.j, 1);
  const double a_ra = 1.0 + 0.0 * plasmacavity.zr2;
  const double a_rb = 1.0 + std::pow(beta * c_ns * dt, 2) * plasmacavity.zr2;
  EXPECT_NEAR(b.ez * a_rb, a.ez * a_ra, 1e-9 * std::fabs(a.ez));
}

TEST(PlasmaCavity, ProfileFileIsNormalisedToItsPeak) {
  ScratchDir dir;
  plasma();
  Cavity& c = cavity;
  c.c_has_table(1) = true;
  c.C_POS(1) = 2.0;
  c.FILE_EFIELD(1) = dir.write("plasma_profile.dat", "0 0\n0.01 2\n0.02 4\n0.02 1\n");
  const std::string rep = test::setup(1);
  EXPECT_EQ(c.c_npts(1), 3);
  EXPECT_EQ(c.c_table(2, 2, 1), 0.5);
  EXPECT_EQ(c.c_table(3, 2, 1), 1.0);
  EXPECT_DOUBLE_EQ(c.c_table(3, 1, 1), 2.02);
  EXPECT_NE(rep.find("     Plasma ends at                        2.020     m"), std::string::npos) << rep;
  EXPECT_EQ(field_at(0.0, 0.0, 2.0, 0.0).ez, 0.0);  // no plasma, no wake
}

TEST(PlasmaCavity, BadDecksStop) {
  struct Case {
    const char* what;
    void (*change)(PlasmaCavity&, Cavity&, const ScratchDir&);
    const char* message;
  };
  const Case cases[] = {
      {"no Rayleigh length", [](PlasmaCavity& p, Cavity&, const ScratchDir&) { p.E_EPS = 0.0; },
       " Error: neither emittance nor Rayleigh length are defined"},
      {"no density", [](PlasmaCavity& p, Cavity&, const ScratchDir&) { p.P_N = 0.0; }, "P_N must be positive"},
      {"ramps overlap", [](PlasmaCavity&, Cavity& c, const ScratchDir&) { c.P_Z2(1) = 0.06; },
       " Error: entrance and exit ramp overlap"},
      {"laser below the plasma frequency", [](PlasmaCavity& p, Cavity&, const ScratchDir&) { p.E_LAM = 1e-3; },
       "above the plasma frequency"},
      {"empty profile",
       [](PlasmaCavity&, Cavity& c, const ScratchDir& d) {
         c.c_has_table(1) = true;
         c.FILE_EFIELD(1) = d.write("plasma_zero", "0 0\n0.1 0\n");
       },
       "only zeros"},
      {"one profile point",
       [](PlasmaCavity&, Cavity& c, const ScratchDir& d) {
         c.c_has_table(1) = true;
         c.FILE_EFIELD(1) = d.write("plasma_one", "0 1\n");
       },
       "at least 2 points"},
  };
  for (const Case& k : cases) {
    ScratchDir dir;
    plasma();
    k.change(plasmacavity, cavity, dir);
    const test::Outcome o = test::run([] { reade(1); });
    EXPECT_TRUE(o.stopped) << k.what;
    EXPECT_NE(o.text.find(k.message), std::string::npos) << k.what << '\n' << o.text;
  }
}

// ---- The amplitude factor of the cavity (filling, decay, silencing) scales both kinds.

TEST(PlasmaKinds, FieldsScaleWithTheCavityAmplitude) {
  struct Case {
    const char* what;
    void (*make)();
    double x, y, z, t;
  };
  const Case cases[] = {
      {"plasma cavity", [] { plasma(); }, 7e-6, -4e-6, 0.13, 0.2},
      {"plasma lens", [] { lens(); }, 0.6e-3, 0.3e-3, 1.2, 0.0},
  };
  for (const Case& k : cases) {
    // Each evaluation starts from a fresh set-up, so that the wake is anchored at the same
    // point and time every time.
    auto at = [&](double amp) {
      k.make();
      test::setup(1);
      cavity.c_amp(1) = amp;
      return field_at(k.x, k.y, k.z, k.t);
    };
    const Field full = at(1.0);
    ASSERT_EQ(full.j, 1) << k.what;
    const double size = std::fabs(full.ex) + std::fabs(full.ey) + std::fabs(full.ez) + std::fabs(full.bx) +
                        std::fabs(full.by);
    ASSERT_GT(size, 0.0) << k.what;
    for (double a : {0.0, 0.25, 2.0}) {
      const Field f = at(a);
      EXPECT_EQ(f.j, 1) << k.what;
      const double got[6] = {f.ex, f.ey, f.ez, f.bx, f.by, f.bz};
      const double ref[6] = {full.ex, full.ey, full.ez, full.bx, full.by, full.bz};
      for (int m = 0; m < 6; ++m) EXPECT_NEAR(got[m], a * ref[m], 1e-12 * size) << k.what << " amplitude " << a << " component " << m;
    }
  }
}

// ---- a0 maps.

// An a0 map file of nx x ny x nz nodes from a function of (x, y, z).
std::string a0_text(int nx, double x0, double dx, int ny, double y0, double dy, int nz, double z0, double dz,
                    const test::Func3& f) {
  std::ostringstream os;
  os.precision(17);
  os << nx << ' ' << x0 << ' ' << dx << '\n' << ny << ' ' << y0 << ' ' << dy << '\n' << nz << ' ' << z0 << ' ' << dz << '\n';
  for (int iz = 0; iz < nz; ++iz)
    for (int iy = 0; iy < ny; ++iy) {
      for (int ix = 0; ix < nx; ++ix) os << f(x0 + ix * dx, y0 + iy * dy, z0 + iz * dz) << ' ';
      os << '\n';
    }
  return os.str();
}

// Plasma cavity 1 with its a0 map from `text`, ramps from 0.05 m to 0.25 m.
void a0_cavity(const ScratchDir& dir, const std::string& text) {
  plasma();
  Cavity& c = cavity;
  c.c_a0_map(1) = true;
  c.n_plasma_map = 1;
  c.c_plasma_map(1) = 1;
  c.FILE_A0(1) = dir.write("a0.map", text);
  int nx, ny, nz;
  get_plas_size(c.FILE_A0(1), nx, ny, nz);
  deck::alloc_values.n_px = nx;
  deck::alloc_values.n_py = ny;
  deck::alloc_values.n_pz = nz;
  deck::alloc(25);
}

TEST(PlasmaA0Map, CentralMaximumScalesToTheAmplitudeSquared) {
  ScratchDir dir;
  // 5 x 5 x 3 nodes, the central line at node (2, 2), in an arbitrary scale.
  auto f = [](double x, double y, double z) { return 7.0 * std::exp(-(x * x + y * y) / 1e-8) * (1.0 + z); };
  a0_cavity(dir, a0_text(5, -2e-4, 1e-4, 5, -2e-4, 1e-4, 3, 0.0, 0.15, f));
  plasmacavity.E_A0 = 2.0;
  test::setup(1);
  const PlasmaCavity& p = plasmacavity;
  EXPECT_EQ(p.p_nx(1), 4);
  EXPECT_NEAR(p.a0_map(2, 2, 2, 1), 4.0, 1e-12);
  EXPECT_NEAR(p.a0_map(2, 2, 0, 1), 4.0 / 1.3, 1e-12);

  // With C_NOSCALE the values stay and E_A0 becomes the root of the central maximum.
  a0_cavity(dir, a0_text(5, -2e-4, 1e-4, 5, -2e-4, 1e-4, 3, 0.0, 0.15,
                         [](double x, double y, double) { return x == 0 && y == 0 ? 9.0 : 1.0; }));
  cavity.C_NOSCALE(1) = true;
  test::setup(1);
  EXPECT_DOUBLE_EQ(plasmacavity.E_A0, 3.0);
  EXPECT_EQ(plasmacavity.a0_map(2, 2, 1, 1), 9.0);
}

TEST(PlasmaA0Map, ValueAndTransverseDerivativesOfAQuadraticIntensity) {
  ScratchDir dir;
  // a0^2 = (x^2 + y^2)/d^2 + z on a spacing d that is a power of 2 (so that the half-spacing
  // bands fall on exact numbers): the nearest-node differences give the transverse
  // gradient exactly, the trilinear value is within a quarter per transverse direction.
  const double d = 1.0 / 8192.0;
  auto f = [d](double x, double y, double z) { return (x * x + y * y) / (d * d) + z; };
  a0_cavity(dir, a0_text(9, -4 * d, d, 7, -3 * d, d, 4, 0.0, 0.1, f));
  cavity.C_NOSCALE(1) = true;
  test::setup(1);
  double q, qx, qy;
  for (double x : {-3.3 * d, 0.21 * d, 2.9 * d})
    for (double y : {-2.4 * d, 0.07 * d, 1.6 * d})
      for (double z : {0.013, 0.15, 0.29}) {
        ASSERT_TRUE(a0_value(1, x, y, z, q, qx, qy)) << x << ' ' << y << ' ' << z;
        EXPECT_NEAR(qx, 2.0 * x / (d * d), 1e-9 / d);
        EXPECT_NEAR(qy, 2.0 * y / (d * d), 1e-9 / d);
        EXPECT_NEAR(q, f(x, y, z), 0.5 + 1e-9);
      }
  // Half a spacing from the transverse edges and beyond the z nodes count as outside.
  EXPECT_FALSE(a0_value(1, -4 * d + 0.4 * d, 0.0, 0.1, q, qx, qy));
  EXPECT_TRUE(a0_value(1, -4 * d + 0.5 * d, 0.0, 0.1, q, qx, qy));
  EXPECT_FALSE(a0_value(1, 4 * d - 0.5 * d, 0.0, 0.1, q, qx, qy));
  EXPECT_TRUE(a0_value(1, 0.0, 0.0, 0.3, q, qx, qy));
  EXPECT_FALSE(a0_value(1, 0.0, 0.0, 0.3001, q, qx, qy));
  EXPECT_FALSE(a0_value(1, 0.0, 0.0, -0.001, q, qx, qy));

  // The plasma field follows q and its gradient; outside the map it is zero and J is 0.
  // With a map the driver distance ZETA (1 m) is used as given.
  const double kp = wp0 / c_ns;
  const double e0 = p_n * 0.011336226372019071 * 10e-6;
  const double k = std::exp(-0.5 * (10e-6 * kp) * (10e-6 * kp));
  const double psi = kp * 1.0;
  const Field f0 = field_at(1.2 * d, -0.5 * d, 0.1, 0.0);  // anchors the phase
  ASSERT_TRUE(a0_value(1, 1.2 * d, -0.5 * d, 0.1, q, qx, qy));
  EXPECT_NEAR(f0.ez, e0 * q * k * std::cos(psi), 1e-7 * e0 * q);
  EXPECT_NEAR(f0.ex, e0 / kp * qx * k * std::sin(psi), 1e-7 * e0 / kp * std::fabs(qx));
  EXPECT_EQ(field_at(3.9 * d, 0.0, 0.1, 0.0).j, 0);
}

TEST(PlasmaA0Map, BadMapsStop) {
  struct Case {
    const char* what;
    std::string text;
    double e_a0;
    const char* message;
  };
  auto one = [](double, double, double) { return 1.0; };
  const Case cases[] = {
      {"zero amplitude", a0_text(5, -2e-4, 1e-4, 5, -2e-4, 1e-4, 3, 0.0, 0.15, one), 0.0,
       " Error: E_a0 is zero, file_A0 can not be scaled"},
      {"truncated", [&] {
         const std::string t = a0_text(5, -2e-4, 1e-4, 5, -2e-4, 1e-4, 3, 0.0, 0.15, one);
         return t.substr(0, t.rfind('\n', t.size() - 30) + 1);
       }(), 1.0, "truncated"},
      {"single z node", a0_text(5, -2e-4, 1e-4, 5, -2e-4, 1e-4, 1, 0.0, 0.15, one), 1.0, "at least 2 nodes"},
      {"map shorter than the plasma", a0_text(5, -2e-4, 1e-4, 5, -2e-4, 1e-4, 3, 0.0, 0.1, one), 1.0,
       " ERROR: Missmatch of longitudinal range of a0 and plasma density"},
  };
  for (const Case& k : cases) {
    ScratchDir dir;
    const test::Outcome o = test::run([&] {
      a0_cavity(dir, k.text);
      plasmacavity.E_A0 = k.e_a0;
      reade(1);
    });
    EXPECT_TRUE(o.stopped) << k.what;
    EXPECT_NE(o.text.find(k.message), std::string::npos) << k.what << '\n' << o.text;
  }
}

}  // namespace
}  // namespace kvora::cavities
