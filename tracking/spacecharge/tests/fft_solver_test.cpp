#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <vector>
#include <random>
#include <array>
#include <utility>
#include <tuple>
#include <cstring>

#include "tracking/core/processes.hpp"
#include "tracking/spacecharge/green3d.hpp"
#include "tracking/spacecharge/scaling.hpp"
#include "tracking/spacecharge/tests/grid3d_test_support.hpp"

namespace kvora::spacecharge {
namespace {

using namespace test3d;

TEST(FftSolver, UniformEllipsoidHasTheLinearFieldOfItsDepolarisationFactors) {
  struct Case {
    const char* name;
    double tilt, bg;
  };
  // At 45 degrees the x and z spreads are equal: the angle of the principal axis comes
  // from the covariance alone.
  const Case cases[] = {{"at rest", 0.0, 0.0},
                        {"tilted 30 degrees", pi / 6, 0.0},
                        {"tilted 45 degrees", pi / 4, 0.0},
                        {"moving, gamma 5", 0.0, std::sqrt(24.0)}};
  const double a = 1e-3, b = 1.5e-3, c = 3e-3, Q = -1.0;
  const auto N = depolarisation({a, b, c});
  EXPECT_NEAR(N[0] + N[1] + N[2], 1.0, 1e-6);
  const double rho_eps0 = Q * inv_eps0_nc / (4.0 / 3.0 * pi * a * b * c);  // V/m^2
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    deck::reset_run_state();
    const double gamma = std::sqrt(1 + cs.bg * cs.bg);
    load(uniform_ellipsoid(a, b, c, 150000, Q, cs.tilt, cs.bg));
    fft_grid(32, 32, 32);
    setup_3dfield();
    ASSERT_FALSE(deck::contrl.l_no_field);
    // Rest-frame slopes turned into the lab: rotation about y, then E_perp times gamma.
    const double ct = std::cos(cs.tilt), st = std::sin(cs.tilt);
    const double R[3][3] = {{ct, 0, st}, {0, 1, 0}, {-st, 0, ct}};  // body -> lab
    double G[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double s = 0;
        for (int k = 0; k < 3; ++k) s += R[i][k] * N[k] * R[j][k];
        // dE_i/dx_j in the lab: E_perp times gamma, x_z shortened by 1/gamma.
        G[i][j] = rho_eps0 * s * (i < 2 ? gamma : 1.0) * (j == 2 ? gamma : 1.0);
      }
    const auto g = fitted_slopes(a, b, c, cs.tilt, gamma, 0.6);
    double scale = 0;
    for (auto& row : G)
      for (double v : row) scale = std::max(scale, std::abs(v));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(g[i][j], G[i][j], 0.03 * scale) << i << j;
    // c*B = beta z x E at a point off axis.
    const Field6 f = lookup(0.3 * a, 0.2 * b, 0.1 * c / gamma);
    const double beta = cs.bg / gamma;
    EXPECT_NEAR(f.cb[0], -beta * f.e[1], 1e-9 * std::abs(f.e[1]) + 1e-12);
    EXPECT_NEAR(f.cb[1], beta * f.e[0], 1e-9 * std::abs(f.e[0]) + 1e-12);
    EXPECT_NEAR(f.cb[2], 0.0, 1e-9 * std::abs(f.e[0]) + 1e-12);
  }
}

TEST(FftSolver, GaussianBunchFieldMatchesTheRestFrameIntegrals) {
  // Charge per cell, cell-centred potential and node averaging widen the bunch by a
  // fraction of a cell: the error falls at second order with the spacing.
  const std::array<double, 3> s{1e-3, 1.5e-3, 2e-3};  // rest-frame rms sizes
  const double Q = 0.5;
  for (double bg : {0.0, 3.0}) {
    SCOPED_TRACE(bg);
    const double gamma = std::sqrt(1 + bg * bg);
    double emax = 0;
    for (double t : {0.5, 1.0, 1.5, 2.0}) emax = std::max(emax, std::abs(gaussian_field(Q, s, {t * s[0], 0, 0})[0]));
    const std::array<std::array<double, 3>, 5> points{{{1.0, 0, 0}, {0, 1.2, 0}, {0, 0, 1.5}, {0.8, -0.7, 0.9}, {-1.5, 1.0, -0.5}}};
    double err[2] = {0, 0};
    for (int g = 0; g < 2; ++g) {
      deck::reset_run_state();
      load(gaussian_bunch(s[0], s[1], s[2], 200000, Q, bg));
      fft_grid(16 * (g + 1), 16 * (g + 1), 16 * (g + 1));
      setup_3dfield();
      ASSERT_FALSE(deck::contrl.l_no_field);
      const auto& em = diagnostics::emitt;
      for (const auto& p : points) {
        const std::array<double, 3> r{p[0] * s[0], p[1] * s[1], p[2] * s[2]};  // rest frame
        const auto e = gaussian_field(Q, s, r);
        const Field6 f = lookup(r[0] - em.cen_x(0), r[1] - em.cen_y(0), r[2] / gamma + 0.02 - em.cen_z0);
        err[g] = std::max({err[g], std::abs(f.e[0] / gamma - e[0]), std::abs(f.e[1] / gamma - e[1]),
                           std::abs(f.e[2] - e[2])});
      }
    }
    EXPECT_LT(err[1], 0.1 * emax);
    EXPECT_GT(err[0] / err[1], 3.0);
  }
}

TEST(FftSolver, LongBunchInTheRestFrameKeepsItsTransverseField) {
  // A bunch 1 mm round and 1 mm long at gamma 300 is 300 mm long in its rest frame: the
  // cells are some hundred times longer than wide.  The cell means of the Green's
  // function keep the field of such a bunch right where point values would not.
  const std::array<double, 3> s{1e-3, 1e-3, 0.3};  // rest-frame rms sizes
  const double Q = 1.0, bg = std::sqrt(300.0 * 300.0 - 1.0), gamma = 300.0;
  deck::reset_run_state();
  load(gaussian_bunch(s[0], s[1], s[2], 100000, Q, bg));
  fft_grid(32, 32, 32);
  setup_3dfield();
  ASSERT_FALSE(deck::contrl.l_no_field);
  EXPECT_GT(spch3d.grid3hxi / spch3d.grid3hzi, 200.0);  // rest-frame cell aspect ratio
  const auto& em = diagnostics::emitt;
  double emax = 0;
  for (double t : {0.5, 1.0, 1.5, 2.0}) emax = std::max(emax, std::abs(gaussian_field(Q, s, {t * s[0], 0, 0})[0]));
  // The line-charge limit: E_r = lambda/(2 pi eps0 r) (1 - exp(-r^2/2 sigma^2)).
  const double lambda = Q / (std::sqrt(2 * pi) * s[2]);
  const double line = lambda * inv_eps0_nc / (2 * pi * s[0]) * (1 - std::exp(-0.5));
  EXPECT_NEAR(gaussian_field(Q, s, {s[0], 0, 0})[0], line, 1e-3 * line);
  const std::array<std::array<double, 3>, 4> points{{{1.0, 0, 0}, {0, 1.5, 0}, {0.8, -0.7, 0.5}, {-2.0, 0.5, -1.0}}};
  for (const auto& p : points) {
    const std::array<double, 3> r{p[0] * s[0], p[1] * s[1], p[2] * s[2]};  // rest frame
    const auto e = gaussian_field(Q, s, r);
    const Field6 f = lookup(r[0] - em.cen_x(0), r[1] - em.cen_y(0), r[2] / gamma + 0.02 - em.cen_z0);
    EXPECT_NEAR(f.e[0] / gamma, e[0], 0.06 * emax) << p[0] << " " << p[1] << " " << p[2];
    EXPECT_NEAR(f.e[1] / gamma, e[1], 0.06 * emax) << p[0] << " " << p[1] << " " << p[2];
    EXPECT_NEAR(f.e[2], e[2], 0.06 * emax) << p[0] << " " << p[1] << " " << p[2];
  }
}

// Largest difference between the potential of the last calculation (real parts of rho)
// and the plain sum of the integrated Green's function over the charged cells, at nodes
// spread over the grid of 8^3 nodes with one empty spacing at each end; and the largest
// potential there.
std::pair<double, double> potential_against_direct_sum(const std::vector<Particle>& ps) {
  auto& sp = spch3d;
  const double h[3] = {1 / sp.grid3hxi, 1 / sp.grid3hyi, 1 / sp.grid3hzi};
  const double gmin[3] = {sp.xgma - (sp.NXF - 1) * h[0], sp.ygma - (sp.NYF - 1) * h[1], sp.zgma - (sp.NZF - 1) * h[2]};
  std::vector<std::array<int, 3>> cell;
  for (int i = 0; i < (int)ps.size(); ++i) {
    std::array<int, 3> c;
    for (int a = 0; a < 3; ++a) c[a] = std::clamp(int((sp.r_part(a + 1, i) - gmin[a]) / h[a] + 2), 1 + 2, 8 - 1);
    cell.push_back(c);
  }
  double pmax = 0, dmax = 0;
  for (int k = 1; k <= 9; k += 2)
    for (int j = 1; j <= 9; j += 3)
      for (int i = 1; i <= 9; i += 2) {
        double phi = 0;
        for (std::size_t p = 0; p < ps.size(); ++p)
          phi += ps[p].q * integrated_green(i - cell[p][0], j - cell[p][1], k - cell[p][2], h[0], h[1], h[2]);
        pmax = std::max(pmax, std::abs(phi));
        dmax = std::max(dmax, std::abs(sp.rho(i, j, k).real() - phi));
      }
  return {dmax, pmax};
}

std::vector<Particle> few_particles() {
  std::vector<Particle> ps;
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-1e-3, 1e-3);
  for (int i = 0; i < 40; ++i) ps.push_back({u(gen), 0.5 * u(gen), 2 * u(gen), 0, 0, 0, (i % 3 + 1) * 0.01});
  return ps;
}

