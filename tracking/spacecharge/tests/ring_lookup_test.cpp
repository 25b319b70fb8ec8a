// The field lookup of the ring grid: exact reproduction of fields that its splines can
// represent, the axis, the decay rule outside the grid, the requests for a full
// calculation, and the cached cells.

#include <gtest/gtest.h>

#include <cmath>

#include "sc_test_support.hpp"
#include "tracking/spacecharge/ring_solver_detail.hpp"

namespace kvora::spacecharge::test {
namespace {

// A solved grid over a small sphere, equal ring widths unless said otherwise.
void solved_grid(double cell_var = 1.0, int nrad = 8, int nlong = 12) {
  make_ring_grid({.nrad = nrad, .nlong = nlong, .cell_var = cell_var});
  load_particles(uniform_sphere(1.0, 1.0e-3, 0.02, 64, 0.3));
  setup_field();
  ASSERT_FALSE(deck::contrl.l_no_field);
}

// Node fields set from functions of the radial node m and the node position (r, z),
// coefficients rebuilt.
template <class FR, class FZ>
void set_node_fields(FR er_of, FZ ez_of) {
  const int n = grid.nlong;
  for (int j = -2; j <= n + 3; ++j)
    for (int m = 1; m <= grid.NRAD + 2; ++m) {
      const double r = spch.r_binc(1, m), z = spch.z_binc(1, j);
      spch.er(m, j) = er_of(m, r, z);
      spch.ez(m, j) = ez_of(m, r, z);
    }
  detail::build_z_coefficients(n);
}

TEST(RingLookup, ReproducesFieldsItsSplinesRepresentExactly) {
  solved_grid();
  // E_r linear in r (odd about the axis) and in z, E_z quadratic in z: the cubic Hermite
  // splines with mean-chord slopes on equal cells reproduce both.
  auto er_of = [](double r, double z) { return r * (3.0e9 + 2.0e11 * z); };
  auto ez_of = [](double, double z) { return 1.0e5 + 4.0e8 * z - 6.0e11 * z * z; };
  set_node_fields([&](int, double r, double z) { return er_of(r, z); },
                  [&](int, double r, double z) { return ez_of(r, z); });
  const double beta = diagnostics::emitt.beta_sc;
  const double z_lo = spch.z_binc(1, -1), z_hi = spch.z_binc(1, grid.nlong + 2);
  const double r_hi = spch.r_binc(1, grid.NRAD + 1);
  for (int a = 0; a <= 10; ++a)
    for (int b = 0; b <= 10; ++b) {
      const double z = z_lo + (z_hi - z_lo) * (a + 0.37) / 11.0;
      const double r = r_hi * b / 10.5;
      const Field f = lookup(z, r);
      EXPECT_NEAR(f.er, er_of(r, z), 1e-9 * std::abs(er_of(r_hi, z)) + 1e-6) << z << " " << r;
      EXPECT_NEAR(f.ez, ez_of(r, z), 1e-9 * std::abs(ez_of(r, z)) + 1e-6) << z << " " << r;
      EXPECT_NEAR(f.bphi, beta * f.er, 1e-12 * std::abs(f.er) + 1e-9);
    }
}

// The lookup's radial interpolation is the spline r_spline builds from the four node
// values around the particle (here at a longitudinal node, where the z polynomials give
// the node values themselves).
TEST(RingLookup, RadialInterpolationIsTheRadialSpline) {
  solved_grid(2.0);
  set_node_fields([](int m, double, double z) { return std::sin(1.3 * m) * 1e5 + 1e8 * z; },
                  [](int m, double, double) { return std::cos(0.7 * m) * 1e5; });
  const int j = 4;
  const double z = spch.z_binc(1, j);
  for (int i1 = 2; i1 <= grid.NRAD; ++i1) {
    const double r = spch.r_binc(1, i1) + 0.37 * spch.r_binc(2, i1);
    double expected;
    r_spline(expected, spch.er(i1 - 1, j), spch.er(i1, j), spch.er(i1 + 1, j), spch.er(i1 + 2, j), i1 - 1, i1, i1 + 1,
             r);
    EXPECT_NEAR(lookup(z, r).er, expected, 1e-9 * std::abs(expected) + 1e-6) << i1;
  }
}

TEST(RingLookup, OnTheAxisTheRadialFieldVanishesAndEzIsFlat) {
  for (double cell_var : {1.0, 2.0}) {
    solved_grid(cell_var);
    for (double z : {-0.8e-3, -0.2e-3, 0.0, 0.5e-3}) {
      const Field f = lookup(z, 0.0);
      const double scale = std::abs(lookup(z, 0.5e-3).er);
      EXPECT_NEAR(f.er, 0.0, 1e-12 * scale) << z;
      EXPECT_NEAR(f.bphi, 0.0, 1e-12 * scale) << z;
      const double dr = 1.0e-8;
      EXPECT_NEAR(lookup(z, dr).ez, f.ez, 1e-9 * std::abs(f.ez) + 1e-3) << "E_z has no slope at the axis";
    }
  }
}

// Beyond the last spline node the field follows the hyperbola through the two outer nodes
// when it falls outward (exact for a 1/r field), else the straight line, and never the
// hyperbola's pole where the node values change sign.
TEST(RingLookup, DecayRuleOutsideTheGridRadius) {
  solved_grid();
  const int nr = grid.NRAD;
  const double r1 = spch.r_binc(1, nr + 1), h = spch.r_binc(2, nr + 1);
  struct Case {
    const char* what;
    double a, b;  // E_r at the nodes NRAD+1 and NRAD+2
    std::function<double(double)> expected;
  };
  const double r2 = r1 + h;
  const Case cases[] = {
      {"1/r decay", 1.0e6 * r1 / r1, 1.0e6 * r1 / r2, [&](double r) { return 1.0e6 * r1 / r; }},
      {"rising", 1.0e6, 2.0e6, [&](double r) { return 1.0e6 + 1.0e6 * (r - r1) / h; }},
      {"sign change", 1.0e6, -0.5e6, [&](double r) { return 1.0e6 - 1.5e6 * (r - r1) / h; }},
      {"outer zero", 1.0e6, 0.0, [&](double r) { return 1.0e6 - 1.0e6 * (r - r1) / h; }},
  };
  for (const Case& c : cases) {
    set_node_fields([&](int m, double, double) { return m == nr + 2 ? c.b : (m == nr + 1 ? c.a : 0.0); },
                    [](int, double, double) { return 0.0; });
    for (double x : {0.0, 0.3, 1.0, 1.7, 4.0}) {
      const double r = r1 + x * h;
      const Field f = lookup(0.0, r);
      EXPECT_TRUE(std::isfinite(f.er)) << c.what;
      EXPECT_NEAR(f.er, c.expected(r), 1e-9 * 1.0e6) << c.what << " at x = " << x;
    }
  }
}

// Outside the spline region a particle of status above 1 asks for a full calculation at
// the next check; passive particles (status 1 or less) do not.
TEST(RingLookup, ParticlesOutsideTheGridRequestAFullCalculation) {
  solved_grid();
  const int n = grid.nlong;
  const double behind = spch.z_binc(1, -1) - 1e-6, ahead = spch.z_binc(1, n + 2) + 1e-6;
  const double inside_r = 0.5e-3, outside_r = spch.r_binc(1, grid.NRAD + 1) + 1e-6;
  struct Case {
    double z, r;
    int status;
    bool request;
  };
  const Case cases[] = {
      {0.0, inside_r, 5, false},  {behind, inside_r, 2, true}, {behind, inside_r, 1, false},
      {ahead, inside_r, 5, true}, {ahead, inside_r, 0, false}, {0.0, outside_r, 3, true},
      {0.0, outside_r, 1, false}, {behind, outside_r, 5, true},
  };
  for (const Case& c : cases) {
    deck::contrl.l_rescale = false;
    auto& rec = core::vector.iact_part;
    rec(core::kStatus) = c.status;
    rec(core::kRadialCell) = 0;
    rec(core::kLongCell) = 0;
    double er, ez, bphi;
    getsp_chn(c.z, c.r, er, ez, bphi);
    EXPECT_EQ(deck::contrl.l_rescale, c.request) << c.z << " " << c.r << " status " << c.status;
    EXPECT_TRUE(std::isfinite(er) && std::isfinite(ez));
  }
}

TEST(RingLookup, WithoutAFieldEverythingIsZeroAndTheCellsStay) {
  solved_grid();
  deck::contrl.l_no_field = true;
  auto& rec = core::vector.iact_part;
  rec(core::kRadialCell) = 3;
  rec(core::kLongCell) = 7;
  double er = 1, ez = 1, bphi = 1;
  getsp_chn(0.1e-3, 0.2e-3, er, ez, bphi);
  EXPECT_EQ(er, 0.0);
  EXPECT_EQ(ez, 0.0);
  EXPECT_EQ(bphi, 0.0);
  EXPECT_EQ(rec(core::kRadialCell), 3);
  EXPECT_EQ(rec(core::kLongCell), 7);
}

// Whatever cells a particle brings along, the search finds the cell of its position, and
// the field does not depend on where the search started.
TEST(RingLookup, StaleCachedCellsAreCorrectedInBothDirections) {
  solved_grid(2.0, 10, 16);
  const int nr = grid.NRAD, n = grid.nlong;
  const double pts[4][2] = {{-0.9e-3, 0.05e-3}, {0.0, 0.5e-3}, {0.7e-3, 0.95e-3}, {0.2e-3, 0.0}};
  for (const auto& p : pts) {
    const Field fresh = lookup(p[0], p[1]);
    for (int cr : {0, 1, nr / 2, nr, nr + 1, nr + 2})
      for (int cz : {-2, 0, n / 2, n + 1, n + 2, n + 3}) {
        int r_cell = cr, z_cell = cz;
        Field f;
        ring_field_at(p[0], p[1], r_cell, z_cell, 5, f.er, f.ez, f.bphi);
        EXPECT_EQ(f.er, fresh.er) << cr << " " << cz;
        EXPECT_EQ(f.ez, fresh.ez) << cr << " " << cz;
        EXPECT_LE(spch.r_binc(1, r_cell), p[1]);
        EXPECT_GT(spch.r_binc(1, r_cell + 1), p[1]);
        EXPECT_LE(spch.z_binc(1, z_cell), p[0]);
        EXPECT_GT(spch.z_binc(1, z_cell + 1), p[0]);
      }
  }
}

}  // namespace
}  // namespace kvora::spacecharge::test
