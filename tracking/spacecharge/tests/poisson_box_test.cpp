#include "tracking/spacecharge/poisson_box.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace kvora::spacecharge {
namespace {

constexpr double pi = 3.14159265358979323846;

std::vector<double> equal_lines(int n, double lo = 0.0, double hi = 1.0) {
  std::vector<double> v(n);
  for (int i = 0; i < n; ++i) v[i] = lo + (hi - lo) * i / (n - 1);
  return v;
}

// Smoothly stretched lines on [0, 1]: cells up to three times as wide as others.
std::vector<double> stretched_lines(int n) {
  std::vector<double> v(n);
  for (int i = 0; i < n; ++i) {
    const double s = double(i) / (n - 1);
    v[i] = s + 0.08 * std::sin(2.0 * pi * s);
  }
  return v;
}

// A Poisson problem on a box of given lines with a manufactured solution phi:
// source = control-volume integral of -lap(phi), plus, on open faces, the face area
// times (d phi/dn + phi/R) so that phi satisfies the discrete open-face condition to
// the order of the scheme.
struct Problem {
  std::array<std::vector<double>, 3> lines;
  PoissonCodes codes;
  std::vector<double> source, potential, rhs, solution, exact;

  long nodes() const { return long(lines[0].size()) * lines[1].size() * lines[2].size(); }
  std::array<int, 3> counts() const { return {int(lines[0].size()), int(lines[1].size()), int(lines[2].size())}; }
  std::array<const double*, 3> mesh() const { return {lines[0].data(), lines[1].data(), lines[2].data()}; }

  int solve(double tol, int method, int& reset) {
    codes.solver = method;
    return multigridpoisson(counts(), mesh(), source.data(), potential.data(), tol, codes, rhs.data(),
                            solution.data(), reset);
  }

  // Largest |phi - exact| over the nodes.
  double max_error() const {
    double e = 0.0;
    for (long i = 0; i < nodes(); ++i) e = std::max(e, std::abs(potential[i] - exact[i]));
    return e;
  }
};

using Field = std::function<double(double, double, double)>;

Problem manufacture(std::array<std::vector<double>, 3> lines, PoissonCodes codes, const Field& phi,
                    const Field& minus_lap, const std::array<Field, 3>& grad) {
  Problem p;
  p.lines = std::move(lines);
  p.codes = codes;
  const auto& x = p.lines[0];
  const auto& y = p.lines[1];
  const auto& z = p.lines[2];
  const int nx = x.size(), ny = y.size(), nz = z.size();
  const double cx = (x.front() + x.back()) / 2, cy = (y.front() + y.back()) / 2, cz = (z.front() + z.back()) / 2;
  p.source.assign(p.nodes(), 0.0);
  p.exact.assign(p.nodes(), 0.0);
  p.potential.assign(p.nodes(), 0.0);
  p.rhs.assign(p.nodes(), 0.0);
  p.solution.assign(p.nodes(), 0.0);
  auto h = [](const std::vector<double>& v, int i, int d) {
    const int j = i + d;
    if (j < 0 || j >= int(v.size())) return 0.0;
    return std::abs(v[j] - v[i]);
  };
  const std::array<int, 3> lo_open{codes.xlo, codes.ylo, codes.zlo}, hi_open{codes.xup, codes.yup, codes.zup};
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        const long n = i + nx * (j + long(ny) * k);
        const double X = x[i], Y = y[j], Z = z[k];
        const double lx = h(x, i, -1) + h(x, i, 1), ly = h(y, j, -1) + h(y, j, 1), lz = h(z, k, -1) + h(z, k, 1);
        const double vol = lx * ly * lz / 8;
        p.exact[n] = phi(X, Y, Z);
        double s = minus_lap(X, Y, Z) * vol;
        const double R = std::sqrt((X - cx) * (X - cx) + (Y - cy) * (Y - cy) + (Z - cz) * (Z - cz));
        const std::array<int, 3> idx{i, j, k};
        const std::array<int, 3> last{nx - 1, ny - 1, nz - 1};
        const std::array<double, 3> area{ly * lz / 4, lz * lx / 4, lx * ly / 4};
        for (int ax = 0; ax < 3; ++ax) {
          const double g = grad[ax](X, Y, Z);
          if (idx[ax] == 0 && lo_open[ax] == 1) s += area[ax] * (-g + p.exact[n] / R);
          if (idx[ax] == last[ax] && hi_open[ax] == 1) s += area[ax] * (g + p.exact[n] / R);
        }
        p.source[n] = s;
      }
  return p;
}