TEST(FftSolver, PotentialIsTheDirectSumOfTheGreensFunctionOverTheCharges) {
  // A few particles on a small grid: the doubled-grid convolution equals the plain sum
  // of the integrated Green's function over the charged cells.
  deck::reset_run_state();
  const std::vector<Particle> ps = few_particles();
  load(ps);
  fft_grid(8, 8, 8, 1);
  setup_3dfield();
  const auto [dmax, pmax] = potential_against_direct_sum(ps);
  EXPECT_LT(dmax, 1e-12 * pmax);
}

TEST(FftSolver, GreensFunctionServesAgainOnlyWhileTheSpacingsStay) {
  // Charges of the other sign and twice the size on the same positions keep the
  // spacings: the transformed Green's function of the first calculation serves; a longer
  // bunch needs its own.  The potential is the direct sum in every case.
  deck::reset_run_state();
  std::vector<Particle> ps = few_particles();
  load(ps);
  fft_grid(8, 8, 8, 1);
  setup_3dfield();
  const double hz = 1 / spch3d.grid3hzi;
  for (auto& p : ps) p.q *= -2.0;
  load(ps);
  setup_3dfield();
  EXPECT_EQ(1 / spch3d.grid3hzi, hz);
  auto [dmax, pmax] = potential_against_direct_sum(ps);
  EXPECT_LT(dmax, 1e-12 * pmax);
  const double zc = diagnostics::emitt.cen_z0;
  for (auto& p : ps) p.z = zc + 1.3 * (p.z - zc);
  load(ps);
  setup_3dfield();
  EXPECT_GT(1 / spch3d.grid3hzi, 1.2 * hz);
  std::tie(dmax, pmax) = potential_against_direct_sum(ps);
  EXPECT_LT(dmax, 1e-12 * pmax);
}

