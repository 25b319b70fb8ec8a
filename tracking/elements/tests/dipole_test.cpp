// Dipoles: circular orbits of radius p/(qB), the fringe field across an edge, the pair of
// strength and radius fixed by the first particle, every geometry check with its message,
// and overlapping dipoles.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "tracking/elements/dipole.hpp"
#include "tracking/elements/tests/magnet_support.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/wakes/wakefield.hpp"

namespace kvora::elements {
namespace {

using namespace testing;
using cplx = std::complex<double>;

struct DipoleDeck {
  std::string type = "hor";
  cplx d1{-0.5, 0.0}, d2{0.5, 0.0}, d3{-0.5, 0.2}, d4{0.5, 0.2};  // u + i z, m
  double gap1 = 0.0, gap2 = 0.0;  // m
  double strength = 0.0;          // T
  double radius = 0.0;            // m
};

void set_up(const std::vector<DipoleDeck>& list) {
  const int n = static_cast<int>(list.size());
  for (int j = 1; j <= n; ++j) {
    const DipoleDeck& d = list[j - 1];
    dipole.D_TYPE(j) = d.type;
    dipole.D1(j) = d.d1;
    dipole.D2(j) = d.d2;
    dipole.D3(j) = d.d3;
    dipole.D4(j) = d.d4;
    dipole.D_GAP(1, j) = d.gap1;
    dipole.D_GAP(2, j) = d.gap2;
    dipole.D_STRENGTH(j) = d.strength;
    dipole.D_RADIUS(j) = d.radius;
  }
  for (int j = 1; j <= n; ++j) readd(j);  // the deck reader sets up while it counts
  dipole.n_dipole = n;
}

std::array<double, 3> field(double x, double y, double z) { return family_field(getd)(x, y, z); }

// Tracks an electron of momentum p_ev from (0, 0, 1e-9) along z through the rectangular
// dipole z = 0 .. 0.2 (hard edges) and checks that it moves on a circle of radius
// |rho| bending towards the sign of rho.
void expect_circle(double p_ev, double rho) {
  const double pz = beta_gamma(core::kElectron, p_ev);
  set_pushed_particle(core::kElectron, 0.0, 0.0, pz);
  Orbit o{0.0, 0.0, 1e-9, 0.0, 0.0, pz};
  const double r = std::abs(rho), side = rho > 0 ? 1.0 : -1.0;
  for (double z_end : {0.05, 0.1, 0.2 - 1e-9}) {
    track_to(o, z_end, 1e-4, core::kElectron, field);
    EXPECT_NEAR(o.x, side * (r - std::sqrt(r * r - z_end * z_end)), 1e-8) << "z = " << z_end;
    // Direction on the circle: sin(theta) = z / r.
    EXPECT_NEAR(o.px / std::hypot(o.px, o.pz), side * z_end / r, 1e-8) << "z = " << z_end;
    EXPECT_NEAR(std::hypot(o.px, o.py, o.pz), pz, 1e-12 * pz);
  }
  // Beyond the hard exit edge there is no field: it leaves at the angle of the edge.
  EXPECT_EQ(field(o.x, 0.0, 0.2 + 1e-9)[1], 0.0);
}

TEST(Dipole, ElectronFollowsACircleOfRadiusPOverQB) {
  DipoleDeck d;
  d.strength = 0.1;
  set_up({d});
  const double p_ev = 10e6;
  // c*B in V/m: rho = p / (c B), bending an electron towards +x in a field along +y.
  EXPECT_EQ(dipole.d_b0(1), c_light * 0.1);
  EXPECT_EQ(dipole.D_STRENGTH(1), 0.1);
  std::string out = output_of([&] { expect_circle(p_ev, p_ev / (c_light * 0.1)); });
  // The first particle fixes the radius, -E0 p / (c B).
  EXPECT_EQ(out, "     bending radius of dipole no.:   1     =  -0.3336     m\n");
  EXPECT_NEAR(dipole.d_rho(1), -p_ev / (c_light * 0.1), 1e-9);
  EXPECT_EQ(dipole.D_RADIUS(1), 0.0);
  // A second set-up starts again from the deck strength (no second factor c).
  output_of([] { readd(1); });
  EXPECT_EQ(dipole.d_b0(1), c_light * 0.1);
  EXPECT_TRUE(dipole.d_pending(1));
}

TEST(Dipole, RadiusGivenDerivesTheStrengthFromTheFirstParticle) {
  DipoleDeck d;
  d.radius = 3.33564;
  set_up({d});
  std::string out = output_of([] { expect_circle(1e9, -3.33564); });
  EXPECT_EQ(out, "     field strength of dipole no.:   1     =   -1.000     T\n");
  // Again after a second set-up: the deck radius stays, the strength follows the particle.
  output_of([] { readd(1); });
  EXPECT_EQ(dipole.D_RADIUS(1), 3.33564);
  out = output_of([] { expect_circle(2e9, -3.33564); });
  EXPECT_EQ(out, "     field strength of dipole no.:   1     =   -2.000     T\n");
}

TEST(Dipole, ParticleAtRestDerivesNothing) {
  DipoleDeck d;
  d.radius = 2.0;
  set_up({d});
  set_pushed_particle(core::kElectron, 0.0, 0.0, 0.0);
  EXPECT_EQ(output_of([] { field(0.0, 0.0, 0.1); }), "");
  EXPECT_TRUE(dipole.d_pending(1));
  EXPECT_TRUE(std::isfinite(dipole.d_b0(1)));
}

// Across an edge the field falls off over the gap: B0/2 on the edge line with the normal
// component B0 w / gap, 1/(1 + e^6) of B0 at the outer boundary, nothing beyond; the
// fringe is curl-free.
TEST(Dipole, FringeFieldAcrossTheEdge) {
  DipoleDeck d;
  d.gap1 = d.gap2 = 0.02;
  d.strength = 0.5;
  set_up({d});
  const double b0 = c_light * 0.5, w = 3e-3;
  auto b = field(0.1, w, 0.0);
  EXPECT_NEAR(b[1], 0.5 * b0, 1e-9 * b0);
  EXPECT_NEAR(b[2], b0 * w / 0.02, 1e-9 * b0);
  EXPECT_EQ(b[0], 0.0);
  const double outer = dipole.d_pz(1, 1);  // outer entrance boundary, 1.5 gaps before the edge
  EXPECT_NEAR(outer, -0.03, 1e-15);
  b = field(0.1, 0.0, outer + 1e-12);
  EXPECT_NEAR(b[1], b0 / (1.0 + std::exp(6.0)), 1e-6 * b0);
  double bx = 7, by = 8, bz = 9;
  int j = 1;
  getd(0.1, 0.0, outer, bx, by, bz, j);
  EXPECT_EQ(j, 0);
  EXPECT_EQ(by, 8);
  // Full field between the fringes, exit fringe with the normal pointing back.
  EXPECT_NEAR(field(0.1, w, 0.1)[1], b0, 1e-12 * b0);
  EXPECT_NEAR(field(0.1, w, 0.2)[2], -b0 * w / 0.02, 1e-9 * b0);

  const double h = 1e-7;
  for (double z : {-0.02, -0.004, 0.01, 0.19, 0.215}) {
    const double dby_dz = (field(0.1, w, z + h)[1] - field(0.1, w, z - h)[1]) / (2 * h);
    const double dbz_dy = (field(0.1, w + h, z)[2] - field(0.1, w - h, z)[2]) / (2 * h);
    EXPECT_NEAR(dbz_dy, dby_dz, 1e-6 * std::abs(dby_dz) + 1e-3) << "z = " << z;
  }
}

TEST(Dipole, MayActWherePointsMeetItsPoles) {
  // Poles from z = 0 to 0.2 m and from 1.0 to 1.2 m.
  DipoleDeck first;
  first.strength = 0.1;
  DipoleDeck second = first;
  for (cplx* c : {&second.d1, &second.d2, &second.d3, &second.d4}) *c += cplx(0.0, 1.0);
  set_up({first, second});
  const auto element_at = element_index(getd);
  EXPECT_GT(expect_reach_covers_field(element_at, dipole_may_act, -0.5, 1.5), 0);
  EXPECT_TRUE(dipole_may_act(0.1, 0.1));
  EXPECT_FALSE(dipole_may_act(0.21, 0.9));
  EXPECT_FALSE(dipole_may_act(1.21, 4.0));
  EXPECT_FALSE(dipole_may_act(-4.0, -0.01));
}

TEST(Dipole, VerticalDipoleFieldPointsAlongMinusX) {
  DipoleDeck d;
  d.type = "Vertical";
  d.strength = 0.2;
  const std::string out = output_of([&] { set_up({d}); });
  EXPECT_EQ(out, "     vertical dipole no.:   1\n");
  EXPECT_TRUE(wakes::csr.d_vertical(1));
  EXPECT_EQ(dipole.D_TYPE(1), "VERTICAL");
  // Its corners lie in the y-z plane.
  const auto b = field(0.3, 0.4, 0.1);
  EXPECT_EQ(b[0], -c_light * 0.2);
  EXPECT_EQ(b[1], 0.0);
  EXPECT_EQ(field(0.0, 0.6, 0.1)[0], 0.0);
}

TEST(Dipole, NeitherStrengthNorRadiusWarnsAndGivesNoField) {
  const std::string out = output_of([] { set_up({DipoleDeck{}}); });
  EXPECT_EQ(out,
            "     horizontal dipole no.:   1\n"
            "\n     WARNING: neither field strength nor bending radius are defined\n\n");
  EXPECT_EQ(deck::input.n_warnings, 1);
  set_pushed_particle(core::kElectron, 0.0, 0.0, 10.0);
  double bx, by, bz;
  int j;
  EXPECT_EQ(output_of([&] { getd(0.0, 0.0, 0.1, bx, by, bz, j); }), "");
  EXPECT_EQ(j, 1);
  EXPECT_EQ(by, 0.0);
}

TEST(Dipole, OverlappingDipolesWarnAndSumTheirFields) {
  DipoleDeck a, b;
  a.strength = 0.1;
  b.strength = 0.3;
  b.d1 += cplx(0, 0.1);
  b.d2 += cplx(0, 0.1);
  b.d3 += cplx(0, 0.1);
  b.d4 += cplx(0, 0.1);
  const std::string out = output_of([&] { set_up({a, b}); });
  EXPECT_NE(out.find("\n     WARNING: dipoles number:   1 and   2 overlap\n\n"), std::string::npos) << out;
  EXPECT_EQ(deck::input.n_warnings, 1);
  EXPECT_TRUE(d_overlap(1));
  EXPECT_FALSE(d_overlap(2));
  set_pushed_particle(core::kElectron, 0.0, 0.0, 10.0);
  double bx, by, bz;
  int j;
  output_of([&] { getd(0.0, 0.0, 0.15, bx, by, bz, j); });
  EXPECT_EQ(j, 2);
  EXPECT_DOUBLE_EQ(by, c_light * 0.4);
  output_of([&] { getd(0.0, 0.0, 0.05, bx, by, bz, j); });
  EXPECT_EQ(j, 1);
  EXPECT_DOUBLE_EQ(by, c_light * 0.1);
}

struct GeometryCase {
  const char* name;
  std::vector<DipoleDeck> dipoles;
  const char* message;
};

class DipoleGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(DipoleGeometry, StopsWithItsMessage) {
  const GeometryCase& c = GetParam();
  const std::string out = stop_output([&] { set_up(c.dipoles); });
  EXPECT_NE(out.find(std::string(c.message) + "\n Program stops\n"), std::string::npos) << out;
}

DipoleDeck with_corners(cplx d1, cplx d2, cplx d3, cplx d4, double gap = 0.0, const char* type = "hor") {
  DipoleDeck d;
  d.type = type;
  d.d1 = d1;
  d.d2 = d2;
  d.d3 = d3;
  d.d4 = d4;
  d.gap1 = d.gap2 = gap;
  d.strength = 1.0;
  return d;
}

INSTANTIATE_TEST_SUITE_P(
    Checks, DipoleGeometry,
    ::testing::Values(
        GeometryCase{"zero_length_edge",
                     {with_corners({0.1, 0}, {0.1, 0}, {-0.1, 0.2}, {0.1, 0.2})},
                     " Error: Edge lines not defined"},
        GeometryCase{"edges_cross",
                     {with_corners({-0.1, 0}, {0.1, 0.2}, {-0.1, 0.2}, {0.1, 0})},
                     " Error: Cross over in edge line definition"},
        GeometryCase{"sides_cross",
                     {with_corners({-0.1, 0}, {0.1, 0}, {0.1, 0.2}, {-0.1, 0.2})},
                     " Error: Line crossing in edge definition"},
        GeometryCase{"parallel_fringes_overlap",
                     {with_corners({-0.1, 0}, {0.1, 0}, {-0.1, 0.1}, {0.1, 0.1}, 0.05)},
                     " Error: Fringe fields overlap, reduce gap height"},
        GeometryCase{"converging_fringes_overlap",
                     {with_corners({-0.1, 0}, {0.1, 0.05}, {-0.1, 0.2}, {0.1, 0.15}, 0.05)},
                     " Error: Fringe fields overlap, reduce gap height"},
        GeometryCase{"horizontal_and_vertical_overlap",
                     {with_corners({-0.1, 0}, {0.1, 0}, {-0.1, 0.2}, {0.1, 0.2}),
                      with_corners({-0.1, 0.1}, {0.1, 0.1}, {-0.1, 0.3}, {0.1, 0.3}, 0.0, "ver")},
                     " Error: Horizontal and vertical dipoles aren't allowed to overlap"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvora::elements
