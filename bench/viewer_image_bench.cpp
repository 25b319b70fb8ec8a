// Colour images of the viewers: the colour index of every cell of a map, the painting of
// the cells by the giza backend (an image file device, the same cairo drawing as a
// window) and a whole PostScript hard copy of a map.  A field map of the field viewer is
// up to a few hundred cells on a side.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "viewers/toolkit/image.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/windows.hpp"

namespace {

using namespace kvora::toolkit;

// A smooth map with a field-free quarter: a Gaussian hill, zero where x < 0 and y < 0.
std::vector<float> field_map(int n) {
  std::vector<float> a(static_cast<std::size_t>(n) * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const double x = 2.0 * i / (n - 1) - 1.0, y = 2.0 * j / (n - 1) - 1.0;
      a[i + static_cast<std::size_t>(n) * j] = (x < 0 && y < 0) ? 0.0f : static_cast<float>(std::exp(-2.0 * (x * x + y * y)));
    }
  return a;
}

constexpr float identity_tr[6] = {0, 1, 0, 0, 0, 1};

void BM_ImageCells(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> a = field_map(n);
  for (auto _ : state) {
    pg::CellImage im = image_cells(a.data(), n, n, 1, n, 1, n, 0.01f, 1.0f, identity_tr, 16, 255, 0);
    benchmark::DoNotOptimize(im.ci.data());
  }
  state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_ImageCells)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);

// Opens `devspec` for an n x n map: page, colour table, viewport and world window.  False
// (the benchmark skipped) when the device does not open.
bool open_map_page(benchmark::State& state, const std::string& devspec, float width, int n) {
  if (pg::open(devspec) <= 0) {
    state.SkipWithError(("cannot open " + devspec).c_str());
    return false;
  }
  pg::pap(width, 0.707f);
  pg::scir(16, 255);
  palett(2, 1.0f, 0.5f);
  pg::svp(0.1f, 0.9f, 0.1f, 0.9f);
  pg::swin(0.5f, n + 0.5f, 0.5f, n + 0.5f);
  return true;
}

void BM_PaintImage(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> a = field_map(n);
  const std::string file = (std::filesystem::temp_directory_path() / "kvora_image_bench.png").string();
  if (!open_map_page(state, file + "/PNG", 8.0f, n)) return;
  for (auto _ : state) pgimag_s(a.data(), n, n, 1, n, 1, n, 0.01f, 1.0f, identity_tr);
  state.SetItemsProcessed(state.iterations() * n * n);
  pg::clos();
  std::filesystem::remove(file);
}
BENCHMARK(BM_PaintImage)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

// A whole colour PostScript hard copy of a map: open, colour table, image, close (the
// file is written at the close).
void BM_HardCopyImage(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> a = field_map(n);
  const std::string file = (std::filesystem::temp_directory_path() / "kvora_image_bench.ps").string();
  for (auto _ : state) {
    if (!open_map_page(state, file + "/CPS", 0.0f, n)) return;
    pgimag_s(a.data(), n, n, 1, n, 1, n, 0.01f, 1.0f, identity_tr);
    pg::clos();
  }
  state.SetItemsProcessed(state.iterations() * n * n);
  std::filesystem::remove(file);
}
BENCHMARK(BM_HardCopyImage)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
