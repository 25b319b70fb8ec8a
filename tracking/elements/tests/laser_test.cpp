// Analytic laser models against the closed forms of a Gaussian beam: waist, Rayleigh
// length, Gouy phase, wave-front curvature, envelopes, windows, amplitude conversions,
// Maxwell's divergence conditions of the paraxial longitudinal fields, tilts and overlaps.
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/elements/laser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tracking/core/species.hpp"

namespace kvora::elements {
namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double c_ns = 0.299792458;   // m/ns
constexpr double z0_vacuum = 376.730313668;  // Ohm, impedance of free space

// Field of the lasers at a point: E and c*B (V/m) and the index.
struct Field {
  double e[3]{}, b[3]{};
  int j = -1;
};

Field field_at(double x, double y, double z, double t) {
  Field f;
  getl(x, y, z, f.e[0], f.e[1], f.e[2], f.b[0], f.b[1], f.b[2], t, f.j);
  return f;
}

class Lasers : public ::testing::Test {
 protected:
  void SetUp() override {
    core::set_constants();
    reset_lasers();
  }

  // An analytic laser of the given kind acting on -1 m .. 1 m, focus at z = 0, 1 um
  // wavelength, 20 um waist, polarised in x, 1 ps pulse, peak field 1 GV/m.
  void add(int kind) {
    Laser& L = laser;
    const int i = ++L.n_laser;
    L.L_TYPE(i) = "analytic";
    L.l_kind(i) = kind;
    L.L_Z1(i) = -1.0;
    L.L_Z2(i) = 1.0;
    L.L_W1(i) = -1.0;
    L.L_W2(i) = 1.0;
    L.L_LAM(i) = 1e-6;
    L.L_W0(i) = 20e-6;
    L.L_DELTA(i) = 1.0;
    L.L_ALPHA(i) = 1.0;
    L.L_N(i) = 6;
    L.L_TAU(i) = 1e-12;
    L.L_EPEAK(i) = 1e9;
  }