TEST(FftSolver, ArraysMadeAnewHoldNoGreensFunctionToServeAgain) {
  // The next reading of the deck makes the run-time arrays anew (often in the storage
  // just released): the same bunch then needs the Green's function computed again.
  deck::reset_run_state();
  const std::vector<Particle> ps = few_particles();
  load(ps);
  fft_grid(8, 8, 8, 1);
  setup_3dfield();
  fft_grid(8, 8, 8, 1);
  setup_3dfield();
  const auto [dmax, pmax] = potential_against_direct_sum(ps);
  EXPECT_GT(pmax, 0.0);
  EXPECT_LT(dmax, 1e-12 * pmax);
}

TEST(FftSolver, TooFewParticlesGiveNoFieldAndLeaveTheLookupAlone) {
  deck::reset_run_state();
  load(gaussian_bunch(1e-3, 1e-3, 1e-3, 1000, 1.0));
  fft_grid(8, 8, 8);
  setup_3dfield();
  ASSERT_FALSE(deck::contrl.l_no_field);
  const Spch3d before = spch3d;
  const Field6 f0 = lookup(2e-4, 1e-4, -3e-4);
  // Four active particles give no field, five do: the one threshold of the per-step
  // moments and every solver.
  for (int n : {min_field_particles - 1, min_field_particles}) {
    std::vector<Particle> ps = gaussian_bunch(1e-3, 2e-3, 3e-3, n, 1.0, 0.0, 3 + n);
    load(ps);
    setup_3dfield();
    if (n < min_field_particles) {
      EXPECT_TRUE(deck::contrl.l_no_field);
      EXPECT_EQ(scalefac.gam0, 0.0);  // the next check computes afresh
      EXPECT_EQ(spch3d.xgmi, before.xgmi);
      EXPECT_EQ(spch3d.zgmi, before.zgmi);
      for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c) {
          EXPECT_EQ(spch3d.g_mat(r, c), before.g_mat(r, c));
          EXPECT_EQ(spch3d.b_mat(r, c), before.b_mat(r, c));
        }
      deck::contrl.l_no_field = false;  // as the per-step monitor would
      const Field6 f = lookup(2e-4, 1e-4, -3e-4);
      EXPECT_EQ(f.e[0], f0.e[0]);
    } else {
      EXPECT_FALSE(deck::contrl.l_no_field);
      EXPECT_GT(scalefac.gam0, 0.0);
    }
  }
}

