// One-dimensional on-axis tables and the summed cavity field: the off-axis expansion
// against Maxwell's equations and its analytic values, the energy a particle gains, the
// table scaling, overlaps, the cavity frame and repeated set-ups.
#include <array>
#include <cmath>
#include <string>

#include "tracking/cavities/tests/cavity_test_support.hpp"
#include "tracking/core/textio.hpp"

namespace kvora::cavities {
namespace {

using test::Field;
using test::field_at;
using test::ScratchDir;

constexpr double nue = 1.3;                          // GHz
constexpr double omega = test::two_pi * nue;         // rad/ns
constexpr double k_wave = omega / test::c_m_per_ns;  // 1/m

// A Gaussian on-axis profile and its analytic derivatives.
struct Bump {
  double zc = 0.1, sigma = 0.03;
  double u(double z) const { return (z - zc) / sigma; }
  double e(double z) const { return std::exp(-u(z) * u(z)); }
  double d1(double z) const { return -2.0 * u(z) / sigma * e(z); }
  double d2(double z) const { const double v = u(z); return (4 * v * v - 2) / (sigma * sigma) * e(z); }
  double d3(double z) const {
    const double v = u(z);
    return (-8 * v * v * v + 12 * v) / (sigma * sigma * sigma) * e(z);
  }
};

// A set-up report line: five blanks, the label in its column, the value as the report
// writes it (1PG12.4) and the unit.
std::string report_line(const std::string& label, const std::string& value, const std::string& unit) {
  return "     " + core::to_width(label, 36) + value + unit;
}

constexpr int bump_points = 4001;  // 0 .. 0.2 m in steps of 5e-5 m
constexpr double bump_step = 0.2 / (bump_points - 1);

// Cavity 1 with the bump profile scaled to `maxe` MV/m.
void bump_cavity(const ScratchDir& dir, bool higher_order, double maxe = 20.0) {
  const Bump b;
  test::start_run(1, bump_points + 1);
  cavity.FILE_EFIELD(1) = dir.write("bump.dat", test::table_text([&](double z) { return b.e(z); },
                                                                 0.0, 0.2, bump_points));
  cavity.NUE(1) = nue;
  cavity.MAXE(1) = maxe;
  cavity.c_phi_rad(1) = 0.4;
  cavity.C_HIGHER_ORDER(1) = higher_order;
  test::setup(1);
}

TEST(StandingWave, OffAxisFieldMatchesTheExpansionOfTheAnalyticProfile) {
  ScratchDir dir;
  bump_cavity(dir, true);
  const Bump b;
  const double e0 = 20.0e6;
  for (double r : {0.0, 0.002, 0.005})
    for (double z : {0.07, 0.1013, 0.14})
      for (double t : {0.1, 0.37}) {
        const double phase = omega * t + 0.4;
        const double r2 = r * r;
        const double fz = b.e(z) - r2 / 4 * (b.d2(z) + k_wave * k_wave * b.e(z));
        const double fr = -0.5 * b.d1(z) + r2 / 16 * (b.d3(z) + k_wave * k_wave * b.d1(z));
        const double g = 0.5 * b.e(z) - r2 / 16 * (b.d2(z) + k_wave * k_wave * b.e(z));
        // The point at azimuth 30 degrees.
        const double x = r * std::cos(0.5235987755982988), y = r * std::sin(0.5235987755982988);
        const Field f = field_at(x, y, z, t);
        ASSERT_EQ(f.j, 1);
        const double tol = 2e-6 * e0;
        EXPECT_NEAR(f.ez, e0 * std::sin(phase) * fz, tol);
        EXPECT_NEAR(f.ex, e0 * std::sin(phase) * fr * x, tol);
        EXPECT_NEAR(f.ey, e0 * std::sin(phase) * fr * y, tol);
        EXPECT_NEAR(f.bx, -e0 * std::cos(phase) * k_wave * g * y, tol);
        EXPECT_NEAR(f.by, e0 * std::cos(phase) * k_wave * g * x, tol);
        EXPECT_EQ(f.bz, 0.0);
      }
}

// Maxwell's equations checked by finite differences at a table point (z steps of one table
// interval).  div E and Ampere's law hold exactly at every order of the expansion; the
// Faraday relation dEr/dz - dEz/dr = -dB_phi/dt is left with a remainder of the first
// neglected order: r^3 with the higher-order terms, r without.
struct MaxwellResiduals {
  double div_e, div_scale, ampere, ampere_scale, faraday;
};

MaxwellResiduals maxwell_at(double r, double z, double t) {
  const double dx = 1e-6, dz = bump_step, dt = 1e-5;
  auto f = [](double x, double y, double zz, double tt) { return field_at(x, y, zz, tt); };
  const Field xp = f(r + dx, 0, z, t), xm = f(r - dx, 0, z, t);
  const Field yp = f(r, dx, z, t), ym = f(r, -dx, z, t);
  const Field zp = f(r, 0, z + dz, t), zm = f(r, 0, z - dz, t);
  const Field tp = f(r, 0, z, t + dt), tm = f(r, 0, z, t - dt);
  MaxwellResiduals m{};
  const double dez_dz = (zp.ez - zm.ez) / (2 * dz);
  m.div_e = (xp.ex - xm.ex) / (2 * dx) + (yp.ey - ym.ey) / (2 * dx) + dez_dz;
  m.div_scale = std::fabs(dez_dz);
  // (1/r) d(r cB_phi)/dr = (1/c) dEz/dt, at y = 0 where B_phi = By.
  const double curl_b = ((r + dx) * xp.by - (r - dx) * xm.by) / (2 * dx) / r;
  const double dez_dt = (tp.ez - tm.ez) / (2 * dt) / test::c_m_per_ns;
  m.ampere = curl_b - dez_dt;
  m.ampere_scale = std::fabs(dez_dt);
  const double der_dz = (zp.ex - zm.ex) / (2 * dz);
  const double dez_dr = (xp.ez - xm.ez) / (2 * dx);
  const double dbphi_dt = (tp.by - tm.by) / (2 * dt) / test::c_m_per_ns;
  m.faraday = der_dz - dez_dr + dbphi_dt;
  return m;
}

TEST(StandingWave, SatisfiesMaxwellsEquationsToTheOrderOfTheExpansion) {
  ScratchDir dir;
  const double z = 2000 * bump_step, t = 0.23;
  for (bool higher : {true, false}) {
    SCOPED_TRACE(higher ? "with higher order" : "first order");
    bump_cavity(dir, higher);
    const MaxwellResiduals big = maxwell_at(0.004, z, t), small = maxwell_at(0.002, z, t);
    for (const MaxwellResiduals& m : {big, small}) {
      EXPECT_LT(std::fabs(m.div_e), 1e-6 * m.div_scale + 1e-3);
      EXPECT_LT(std::fabs(m.ampere), 1e-6 * m.ampere_scale);
    }
    // The remainder falls with the power of r of the first neglected term.
    EXPECT_NEAR(big.faraday / small.faraday, higher ? 8.0 : 2.0, higher ? 0.05 : 0.01);
  }
}

TEST(StandingWave, RelativisticParticleGainsTheFieldIntegralWithItsTransitTimeFactor) {
  // Profile sin(pi z / L) on 0..L; an electron with gamma = 1e4 (beta = 1 - 5e-9) on the
  // axis enters at t0: the gain is -integral E0(z) sin(k z + omega t0 + phi) dz.
  ScratchDir dir;
  const double len = 0.1, maxe = 25.0, phi = 1.2, t0 = 0.05;
  test::start_run(1, 2002);
  cavity.FILE_EFIELD(1) = dir.write(
      "cell.dat", test::table_text([&](double z) { return std::sin(3.14159265358979 * z / len); },
                                   0.0, len, 2001));
  cavity.NUE(1) = nue;
  cavity.MAXE(1) = maxe;
  cavity.c_phi_rad(1) = phi;
  test::setup(1);

  const double a = 3.14159265358979 / len, th = omega * t0 + phi;
  // integral_0^L sin(a z) sin(k z + th) dz
  const double integral =
      0.5 * ((std::sin((a - k_wave) * len - th) + std::sin(th)) / (a - k_wave) -
             (std::sin((a + k_wave) * len + th) - std::sin(th)) / (a + k_wave));
  const double expected = -maxe * 1e6 * integral;  // eV, electron
  const double gain = test::energy_gain_on_axis(1e4, 0.0, len, t0, 0.002);
  EXPECT_GT(std::fabs(expected), 2e5);
  EXPECT_NEAR(gain, expected, 2e-5 * std::fabs(expected));
}

TEST(StandingWave, OnTheAxisOnlyTheLongitudinalComponentRemains) {
  ScratchDir dir;
  bump_cavity(dir, true);
  Field f = field_at(0, 0, 0.09, 0.31);
  EXPECT_NE(f.ez, 0.0);
  EXPECT_EQ(f.ex, 0.0);
  EXPECT_EQ(f.ey, 0.0);
  EXPECT_EQ(f.bx, 0.0);
  EXPECT_EQ(f.by, 0.0);
  EXPECT_EQ(f.bz, 0.0);

  // A table of Bz (TE_): the roles of E and c*B exchange.
  const Field e_off = field_at(0.003, -0.002, 0.09, 0.31);
  cavity.c_te(1) = true;
  cavity.MAXE(1) = 20.0;  // now in T
  test::setup(1);
  const double s = 299792458.0 / 1.0e6;  // c*B per T over E per MV/m
  f = field_at(0, 0, 0.09, 0.31);
  EXPECT_EQ(f.ez, 0.0);
  EXPECT_NE(f.bz, 0.0);
  EXPECT_EQ(f.bx, 0.0);
  const Field b_off = field_at(0.003, -0.002, 0.09, 0.31);
  EXPECT_NEAR(b_off.bz, s * e_off.ez, 1e-9 * std::fabs(s * e_off.ez));
  EXPECT_NEAR(b_off.bx, s * e_off.ex, 1e-9 * std::fabs(s * e_off.ex));
  EXPECT_NEAR(b_off.ex, -s * e_off.bx, 1e-9 * std::fabs(s * e_off.bx));
  EXPECT_NEAR(b_off.ey, -s * e_off.by, 1e-9 * std::fabs(s * e_off.by));
  EXPECT_EQ(b_off.ez, 0.0);
}

TEST(StandingWave, StaticCavityIgnoresTimeAndHasNoMagneticField) {
  ScratchDir dir;
  bump_cavity(dir, false);
  cavity.NUE(1) = 0.0;
  cavity.c_static(1) = true;
  test::setup(1);
  const Field a = field_at(0.002, 0.001, 0.1, 0.0), b = field_at(0.002, 0.001, 0.1, 3.7);
  EXPECT_NEAR(a.ez, 20.0e6, 1.0);
  EXPECT_EQ(a.ez, b.ez);
  EXPECT_EQ(a.ex, b.ex);
  EXPECT_EQ(a.bx, 0.0);
  EXPECT_EQ(a.by, 0.0);
}

TEST(StandingWave, ScalesToTheSignedPeakWithFactorFlatnessAndUnits) {
  // Profile values 1, 3, -4, 2, 1: the largest magnitude is negative.
  struct Case {
    const char* what;
    bool noscale, te;
    double maxe, factor, flatness;
    std::array<double, 5> column;  // expected column 2
    std::string report;            // expected in the set-up report
  };
  const double c = 299792458.0;
  const Case cases[] = {
      {"scaled", false, false, 8.0, 1.0, 0.0, {-2e6, -6e6, 8e6, -4e6, -2e6}, report_line("maximum gradient", "   8.000    ", " MV/m")},
      {"file values", true, false, 99.0, 0.5, 0.0, {0.5e6, 1.5e6, -2e6, 1e6, 0.5e6}, report_line("maximum gradient", "  -2.000    ", " MV/m")},
      {"flatness", false, false, 8.0, 1.0, 0.5, {-1e6, -4.5e6, 8e6, -5e6, -3e6}, report_line("maximum gradient", "   8.000    ", " MV/m")},
      {"Bz table", false, true, 0.1, 1.0, 0.0, {-0.025 * c, -0.075 * c, 0.1 * c, -0.05 * c, -0.025 * c}, report_line("maximum Bz field", "  0.1000    ", " T")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ScratchDir dir;
    test::start_run(1, 6);
    cavity.FILE_EFIELD(1) = dir.write("p.dat", "0 1\n0.1 3\n0.2 -4\n0.3 2\n0.4 1\n");
    cavity.NUE(1) = nue;
    cavity.MAXE(1) = k.maxe;
    cavity.C_NOSCALE(1) = k.noscale;
    cavity.c_te(1) = k.te;
    cavity.c_field_factor(1) = k.factor;
    cavity.FLATNESS(1) = k.flatness;
    const std::string out = test::setup(1);
    for (int j = 0; j < 5; ++j) EXPECT_NEAR(cavity.c_table(j + 1, 2, 1), k.column[j], 1e-9 * std::fabs(k.column[j]));
    EXPECT_NE(out.find(k.report), std::string::npos) << out;
  }
}

TEST(StandingWave, AllZeroTableCannotBeScaled) {
  ScratchDir dir;
  test::start_run(1, 6);
  cavity.FILE_EFIELD(1) = dir.write("zero.dat", "0 0\n0.1 0\n0.2 0\n0.3 0\n0.4 0\n");
  cavity.NUE(1) = nue;
  cavity.MAXE(1) = 10.0;
  const test::Outcome o = test::run([] { reade(1); });
  EXPECT_TRUE(o.stopped);
  EXPECT_NE(o.text.find("zero.dat"), std::string::npos);
  EXPECT_NE(o.text.find("only zeros"), std::string::npos) << o.text;
}

// Two cavities whose tables touch at z = 0.1: the earlier carries the overlap flag, a point
// in the common range gets the sum of both, and a second set-up gives the same flags.
TEST(CavityField, OverlappingCavitiesAddTheirFields) {
  ScratchDir dir;
  test::start_run(2, 12);
  const std::string flat = "0 1\n0.025 1\n0.05 1\n0.075 1\n0.1 1\n";
  cavity.FILE_EFIELD(1) = dir.write("a.dat", flat);
  cavity.FILE_EFIELD(2) = dir.write("b.dat", "0.1 1\n0.125 1\n0.15 1\n0.175 1\n0.2 1\n");
  for (int i = 1; i <= 2; ++i) {
    cavity.NUE(i) = 0.0;
    cavity.c_static(i) = true;
  }
  cavity.MAXE(1) = 10.0;
  cavity.MAXE(2) = 3.0;
  for (int pass = 0; pass < 2; ++pass) {
    test::setup(1);
    const std::string out = test::setup(2);
    EXPECT_NE(out.find("     cavities number:   1 and   2 overlap!\n\n"), std::string::npos) << out;
    EXPECT_TRUE(c_overlap(1));
    EXPECT_FALSE(c_overlap(2));
  }
  Field f = field_at(0, 0, 0.1, 0.0);
  EXPECT_EQ(f.j, 2);
  EXPECT_NEAR(f.ez, 13.0e6, 1e-6);
  f = field_at(0, 0, 0.05, 0.0);
  EXPECT_EQ(f.j, 1);
  EXPECT_NEAR(f.ez, 10.0e6, 1e-6);
  f = field_at(0, 0, 0.15, 0.0);
  EXPECT_EQ(f.j, 2);
  EXPECT_NEAR(f.ez, 3.0e6, 1e-6);
}

TEST(CavityField, OutsideEveryCavityTheOutputsAreLeftAlone) {
  ScratchDir dir;
  bump_cavity(dir, false);
  Field f;
  f.ex = f.ey = f.ez = f.bx = f.by = f.bz = 123.0;
  for (double z : {-1e-9, 0.2 + 1e-9, 5.0}) {
    getem(0.001, 0, z, f.ex, f.ey, f.ez, f.bx, f.by, f.bz, 0.3, f.j, 0);
    EXPECT_EQ(f.j, 0);
    for (double v : {f.ex, f.ey, f.ez, f.bx, f.by, f.bz}) EXPECT_EQ(v, 123.0);
  }
  // The ends of the table belong to the cavity.
  EXPECT_EQ(field_at(0, 0, 0.0, 0.3).j, 1);
  EXPECT_EQ(field_at(0, 0, 0.2, 0.3).j, 1);
}

// The cavity frame: offset, coupler kick and rotations.
TEST(CavityField, OffsetAndCouplerKickMoveTheFieldAxis) {
  ScratchDir dir;
  bump_cavity(dir, false);
  const double t = 0.41;
  const Field axis_ref = field_at(0, 0, 0.09, t);
  const Field off_ref = field_at(0.001, 0, 0.09, t);

  cavity.C_XOFF(1) = 0.002;
  cavity.C_YOFF(1) = -0.001;
  test::setup(1);
  Field f = field_at(0.002, -0.001, 0.09, t);
  EXPECT_EQ(f.ex, 0.0);
  EXPECT_EQ(f.ey, 0.0);
  EXPECT_DOUBLE_EQ(f.ez, axis_ref.ez);

  cavity.C_XOFF(1) = 0.0;
  cavity.C_YOFF(1) = 0.0;
  cavity.C_XKICK(1) = 0.001;
  cavity.C_ZKICKMIN(1) = 0.05;
  cavity.C_ZKICKMAX(1) = 0.13;
  const std::string out = test::setup(1);
  EXPECT_NE(out.find("coupler kick is applied"), std::string::npos);
  // At the kick centre the axis is displaced by the full C_XKICK ...
  f = field_at(0.001, 0, 0.09, t);
  EXPECT_NEAR(f.ex, 0.0, 1e-9);
  EXPECT_DOUBLE_EQ(f.ez, axis_ref.ez);
  // ... and at the ends of the kick range (not inside: strict bounds) not at all.
  const Field end = field_at(0.001, 0, 0.05, t);
  cavity.C_XKICK(1) = 0.0;
  test::setup(1);
  const Field plain = field_at(0.001, 0, 0.05, t);
  EXPECT_EQ(end.ex, plain.ex);
  EXPECT_NE(off_ref.ex, 0.0);
}

// A rotated cavity: its field at P is the rotation of the unrotated cavity's field at the
// point P turned into the cavity frame about the middle of its range (three plane rotations
// about x, then y, then z).
TEST(CavityField, RotatedCavityTurnsPointAndFieldConsistently) {
  ScratchDir dir;
  bump_cavity(dir, true);
  const double a = 0.03, b = -0.02, g = 0.7;  // rad
  const double zc = 0.1, t = 0.19;
  using Vec = std::array<double, 3>;
  // Rotation in the plane (i, j) by angle q: u_i' = cos q u_i - sin q u_j, u_j' = cos q u_j + sin q u_i.
  auto plane = [](Vec v, int i, int j, double q) {
    const double vi = v[i], vj = v[j];
    v[i] = std::cos(q) * vi - std::sin(q) * vj;
    v[j] = std::cos(q) * vj + std::sin(q) * vi;
    return v;
  };
  auto to_local = [&](Vec p) {  // x-z by a, then y-z by b, then x-y by -g
    p = plane(p, 0, 2, a);
    p = plane(p, 1, 2, b);
    p = plane(p, 0, 1, -g);
    return p;
  };
  auto to_beamline = [&](Vec f) {  // the inverse: the same planes in reverse order
    f = plane(f, 0, 1, g);
    f = plane(f, 1, 2, -b);
    f = plane(f, 0, 2, -a);
    return f;
  };
  std::array<Vec, 3> points = {Vec{0.003, -0.002, 0.08}, Vec{-0.001, 0.004, 0.115}, Vec{0.0, 0.0, 0.1}};
  std::array<Field, 3> unrotated, rotated;
  std::array<Vec, 3> local;
  for (int k = 0; k < 3; ++k) {
    Vec d = {points[k][0], points[k][1], points[k][2] - zc};
    local[k] = to_local(d);
    unrotated[k] = field_at(local[k][0], local[k][1], local[k][2] + zc, t);
  }
  cavity.C_XROT(1) = a;
  cavity.C_YROT(1) = b;
  cavity.C_ZROT(1) = g;
  test::setup(1);
  EXPECT_TRUE(cavity.c_rotated(1));
  for (int k = 0; k < 3; ++k) {
    rotated[k] = field_at(points[k][0], points[k][1], points[k][2], t);
    const Vec e = to_beamline({unrotated[k].ex, unrotated[k].ey, unrotated[k].ez});
    const Vec bb = to_beamline({unrotated[k].bx, unrotated[k].by, unrotated[k].bz});
    const double tol = 1e-7 * 20e6;
    EXPECT_NEAR(rotated[k].ex, e[0], tol);
    EXPECT_NEAR(rotated[k].ey, e[1], tol);
    EXPECT_NEAR(rotated[k].ez, e[2], tol);
    EXPECT_NEAR(rotated[k].bx, bb[0], tol);
    EXPECT_NEAR(rotated[k].by, bb[1], tol);
    EXPECT_NEAR(rotated[k].bz, bb[2], tol);
  }
}

TEST(CavityField, GaussianEnvelopeClosesWhereItsFormulaHasNoValue) {
  ScratchDir dir;
  bump_cavity(dir, false);
  cavity.c_gauss(1) = true;
  cavity.T_NULL(1) = 0.2;
  cavity.C_TAU(1) = 0.05;
  cavity.C_VG(1) = 0.5;
  test::setup(1);
  // t = 0: c t equals the first table z (0): the ratio has no value, the envelope is 0.
  Field f = field_at(0, 0, 0.1, 0.0);
  EXPECT_EQ(f.j, 1);
  EXPECT_EQ(f.ez, 0.0);
  EXPECT_EQ(cavity.c_amp(1), 0.0);
  // a^2/2 >= 100: zero field, and the amplitude stored as 0.
  cavity.c_amp(1) = 1.0;
  f = field_at(0, 0, 0.1, 30.0);
  EXPECT_EQ(f.ez, 0.0);
  EXPECT_EQ(cavity.c_amp(1), 0.0);
  // Where z/(c t) equals the group velocity the factor is 1.
  const double t = 0.2, z = 0.5 * test::c_m_per_ns * t;
  f = field_at(0, 0, z, t);
  EXPECT_DOUBLE_EQ(cavity.c_amp(1), 1.0);

  cavity.C_TAU(1) = 0.0;
  const test::Outcome o = test::run([] { reade(1); });
  EXPECT_TRUE(o.stopped);
  EXPECT_NE(o.text.find("Tau"), std::string::npos) << o.text;
}

// The scan code sets every cavity up again; nothing may compound.
TEST(CavitySetup, RepeatedSetUpGivesTheSameCavity) {
  ScratchDir dir;
  bump_cavity(dir, true);
  cavity.c_mod_phase(1) = 0.1;
  cavity.c_phi_rad(0) = 0.05;
  cavity.E_STORED(1) = 1e-3;
  cavity.c_beam_loading = true;
  test::setup(1);
  const double phi = cavity.PHI(1);
  EXPECT_DOUBLE_EQ(phi, 0.1 + 0.4 + 0.05);
  std::vector<double> first;
  for (int j = 1; j <= bump_points; ++j)
    for (int col = 1; col <= 5; ++col) first.push_back(cavity.c_table(j, col, 1));
  beam_load(1.0, 0.1);  // takes energy: the amplitude falls
  EXPECT_LT(cavity.c_amp(1), 1.0);
  test::setup(1);
  EXPECT_EQ(cavity.c_amp(1), 1.0);
  EXPECT_EQ(cavity.PHI(1), phi);
  std::size_t k = 0;
  for (int j = 1; j <= bump_points; ++j)
    for (int col = 1; col <= 5; ++col) ASSERT_EQ(cavity.c_table(j, col, 1), first[k++]);
  EXPECT_DOUBLE_EQ(deck::input.Z_MIN, 0.0);
  EXPECT_DOUBLE_EQ(deck::input.z_fields_end, 0.2);

  // A new frequency gives the new wave number in the expansion.
  cavity.NUE(1) = 2.6;
  test::setup(1);
  EXPECT_DOUBLE_EQ(cavity.c_k_wave(1), test::two_pi * 2.6 * 3.335640951981521);
}

TEST(CavitySetup, ReportsTheCavityAndItsTable) {
  ScratchDir dir;
  test::start_run(1, 6);
  const std::string name = dir.write("p.dat", "0 0.5\n0.1 1\n0.2 1\n0.3 1\n0.4 0.5\n");
  cavity.FILE_EFIELD(1) = name;
  cavity.NUE(1) = 1.3;
  cavity.MAXE(1) = 10.0;
  cavity.c_phi_rad(1) = 0.5 * 0.017453292519944444;  // 0.5 deg
  cavity.C_SMOOTH(1) = 1;
  const std::string out = test::setup(1);
  const std::string expected =
      "     Reading cavity field data from:      " + core::to_width(name, 80) + "\n" +
      "     field smoothing is applied\n" +
      "     Cavity Frequency               f =    1.300     GHz\n" +
      report_line("maximum gradient", "   10.00    ", " MV/m") + "\n" +
      report_line("at", "  0.2000    ", " m") + "\n";
  EXPECT_EQ(out.substr(0, expected.size()), expected);
  // After one smoothing pass the profile is 0.5, 0.75, 1, 0.75, 0.5 (times 1e7 V/m); the
  // estimated average gradient is the integral of |E| over the length divided by 1.41421.
  EXPECT_NE(out.find(report_line("estimated average gradient", "   5.303    ", " MV/m")), std::string::npos) << out;
  EXPECT_NE(out.find(report_line("nominal phase", "  0.5000    ", " deg")), std::string::npos) << out;
}

TEST(CavitySetup, ExampleGunTableIsABalancedPiModeProfile) {
  test::start_run(1, 2000);
  cavity.FILE_EFIELD(1) = std::string(KVORA_SOURCE_DIR) + "/examples/gun_1p6cell.dat";
  cavity.NUE(1) = 1.3;
  cavity.MAXE(1) = 60.0;
  test::setup(1);
  const int n = cavity.c_npts(1);
  EXPECT_EQ(cavity.c_table(1, 1, 1), 0.0);
  EXPECT_NEAR(cavity.c_table(1, 2, 1), 60e6, 1.0);  // the peak sits on the cathode
  double lowest = 0, z_lowest = 0;
  for (int j = 1; j <= n; ++j)
    if (cavity.c_table(j, 2, 1) < lowest) {
      lowest = cavity.c_table(j, 2, 1);
      z_lowest = cavity.c_table(j, 1, 1);
    }
  EXPECT_NEAR(lowest, -60e6, 0.01 * 60e6);  // the full cell, opposite sign
  const double half_wave = 0.299792458 / (2 * 1.3);
  EXPECT_GT(z_lowest, 0.6 * half_wave);
  EXPECT_LT(z_lowest, 1.6 * half_wave);
}

// Tables 0 .. 0.1 m and 1.0 .. 1.1 m, the second shifted by 0.05 m with its frame (as an
// element group tilt shifts it): the pusher leaves the cavities out for particles that
// cannot reach either during a step.
TEST(CavityField, MayActWherePointsMeetAShiftedTable) {
  ScratchDir dir;
  test::start_run(2, 12);
  cavity.FILE_EFIELD(1) = dir.write("a.dat", "0 1\n0.025 1\n0.05 1\n0.075 1\n0.1 1\n");
  cavity.FILE_EFIELD(2) = dir.write("b.dat", "1.0 1\n1.025 1\n1.05 1\n1.075 1\n1.1 1\n");
  for (int i = 1; i <= 2; ++i) {
    cavity.NUE(i) = 0.0;
    cavity.c_static(i) = true;
    cavity.MAXE(i) = 10.0;
    test::setup(i);
  }
  cavity.c_zshift(2) = 0.05;
  auto element_at = [](double x, double y, double z) { return field_at(x, y, z, 0.0).j; };
  EXPECT_GT(test::expect_reach_covers_field(element_at, cavity_may_act, -0.5, 1.5), 0);
  EXPECT_TRUE(cavity_may_act(0.1, 0.1));
  EXPECT_TRUE(cavity_may_act(1.15, 1.2));
  EXPECT_FALSE(cavity_may_act(0.1000001, 1.0499999));
  EXPECT_FALSE(cavity_may_act(1.1500001, 3.0));
  EXPECT_FALSE(cavity_may_act(-3.0, -1e-9));
  EXPECT_FALSE(cavity_field_reads_particle());
  cavity.c_kind(2) = kind_plasma;  // a plasma cavity reads the particle at its first call
  EXPECT_TRUE(cavity_field_reads_particle());
}

}  // namespace
}  // namespace kvora::cavities
