// Solve time per full calculation of the three-dimensional space-charge solvers against
// the grid size: the FFT solver on the doubled grid (expected N log N in the number of
// nodes) and the box Poisson solver with multigrid (expected N).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/poisson_box.hpp"
#include "tracking/spacecharge/tests/grid3d_test_support.hpp"

namespace sc = kvora::spacecharge;

// Full FFT calculation for a Gaussian bunch of 20000 particles on NXF^3 nodes.  The
// bunch is 0.1 % larger in every other call, as a bunch that changes between two full
// calculations: every call computes the Green's function anew.
static void BM_FftSolver(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto small = sc::test3d::gaussian_bunch(1e-3, 1.5e-3, 2e-3, 20000, 1.0, 2.0);
  const auto large = sc::test3d::gaussian_bunch(1.001e-3, 1.5015e-3, 2.002e-3, 20000, 1.0, 2.0);
  sc::test3d::load(small);
  sc::test3d::fft_grid(n, n, n);
  sc::setup_3dfield();  // plans the transforms
  bool flip = false;
  for (auto _ : state) {
    state.PauseTiming();
    sc::test3d::load((flip = !flip) ? large : small);
    state.ResumeTiming();
    sc::setup_3dfield();
  }
  state.SetComplexityN(static_cast<long>(n) * n * n);
}
BENCHMARK(BM_FftSolver)->RangeMultiplier(2)->Range(8, 64)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);

// The same bunch again and again: the grid spacings stay, and the transformed Green's
// function of the previous call serves again.
static void BM_FftSolverSameSpacings(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  sc::test3d::load(sc::test3d::gaussian_bunch(1e-3, 1.5e-3, 2e-3, 20000, 1.0, 2.0));
  sc::test3d::fft_grid(n, n, n);
  sc::setup_3dfield();
  for (auto _ : state) sc::setup_3dfield();
}
BENCHMARK(BM_FftSolverSameSpacings)->RangeMultiplier(2)->Range(8, 64)->Unit(benchmark::kMillisecond);

// Multigrid solve of a smooth source on an equally spaced n^3 box with open faces, from
// a zero start to a relative residual of 1e-4.
static void BM_MultigridPoisson(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> l(n);
  for (int i = 0; i < n; ++i) l[i] = double(i) / (n - 1);
  const long nodes = long(n) * n * n;
  std::vector<double> src(nodes), pot(nodes), rhs(nodes), sol(nodes);
  const double h3 = std::pow(1.0 / (n - 1), 3);
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const double r2 = std::pow(l[i] - 0.5, 2) + std::pow(l[j] - 0.5, 2) + std::pow(l[k] - 0.5, 2);
        src[i + n * (j + long(n) * k)] = std::exp(-r2 / 0.02) * h3;
      }
  sc::PoissonCodes codes{1, 1, 1, 1, 1, 1, 0};
  int reset = 0;
  for (auto _ : state) {
    std::fill(sol.begin(), sol.end(), 0.0);
    sc::multigridpoisson({n, n, n}, {l.data(), l.data(), l.data()}, src.data(), pot.data(), 1e-4, codes, rhs.data(),
                         sol.data(), reset);
  }
  state.SetComplexityN(nodes);
  // Work per solve: V-cycles and levels of the last solve (a fixed number of cycles is
  // what makes the cost linear in the nodes).
  state.counters["cycles"] = sc::poisson_last_cycles();
  state.counters["levels"] = sc::poisson_last_levels();
}
BENCHMARK(BM_MultigridPoisson)->Arg(17)->Arg(33)->Arg(65)->Arg(129)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