// A bunch without extent across x, a sheet of Gaussian surface charge
// Q/(2 pi sy sz) exp(-y^2/2sy^2 - z^2/2sz^2) at rest: off the sheet it has the field of
// that sheet, whose normal component jumps by the surface charge over eps0 across it, and
// on the sheet it has no normal component.  The grid spans the sheet's sides alike, its
// charge standing in a cell one spacing thick about the sheet.
TEST(FftSolver, FlatBunchGetsTheFieldOfItsChargedSheet) {
  deck::reset_run_state();
  auto ps = gaussian_bunch(1e-3, 1e-3, 2e-3, 20000, 1.0);
  for (auto& p : ps) p.x = 0.0;  // a sheet in the y-z plane
  load(ps);
  fft_grid(32, 32, 32);
  setup_3dfield();
  ASSERT_FALSE(deck::contrl.l_no_field);
  EXPECT_TRUE(std::isfinite(spch3d.grid3hxi));
  sheet_field_checks({0.0, 1e-3, 2e-3}, 0, 1.0 / spch3d.grid3hxi);
}

// A moving bunch of 1 nC without width: every particle on the axis, spread evenly over a
// length L at z0 = 0.37 m, with a slight energy chirp, and with the widths of 1e-27 m that
// the rounding of the first pushes leaves it.  The grid takes cells across as thick as
// those along it (not as thin as the rounding), and the field is that of the charged line: in
// the rest frame (length gamma L) E_r = lambda/(2 pi eps0 r) (gamma L/2)/sqrt((gamma L/2)^2
// + r^2) at its middle, gamma times that in the laboratory.
TEST(FftSolver, BunchWithoutWidthGetsTheFieldOfItsChargedLine) {
  deck::reset_run_state();
  const double length = 2e-3, z0 = 0.37, bg = 10.0, q = 1.0;
  load(line_bunch(length, z0, bg, q));
  fft_grid(32, 32, 32);
  setup_3dfield();
  ASSERT_FALSE(deck::contrl.l_no_field);
  const double hx = 1.0 / spch3d.grid3hxi, hy = 1.0 / spch3d.grid3hyi, hz = 1.0 / spch3d.grid3hzi;
  EXPECT_NEAR(hx, hz, 1e-9 * hz);
  EXPECT_NEAR(hy, hz, 1e-9 * hz);
  line_field_checks(length, bg, q, hz);
}

