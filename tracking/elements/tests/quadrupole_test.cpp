// Quadrupoles: thin- and thick-lens optics of the field, Maxwell's equations in the
// fringes of every kind, gradient profiles read from files, multipoles, tilts, and the
// conversions between gradient and focusing strength.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tracking/core/constants.hpp"
#include "tracking/elements/quadrupole.hpp"
#include "tracking/elements/tests/magnet_support.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::elements {
namespace {

using namespace testing;

struct QuadDeck {
  std::string type;
  double length = 0.0;  // m
  double bore = 0.035;  // m
  double grad = 0.0;    // T/m
  double k = 0.0;       // 1/m^2
  double pos = 0.0;     // m
  double dist = 0.0;    // m
  double zrot = 0.0;    // rad
  bool noscale = false;
};

void set_up(const std::vector<QuadDeck>& list, int rows = 2000) {
  const int n = static_cast<int>(list.size());
  quad.n_quadrupole = n;
  quad.q_table.allocate(1, rows, 1, 3, 1, n);
  for (int i = 1; i <= n; ++i) {
    const QuadDeck& d = list[i - 1];
    quad.Q_TYPE(i) = d.type;
    quad.Q_LENGTH(i) = d.length;
    quad.Q_BORE(i) = d.bore;
    quad.Q_RAD(i) = 1.0;
    quad.Q_GRAD(i) = d.grad;
    quad.Q_K(i) = d.k;
    quad.Q_POS(i) = d.pos;
    quad.Q_DIST(i) = d.dist;
    quad.Q_ZROT(i) = d.zrot;
    quad.Q_NOSCALE(i) = d.noscale;
  }
  for (int i = 1; i <= n; ++i) readq(i);
}

std::array<double, 3> field(double x, double y, double z) { return family_field(getq)(x, y, z); }

// A report line: five blanks, the label in 36 characters, the value field, the unit.
std::string report(const std::string& label, const std::string& value, const std::string& unit) {
  return "     " + label + std::string(36 - label.size(), ' ') + value + unit;
}

constexpr double kP = 100e6;  // eV/c, momentum of the test electrons

// Gradient (T/m) that gives the focusing strength k (1/m^2) at the momentum kP.
double gradient_for(double k) { return k * kP / c_light; }

struct ShortQuadCase {
  const char* name;
  bool by_strength;
};

class ShortQuad : public ::testing::TestWithParam<ShortQuadCase> {};

// A short quadrupole kicks like a thin lens with 1/f = k L: an electron is focused in x
// and defocused in y for positive k.
TEST_P(ShortQuad, KickMatchesThinLens) {
  const double k = 2.0, len = 0.05;
  QuadDeck d{"", len, 0.002};
  (GetParam().by_strength ? d.k : d.grad) = GetParam().by_strength ? k : gradient_for(k);
  d.pos = 0.5;
  set_up({d});
  const double pz = beta_gamma(core::kElectron, kP);
  set_pushed_particle(core::kElectron, 0.0, 0.0, pz);
  const double x0 = 1e-3, y0 = 2e-3;
  Orbit o{x0, y0, 0.4, 0.0, 0.0, pz};
  const std::string out = output_of([&] { track_to(o, 0.6, 1e-4, core::kElectron, field); });
  EXPECT_NEAR(o.px / o.pz, -k * len * x0, 2e-3 * k * len * x0);
  EXPECT_NEAR(o.py / o.pz, k * len * y0, 2e-3 * k * len * y0);
  // The first field call derives the missing one of gradient and strength, once.
  if (GetParam().by_strength) {
    EXPECT_EQ(out, "     gradient of quadrupole no.:   1     =   0.6671     T/m\n");
    EXPECT_NEAR(quad.q_grad_used(1), gradient_for(k), 1e-12);
  } else {
    EXPECT_EQ(out, "     focussing strength of quadrupole no.:   1     =    2.000     m^-2\n");
    EXPECT_NEAR(quad.q_k_used(1), k, 1e-9);
  }
  // The deck values stay as given.
  EXPECT_EQ(quad.Q_K(1), d.k);
  EXPECT_EQ(quad.Q_GRAD(1), d.grad);
}

INSTANTIATE_TEST_SUITE_P(Given, ShortQuad,
                         ::testing::Values(ShortQuadCase{"by_strength", true}, ShortQuadCase{"by_gradient", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A long quadrupole with short fringes acts as the hard-edge first-order transfer matrix:
// cos/sin in the focusing plane, cosh/sinh in the defocusing one.
TEST(Quadrupole, LongQuadrupoleMatchesItsTransferMatrix) {
  const double k = 4.0, len = 0.5, pos = 1.0, drift = 0.01;
  set_up({{"", len, 1e-3, 0.0, k, pos}});
  const double pz = beta_gamma(core::kElectron, kP);
  set_pushed_particle(core::kElectron, 0.0, 0.0, pz);
  const double x0 = 1e-3, xp0 = 5e-4, y0 = 1e-3, yp0 = -3e-4;
  Orbit o{x0 - drift * xp0, y0 - drift * yp0, pos - 0.5 * len - drift, xp0 * pz, yp0 * pz, pz};
  o.pz = std::sqrt(pz * pz - o.px * o.px - o.py * o.py);
  output_of([&] { track_to(o, pos + 0.5 * len + drift, 2e-5, core::kElectron, field); });

  const double w = std::sqrt(k) * len;
  const double x1 = std::cos(w) * x0 + std::sin(w) / std::sqrt(k) * xp0;
  const double xp1 = -std::sqrt(k) * std::sin(w) * x0 + std::cos(w) * xp0;
  const double y1 = std::cosh(w) * y0 + std::sinh(w) / std::sqrt(k) * yp0;
  const double yp1 = std::sqrt(k) * std::sinh(w) * y0 + std::cosh(w) * yp0;
  EXPECT_NEAR(o.x, x1 + drift * xp1, 1e-3 * x0);
  EXPECT_NEAR(o.px / o.pz, xp1, 1e-3 * std::abs(xp1));
  EXPECT_NEAR(o.y, y1 + drift * yp1, 1e-3 * y0);
  EXPECT_NEAR(o.py / o.pz, yp1, 1e-3 * std::abs(yp1));
}

struct KindCase {
  const char* name;
  const char* type;
  std::vector<double> fringe_z;  // points in the fringes, m
};

class QuadKind : public ::testing::TestWithParam<KindCase> {};

// The fringe fields of every kind derive from a scalar potential to first order: curl B
// vanishes, including where the fields of neighbouring magnets add up.
TEST_P(QuadKind, FringeFieldIsCurlFree) {
  const KindCase c = GetParam();
  set_up({{c.type, 0.2, 0.02, 3.0, 0.0, 0.0, 0.05}});
  const double x = 2e-3, y = 1e-3, h = 1e-6;
  for (double z : c.fringe_z) {
    auto d = [&](int comp, int axis) {
      double p[3] = {x, y, z}, m[3] = {x, y, z};
      p[axis] += h;
      m[axis] -= h;
      return (field(p[0], p[1], p[2])[comp] - field(m[0], m[1], m[2])[comp]) / (2 * h);
    };
    const double scale = std::abs(d(0, 2)) + std::abs(d(2, 0)) + std::abs(d(1, 2)) + std::abs(d(2, 1));
    ASSERT_GT(std::abs(field(x, y, z)[2]), 0.0) << "no fringe at z = " << z;
    EXPECT_LT(std::abs(d(0, 2) - d(2, 0)), 1e-6 * scale) << "curl y at z = " << z;
    EXPECT_LT(std::abs(d(2, 1) - d(1, 2)), 1e-6 * scale) << "curl x at z = " << z;
    EXPECT_LT(std::abs(d(1, 0) - d(0, 1)), 1e-6 * scale) << "curl z at z = " << z;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, QuadKind,
    ::testing::Values(KindCase{"single", "", {-0.11, -0.095, 0.1, 0.12}},
                      KindCase{"skew", "skew", {-0.11, -0.095, 0.1, 0.12}},
                      KindCase{"doublet", "Doublet", {-0.245, -0.03, -0.01, 0.02, 0.24}},
                      KindCase{"triplet", "TRIPLET", {-0.45, -0.27, -0.24, -0.2, 0.21, 0.25, 0.45}}),
    [](const auto& info) { return std::string(info.param.name); });

// Integrated gradient of each magnet of a doublet and a triplet: G L with the signs
// (+, -) and (+, -, +), the middle magnet of a triplet twice as long.
TEST(Quadrupole, DoubletAndTripletMagnetsHaveTheirIntegratedGradients) {
  const double len = 0.2, gap = 0.1, g = 3.0;
  set_up({{"doublet", len, 0.02, g, 0.0, 0.0, gap}, {"triplet", len, 0.02, g, 0.0, 5.0, gap}});
  const double x = 1e-3;
  auto integral = [&](double z0, double z1) {
    const int n = 20000;
    double s = 0.0;
    for (int i = 0; i <= n; ++i) {
      const double z = z0 + (z1 - z0) * i / n;
      s += (i == 0 || i == n ? 0.5 : 1.0) * field(x, 0.0, z)[1];
    }
    return -s * (z1 - z0) / n / (c_light * x);  // c*By = -c*G*x
  };
  EXPECT_NEAR(integral(-0.5, 0.0), g * len, 1e-3 * g * len);
  EXPECT_NEAR(integral(0.0, 0.5), -g * len, 1e-3 * g * len);
  // Triplet magnets: [4.5, 4.7], [4.8, 5.2], [5.3, 5.5]; split in the middle of the gaps.
  EXPECT_NEAR(integral(4.0, 4.75), g * len, 1e-3 * g * len);
  EXPECT_NEAR(integral(4.75, 5.25), -2.0 * g * len, 1e-3 * g * len);
  EXPECT_NEAR(integral(5.25, 6.0), g * len, 1e-3 * g * len);
}

struct ProfileCase {
  const char* name;
  double file_peak;  // sign and size of the file's values
  bool by_strength;
};

class QuadProfile : public ::testing::TestWithParam<ProfileCase> {};

// A gradient profile with the fringe law of the hard-edge model gives the hard-edge
// quadrupole's field, whatever the file's units and sign, given by gradient or strength.
TEST_P(QuadProfile, MatchesTheHardEdgeQuadrupole) {
  const ProfileCase c = GetParam();
  ScratchDir dir;
  const double len = 0.2, bore = 0.02, k = 1.5, pos = 0.7;
  auto law = [&](double z) { return c.file_peak / (1.0 + std::exp(2.0 * (2.0 * std::abs(z) - len) / bore)); };
  const std::string file = dir.write("quad_DATA.txt", table_text(law, -0.13, 0.13, 1041));
  QuadDeck profile{file, 0.0, bore};
  (c.by_strength ? profile.k : profile.grad) = c.by_strength ? k : gradient_for(k);
  profile.pos = pos;
  QuadDeck hard{"", len, bore, 0.0, k, pos + 10.0};  // the same magnet 10 m further on
  const std::string out = output_of([&] { set_up({profile, hard}); });
  EXPECT_EQ(quad.q_kind(1), 4);
  EXPECT_NEAR(quad.Q_LENGTH(1), len, 1e-3 * len);
  EXPECT_NE(out.find("     effective length"), std::string::npos) << out;

  set_pushed_particle(core::kElectron, 0.0, 0.0, beta_gamma(core::kElectron, kP));
  output_of([&] {
    for (double dz : {-0.08, 0.0, 0.03, 0.095, 0.1, 0.11}) {
      const auto a = field(1e-3, -2e-3, pos + dz), b = field(1e-3, -2e-3, pos + 10.0 + dz);
      for (int comp = 0; comp < 2; ++comp)
        EXPECT_NEAR(a[comp], b[comp], 1e-3 * std::abs(c_light * gradient_for(k)) * 2e-3)
            << "component " << comp << " at dz = " << dz;
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Files, QuadProfile,
                         ::testing::Values(ProfileCase{"positive_by_gradient", 2.5, false},
                                           ProfileCase{"negative_by_gradient", -0.4, false},
                                           ProfileCase{"positive_by_strength", 2.5, true},
                                           ProfileCase{"negative_by_strength", -0.4, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Quadrupole, ProfileReportsTheScaledPeakAndKeepsItsOwnGradientUnscaled) {
  ScratchDir dir;
  auto tri = [](double z) { return 2.0 * (1.0 - std::abs(z) / 0.1); };
  const std::string file = dir.write("tri.data", table_text(tri, -0.1, 0.1, 21));
  QuadDeck scaled{file, 0.0, 0.035, 5.0};
  QuadDeck own{file, 0.0, 0.035, 5.0};
  own.noscale = true;
  own.k = 3.0;  // ignored: the profile keeps its own gradient
  own.pos = 1.0;
  const std::string out = output_of([&] { set_up({scaled, own}); });
  EXPECT_NE(out.find(report("maximum gradient", "  -5.000    ", " T/m\n")), std::string::npos) << out;
  EXPECT_NE(out.find(report("effective length", "  0.1000    ", " m\n\n")), std::string::npos) << out;
  // Scaled: -c * 5 * |G| / 2; unscaled: -c * G.
  EXPECT_DOUBLE_EQ(quad.q_table(6, 2, 1), -c_light * 5.0 * 1.0 / 2.0);
  EXPECT_DOUBLE_EQ(quad.q_table(6, 2, 2), -c_light * 1.0);
  EXPECT_FALSE(set_q.q_need_grad(2));
  EXPECT_EQ(quad.q_grad_used(2), 2.0);
}

// Multipole coefficients relative to the gradient: order 2 with B_2 = 1 is the quadrupole
// itself, and the sum equals the expansion in r and the polar angle.
TEST(Quadrupole, MultipolesFollowTheirExpansion) {
  const double g = 2.0;
  set_up({{"", 0.5, 0.01, g}, {"", 0.5, 0.01, g, 0.0, 2.0}});
  const double a[7] = {0, 0.3, -0.2, 0.5, 0.1, -0.7, 0.25}, b[7] = {0, -0.4, 1.0, 0.2, -0.6, 0.3, 0.15};
  for (int n = 1; n <= 6; ++n) {
    quad.Q_MULT_A(n, 2) = a[n];
    quad.Q_MULT_B(n, 2) = b[n];
  }
  readq(2);
  const double cg = -c_light * g;  // working gradient
  for (auto [x, y] : {std::pair{3e-3, 1e-3}, {-2e-3, 0.0}, {-1e-3, -4e-3}, {0.0, 2e-3}, {0.0, 0.0}}) {
    const auto plain = field(x, y, 0.0), with = field(x, y, 2.0);
    const double r = std::hypot(x, y);
    double ex = 0.0, ey = 0.0;
    if (r == 0.0) {
      ex = -a[1] * cg;
      ey = b[1] * cg;
    } else {
      double phi = std::atan2(y, x);
      if (phi < 0.0) phi += 2.0 * core::pi;
      double fr = 0.0, fp = 0.0;
      for (int n = 1; n <= 6; ++n) {
        fr += (b[n] * std::sin(n * phi) - a[n] * std::cos(n * phi)) * std::pow(r, n - 2);
        fp += (b[n] * std::cos(n * phi) + a[n] * std::sin(n * phi)) * std::pow(r, n - 2);
      }
      ex = (fr * x - fp * y) * cg;
      ey = (fp * x + fr * y) * cg;
    }
    EXPECT_NEAR(with[0] - plain[0], ex, 1e-9 * std::abs(cg) * (r + 1e-3)) << x << " " << y;
    EXPECT_NEAR(with[1] - plain[1], ey, 1e-9 * std::abs(cg) * (r + 1e-3)) << x << " " << y;
  }
  // B_2 = 1 alone doubles the quadrupole field.
  for (int n = 1; n <= 6; ++n) quad.Q_MULT_A(n, 2) = quad.Q_MULT_B(n, 2) = 0.0;
  quad.Q_MULT_B(2, 2) = 1.0;
  readq(2);
  EXPECT_DOUBLE_EQ(field(1e-3, 2e-3, 2.0)[0], 2.0 * field(1e-3, 2e-3, 0.0)[0]);
  EXPECT_DOUBLE_EQ(field(1e-3, 2e-3, 2.0)[1], 2.0 * field(1e-3, 2e-3, 0.0)[1]);
}

// A normal quadrupole rolled by 45 degrees is a skew quadrupole of the opposite gradient.
TEST(Quadrupole, RolledByFortyFiveDegreesIsASkewQuadrupole) {
  const double g = 1.2;
  set_up({{"", 0.4, 0.01, g, 0.0, 0.0, 0.0, core::pi / 4}, {"SKEW", 0.4, 0.01, -g, 0.0, 3.0}});
  for (auto [x, y, dz] : {std::tuple{1e-3, 2e-3, 0.0}, {-3e-3, 1e-3, 0.1}, {2e-3, -2e-3, -0.15}}) {
    const auto rolled = field(x, y, dz), skew = field(x, y, 3.0 + dz);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(rolled[c], skew[c], 1e-9 * c_light * g * 1e-3);
  }
}

TEST(Quadrupole, OverlappingFringesRenormaliseThePeakGradient) {
  const double bore = 0.05, g = 1.0;
  std::string out = output_of([&] { set_up({{"", 2.0 * bore, bore, g, 0.0, 1.0}}); });
  EXPECT_EQ(out,
            "     quadrupole no.:        1         at =    1.000     m\n"
            "\n     WARNING: fringe fields of quadrupole no.:    1 overlap\n"
            "     peak gradient renormalized.\n\n");
  EXPECT_EQ(deck::input.n_warnings, 1);
  const double e = std::exp(-4.0);
  EXPECT_DOUBLE_EQ(quad.q_eff_grad(1), -c_light * g * (1.0 + e));
  // Exactly at the centre the flat-zone rule; just off it the fringe law, which peaks at
  // the nominal gradient.
  EXPECT_DOUBLE_EQ(field(1e-3, 0.0, 1.0)[1], -c_light * g * (1.0 + e) * 1e-3);
  EXPECT_NEAR(field(1e-3, 0.0, 1.0 + 1e-9)[1], -c_light * g * 1e-3, 1e-6 * c_light * g * 1e-3);
}

TEST(Quadrupole, TouchingQuadrupolesOverlapAndSumTheirFields) {
  const double bore = 0.25;  // zone half-width L/2 + 1.5 bore = 0.875
  const std::string out = output_of([&] { set_up({{"", 1.0, bore, 1.0, 0.0, 0.0}, {"", 1.0, bore, 2.0, 0.0, 1.75}}); });
  EXPECT_NE(out.find("\n          quadrupoles number:   1 and   2 overlap\n\n"), std::string::npos) << out;
  EXPECT_TRUE(q_overlap(1));
  double bx, by, bz;
  int j;
  getq(1e-3, 0.0, 0.875, bx, by, bz, j);
  EXPECT_EQ(j, 2);
  // Both fringes at their outer boundary: f = 1/(1 + e^6) each.
  const double f = 1.0 / (1.0 + std::exp(6.0));
  EXPECT_NEAR(by, -c_light * 1e-3 * (1.0 + 2.0) * f, 1e-9 * c_light * 1e-3);
}

TEST(Quadrupole, MayActWherePointsMeetItsZone) {
  // Zones -0.4375 .. 0.4375 m and 1.5625 .. 2.4375 m.
  set_up({{"", 0.5, 0.125, 1.0}, {"", 0.5, 0.125, 2.0, 0.0, 2.0}});
  const auto element_at = element_index(getq);
  EXPECT_GT(expect_reach_covers_field(element_at, quad_may_act, -1.0, 3.0), 0);
  EXPECT_TRUE(quad_may_act(0.4375, 0.5));
  EXPECT_FALSE(quad_may_act(0.4376, 1.5624));
  EXPECT_FALSE(quad_may_act(-5.0, -0.4376));
  EXPECT_FALSE(quad_may_act(2.4376, 9.0));
  // A rolled quadrupole keeps its zone along z; one turned about x may act anywhere.
  quad.Q_XROT(2) = 0.2;
  readq(2);
  EXPECT_GT(expect_reach_covers_field(element_at, quad_may_act, -1.0, 3.0), 0);
  EXPECT_TRUE(quad_may_act(0.6, 1.4));
}

TEST(Quadrupole, PointsOutsideLeaveTheOutputs) {
  set_up({{"", 0.5, 0.125, 1.0}});  // zone -0.4375 .. 0.4375
  quad.Q_RAD(1) = 0.02;
  readq(1);
  double bx = 1, by = 2, bz = 3;
  int j = 7;
  getq(0.02, 0.0, 0.0, bx, by, bz, j);  // on the acceptance radius: outside
  EXPECT_EQ(j, 0);
  getq(0.0, 0.0, 0.4376, bx, by, bz, j);
  EXPECT_EQ(j, 0);
  EXPECT_EQ(bx, 1);
  EXPECT_EQ(by, 2);
  EXPECT_EQ(bz, 3);
  getq(0.0199, 0.0, 0.4375, bx, by, bz, j);  // the zone ends belong to it
  EXPECT_EQ(j, 1);
}

// Set-up again (scan point, loop pass) after the first field call: the same field, and the
// particle derives the missing value again; a particle at rest derives nothing.
TEST(Quadrupole, SecondSetUpGivesTheSameField) {
  set_up({{"", 0.2, 0.01, 0.0, 2.0}, {"", 0.2, 0.01, 1.5, 0.0, 1.0}});
  set_pushed_particle(core::kElectron, 0.0, 0.0, 0.0);
  EXPECT_EQ(output_of([] { field(1e-3, 0.0, 0.0); field(1e-3, 0.0, 1.0); }), "");
  EXPECT_TRUE(set_q.q_need_grad(1));
  EXPECT_TRUE(set_q.q_need_k(2));

  set_pushed_particle(core::kElectron, 0.0, 0.0, beta_gamma(core::kElectron, kP));
  std::array<double, 3> first[2], second[2];
  const std::string out1 = output_of([&] { first[0] = field(1e-3, 2e-3, 0.0); first[1] = field(1e-3, 2e-3, 1.0); });
  output_of([] { readq(1); readq(2); });
  const std::string out2 = output_of([&] { second[0] = field(1e-3, 2e-3, 0.0); second[1] = field(1e-3, 2e-3, 1.0); });
  for (int i = 0; i < 2; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(first[i][c], second[i][c]);
  EXPECT_EQ(out1, out2);
  EXPECT_NE(out1.find("gradient of quadrupole no.:   1"), std::string::npos) << out1;
  EXPECT_NE(out1.find("focussing strength of quadrupole no.:   2"), std::string::npos) << out1;
}

TEST(Quadrupole, ZeroBoreRadiusStops) {
  const std::string out = stop_output([] { set_up({{"triplet", 0.1, 0.0, 1.0}}); });
  EXPECT_NE(out.find("\n          Error: Bore radius is zero\n          Program stops\n"), std::string::npos) << out;
}

TEST(Quadrupole, MissingOrShortProfileStops) {
  ScratchDir dir;
  std::string out = stop_output([&] { set_up({{dir.file("none_DATA.txt")}}); });
  EXPECT_NE(out.find("          File " + dir.file("none_DATA.txt")), std::string::npos) << out;
  const std::string file = dir.write("short.data", "0 1\n0.1 2\n0.2 1\n");
  out = stop_output([&] { set_up({{file, 0.0, 0.035, 1.0}}); });
  EXPECT_NE(out.find("Error: At least 5 data points are needed in a field table"), std::string::npos) << out;
}

}  // namespace
}  // namespace kvora::elements
