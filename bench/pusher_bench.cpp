// Speed of the particle pusher, in particle-steps per second:
//   Push/drift      one Runge-Kutta step of one particle with every family switched off
//   Push/solenoid   the same inside the example gun solenoid (field from its on-axis table)
//   Push/solenoid_larmor  the same with the Larmor angle kept, as the single-particle
//                   tracker keeps it for the reference particle and the phasing
//   Push/cavity     the same inside the example 1.6-cell RF gun (on-axis table, 1.3 GHz)
//   BunchStep/drift one time step of a bunch one particle at a time through the
//                   current-particle record (the way the tracking loop takes a birth, and
//                   every particle while the fields read that record): copy-in, push,
//                   copy-back with the step sums, per-step moments; the loop's own way
//                   (lanes straight from the tables) is measured by tracking_bench
// The fields are set up by the deck reader from a small deck in a scratch directory,
// with the example field tables of examples/.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tracking/core/beam_monitor.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/pusher.hpp"
#include "tracking/core/species.hpp"
#include "tracking/input/deck_reader.hpp"
#include "tracking/input/run_state.hpp"

namespace {

using namespace kvora;

constexpr int n_bunch = 1000;
constexpr double e0_ev = 511003.0;

// The beam line of a benchmark, read by the deck reader once per process.
void set_up_line(const std::string& groups) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kvora_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const char* table : {"gun_1p6cell.dat", "gun_solenoid.dat"})
    std::filesystem::copy_file(std::filesystem::path(KVORA_SOURCE_DIR) / "examples" / table,
                               dir / table, std::filesystem::copy_options::overwrite_existing);
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  {
    std::ofstream deck_file("bench.in");
    deck_file << "&NEWRUN Auto_Phase=F /\n" << groups;
  }
  deck::reset_run_state();
  deck::fnames.project = "bench";
  deck::fnames.deck = "bench.in";
  deck::input.loop_pass = 1;
  std::ostringstream quiet;
  std::streambuf* out = std::cout.rdbuf(quiet.rdbuf());
  deck::read_parameters();
  std::cout.rdbuf(out);
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}

// Electrons of a few MeV about z0 (m), momenta as beta*gamma.
std::vector<core::FArray<double, 1, 10>> bunch(double z0) {
  std::mt19937 gen(5);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<core::FArray<double, 1, 10>> ps(n_bunch);
  for (auto& p : ps) {
    p.fill(0.0);
    p(core::kX) = 1e-3 * g(gen);
    p(core::kY) = 1e-3 * g(gen);
    p(core::kZ) = z0 + 1e-3 * g(gen);
    p(core::kPx) = 5e3 * g(gen) / e0_ev;
    p(core::kPy) = 5e3 * g(gen) / e0_ev;
    p(core::kPz) = (5e6 + 1e4 * g(gen)) / e0_ev;
    p(core::kCharge) = -1e-3;
    p(core::kGamma) = std::sqrt(1 + p(core::kPx) * p(core::kPx) + p(core::kPy) * p(core::kPy) +
                                p(core::kPz) * p(core::kPz));
  }
  return ps;
}

void current_electron() {
  core::vector.iact_part.fill(0);
  core::vector.iact_part(core::kNumber) = 1;
  core::vector.iact_part(core::kSpecies) = core::kElectron;
  core::vector.iact_part(core::kStatus) = 5;
}

// One push of each particle from its start state, so that the particles stay in the
// field however long the benchmark runs.
void push_particles(benchmark::State& state, const std::string& groups, double z0,
                    bool larmor = false) {
  set_up_line(groups);
  deck::contrl.l_larmor = larmor;
  const auto ps = bunch(z0);
  current_electron();
  core::vector.t = 0.01;
  const double h = 1e-3;
  for (auto _ : state) {
    for (const auto& p : ps) {
      core::vector.act_part = p;
      core::push(h);
      benchmark::DoNotOptimize(core::vector.act_part.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * n_bunch);
  state.counters["particle_steps_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * n_bunch,
                         benchmark::Counter::kIsRate);
}

void BM_PushDrift(benchmark::State& state) { push_particles(state, "", 0.0); }
BENCHMARK(BM_PushDrift)->Name("Push/drift");

void BM_PushSolenoid(benchmark::State& state) {
  push_particles(state,
                 "&SOLENOID LBFIELD=T FILE_BFIELD(1)='gun_solenoid.dat' MAXB(1)=0.2 /\n", 0.0);
}
BENCHMARK(BM_PushSolenoid)->Name("Push/solenoid");

void BM_PushSolenoidLarmor(benchmark::State& state) {
  push_particles(state,
                 "&SOLENOID LBFIELD=T FILE_BFIELD(1)='gun_solenoid.dat' MAXB(1)=0.2 /\n", 0.0,
                 true);
}
BENCHMARK(BM_PushSolenoidLarmor)->Name("Push/solenoid_larmor");

void BM_PushCavity(benchmark::State& state) {
  push_particles(state,
                 "&CAVITY LEFIELD=T FILE_EFIELD(1)='gun_1p6cell.dat' NUE(1)=1.3 MAXE(1)=60 "
                 "PHI(1)=0 /\n",
                 0.08);
}
BENCHMARK(BM_PushCavity)->Name("Push/cavity");

// The work of the time-step loop for each particle of a drifting bunch.
void BM_BunchStepDrift(benchmark::State& state) {
  set_up_line("");
  const auto ps = bunch(0.0);
  auto& v = core::vector;
  deck::input.n_comp = 9;
  deck::input.n_icomp = 5;
  deck::input.n_particles = n_bunch;
  v.particles.allocate(1, 9, 0, n_bunch - 1);
  v.iparticles.allocate(1, 5, 0, n_bunch - 1);
  for (int i = 0; i < n_bunch; ++i) {
    for (int k = 1; k <= 9; ++k) v.particles(k, i) = ps[i](k);
    v.iparticles(core::kNumber, i) = i;
    v.iparticles(core::kSpecies, i) = core::kElectron;
    v.iparticles(core::kStatus, i) = 5;
  }
  const double h = 1e-3;
  for (auto _ : state) {
    for (int row = n_bunch - 1; row >= 0; --row) {
      const int k = v.iparticles(core::kNumber, row);
      core::get_data(k, v.act_part, v.iact_part, true);
      core::push(h);
      core::put_data(k, v.act_part, v.iact_part, h);
    }
    v.t += h;
    core::beam_monitor();
  }
  state.counters["particle_steps_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * n_bunch,
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BunchStepDrift)->Name("BunchStep/drift");

}  // namespace

BENCHMARK_MAIN();