// phi = sin(pi x) sin(pi y) sin(pi z): zero on every face of the unit box.
Problem sine_problem(std::array<std::vector<double>, 3> lines) {
  auto phi = [](double x, double y, double z) { return std::sin(pi * x) * std::sin(pi * y) * std::sin(pi * z); };
  auto lap = [phi](double x, double y, double z) { return 3 * pi * pi * phi(x, y, z); };
  std::array<Field, 3> grad{
      [](double x, double y, double z) { return pi * std::cos(pi * x) * std::sin(pi * y) * std::sin(pi * z); },
      [](double x, double y, double z) { return pi * std::sin(pi * x) * std::cos(pi * y) * std::sin(pi * z); },
      [](double x, double y, double z) { return pi * std::sin(pi * x) * std::sin(pi * y) * std::cos(pi * z); }};
  return manufacture(std::move(lines), PoissonCodes{}, phi, lap, grad);
}

// A smooth potential that is not zero on the faces: x faces Dirichlet (phi = 0 there),
// y and z faces open with the decay condition.
Problem open_problem(std::array<std::vector<double>, 3> lines) {
  auto phi = [](double x, double y, double z) { return std::sin(pi * x) * std::cos(y - 0.3) * std::exp(-z); };
  auto lap = [phi](double x, double y, double z) { return pi * pi * phi(x, y, z); };  // -lap phi };
  std::array<Field, 3> grad{
      [](double x, double y, double z) { return pi * std::cos(pi * x) * std::cos(y - 0.3) * std::exp(-z); },
      [](double x, double y, double z) { return -std::sin(pi * x) * std::sin(y - 0.3) * std::exp(-z); },
      [](double x, double y, double z) { return -std::sin(pi * x) * std::cos(y - 0.3) * std::exp(-z); }};
  PoissonCodes c;
  c.ylo = c.yup = c.zlo = c.zup = 1;
  return manufacture(std::move(lines), c, phi, lap, grad);
}

TEST(PoissonBox, EquallySpacedDirichletRowsAreTheSevenPointStencil) {
  const double h = 0.25;
  const auto l = equal_lines(5, 0.0, 1.0);
  poisson::Matrix a;
  poisson::mg_matrix({std::span<const double>(l), std::span<const double>(l), std::span<const double>(l)},
                     {0.5, 0.5, 0.5}, poisson::make_cuts(PoissonCodes{}), a);
  ASSERT_EQ(a.rows, 27);  // (5-2)^3 unknowns
  const long centre = 13;  // node (2,2,2): all six neighbours are unknowns
  ASSERT_EQ(a.starts[centre + 1] - a.starts[centre], 7);
  EXPECT_DOUBLE_EQ(a.values[a.starts[centre]], 6 * h);
  EXPECT_EQ(a.columns[a.starts[centre]], centre);
  const std::array<long, 6> cols{centre - 9, centre - 3, centre - 1, centre + 1, centre + 3, centre + 9};
  for (int e = 0; e < 6; ++e) {
    EXPECT_DOUBLE_EQ(a.values[a.starts[centre] + 1 + e], -h);
    EXPECT_EQ(a.columns[a.starts[centre] + 1 + e], cols[e]);
  }
  EXPECT_DOUBLE_EQ(a.volumes[centre], h * h * h);
  // A corner unknown next to three Dirichlet layers keeps their couplings in the diagonal.
  EXPECT_EQ(a.starts[1] - a.starts[0], 4);
  EXPECT_DOUBLE_EQ(a.values[0], 6 * h);
}

TEST(PoissonBox, OpenFaceNodeHoldsTheDecayCouplingInItsDiagonal) {
  const double h = 0.25;
  const auto l = equal_lines(5, 0.0, 1.0);
  PoissonCodes c;
  c.xlo = 1;
  poisson::Matrix a;
  poisson::mg_matrix({std::span<const double>(l), std::span<const double>(l), std::span<const double>(l)},
                     {0.5, 0.5, 0.5}, poisson::make_cuts(c), a);
  ASSERT_EQ(a.nu[0], 4);  // layer 0 of x is now unknown
  // Node (0, 2, 2): unknown (0, 1, 1), distance 0.5 from the box centre.
  const long r = 0 + 4 * (1 + 3 * 1);
  const double ax = h * h;  // face area across x
  const double half = h / 2;
  EXPECT_DOUBLE_EQ(a.volumes[r], half * h * h);
  const double diag = ax * (1.0 / 0.5 + 1.0 / h) + 2 * (half * h) * (2.0 / h);
  EXPECT_NEAR(a.values[a.starts[r]], diag, 1e-15);
  // No x-below neighbour, five others.
  EXPECT_EQ(a.starts[r + 1] - a.starts[r], 6);
}

