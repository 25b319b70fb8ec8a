// The ring-grid space-charge solver: the full calculation against the grid size (the
// field summation grows as NRAD^2 NLONG, the kernel tables as NRAD^2 NLONG as well), with
// and without the mirror charge at the cathode, the field lookup per particle and stage,
// and the closed-form cell kernel.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "tracking/core/particles.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/alloc.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "tracking/spacecharge/ring_kernels.hpp"
#include "tracking/spacecharge/scaling.hpp"

namespace {

namespace sc = kvora::spacecharge;
namespace deck = kvora::deck;
namespace core = kvora::core;

// A Gaussian bunch of n particles (rms radius sig_r per plane, rms length sig_z, total
// charge q in nC) moving with beta*gamma pz, centred at z0; the per-step moments set as
// the tracking loop sets them.
void gaussian_bunch(int n, double sig_r, double sig_z, double q, double pz, double z0) {
  std::mt19937_64 gen(12345);
  std::normal_distribution<double> g(0.0, 1.0);
  auto& v = core::vector;
  v.particles.allocate(1, 10, 0, n - 1);
  v.iparticles.allocate(1, 6, 0, n - 1);
  double sz = 0, sz2 = 0, sx2 = 0, sy2 = 0;
  for (int i = 0; i < n; ++i) {
    const double x = sig_r * g(gen), y = sig_r * g(gen), z = z0 + sig_z * g(gen);
    v.particles(core::kX, i) = x;
    v.particles(core::kY, i) = y;
    v.particles(core::kZ, i) = z;
    v.particles(core::kPz, i) = pz;
    v.particles(core::kCharge, i) = q / n;
    v.particles(core::kGamma, i) = std::sqrt(1 + pz * pz);
    v.iparticles(core::kStatus, i) = 5;
    sz += z;
    sz2 += z * z;
    sx2 += x * x;
    sy2 += y * y;
  }
  deck::input.n_particles = n;
  auto& e = kvora::diagnostics::emitt;
  e.cen_x(0) = e.cen_y(0) = 0;
  e.cen_z0 = sz / n;
  e.rms_x(0) = std::sqrt(sx2 / n);
  e.rms_y(0) = std::sqrt(sy2 / n);
  e.rms_z(0) = std::sqrt(sz2 / n - e.cen_z0 * e.cen_z0);
  e.rms_r_sc = 0.5 * (e.rms_x(0) + e.rms_y(0));
  e.q_total(0) = q;
  e.gamma_sc = std::sqrt(1 + pz * pz);
  e.beta_sc = pz / e.gamma_sc;
}

void ring_grid(int nrad, int nlong, bool mirror) {
  deck::reset_run_state();
  deck::reset_alloc();
  sc::reset_ring_grid();
  sc::reset_scalefac();
  sc::grid.NRAD = nrad;
  sc::grid.NLONG_IN = nlong;
  sc::grid.CELL_VAR = 2.0;
  sc::grid.MAX_SCALE = 0.05;
  sc::grid.MAX_COUNT = 40;
  deck::contrl.LMIRROR = mirror;
  deck::contrl.l_cathode = mirror;
  deck::zdump.Z_CATHODE = 0.0;
  sc::scalefac.field_ratio = 1.0;
  deck::alloc(9);
  deck::alloc(10);
  deck::alloc(11);
}

// Full calculation for a bunch of 20000 particles far from the cathode.
void BM_FullCalculation(benchmark::State& state) {
  const int nrad = static_cast<int>(state.range(0)), nlong = static_cast<int>(state.range(1));
  ring_grid(nrad, nlong, false);
  gaussian_bunch(20000, 1e-3, 2e-3, 1.0, 5.0, 0.5);
  for (auto _ : state) sc::setup_field();
  state.counters["cells"] = nrad * nlong;
  state.SetComplexityN(static_cast<long>(nrad) * nrad * nlong);
}
BENCHMARK(BM_FullCalculation)
    ->Args({10, 10})
    ->Args({16, 32})
    ->Args({32, 32})
    ->Args({32, 64})
    ->Args({32, 128})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oAuto);

// Full calculation while particles leave the cathode: the grid starts at the cathode and
// the mirror charge and the cathode guard nodes are computed as well.
void BM_FullCalculationAtCathode(benchmark::State& state) {
  const int nrad = static_cast<int>(state.range(0)), nlong = static_cast<int>(state.range(1));
  ring_grid(nrad, nlong, true);
  gaussian_bunch(20000, 1e-3, 0.3e-3, 1.0, 0.01, 1.2e-3);
  deck::contrl.l_emission = true;
  for (auto _ : state) {
    sc::scalefac.field_ratio = 1.0;
    sc::setup_field();
  }
  state.counters["cells"] = nrad * nlong;
}
BENCHMARK(BM_FullCalculationAtCathode)->Args({10, 10})->Args({16, 32})->Args({32, 64})->Unit(benchmark::kMillisecond);

// One field lookup, as the force sum makes it for every particle and Runge-Kutta stage:
// the particles of the bunch in order, each with its cached cells.
void BM_FieldLookup(benchmark::State& state) {
  ring_grid(32, 64, false);
  const int n = 20000;
  gaussian_bunch(n, 1e-3, 2e-3, 1.0, 5.0, 0.5);
  sc::setup_field();
  const auto& p = core::vector.particles;
  const double zm = kvora::diagnostics::emitt.cen_z0;
  std::vector<int> cells_r(n, 0), cells_z(n, 0);
  double sum = 0;
  int i = 0;
  for (auto _ : state) {
    const double r = std::hypot(p(core::kX, i), p(core::kY, i));
    double er, ez, bphi;
    sc::ring_field_at(p(core::kZ, i) - zm, r, cells_r[i], cells_z[i], 5, er, ez, bphi);
    sum += er + ez;
    if (++i == n) i = 0;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FieldLookup);

// The rescale of the stored field between full calculations (a pass over the grid).
void BM_Rescale(benchmark::State& state) {
  ring_grid(32, 64, false);
  gaussian_bunch(20000, 1e-3, 2e-3, 1.0, 5.0, 0.5);
  deck::input.H_MIN = 1e-6;
  deck::input.H_MAX = 1e-2;
  deck::input.h_suggest = 1.0;
  sc::grid.MAX_COUNT = 1 << 30;
  sc::ini_set_scale();
  sc::set_scale();
  auto& e = kvora::diagnostics::emitt;
  core::vector.t = 1e-3;
  e.rms_r_sc *= 1.0001;
  sc::set_scale();  // computed anew once, then only rescales
  for (auto _ : state) {
    core::vector.t += 1e-3;
    e.rms_r_sc *= 1.0000001;
    e.rms_z(0) *= 1.0000001;
    sc::set_scale();
  }
}
BENCHMARK(BM_Rescale)->Unit(benchmark::kMicrosecond);

// The closed-form field of one ring cell (four corners, up to three AGM runs each).
void BM_CellKernel(benchmark::State& state) {
  double z = 0.3e-3, sum = 0;
  for (auto _ : state) {
    double er, ez;
    sc::new_int_r_3(0.2e-3, 0.3e-3, 0.0, 0.1e-3, 0.45e-3, z, er, ez);
    sum += er + ez;
    z += 1e-9;
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_CellKernel);

}  // namespace