  // Sets up every laser added, quietly; returns the report.
  std::string setup() {
    test::CaptureStdout out;
    for (int i = 1; i <= laser.n_laser; ++i) readl(i);
    return out.str();
  }
};

// Closed forms of a Gaussian beam of waist w0 and wave number k (1/m).
struct GaussianBeam {
  double k, w0;
  double zr() const { return k * w0 * w0 / 2.0; }
  double radius(double z) const { return w0 * std::sqrt(1.0 + std::pow(z / zr(), 2)); }
  double gouy(double z) const { return std::atan(z / zr()); }
  // Phase delay of the curved wave front at radius r: k r^2 / (2 R(z)).
  double curvature(double r, double z) const { return k * r * r * z / (2.0 * (z * z + zr() * zr())); }
  double amplitude(double r, double z) const {
    const double w = radius(z);
    return w0 / w * std::exp(-r * r / (w * w));
  }
};

TEST_F(Lasers, LaguerrePolynomialsMatchTheirClosedForms) {
  struct Case {
    int m, p;
    double x, expected;
  };
  const Case cases[] = {
      {0, 0, 3.7, 1.0},
      {2, 1, 0.5, 1.0 + 2 - 0.5},
      {0, 2, 1.3, (1.3 * 1.3 - 4 * 1.3 + 2) / 2},
      {3, 2, 0.7, (0.7 * 0.7 - 2 * (3 + 2) * 0.7 + (3 + 1) * (3 + 2)) / 2},
      {1, 3, 2.2, (-std::pow(2.2, 3) + 12 * 2.2 * 2.2 - 36 * 2.2 + 24) / 6},
      {0, 3, 0.0, 1.0},  // L_p^(0)(0) = 1
      {2, 4, 0.0, 15.0},  // L_p^(m)(0) = C(p + m, p)
  };
  for (const Case& c : cases)
    EXPECT_NEAR(lm_poly(c.m, c.p, c.x), c.expected, 1e-12 * std::max(1.0, std::abs(c.expected)))
        << "m = " << c.m << ", p = " << c.p << ", x = " << c.x;
}

TEST_F(Lasers, ContinuousBeamFromA0HasTheFieldOfA0) {
  add(0);
  laser.L_EPEAK(1) = 0.0;
  laser.L_A0(1) = 1.0;
  const std::string report = setup();
  EXPECT_DOUBLE_EQ(laser.L_EPEAK(1), 511003.0 * (6.28318530718 / 1e-6));
  EXPECT_NE(report.find("CW gaussian laser"), std::string::npos);
  EXPECT_NE(report.find("Rayleigh length               ZR ="), std::string::npos);
}

// A continuous beam with equal x and y shares (delta = 1/sqrt 2): Ex + i(-Ey) carries the
// amplitude and the phase of the beam directly.
TEST_F(Lasers, ContinuousBeamHasGaussianWaistRayleighLengthAndGouyPhase) {
  add(0);
  laser.L_DELTA(1) = 1.0 / std::sqrt(2.0);
  laser.L_F(1) = 0.1;
  laser.L_PHI(1) = 0.3;
  setup();
  const GaussianBeam g{2.0 * pi / 1e-6, 20e-6};
  EXPECT_NEAR(laser.l_zr(1), pi * 20e-6 * 20e-6 / 1e-6, 1e-12);
  const double e = 1e9;
  const double omega = c_ns * g.k;  // rad/ns
  const double t0 = laser.l_t0(1);
  EXPECT_NEAR(t0, -0.1 / c_ns, 1e-15);

  struct Point {
    double x, y, dz;  // dz from the focus
  };
  const double zr = g.zr(), w0 = g.w0;
  const Point points[] = {{0, 0, 0},           {w0, 0, 0},          {0, w0, 0},
                          {0, 0, zr},          {w0, w0, zr},        {-0.7 * w0, 0.2 * w0, -zr},
                          {0.3 * w0, 0, 3 * zr}, {0, -2 * w0, 0.5 * zr}};
  for (const Point& p : points) {
    const double r = std::hypot(p.x, p.y);
    // A clock at which the carrier is at phase 0 at this z, plus a quarter period.
    const double t = g.k * p.dz / omega - t0 + 0.25 * 2 * pi / omega;
    const Field f = field_at(p.x, p.y, 0.1 + p.dz, t);
    ASSERT_EQ(f.j, 1);
    const double amp = std::hypot(f.e[0], f.e[1]) * std::sqrt(2.0);
    EXPECT_NEAR(amp, e * g.amplitude(r, p.dz), 1e-7 * e) << "r = " << r << ", dz = " << p.dz;
    const double phase = std::atan2(-f.e[1], f.e[0]);
    const double expected = 0.5 * pi + g.gouy(p.dz) - g.curvature(r, p.dz) + 0.3;
    EXPECT_NEAR(std::remainder(phase - expected, 2 * pi), 0.0, 1e-6) << "r = " << r << ", dz = " << p.dz;
    // A plane wave along +z: c*B = z x E, no longitudinal fields.
    EXPECT_DOUBLE_EQ(f.b[0], -f.e[1]);
    EXPECT_DOUBLE_EQ(f.b[1], f.e[0]);
    EXPECT_EQ(f.e[2], 0.0);
    EXPECT_EQ(f.b[2], 0.0);
  }
  // The beam radius: 1/e of the axis field at r = w0 in the focus, at r = sqrt 2 w0 one
  // Rayleigh length away, where the axis field is down by sqrt 2.
  auto amp = [&](double x, double dz) {
    const Field f = field_at(x, 0, 0.1 + dz, 0.0);
    return std::hypot(f.e[0], f.e[1]);
  };
  EXPECT_NEAR(amp(w0, 0) / amp(0, 0), std::exp(-1.0), 1e-12);
  EXPECT_NEAR(amp(std::sqrt(2.0) * w0, zr) / amp(0, zr), std::exp(-1.0), 1e-12);
  EXPECT_NEAR(amp(0, zr) / amp(0, 0), 1.0 / std::sqrt(2.0), 1e-12);
}

TEST_F(Lasers, WindowsShapeTheContinuousBeamOverTheirRange) {
  // The window covers 0.2 .. 0.6 m of the laser's -1 .. 1 m; a beam of large waist is
  // nearly constant there, and the ratio to a laser without window is the window.
  for (int i = 1; i <= 2; ++i) {
    add(0);
    laser.L_W0(i) = 0.05;
    laser.L_DELTA(i) = 1.0 / std::sqrt(2.0);
  }
  laser.L_W1(2) = 0.2;
  laser.L_W2(2) = 0.6;
  auto ratio = [&](double z) {
    // Each laser alone (the first laser found supplies the field).
    const int n = laser.n_laser;
    laser.n_laser = 1;
    const Field plain = field_at(0.0, 0.0, z, 0.0);
    laser.n_laser = n;
    laser.L_Z1(1) = 5.0, laser.L_Z2(1) = 6.0;  // out of the way
    const Field windowed = field_at(0.0, 0.0, z, 0.0);
    laser.L_Z1(1) = -1.0, laser.L_Z2(1) = 1.0;
    EXPECT_EQ(windowed.j, 2);
    return std::hypot(windowed.e[0], windowed.e[1]) / std::hypot(plain.e[0], plain.e[1]);
  };

  // Blackman.
  laser.l_window_kind(2) = 1;
  setup();
  for (double s : {0.0, 0.1, 0.25, 0.5, 0.8, 1.0}) {
    const double expected = 0.42 - 0.5 * std::cos(2 * pi * s) + 0.08 * std::cos(4 * pi * s);
    EXPECT_NEAR(ratio(0.2 + 0.4 * s), std::abs(expected), 1e-7) << "s = " << s;
  }
  EXPECT_EQ(ratio(0.1), 0.0);  // inside the laser, outside its window
  EXPECT_EQ(ratio(0.7), 0.0);

  // Tukey with alpha = 0.5: cosine tapers over the first and last quarter.
  laser.l_window_kind(2) = 2;
  laser.L_ALPHA(2) = 0.5;
  laser.l_tukey(2) = 2.0 / 0.5;
  setup();
  for (double s : {0.0, 0.1, 0.125, 0.2, 0.5, 0.8, 0.9375, 1.0}) {
    double expected = 1.0;
    if (s < 0.25) expected = 0.5 * (1.0 - std::cos(2 * pi * s / 0.5));
    if (s > 0.75) expected = 0.5 * (1.0 - std::cos(2 * pi * (1.0 - s) / 0.5));
    EXPECT_NEAR(ratio(0.2 + 0.4 * s), expected, 1e-9) << "s = " << s;
  }
}

TEST_F(Lasers, PulseEnvelopeFallsToOneOverEAtThePulseLength) {
  // A pulse length of 300 carrier periods: at the pulse centre and at +-L_TAU the carrier
  // in the focus is at phase 0, so Ex there is the envelope itself.
  const double tau = 300 * 1e-6 / 299792458.0;  // s
  // The sech envelope of most pulses, the Gaussian one of the complex forms and TEST_EZ0.
  for (int kind : {1, 2, 4, 5, 6, 7, 8}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    reset_lasers();
    add(kind);
    laser.L_TAU(1) = tau;
    laser.L_N(1) = 0;
    setup();
    const double t0 = laser.l_t0(1);
    const bool gaussian = kind == 4 || kind == 5 || kind == 6;
    auto envelope = [&](double dt) { return field_at(1e-6, 0.0, 0.0, dt - t0).e[0]; };
    // (arccosh e is taken in single precision)
    EXPECT_NEAR(envelope(tau * 1e9) / envelope(0.0), std::exp(-1.0), 1e-7);
    EXPECT_NEAR(envelope(-tau * 1e9) / envelope(0.0), std::exp(-1.0), 1e-7);
    const double half = gaussian ? std::exp(-0.25) : 1.0 / std::cosh(0.5 * std::acosh(std::exp(1.0)));
    EXPECT_NEAR(envelope(0.5 * tau * 1e9) / envelope(0.0), half, 1e-7);
  }
}

TEST_F(Lasers, PulseAmplitudeFormsAgree) {
  struct Case {
    const char* given;
    double e0, pow, a0, epeak;
  };
  const Case cases[] = {
      {"energy", 0.1, 0.0, 0.0, 0.0},
      {"energy over peak field", 0.1, 0.0, 0.0, 5.0},
      {"peak field", 0.0, 0.0, 0.0, 2e11},
      {"a0", 0.0, 0.0, 0.5, 0.0},
      {"power", 0.0, 3e12, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    reset_lasers();
    add(2);
    Laser& L = laser;
    L.L_E0(1) = c.e0, L.L_POW(1) = c.pow, L.L_A0(1) = c.a0, L.L_EPEAK(1) = c.epeak;
    setup();
    const double sigma0 = 10e-6;  // L_W0 / 2
    const double t_pulse = 1e-12 / std::acosh(std::exp(1.0));
    const double k = 2 * pi / 1e-6;
    // Peak power of a Gaussian focus, pulse energy of the sech^2 power profile, a0.
    EXPECT_NEAR(L.L_POW(1), pi * sigma0 * sigma0 * L.L_EPEAK(1) * L.L_EPEAK(1) / z0_vacuum, 1e-6 * L.L_POW(1));
    EXPECT_NEAR(L.L_E0(1), 2 * t_pulse * L.L_POW(1), 1e-6 * L.L_E0(1));
    EXPECT_NEAR(L.L_A0(1), L.L_EPEAK(1) / (511003.0 * k), 1e-9 * L.L_A0(1));
    if (c.e0 != 0.0) {
      EXPECT_DOUBLE_EQ(L.L_E0(1), c.e0);
    }
    if (c.e0 == 0.0 && c.epeak != 0.0) {
      EXPECT_DOUBLE_EQ(L.L_EPEAK(1), c.epeak);
    }
    if (c.a0 != 0.0) {
      EXPECT_NEAR(L.L_A0(1), c.a0, 1e-12);
    }
    if (c.pow != 0.0) {
      EXPECT_DOUBLE_EQ(L.L_POW(1), c.pow);
    }
    // A second set-up of its own output gives the same values.
    const double epeak = L.L_EPEAK(1), e0 = L.L_E0(1);
    setup();
    EXPECT_NEAR(L.L_EPEAK(1), epeak, 1e-12 * epeak);
    EXPECT_NEAR(L.L_E0(1), e0, 1e-12 * e0);
  }
}

// Divergence of E and of c*B by central differences: the paraxial longitudinal fields
// cancel the divergence of the transverse ones up to terms of order 1/(k w0)^2.  (The
// longitudinal terms are those of the fundamental Gaussian envelope, so the test takes
// the modes whose transverse profile is that envelope.)
TEST_F(Lasers, LongitudinalFieldsKeepTheBeamDivergenceFree) {
  struct Case {
    int kind;
    double delta;
    int p, m, n;
  };
  const Case cases[] = {{2, 1.0, 0, 0, 0}, {2, 0.6, 0, 0, 0}, {7, 0.8, 0, 0, 0}, {8, 0.8, 0, 0, 0}, {1, 1.0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " delta " + std::to_string(c.delta));
    reset_lasers();
    add(c.kind);
    laser.L_DELTA(1) = c.delta;
    laser.LAG_P(1) = c.p;
    laser.LAG_M(1) = c.m;
    laser.L_N(1) = c.n;
    laser.L_TAU(1) = 1e-10;  // long pulse: the envelope hardly changes over a wavelength
    setup();
    const double k = laser.l_wavenumber(1);
    const double h = 1e-9;  // m
    for (double zf : {0.0, 2e-4}) {
      const double x = 9e-6, y = -6e-6, t = 0.4 * 2 * pi / laser.l_omega(1) - laser.l_t0(1);
      auto at = [&](double dx, double dy, double dz) { return field_at(x + dx, y + dy, zf + dz, t); };
      const Field f0 = at(0, 0, 0);
      const double scale = k * std::hypot(f0.e[0], f0.e[1], f0.e[2]);
      double div_e = 0.0, div_b = 0.0, dz_ez = 0.0, dz_bz = 0.0;
      for (int d = 0; d < 3; ++d) {
        const double s[3] = {d == 0 ? h : 0, d == 1 ? h : 0, d == 2 ? h : 0};
        const Field fp = at(s[0], s[1], s[2]), fm = at(-s[0], -s[1], -s[2]);
        div_e += (fp.e[d] - fm.e[d]) / (2 * h);
        div_b += (fp.b[d] - fm.b[d]) / (2 * h);
        if (d == 2) dz_ez = (fp.e[2] - fm.e[2]) / (2 * h);
        if (d == 2) dz_bz = (fp.b[2] - fm.b[2]) / (2 * h);
      }
      // Without the longitudinal field the divergence would be of the size of dEz/dz.
      EXPECT_GT(std::abs(dz_ez), 1e-3 * scale);
      EXPECT_LT(std::abs(div_e), 0.05 * std::abs(dz_ez)) << "z = " << zf;
      EXPECT_LT(std::abs(div_b), 0.05 * std::abs(dz_bz) + 1e-6 * scale) << "z = " << zf;
    }
  }
}

TEST_F(Lasers, RadialPolarisationIsRadialWithOnlyEzOnTheAxis) {
  add(1);
  setup();
  const double t = 0.1 * 2 * pi / laser.l_omega(1) - laser.l_t0(1);
  const Field axis = field_at(0, 0, 1e-5, t);
  EXPECT_EQ(axis.e[0], 0.0);
  EXPECT_EQ(axis.e[1], 0.0);
  EXPECT_NE(axis.e[2], 0.0);
  const Field off = field_at(6e-6, 8e-6, 1e-5, t);
  EXPECT_NEAR(off.e[0] * 8e-6 - off.e[1] * 6e-6, 0.0, 1e-12 * std::hypot(off.e[0], off.e[1]));  // E along r
  EXPECT_NEAR(off.b[0] * 6e-6 + off.b[1] * 8e-6, 0.0, 1e-12 * std::hypot(off.b[0], off.b[1]));  // c*B along phi
}

TEST_F(Lasers, FlattenedBeamOfOrderZeroIsTheGaussianPulseWithoutGouyPhase) {
  add(2);
  add(8);
  for (int i = 1; i <= 2; ++i) laser.L_DELTA(i) = 1.0 / std::sqrt(2.0);
  laser.L_N(2) = 0;
  laser.L_Z1(2) = 2.0, laser.L_Z2(2) = 4.0, laser.L_F(2) = 3.0;  // the same beam, 3 m further on
  laser.L_ZSTART(2) = 3.0;
  setup();
  ASSERT_EQ(laser.l_fgb_coef(2).size(), 1u);
  EXPECT_DOUBLE_EQ(laser.l_fgb_coef(2)[0], 1.0);
  EXPECT_DOUBLE_EQ(laser.L_EPEAK(2), laser.L_EPEAK(1));
  const double zr = laser.l_zr(1);
  for (double dz : {0.0, 0.5 * zr, -2 * zr})
    for (double r : {0.0, 7e-6, 25e-6}) {
      const double t = 0.17e-3;
      const Field g = field_at(r, 0.5 * r, dz, t);
      const Field f = field_at(r, 0.5 * r, 3.0 + dz, t);
      // The same envelope; the phases differ by the Gouy phase only.
      const double amp_g = std::hypot(g.e[0], g.e[1]), amp_f = std::hypot(f.e[0], f.e[1]);
      EXPECT_NEAR(amp_f, amp_g, 1e-9 * amp_g + 1e-6);
      const double shift = std::atan2(-g.e[1], g.e[0]) - std::atan2(-f.e[1], f.e[0]);
      EXPECT_NEAR(std::remainder(shift - std::atan(dz / zr), 2 * pi), 0.0, 1e-6) << "dz = " << dz << ", r = " << r;
    }
  // For N = 1: c_0 = 3/4, c_1 = -1/4.
  reset_lasers();
  add(8);
  laser.L_N(1) = 1;
  setup();
  ASSERT_EQ(laser.l_fgb_coef(1).size(), 2u);
  EXPECT_NEAR(laser.l_fgb_coef(1)[0], 0.75, 1e-15);
  EXPECT_NEAR(laser.l_fgb_coef(1)[1], -0.25, 1e-15);
  EXPECT_NEAR(laser.l_wn(1), std::sqrt(2.0) * 20e-6, 1e-20);
}

TEST_F(Lasers, LaguerreGaussianModeIsMirrorSymmetricInY) {
  add(7);
  laser.LAG_P(1) = 1;
  laser.LAG_M(1) = 2;
  add(6);
  laser.LAG_P(2) = 2;
  laser.LAG_M(2) = 1;
  laser.L_Z1(2) = 2.0, laser.L_Z2(2) = 4.0, laser.L_F(2) = 3.0;
  setup();
  // SCALE_FAC = sqrt(2 p! / (p + m)!) scales the peak field of a mode of m != 0.
  EXPECT_NEAR(laser.L_EPEAK(1), 1e9 * std::sqrt(2.0 * 1 / 6.0), 1e-3);
  EXPECT_NEAR(laser.L_EPEAK(2), 1e9 * std::sqrt(2.0 * 2 / 6.0), 1e-3);
  for (double zoff : {0.0, 3.0}) {
    for (double dz : {0.0, 1e-4}) {
      const double t = 0.21e-3;
      const Field up = field_at(8e-6, 11e-6, zoff + dz, t);
      const Field down = field_at(8e-6, -11e-6, zoff + dz, t);
      for (int d = 0; d < 2; ++d) EXPECT_DOUBLE_EQ(up.e[d], down.e[d]);
    }
  }
}

TEST_F(Lasers, TiltedBeamActsOnItsLaboratoryIntervalAlongItsTiltedAxis) {
  add(0);
  laser.L_Z1(1) = 0.0, laser.L_Z2(1) = 0.2, laser.L_F(1) = 0.1;
  laser.L_W0(1) = 1e-4;
  laser.L_DELTA(1) = 1.0 / std::sqrt(2.0);
  add(0);  // the same beam, untilted, for comparison
  laser.L_Z1(2) = 1.0, laser.L_Z2(2) = 1.2, laser.L_F(2) = 1.1;
  laser.L_W0(2) = 1e-4;
  laser.L_DELTA(2) = 1.0 / std::sqrt(2.0);
  const double a = 0.3;
  laser.L_XROT(1) = a;
  setup();
  ASSERT_TRUE(laser.l_rotated(1));
  EXPECT_EQ(field_at(0.0, 0.0, 0.0, 0.0).j, 1);
  EXPECT_EQ(field_at(0.0, 0.0, 0.2, 0.0).j, 1);
  EXPECT_EQ(field_at(0.0, 0.0, -1e-12, 0.0).j, 0);
  EXPECT_EQ(field_at(0.0, 0.0, 0.2 + 1e-12, 0.0).j, 0);

  // Points on the tilted axis x = dz tan a about the pivot z = 0.1: the field is
  // transverse to the axis direction (sin a, 0, cos a) and has the strength of the
  // untilted beam at the distance dz / cos a from the focus.
  for (double dz : {-0.05, 0.0, 1e-3, 0.07}) {
    const double t = 0.0;
    const Field f = field_at(dz * std::tan(a), 0.0, 0.1 + dz, t);
    const Field g = field_at(0.0, 0.0, 1.1 + dz / std::cos(a), t);
    const double along = f.e[0] * std::sin(a) + f.e[2] * std::cos(a);
    const double mag = std::hypot(f.e[0], f.e[1], f.e[2]);
    EXPECT_NEAR(along, 0.0, 1e-9 * mag);
    EXPECT_NEAR(mag, std::hypot(g.e[0], g.e[1]), 1e-6 * mag) << "dz = " << dz;
  }
}

TEST_F(Lasers, MayActOnlyInsideTheirIntervals) {
  // Intervals 0 .. 0.5 m and 2 .. 3 m; the second tilted (its interval stays a
  // laboratory interval).
  add(0);
  add(0);
  laser.L_Z1(1) = 0.0, laser.L_Z2(1) = 0.5;
  laser.L_Z1(2) = 2.0, laser.L_Z2(2) = 3.0;
  laser.L_XROT(2) = 0.3;
  setup();
  auto element_at = [](double x, double y, double z) { return field_at(x, y, z, 0.01).j; };
  EXPECT_GT(test::expect_reach_covers_field(element_at, laser_may_act, -1.0, 4.0), 0);
  EXPECT_TRUE(laser_may_act(0.5, 0.5));
  EXPECT_TRUE(laser_may_act(-1.0, 0.0));
  EXPECT_FALSE(laser_may_act(0.5000001, 1.9999999));
  EXPECT_FALSE(laser_may_act(3.0000001, 9.0));
}

TEST_F(Lasers, TouchingLasersOverlapAndAddTheirFields) {
  add(0);
  add(0);
  laser.L_Z1(1) = 0.0, laser.L_Z2(1) = 0.5;
  laser.L_Z1(2) = 0.5, laser.L_Z2(2) = 1.0;
  const std::string report = setup();
  EXPECT_NE(report.find("     laser beams number:  1 and   2 overlap"), std::string::npos) << report;
  EXPECT_TRUE(l_overlap(1));
  EXPECT_FALSE(l_overlap(2));

  // Each alone: laser 2 moved out of the way, then laser 1.
  const double x = 3e-6, t = 0.01;
  auto alone = [&](int keep) {
    const double z1 = laser.L_Z1(3 - keep), z2 = laser.L_Z2(3 - keep);
    laser.L_Z1(3 - keep) = 7.0, laser.L_Z2(3 - keep) = 8.0;
    const Field f = field_at(x, 0, 0.5, t);
    laser.L_Z1(3 - keep) = z1, laser.L_Z2(3 - keep) = z2;
    return f;
  };
  const Field one = alone(1), two = alone(2), both = field_at(x, 0, 0.5, t);
  EXPECT_EQ(both.j, 2);
  for (int d = 0; d < 3; ++d) {
    EXPECT_DOUBLE_EQ(both.e[d], one.e[d] + two.e[d]);
    EXPECT_DOUBLE_EQ(both.b[d], one.b[d] + two.b[d]);
  }
  // Outside every laser nothing is written.
  double ex = 42, ey = 42, ez = 42, bx = 42, by = 42, bz = 42;
  int j = 7;
  getl(0, 0, 1.5, ex, ey, ez, bx, by, bz, t, j);
  EXPECT_EQ(j, 0);
  EXPECT_EQ(ex, 42.0);
  EXPECT_EQ(bz, 42.0);
}

TEST_F(Lasers, ImpossibleSettingsStopTheSetUp) {
  struct Case {
    const char* what;
    int kind;
    void (*change)(Laser&);
    const char* message;
  };
  const Case cases[] = {
      {"polarisation", 2, [](Laser& L) { L.L_DELTA(1) = 1.1; }, "ERROR in specification of laser beam polarization"},
      {"no amplitude", 0, [](Laser& L) { L.L_EPEAK(1) = 0.0; },
       "ERROR: Electic field amplitude or vector potential of the laser must be specified"},
      {"no pulse length", 4, [](Laser& L) { L.L_TAU(1) = 0.0; }, "Error: No laser pulse length specified"},
      {"no wavelength", 2, [](Laser& L) { L.L_LAM(1) = 0.0; }, "Error: wavelength L_LAM of laser  1 must be positive"},
      {"no waist", 0, [](Laser& L) { L.L_W0(1) = 0.0; },
       "Error: waist L_W0 (or spot size L_SIG0) of laser  1 must be positive"},
      {"negative energy", 5, [](Laser& L) { L.L_E0(1) = -1.0; },
       "Error: pulse energy and power of laser  1 must not be negative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_lasers();
    add(c.kind);
    c.change(laser);
    const std::string out = test::stop_output([] { readl(1); });
    EXPECT_NE(out.find("\n          " + std::string(c.message) + "\n          Program stops\n"), std::string::npos)
        << out;
  }
}

TEST_F(Lasers, SpotSizeAndWaistCompleteEachOtherPerLaser) {
  add(2);
  add(2);
  laser.L_W0(1) = 30e-6;
  laser.L_SIG0(1) = 0.0;
  laser.L_W0(2) = 0.0;
  laser.L_SIG0(2) = 8e-6;
  setup();
  EXPECT_DOUBLE_EQ(laser.L_SIG0(1), 15e-6);
  EXPECT_DOUBLE_EQ(laser.L_W0(2), 16e-6);
  EXPECT_DOUBLE_EQ(laser.L_SIG0(2), 8e-6);
  EXPECT_DOUBLE_EQ(laser.l_zr(2), 2 * (6.28318530718 / 1e-6) * 8e-6 * 8e-6);
}

}  // namespace
}  // namespace kvora::elements
