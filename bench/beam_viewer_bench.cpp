// The beam viewer's heaviest loops: the spectra (a direct Fourier sum over every selected
// particle at 2000 frequencies) and the charge grid of a density map.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "viewers/beam/particle_marks.hpp"
#include "viewers/beam/spectra.hpp"

namespace {

using namespace kvora::beamview;

// Arrival times of a Gaussian bunch of 2 ps rms, equal charge shares.
void BM_FormFactorSpectrum(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::mt19937 gen(3);
  std::normal_distribution<double> g(0.0, 2e-12);
  std::vector<double> w(n, 1.0 / n), t(n);
  for (double& v : t) v = g(gen);
  const std::vector<double> grid = frequency_grid(form_factor_f_min, form_factor_f_max);
  for (auto _ : state) benchmark::DoNotOptimize(spectrum(w, t, grid));
  state.counters["particle-frequencies/s"] =
      benchmark::Counter(double(n) * n_frequencies * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FormFactorSpectrum)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DensityGrid(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::mt19937 gen(5);
  std::normal_distribution<float> g(0.0f, 1.0f);
  std::vector<float> x(n), y(n), q(n, -1e-4f);
  for (int i = 0; i < n; ++i) x[i] = g(gen), y[i] = g(gen);
  for (auto _ : state) benchmark::DoNotOptimize(density_grid(-2.5f, 2.5f, -2.5f, 2.5f, x, y, q, false));
  state.counters["particles/s"] = benchmark::Counter(double(n) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DensityGrid)->Arg(10000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
