// The colour maps of the field viewer: one drawing samples the field routine at 650 x 400
// cells.  Here the x-z map of an on-axis standing-wave cell: per cell the holding-cavity
// search in the cavity frames, the crest time and getem.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tracking/input/run_state.hpp"
#include "viewers/field/cavity_maps.hpp"
#include "viewers/field/field_deck.hpp"

namespace {

namespace fv = kvora::fieldview;

void write(const std::string& name, const std::string& text) { std::ofstream(name) << text; }

// A half-wave cell of 10 cm as an on-axis table.
std::string cell_table() {
  std::ostringstream os;
  os.precision(17);
  for (int i = 0; i <= 200; ++i) os << 0.1 * i / 200 << ' ' << std::sin(M_PI * i / 200) << '\n';
  return os.str();
}

// The deck of the benchmarks, read once in a scratch directory (the output of the deck
// reader goes to a string).
struct Deck {
  Deck() {
    const auto dir = std::filesystem::temp_directory_path() / "kvora_field_maps_bench";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    write("tm.dat", cell_table());
    write("vuzer.in",
          "&NEWRUN ZSTART=0 ZSTOP=0.1 /\n"
          "&CAVITY LEFIELD=T FILE_EFIELD(1)='tm.dat' NUE(1)=1.3 MAXE(1)=20 C_HIGHER_ORDER(1)=T /\n");
    kvora::deck::fnames.project = "vuzer";
    kvora::deck::fnames.deck = "vuzer.in";
    std::ostringstream sink;
    auto* previous = std::cout.rdbuf(sink.rdbuf());
    fv::read_deck_for_viewing();
    std::cout.rdbuf(previous);
  }
};

void BM_CavityMapXZ(benchmark::State& s) {
  static Deck deck;
  const fv::CavityMapKind xz{fv::MapPlane::xz, false};
  const fv::MapWindow range{0.0f, 0.1f, -0.01f, 0.01f};
  for (auto _ : s) benchmark::DoNotOptimize(fv::cavity_field_map(xz, 1, range).cmax);
  s.counters["cells/s"] = benchmark::Counter(650.0 * 400.0 * s.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CavityMapXZ)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