double order_of(const std::function<Problem(int)>& make, int method) {
  double e[2];
  const int n[2] = {9, 17};
  for (int t = 0; t < 2; ++t) {
    Problem p = make(n[t]);
    int reset = 0;
    EXPECT_EQ(p.solve(1e-9, method, reset), poisson_converged);
    e[t] = p.max_error();
  }
  return std::log2(e[0] / e[1]);
}

TEST(PoissonBox, ConvergesAtSecondOrderWithDirichletAndOpenFaces) {
  struct Case {
    const char* name;
    std::function<Problem(int)> make;
  };
  const std::vector<Case> cases{
      {"Dirichlet, equal", [](int n) { return sine_problem({equal_lines(n), equal_lines(n), equal_lines(n)}); }},
      {"Dirichlet, stretched",
       [](int n) { return sine_problem({stretched_lines(n), equal_lines(n), stretched_lines(n)}); }},
      {"open y and z, equal", [](int n) { return open_problem({equal_lines(n), equal_lines(n), equal_lines(n)}); }},
      {"open y and z, stretched",
       [](int n) { return open_problem({equal_lines(n), stretched_lines(n), stretched_lines(n)}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double order = order_of(c.make, 2);
    EXPECT_GT(order, 1.8);
    EXPECT_LT(order, 2.3);
  }
}

TEST(PoissonBox, AllFourMethodsAgree) {
  for (bool open : {false, true}) {
    SCOPED_TRACE(open ? "open faces" : "Dirichlet faces");
    auto make = [open] {
      std::array<std::vector<double>, 3> l{stretched_lines(17), equal_lines(13), stretched_lines(21)};
      return open ? open_problem(l) : sine_problem(l);
    };
    Problem ref = make();
    int reset = 0;
    ASSERT_EQ(ref.solve(1e-6, 2, reset), poisson_converged);  // CG
    const double scale = *std::max_element(ref.potential.begin(), ref.potential.end());
    for (int method : {0, 1, 3}) {
      SCOPED_TRACE(method);
      Problem p = make();
      int r = 0;
      ASSERT_EQ(p.solve(1e-6, method, r), poisson_converged);
      EXPECT_EQ(r, 1);
      EXPECT_LE(poisson_last_residual(), 1e-6);
      double d = 0.0;
      for (long i = 0; i < p.nodes(); ++i) d = std::max(d, std::abs(p.potential[i] - ref.potential[i]));
      EXPECT_LT(d, 1e-4 * scale);
    }
  }
}

TEST(PoissonBox, MultigridResidualFallsByAFixedFactorPerCycle) {
  // From a zero start the first relative residual is 1; the mean reduction per V-cycle
  // stays well below one and does not grow with the grid.
  std::vector<double> rates;
  for (int n : {9, 17, 33}) {
    Problem p = sine_problem({equal_lines(n), equal_lines(n), equal_lines(n)});
    int reset = 0;
    ASSERT_EQ(p.solve(1e-6, 0, reset), poisson_converged);
    const int cycles = poisson_last_cycles();
    ASSERT_GT(cycles, 0);
    EXPECT_GE(poisson_last_levels(), 3);
    rates.push_back(std::pow(poisson_last_residual(), 1.0 / cycles));
  }
  for (double r : rates) EXPECT_LT(r, 0.25);
  EXPECT_LT(*std::max_element(rates.begin(), rates.end()), 2.5 * *std::min_element(rates.begin(), rates.end()));
}

TEST(PoissonBox, ResultCodesAndResetProtocol) {
  Problem p = sine_problem({equal_lines(9), equal_lines(9), equal_lines(9)});
  // A method code outside 0..3 does nothing and leaves reset alone.
  int reset = 0;
  std::fill(p.potential.begin(), p.potential.end(), 7.0);
  EXPECT_EQ(p.solve(1e-3, 5, reset), poisson_bad_method);
  EXPECT_EQ(reset, 0);
  EXPECT_EQ(p.potential[40], 7.0);
  // A solve leaves reset at 1, writes the unknowns and not the Dirichlet layers.
  EXPECT_EQ(p.solve(1e-3, 2, reset), poisson_converged);
  EXPECT_EQ(reset, 1);
  EXPECT_EQ(p.potential[0], 7.0);
  EXPECT_NE(p.potential[9 * 9 * 4 + 9 * 4 + 4], 7.0);
  // The tolerance is raised to 1e-6: a start vector already at 1e-9 accuracy is
  // returned after no update.
  const std::vector<double> start = p.solution;
  ASSERT_EQ(p.solve(1e-9, 2, reset), poisson_converged);
  const std::vector<double> tight = p.solution;
  ASSERT_EQ(p.solve(1e-9, 2, reset), poisson_converged);
  EXPECT_EQ(p.solution, tight);
  // Grown box after reset 2: fresh storage, correct result.
  Problem big = sine_problem({equal_lines(17), equal_lines(9), equal_lines(9)});
  reset = 2;
  EXPECT_EQ(big.solve(1e-6, 0, reset), poisson_converged);
  EXPECT_LT(big.max_error(), 0.02);
}

TEST(PoissonBox, ZeroSourceGivesZeroPotentialWhateverTheStart) {
  for (int method : {0, 1, 2, 3}) {
    Problem p = sine_problem({equal_lines(9), equal_lines(9), equal_lines(9)});
    std::fill(p.source.begin(), p.source.end(), 0.0);
    std::fill(p.solution.begin(), p.solution.end(), 3.0);
    int reset = 0;
    EXPECT_EQ(p.solve(1e-3, method, reset), poisson_converged);
    for (double v : p.potential) EXPECT_EQ(v, 0.0);
  }
}

TEST(PoissonBox, CoincidentLinesCoupleWithZeroNotInfinity) {
  Problem p = sine_problem({equal_lines(9), equal_lines(9), equal_lines(9)});
  p.lines[0][4] = p.lines[0][5];  // a zero-length cell
  int reset = 0;
  const int res = p.solve(1e-6, 2, reset);
  EXPECT_TRUE(res == poisson_converged || res == poisson_not_converged);
  for (double v : p.potential) EXPECT_TRUE(std::isfinite(v));
}

std::vector<int> iota_step(int first, int last, int step) {
  std::vector<int> v;
  for (int i = first; i <= last; i += step) v.push_back(i);
  return v;
}

std::vector<int> level_axis(const std::vector<double>& l, int level, int axis = 0) {
  const auto levels = poisson::mg_levels({std::span<const double>(l), std::span<const double>(l),
                                          std::span<const double>(l)});
  return level < int(levels.size()) ? levels[level][axis] : std::vector<int>{};
}

std::size_t level_count(const std::vector<double>& l) {
  return poisson::mg_levels({std::span<const double>(l), std::span<const double>(l), std::span<const double>(l)})
      .size();
}

TEST(Multigrid, CoarseningOfEquallySpacedBoxes) {
  {
    const auto l = equal_lines(33);
    EXPECT_EQ(level_count(l), 5u);
    EXPECT_EQ(level_axis(l, 1), iota_step(0, 32, 2));
    for (int lev = 0; lev < 5; ++lev) EXPECT_EQ(level_axis(l, lev).size(), std::vector<size_t>({33, 17, 9, 5, 3})[lev]);
  }
  {
    const auto l = equal_lines(32);
    std::vector<int> one = iota_step(0, 30, 2);
    one.push_back(31);
    EXPECT_EQ(level_axis(l, 1), one);
    std::vector<int> two = iota_step(0, 28, 2);
    two.push_back(31);
    EXPECT_EQ(level_axis(l, 2), two);
    EXPECT_EQ(level_count(l), 6u);
    const std::vector<size_t> sizes{32, 17, 16, 9, 5, 3};
    for (int lev = 0; lev < 6; ++lev) EXPECT_EQ(level_axis(l, lev).size(), sizes[lev]);
  }
  {
    const auto l = equal_lines(5);
    EXPECT_EQ(level_count(l), 2u);
    EXPECT_EQ(level_axis(l, 1), (std::vector<int>{0, 2, 4}));
  }
  EXPECT_EQ(level_count(equal_lines(4)), 1u);
}

TEST(Multigrid, CrowdedMiddleLinesAreDroppedFirst) {
  // x lines crowd towards the middle; y and z are wide and even.
  std::vector<double> x{0, 4, 6, 7, 7.5, 8, 9, 11, 15};
  const auto y = equal_lines(9, 0.0, 32.0), z = equal_lines(9, 0.0, 32.0);
  const auto levels = poisson::mg_levels({std::span<const double>(x), std::span<const double>(y),
                                          std::span<const double>(z)});
  ASSERT_GE(levels.size(), 2u);
  EXPECT_EQ(levels[1][1].size(), 9u);
  EXPECT_EQ(levels[1][2].size(), 9u);
  EXPECT_LT(levels[1][0].size(), 9u);
  for (int dropped = 0; dropped < 9; ++dropped) {
    const auto& kept = levels[1][0];
    if (std::find(kept.begin(), kept.end(), dropped) == kept.end()) {
      EXPECT_GE(dropped, 3);
      EXPECT_LE(dropped, 5);
    }
  }
}

TEST(Multigrid, SingleLevelHierarchyFallsBackToAPlainIteration) {
  // 4 lines per axis: the trial level is discarded, MG and MGCG still solve.
  for (int method : {0, 1}) {
    Problem p = sine_problem({equal_lines(4), equal_lines(4), equal_lines(4)});
    int reset = 0;
    EXPECT_EQ(p.solve(1e-6, method, reset), poisson_converged);
    EXPECT_EQ(poisson_last_levels(), 1);
    EXPECT_LE(poisson_last_residual(), 1e-6);
  }
}

// Box mesh lines as the box solver lays them from a bunch centre: `n` lines `h` apart from
// `origin`, every line moved by a few units in the last place (as lines laid from a centre
// summed in another order are).
std::vector<double> laid_lines(int n, double origin, double h, std::mt19937* rounding) {
  std::vector<double> v(n);
  std::uniform_int_distribution<int> ulps(-3, 3);
  for (int i = 0; i < n; ++i) {
    v[i] = origin + i * h;
    if (rounding)
      for (int k = ulps(*rounding); k != 0; k += k > 0 ? -1 : 1)
        v[i] = std::nextafter(v[i], k > 0 ? 1e300 : -1e300);
  }
  return v;
}

// The multigrid levels are a property of the mesh's geometry: meshes that differ only in
// the rounding of their lines get the same levels.  The meshes are evenly spaced boxes
// whose coarsening meets exact ties (cells f times the finest, trial levels as uneven as
// their parents): a short bunch's box (spacings 1 : 2 : 10, 28 x 12 x 60 lines), a box with
// spacings 1 : 2 : 4, and a cube.
TEST(Multigrid, LevelsFollowTheGeometryNotTheRoundingOfTheLines) {
  struct Axis {
    int n;
    double origin, h;
  };
  struct Case {
    const char* name;
    std::array<Axis, 3> axes;
  };
  const Case cases[] = {
      {"short bunch", {{{28, -1.3e-4, 1.1e-5}, {12, -1.1e-4, 2.2e-5}, {60, -3.1e-3, 1.1e-4}}}},
      {"1 : 2 : 4", {{{33, 0.0123, 0.001}, {17, -0.0071, 0.002}, {17, 1.2345, 0.004}}}},
      {"1 : 1.3 : 1.69", {{{33, 0.0123, 0.001}, {17, -0.0071, 0.0013}, {17, 1.2345, 0.00169}}}},
      {"1 : 1.6 : 2.56", {{{33, 0.0123, 0.001}, {17, -0.0071, 0.0016}, {17, 1.2345, 0.00256}}}},
      {"1 : 1.7 : 3.4", {{{33, 0.0123, 0.001}, {17, -0.0071, 0.0017}, {17, 1.2345, 0.0034}}}},
      {"1 : 2 : 20", {{{17, -0.0123, 0.001}, {9, -0.0071, 0.002}, {33, 1.2345, 0.02}}}},
      {"cube", {{{33, -0.16, 0.01}, {33, -0.16, 0.01}, {33, -0.16, 0.01}}}},
  };
  auto levels_of = [](const Case& c, std::mt19937* rounding) {
    std::array<std::vector<double>, 3> lines;
    for (int ax = 0; ax < 3; ++ax) lines[ax] = laid_lines(c.axes[ax].n, c.axes[ax].origin, c.axes[ax].h, rounding);
    return poisson::mg_levels({std::span<const double>(lines[0]), std::span<const double>(lines[1]),
                               std::span<const double>(lines[2])});
  };
  std::mt19937 rounding(20261218);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto exact = levels_of(c, nullptr);
    EXPECT_GE(exact.size(), 3u);
    for (int trial = 0; trial < 40; ++trial) {
      const auto rounded = levels_of(c, &rounding);
      ASSERT_EQ(rounded.size(), exact.size()) << "trial " << trial;
      for (std::size_t l = 0; l < exact.size(); ++l)
        for (int ax = 0; ax < 3; ++ax) ASSERT_EQ(rounded[l][ax], exact[l][ax]) << "trial " << trial << ", level " << l;
    }
  }
}

}  // namespace
}  // namespace kvora::spacecharge
