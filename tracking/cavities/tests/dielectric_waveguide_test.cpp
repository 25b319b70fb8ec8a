// Dielectric-lined waveguides: the hybrid modes against Maxwell's equations, the on-axis
// normalisation, the accumulated phase, the modified Bessel functions and the set-up stops.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tracking/cavities/tests/cavity_test_support.hpp"

namespace kvora::cavities {
namespace {

using test::Field;
using test::field_at;
using test::ScratchDir;

constexpr double nue = 10.0;                       // GHz
constexpr double omega = test::two_pi * nue;       // rad/ns
constexpr double k0 = omega / test::c_m_per_ns;    // 1/m

struct Point {
  double z, beta, ez, bz;
};

std::string dlw_text(const std::vector<Point>& pts) {
  std::ostringstream os;
  os.precision(17);
  for (const Point& p : pts) os << p.z << ' ' << p.beta << ' ' << p.ez << ' ' << p.bz << '\n';
  return os.str();
}

std::vector<Point> uniform(double beta, double ez, double bz, int n = 6) {
  std::vector<Point> pts;
  for (int j = 0; j < n; ++j) pts.push_back({0.01 * j, beta, ez, bz});
  return pts;
}

void dlw_cavity(const ScratchDir& dir, const std::vector<Point>& pts, int mode, double maxe = 50.0) {
  test::start_run(1, static_cast<int>(pts.size()) + 1);
  cavity.FILE_EFIELD(1) = dir.write("DLW_test.dat", dlw_text(pts));
  cavity.c_dlw(1) = true;
  cavity.NUE(1) = nue;
  cavity.MAXE(1) = maxe;
  cavity.MODE(1) = mode;
  cavity.c_phi_rad(1) = 0.7;
}

TEST(BesselIn, AgreesWithTheModifiedBesselFunction) {
  for (int n = 0; n <= 4; ++n)
    for (double x : {0.0, 0.05, 0.2, 0.2001, 0.7, 2.0, 5.0}) {
      SCOPED_TRACE(std::to_string(n) + " " + std::to_string(x));
      const double exact = std::cyl_bessel_i(static_cast<double>(n), x);
      // The two-term series up to 0.2 neglects the x^4 term (4e-6 relative at 0.2); the
      // upward recurrence above it loses digits for small x and higher orders.
      const double rel = x <= 0.2 ? 1e-5 : (x < 1.0 ? 1e-6 : 1e-9);
      const double tol = rel * exact;
      EXPECT_NEAR(bessel_in(n, x), exact, tol);
    }
  EXPECT_EQ(bessel_in(0, 0.0), 1.0);
  EXPECT_EQ(bessel_in(3, 0.0), 0.0);
}

// For a constant phase velocity the waveguide field is an exact mode of the vacuum
// channel: div E = div B = 0, curl E = -dB/dt and curl B = dE/dt / c^2, checked by finite
// differences for slow, fast and luminal waves of order 0, 1 and 2.
TEST(DielectricWaveguide, ModesSatisfyMaxwellsEquations) {
  struct Case {
    int mode;
    double beta;
  };
  // (Order 2 at beta 0.7 keeps kr r above 0.2, where I_n comes from the recurrence; below
  // it the two-term series of I_n is good to some 1e-5 only.)
  const Case cases[] = {{0, 0.8}, {1, 0.8}, {2, 0.7}, {0, 1.25}, {1, 1.25}, {0, 1.0}, {1, 1.0}, {2, 1.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE("mode " + std::to_string(k.mode) + " beta " + std::to_string(k.beta));
    ScratchDir dir;
    dlw_cavity(dir, uniform(k.beta, 1.0, 0.3), k.mode);
    test::setup(1);
    const double d = 1e-6, dt = 1e-6, c = test::c_m_per_ns;
    // Two points off the axis (x, y, z in m, t in ns), one on the negative x side.
    const double pts[2][4] = {{0.0015, 0.0008, 0.023, 0.11}, {-0.002, 0.0004, 0.031, 0.47}};
    for (const auto& p : pts) {
      const double x = p[0], y = p[1], z = p[2], t = p[3];
      const Field f0 = field_at(x, y, z, t);
      const Field xp = field_at(x + d, y, z, t), xm = field_at(x - d, y, z, t);
      const Field yp = field_at(x, y + d, z, t), ym = field_at(x, y - d, z, t);
      const Field zp = field_at(x, y, z + d, t), zm = field_at(x, y, z - d, t);
      const Field tp = field_at(x, y, z, t + dt), tm = field_at(x, y, z, t - dt);
      auto dx = [&](double Field::*m) { return (xp.*m - xm.*m) / (2 * d); };
      auto dy = [&](double Field::*m) { return (yp.*m - ym.*m) / (2 * d); };
      auto dz = [&](double Field::*m) { return (zp.*m - zm.*m) / (2 * d); };
      auto dtc = [&](double Field::*m) { return (tp.*m - tm.*m) / (2 * dt) / c; };
      double scale = 0;
      for (double v : {f0.ex, f0.ey, f0.ez, f0.bx, f0.by, f0.bz}) scale = std::max(scale, std::fabs(v));
      scale *= k0;
      const double tol = 1e-6 * scale;
      EXPECT_NEAR(dx(&Field::ex) + dy(&Field::ey) + dz(&Field::ez), 0.0, tol);
      EXPECT_NEAR(dx(&Field::bx) + dy(&Field::by) + dz(&Field::bz), 0.0, tol);
      EXPECT_NEAR(dy(&Field::ez) - dz(&Field::ey), -dtc(&Field::bx), tol);
      EXPECT_NEAR(dz(&Field::ex) - dx(&Field::ez), -dtc(&Field::by), tol);
      EXPECT_NEAR(dx(&Field::ey) - dy(&Field::ex), -dtc(&Field::bz), tol);
      EXPECT_NEAR(dy(&Field::bz) - dz(&Field::by), dtc(&Field::ex), tol);
      EXPECT_NEAR(dz(&Field::bx) - dx(&Field::bz), dtc(&Field::ey), tol);
      EXPECT_NEAR(dx(&Field::by) - dy(&Field::bx), dtc(&Field::ez), tol);
      EXPECT_GT(scale, 0.0);
    }
  }
}

TEST(DielectricWaveguide, OnAxisFieldIsNormalisedToTheEzPeak) {
  ScratchDir dir;
  // A slow wave whose Ez falls from 2 to 1 (the peak, 2, is on the second point).
  const std::vector<Point> pts = {{0.0, 0.9, 2.0, 0.0}, {0.01, 0.9, 2.0, 0.0}, {0.02, 0.9, 1.8, 0.0},
                                  {0.03, 0.9, 1.5, 0.0}, {0.04, 0.9, 1.2, 0.0}, {0.05, 0.9, 1.0, 0.0}};
  dlw_cavity(dir, pts, 0, 40.0);
  const std::string out = test::setup(1);
  EXPECT_NE(out.find("maximum gradient"), std::string::npos);
  EXPECT_NE(out.find("minimum phase velocity"), std::string::npos);
  for (double t : {0.0, 0.21}) {
    const double psi = omega / test::c_m_per_ns / 0.9 * 0.03;  // accumulated phase at z
    const Field f = field_at(0, 0, 0.03, t);
    EXPECT_NEAR(f.ez, 40e6 * (1.5 / 2.0) * std::sin(omega * t + 0.7 - psi), 1e-6 * 40e6);
    EXPECT_EQ(f.ex, 0.0);
    EXPECT_EQ(f.by, 0.0);
    EXPECT_EQ(f.bz, 0.0);
  }
  // Higher orders have no field on the axis.
  dlw_cavity(dir, pts, 1, 40.0);
  test::setup(1);
  const Field f = field_at(0, 0, 0.03, 0.1);
  for (double v : {f.ex, f.ey, f.ez, f.bx, f.by, f.bz}) EXPECT_EQ(v, 0.0);
}

TEST(DielectricWaveguide, FileWithoutEzIsABzWaveguide) {
  ScratchDir dir;
  dlw_cavity(dir, uniform(0.95, 0.0, 0.5), 0, 0.2);  // MAXE in T
  const std::string out = test::setup(1);
  EXPECT_TRUE(cavity.c_te(1));
  EXPECT_NE(out.find("maximum Bz field"), std::string::npos);
  const double t = 0.3, psi = omega / test::c_m_per_ns / 0.95 * 0.02;
  const Field f = field_at(0, 0, 0.02, t);
  EXPECT_EQ(f.ez, 0.0);
  EXPECT_NEAR(std::fabs(f.bz), 0.2 * 299792458.0 * std::fabs(std::sin(omega * t + 0.7 - psi)), 1e-6 * 0.2 * 299792458.0);
}

TEST(DielectricWaveguide, AccumulatedPhaseIntegratesOmegaOverPhaseVelocity) {
  ScratchDir dir;
  const std::vector<Point> pts = {{0.0, 1.0, 1, 0}, {0.01, 1.0, 1, 0}, {0.02, 0.8, 1, 0},
                                  {0.04, 0.8, 1, 0}, {0.05, 1.0, 1, 0}};
  dlw_cavity(dir, pts, 0);
  test::setup(1);
  const double w = omega / test::c_m_per_ns;
  const double expected[] = {0.0, w * 0.01, w * 0.01 + w * 0.01 * 0.5 * (1 + 1.25),
                             w * 0.01 + w * 0.01 * 0.5 * 2.25 + w * 0.02 * 1.25,
                             w * 0.01 + w * 0.01 * 0.5 * 2.25 + w * 0.02 * 1.25 + w * 0.01 * 0.5 * 2.25};
  for (int j = 0; j < 5; ++j) EXPECT_NEAR(cavity.c_table(j + 1, 5, 1), expected[j], 1e-12 * expected[4]);
}

TEST(DielectricWaveguide, BadTablesStop) {
  struct Case {
    const char* what;
    std::vector<Point> pts;
    double nue;
    const char* message;
  };
  std::vector<Point> zero_beta = uniform(0.9, 1, 0);
  zero_beta[3].beta = 0.0;
  std::vector<Point> empty_point = uniform(0.9, 1, 0);
  empty_point[2].ez = 0.0;
  const Case cases[] = {
      {"phase velocity zero", zero_beta, nue, "\nError: phase velocity is zero\n"},
      {"no Ez and no Bz", empty_point, nue, "Error: Zero entry for Ez and Bz in field table"},
      {"four points", uniform(0.9, 1, 0, 4), nue, "Error: At least 5 data points are needed in a field table"},
      {"no frequency", uniform(0.9, 1, 0), 0.0, "needs a frequency"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ScratchDir dir;
    dlw_cavity(dir, k.pts, 0);
    cavity.NUE(1) = k.nue;
    const test::Outcome o = test::run([] { reade(1); });
    EXPECT_TRUE(o.stopped);
    EXPECT_NE(o.text.find(k.message), std::string::npos) << o.text;
    EXPECT_NE(o.text.find("DLW_test.dat"), std::string::npos) << o.text;
  }
}

}  // namespace
}  // namespace kvora::cavities
