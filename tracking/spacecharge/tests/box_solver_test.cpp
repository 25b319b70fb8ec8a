#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tracking/spacecharge/scaling.hpp"
#include "tracking/spacecharge/tests/grid3d_test_support.hpp"

namespace kvora::spacecharge {
namespace {

using namespace test3d;

// Interior slopes of a uniformly charged ellipsoid (lab frame, moving along z with
// gamma): dE_i/dx_i = rho/eps0 N_i, transverse times gamma, z offsets shortened.
std::array<double, 3> ellipsoid_slopes(double a, double b, double c, double Q, double gamma) {
  const auto N = depolarisation({a, b, c});
  const double rho_eps0 = Q * inv_eps0_nc / (4.0 / 3.0 * pi * a * b * c);
  return {rho_eps0 * N[0] * gamma, rho_eps0 * N[1] * gamma, rho_eps0 * N[2] * gamma};
}

TEST(BoxSolver, UniformEllipsoidWithOpenFacesForEveryMethod) {
  const double a = 1e-3, b = 1.5e-3, c = 3e-3, Q = 1.0;
  struct Case {
    int solver;
    double bg;
    double cell_var;
  };
  const Case cases[] = {{0, 0.0, 2.0}, {1, 0.0, 2.0}, {2, 0.0, 2.0}, {3, 0.0, 1.0}, {0, 2.0, 2.0}};
  for (const Case& cs : cases) {
    SCOPED_TRACE(testing::Message() << "solver " << cs.solver << " bg " << cs.bg);
    deck::reset_run_state();
    const double gamma = std::sqrt(1 + cs.bg * cs.bg);
    load(uniform_ellipsoid(a, b, c, 60000, Q, 0.0, cs.bg));
    box_grid(16, 16, 16, 2, cs.solver, cs.cell_var);
    setup_3dfield_mg();
    ASSERT_FALSE(deck::contrl.l_no_field);
    const auto G = ellipsoid_slopes(a, b, c, Q, gamma);
    const auto g = fitted_slopes(a, b, c, 0.0, gamma, 0.6);
    const double scale = std::max({G[0], G[1], G[2]});
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(g[i][j], i == j ? G[i] : 0.0, 0.05 * scale) << i << j;
    const Field6 f = lookup(0.3 * a, -0.2 * b, 0.1 * c / gamma);
    const double beta = cs.bg / gamma;
    EXPECT_DOUBLE_EQ(f.cb[0], -beta * f.e[1]);
    EXPECT_DOUBLE_EQ(f.cb[1], beta * f.e[0]);
  }
}

TEST(BoxSolver, MeshLinesWithDoubledMarginSpacing) {
  deck::reset_run_state();
  load(gaussian_bunch(1e-3, 1e-3, 1e-3, 500, 1.0));
  box_grid(8, 8, 8, 2, 2, 2.0);
  setup_3dfield_mg();
  ASSERT_FALSE(deck::contrl.l_no_field);
  const auto& s = spch3d;
  const double h = 1 / s.grid3hxi;
  const double expect[] = {-3, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10};
  for (int p = 0; p < 12; ++p) EXPECT_NEAR(mg_fields.box_lines(p + 1), s.xgmi + expect[p] * h, 1e-12 * h) << p;
  // z lines are rest-frame coordinates (gamma = 1 here) after the 12 x and 12 y lines.
  EXPECT_NEAR(mg_fields.box_lines(25), s.zgmi - 3 * s.grid3hz, 1e-12 * h);
  EXPECT_EQ(mg_fields.n_nodes, 12 * 12 * 12);
}

TEST(BoxSolver, SmallGridsKeepAMarginLine) {
  // 4 and 5 nodes per axis leave no margin by the plain rule; the mesh still reaches
  // the node NXF+1 that the field differences use.
  for (int nf : {4, 5}) {
    deck::reset_run_state();
    load(gaussian_bunch(1e-3, 1e-3, 1e-3, 500, 1.0));
    box_grid(nf, nf, nf, 1, 2, 2.0);
    setup_3dfield_mg();
    ASSERT_FALSE(deck::contrl.l_no_field);
    const Field6 f = lookup(3e-4, 0.0, 0.0);
    EXPECT_TRUE(std::isfinite(f.e[0]));
    EXPECT_NE(f.e[0], 0.0);
  }
}

TEST(BoxSolver, LongRestFrameBoxTurnsAllFacesDirichletOnce) {
  for (double bg : {0.0, 20.0}) {
    deck::reset_run_state();
    // Rest-frame lengths 1 mm (round) and 20 mm (twenty times the width).
    load(gaussian_bunch(1e-3, 1e-3, bg > 0 ? 20e-3 : 1e-3, 2000, 1.0, bg));
    box_grid(8, 8, 8, 2, 2, 2.0);
    kvora::test::CaptureStdout out;
    setup_3dfield_mg();
    setup_3dfield_mg();
    const bool long_box = spch3d.grid3hz / spch3d.grid3hx >= 10.0;
    const std::string text = out.str();
    const auto first = text.find("Warning (Poisson Solver): conditions on all boundaries are changed to Dirichlet boundaries");
    if (bg > 0) {
      EXPECT_TRUE(long_box);
      ASSERT_NE(first, std::string::npos);
      EXPECT_EQ(text.find("Warning (Poisson", first + 1), std::string::npos);
      for (int f = 1; f <= 6; ++f) EXPECT_EQ(mg_fields.face_codes(f), 0);
    } else {
      EXPECT_EQ(first, std::string::npos);
      for (int f = 1; f <= 6; ++f) EXPECT_EQ(mg_fields.face_codes(f), 1);
    }
  }
}

TEST(BoxSolver, FailedSolveWarnsAndKeepsThePreviousField) {
  deck::reset_run_state();
  load(gaussian_bunch(1e-3, 1e-3, 1e-3, 2000, 1.0));
  box_grid(8, 8, 8, 2, 0, 2.0);
  setup_3dfield_mg();
  const Field6 before = lookup(3e-4, 2e-4, -1e-4);
  const Spch3d kept = spch3d;
  // A different bunch, and a solver that refuses: nothing of the stored field changes.
  load(gaussian_bunch(2e-3, 1e-3, 3e-3, 2000, 1.0, 0.0, 21));
  mg_fields.solver_code = 7;
  kvora::test::CaptureStdout out;
  setup_3dfield_mg();
  EXPECT_NE(out.str().find("WARNING: Poisson solver did not converge"), std::string::npos);
  EXPECT_EQ(deck::input.n_warnings, 1);
  EXPECT_FALSE(deck::contrl.l_no_field);
  EXPECT_EQ(spch3d.xgmi, kept.xgmi);
  EXPECT_EQ(spch3d.grid3hzi, kept.grid3hzi);
  const Field6 after = lookup(3e-4, 2e-4, -1e-4);
  EXPECT_EQ(after.e[0], before.e[0]);
  EXPECT_EQ(after.e[2], before.e[2]);
}

// A bunch without extent across y: the field of its charged sheet (see the FFT solver's
// test), the box laid out on both sides of the sheet alike.
TEST(BoxSolver, FlatBunchGetsTheFieldOfItsChargedSheet) {
  deck::reset_run_state();
  auto ps = gaussian_bunch(1e-3, 1e-3, 2e-3, 20000, 1.0);
  for (auto& p : ps) p.y = 0.0;
  load(ps);
  box_grid(32, 32, 32);
  setup_3dfield_mg();
  ASSERT_FALSE(deck::contrl.l_no_field);
  const Field6 f = lookup(5e-4, 0.0, 5e-4);
  for (double e : f.e) EXPECT_TRUE(std::isfinite(e));
  sheet_field_checks({1e-3, 0.0, 2e-3}, 1, 1.0 / spch3d.grid3hyi);
}

// A moving bunch of 1 nC without width across x (a sheet) or across x and y (a line on the
// axis), with the widths of 1e-27 m that the rounding of the pushes leaves it.  The box
// takes cells across as thick as the finest rest-frame spacing along the bunch, as the FFT
// grid does (a line gets cells as thick as its rest-frame z cells, so the box stays round
// in the rest frame and keeps its open faces).  The potential is even about the sheet, so
// that on it the field across vanishes to the rounding, while off it the field across is
// that of the sheet (for the line, of the charged line, as the FFT solver's test checks).
TEST(BoxSolver, BunchWithoutWidthHasNoFieldAcrossItOnItAndTheFieldOfItsLineOff) {
  const double length = 2e-3, z0 = 0.37, bg = 10.0, q = 1.0;
  struct Case {
    const char* name;
    bool line;  // no extent across y either
  };
  for (const Case c : {Case{"sheet", false}, Case{"line", true}}) {
    SCOPED_TRACE(c.name);
    deck::reset_run_state();
    std::vector<Particle> ps = line_bunch(length, z0, bg, q);
    std::mt19937 gen(5);
    std::normal_distribution<double> g(0.0, 1.0);
    if (!c.line)
      for (Particle& p : ps) p.y = 0.5e-3 * g(gen);
    load(ps);
    box_grid(32, 32, 32);
    kvora::test::CaptureStdout out;
    setup_3dfield_mg();
    ASSERT_FALSE(deck::contrl.l_no_field);
    const auto& s = spch3d;
    const double hx = 1.0 / s.grid3hxi, hy = 1.0 / s.grid3hyi, hz_rest = s.grid3hz;
    EXPECT_NEAR(hx, c.line ? hz_rest : std::min(hy, hz_rest), 1e-9 * hz_rest);
    if (c.line) {
      EXPECT_NEAR(hy, hz_rest, 1e-9 * hz_rest);
      EXPECT_EQ(out.str().find("Dirichlet"), std::string::npos);
      for (int f = 1; f <= 6; ++f) EXPECT_EQ(mg_fields.face_codes(f), 1);
    }
    // On the sheet (the line), at points along it: no field across, to the rounding.
    const double scale = std::abs(lookup(0.0, 0.0, 0.4 * length).e[2]);
    ASSERT_GT(scale, 0.0);
    for (double zu : {-0.3, -0.1, 0.0, 0.2, 0.45})
      for (double yu : {-1.0, 0.0, 0.7}) {
        const double y = c.line ? 0.0 : yu * 0.5e-3;
        const Field6 f = lookup(0.0, y, zu * length);
        EXPECT_LE(std::abs(f.e[0]), 1e-12 * scale) << zu << " " << y;
        if (c.line) EXPECT_LE(std::abs(f.e[1]), 1e-12 * scale) << zu;
        EXPECT_TRUE(std::isfinite(f.e[2]));
      }
    if (c.line) line_field_checks(length, bg, q, hz_rest);
  }
}

// A bunch of one point: the mean, rounded from the sums, differs from the position by the
// rounding, which is no length; no grid is laid out.
TEST(BoxSolver, BunchOfOnePointHasNoField) {
  deck::reset_run_state();
  load(std::vector<Particle>(200, Particle{1e-3, -2e-3, 0.37, 0.0, 0.0, 10.0, 5e-3}));
  box_grid(8, 8, 8);
  setup_3dfield_mg();
  EXPECT_TRUE(deck::contrl.l_no_field);
  EXPECT_EQ(scalefac.gam0, 0.0);
}

TEST(BoxSolver, TooFewParticlesGiveNoField) {
  // Five active particles give a field, four do not (the threshold of every solver and of
  // the per-step moments).
  deck::reset_run_state();
  const int n = min_field_particles;
  load(gaussian_bunch(1e-3, 1e-3, 1e-3, n, 1.0));
  box_grid(8, 8, 8);
  setup_3dfield_mg();
  EXPECT_FALSE(deck::contrl.l_no_field);
  const double xgmi = spch3d.xgmi;
  auto ps = gaussian_bunch(1e-3, 1e-3, 1e-3, n, 1.0, 0.0, 4);
  ps[n - 1].status = 1;  // one fewer active
  load(ps);
  setup_3dfield_mg();
  EXPECT_TRUE(deck::contrl.l_no_field);
  EXPECT_EQ(spch3d.xgmi, xgmi);
  EXPECT_EQ(scalefac.gam0, 0.0);
}

TEST(BoxSolver, WhichParticlesWidenTheBoxAndWhichCarryCharge) {
  // A bunch of 0.5 nC and one extra particle of 0.1 nC far off in x (50 mm) and behind in z.
  struct Case {
    const char* what;
    int status;
    bool emission, sharing;
    bool widens_x;   // the box reaches the extra particle in x
    bool deposited;  // its charge is on the mesh
  };
  const Case cases[] = {
      {"waiting at the cathode during emission", -1, true, false, true, false},
      {"waiting at the cathode, no emission", -1, false, false, false, false},
      {"passive (status 1) during emission", 1, true, false, false, false},
      {"active", 5, false, false, true, true},
      {"active, exactly on the transition plane", 5, false, true, false, false},
      {"active, on the plane during emission", 5, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    deck::reset_run_state();
    auto ps = gaussian_bunch(1e-3, 1e-3, 1e-3, 2000, 0.5);
    grid.Z_TRANS = 0.02 - 2e-3;
    grid.zmin = -3e-3;
    grid.rmax = 1e-3;
    ps.push_back({50e-3, 0.0, grid.Z_TRANS, 0.0, 0.0, 0.0, 0.1, c.status});
    load(ps);
    box_grid(8, 8, 8, 2, 2, 2.0);
    deck::contrl.l_emission = c.emission;
    deck::contrl.l_mixing = c.sharing;
    setup_3dfield_mg();
    ASSERT_FALSE(deck::contrl.l_no_field);
    const double x_rel = 50e-3 - diagnostics::emitt.cen_x(0);
    EXPECT_EQ(spch3d.xgma >= x_rel, c.widens_x);
    double q = 0;
    for (long i = 1; i <= mg_fields.node_charge.size(); ++i) q += mg_fields.node_charge(i);
    // The bunch's own charge on the mesh (with sharing only the part ahead of the plane),
    // and the extra particle's charge only where it is deposited.
    double bunch = 0;
    for (std::size_t i = 0; i + 1 < ps.size(); ++i)
      if (!c.sharing || ps[i].z > grid.Z_TRANS) bunch += ps[i].q;
    EXPECT_NEAR(q, bunch + (c.deposited ? 0.1 : 0.0), 1e-12);
  }
}

}  // namespace
}  // namespace kvora::spacecharge