// A bunch without length, a disc across z, gets the field of its charged sheet as the
// bunch flat across x does.
TEST(FftSolver, BunchWithoutLengthGetsTheFieldOfItsChargedSheet) {
  deck::reset_run_state();
  auto ps = gaussian_bunch(1e-3, 1e-3, 2e-3, 20000, 1.0);
  for (auto& p : ps) p.z = 0.02;
  load(ps);
  fft_grid(32, 32, 32);
  setup_3dfield();
  ASSERT_FALSE(deck::contrl.l_no_field);
  ASSERT_TRUE(std::isfinite(spch3d.grid3hzi));
  sheet_field_checks({1e-3, 1e-3, 0.0}, 2, 1.0 / spch3d.grid3hzi);
}

// A bunch of one point, or of one particle, has no field: no grid is laid out.
TEST(FftSolver, BunchOfOnePointOrOneParticleHasNoField) {
  const double z0 = 0.37, bg = 10.0;
  struct Case {
    const char* name;
    std::vector<Particle> ps;
  };
  const Case cases[] = {
      {"point", std::vector<Particle>(200, Particle{1e-3, -2e-3, z0, 0.0, 0.0, bg, 5e-3})},
      {"one particle", {Particle{1e-3, -2e-3, z0, 0.0, 0.0, bg, 1.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    deck::reset_run_state();
    load(c.ps);
    fft_grid(8, 8, 8);
    setup_3dfield();
    EXPECT_TRUE(deck::contrl.l_no_field);
    EXPECT_EQ(scalefac.gam0, 0.0);
  }
}

TEST(FftSolver, RestBunchHasIdentityFrameMatrices) {
  deck::reset_run_state();
  load(gaussian_bunch(1e-3, 1e-3, 1e-3, 500, 1.0));
  fft_grid(8, 8, 8);
  setup_3dfield();
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c) {
      EXPECT_EQ(spch3d.b_mat(r, c), r == c ? 1.0 : 0.0);
      EXPECT_EQ(spch3d.field_mat(r, c), r == c ? 1.0 : 0.0);
      EXPECT_EQ(spch3d.field_mat(r + 3, c), 0.0);
    }
  EXPECT_EQ(scalefac.gam0, 1.0);
  EXPECT_EQ(spch3d.ex_scale, 1.0);
}

// ---- Node fields by slabs of node planes (the share of one process of a run).

// A potential at the nodes of a (6, 5, 10) grid: smooth parts along each axis and a
// rough part, so that every smoothing pass and difference changes every value.
void fill_node_potential() {
  auto& s = spch3d;
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> rough(-1.0, 1.0);
  for (int k = 1; k <= s.NZF + 1; ++k)
    for (int j = 1; j <= s.NYF + 1; ++j)
      for (int i = 1; i <= s.NXF + 1; ++i)
        s.rho(i, j, k) = {std::sin(0.7 * i) + 0.3 * j * j - 0.05 * k * k * k + rough(gen), 0.0};
}

// The node fields and the node potential of planes k_first .. k_last, as one process
// would compute them, written into `fields` (ex, ey, ez, then the potential, whole
// grids).  Every run starts from the same potential and the same stale node arrays.
void slab_into(int k_first, int k_last, const double h[3], const double turn[4], std::vector<double> fields[4]) {
  auto& s = spch3d;
  fill_node_potential();
  for (auto* f : {&s.sc3exg, &s.sc3eyg, &s.sc3ezg}) f->fill(-7.0);
  fft_node_fields(s, h, turn, k_first, k_last);
  const int nx = s.NXF + 1, ny = s.NYF + 1;
  for (int k = k_first; k <= k_last; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) {
        const std::size_t at = (i - 1) + nx * ((j - 1) + static_cast<std::size_t>(ny) * (k - 1));
        fields[0][at] = s.sc3exg(i, j, k), fields[1][at] = s.sc3eyg(i, j, k), fields[2][at] = s.sc3ezg(i, j, k);
        fields[3][at] = s.rho(i, j, k).real();
      }
}

TEST(FftSolver, NodeFieldsBySlabsOfPlanesAreThoseOfTheWholeGrid) {
  // 11 node planes shared as 6 + 5 and 4 + 4 + 3; three smoothing passes along z reach
  // over a whole slab into the next.
  struct Case {
    const char* name;
    int smooth_x, smooth_y, smooth_z;
  };
  const Case cases[] = {{"no smoothing", 0, 0, 0}, {"one pass each", 1, 1, 1}, {"three passes along z", 2, 0, 3}};
  deck::reset_run_state();
  fft_grid(6, 5, 10);
  auto& s = spch3d;
  const double h[3] = {1e-4, 2e-4, 3e-4};
  const double turn[4] = {std::sin(0.3), std::cos(0.3), std::sin(-0.2), std::cos(-0.2)};
  const std::size_t n = std::size_t(s.NXF + 1) * (s.NYF + 1) * (s.NZF + 1);
  const char* names[4] = {"ex", "ey", "ez", "potential"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.SMOOTH_X = c.smooth_x, s.SMOOTH_Y = c.smooth_y, s.SMOOTH_Z = c.smooth_z;
    std::vector<double> whole[4];
    for (auto& f : whole) f.assign(n, 0.0);
    slab_into(1, s.NZF + 1, h, turn, whole);
    for (int parts : {1, 2, 3}) {
      std::vector<double> joined[4];
      for (auto& f : joined) f.assign(n, 0.0);
      for (int part = 0; part < parts; ++part) {
        const core::Block b = core::block_of(s.NZF + 1, parts, part);
        slab_into(b.lo + 1, b.hi + 1, h, turn, joined);
      }
      for (int f = 0; f < 4; ++f)
        EXPECT_EQ(std::memcmp(whole[f].data(), joined[f].data(), n * sizeof(double)), 0) << parts << " slabs, " << names[f];
    }
  }
}

// One smoothing pass along each axis of a potential that is a sum of squares,
// i^2 + 2 j^2 + 3 k^2, raises each inner node by half the second difference along each
// axis of the pass (1/4, 1/2, 1/4 of a parabola a m^2 gives a m^2 + a/2) and keeps the
// end nodes of every line; the node field of the smoothed potential at an inner node is
// its mean edge difference over the spacing.
TEST(FftSolver, SmoothingPassRaisesAParabolaByHalfItsSecondDifference) {
  deck::reset_run_state();
  fft_grid(6, 5, 10);
  auto& s = spch3d;
  s.SMOOTH_X = s.SMOOTH_Y = s.SMOOTH_Z = 1;
  auto parabola = [](int i, int j, int k) { return double(i * i + 2 * j * j + 3 * k * k); };
  for (int k = 1; k <= s.NZF + 1; ++k)
    for (int j = 1; j <= s.NYF + 1; ++j)
      for (int i = 1; i <= s.NXF + 1; ++i) s.rho(i, j, k) = {parabola(i, j, k), 0.0};
  const double h[3] = {1.0, 1.0, 1.0}, turn[4] = {0.0, 1.0, 0.0, 1.0};
  fft_node_fields(s, h, turn, 1, s.NZF + 1);
  auto inner = [](int m, int n) { return m > 1 && m < n; };
  for (int k = 1; k <= s.NZF + 1; ++k)
    for (int j = 1; j <= s.NYF + 1; ++j)
      for (int i = 1; i <= s.NXF + 1; ++i) {
        const double raised = 0.5 * (inner(i, s.NXF + 1) + 2 * inner(j, s.NYF + 1) + 3 * inner(k, s.NZF + 1));
        ASSERT_EQ(s.rho(i, j, k).real(), parabola(i, j, k) + raised) << i << ' ' << j << ' ' << k;
      }
  // E_z at an inner node (3, 3, 5): the four z edges about it, each -(phi(k+1) - phi(k)),
  // here -3 (2k + 1) of the raised parabola, inner on both ends.
  EXPECT_DOUBLE_EQ(s.sc3ezg(3, 3, 5), -3.0 * (2 * 5 + 1) * inv_eps0_nc);
}

}  // namespace
}  // namespace kvora::spacecharge
