// Speed of kvora_mpi's time-step loop, run under the MPI launcher with 1, 2, 4 and 8
// processes (bench/run_benchmarks.sh does):
//
//   mpirun -np 4 build/bench/bench/mpi_tracking_bench
//
//   Loop/solenoid_channel   a bunch of 1e6 electrons at 5 MeV in a channel of solenoids (the
//                           example gun solenoid, four times, 0.5 m apart, 0.2 T), tracked
//                           over 40 steps of 2 ps in the first solenoid, no space charge
//   Loop/ellipsoid_fft32    a cold, uniformly filled ellipsoid of 1e6 electrons (1 nC,
//                           5 MeV, semi-axes 1, 1 and 2 mm) drifting over 20 steps of 10 ps
//                           with the space-charge field of the 3D FFT solver on 32^3 nodes,
//                           computed in full at every step
//   Loop/ellipsoid_fft64    the same on 64^3 nodes
//
//   counters: processes; particle_steps_per_s, the particle-steps of the loop over the wall
//   time of the slowest process (the deck, the distribution and the reference particle
//   excluded); particle_steps_per_cpu_s, the same over the processor time of the busiest
//   process, which does not count the time a process waits for a core on a shared machine
//
// Process 0 writes the decks and distributions into a scratch folder that all processes
// read them from; it alone reports.  No dumps are written.
#include <benchmark/benchmark.h>
#include <mpi.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include "bench/bench_bunches.hpp"
#include "parallel/parallel.hpp"
#include "tracking/core/constants.hpp"
#include "tracking/core/dumps.hpp"
#include "tracking/core/output_tables.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/status.hpp"
#include "tracking/core/track_ref.hpp"
#include "tracking/core/trackall.hpp"
#include "tracking/input/deck_reader.hpp"
#include "tracking/input/distribution.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/scaling.hpp"

namespace {

using namespace kvora;

constexpr int n_particles = 1000000;
constexpr double e0_ev = 511003.0;   // eV, electron rest energy as the species table has it
constexpr double z_start = 0.25;     // m, the bunch centre: the middle of the first solenoid

// The bunch of the solenoid channel: Gaussian, 1 mm rms in x and y, 1 mm in z, 5 MeV/c
// with 0.5 % spread, 1 nC.
void write_channel_bunch(const std::string& path) {
  std::mt19937 gen(29);
  std::normal_distribution<double> g(0.0, 1.0);
  bench::write_bunch(path, n_particles, core::status::active, z_start, 5e6, -1.0, [&](int, core::ParticleFileRecord& r) {
    r.x = 1e-3 * g(gen);
    r.y = 1e-3 * g(gen);
    r.z = 1e-3 * g(gen);
    r.px = 1e3 * g(gen);
    r.py = 1e3 * g(gen);
    r.pz = 2.5e4 * g(gen);
  });
}

// The deck of the drifting ellipsoid with the FFT field on n^3 nodes, a full calculation
// in every step.
void write_ellipsoid_deck(const std::filesystem::path& path, int n) {
  std::ofstream deck(path);
  const double v = 0.99572 * core::clight;  // m/ns, 5 MeV electrons
  deck << "&NEWRUN Head='drifting ellipsoid' RUN=1 Distribution='ellipsoid.ini' Auto_Phase=F\n"
       << "  H_max=0.01, H_min=0.01, ZSTART=0.0, ZSTOP=" << 20.5 * 0.01 * v << ", Zemit=2, Zphase=1\n"
       << "  RefS=F, EmitS=F, PhaseS=F, Track_All=T /\n"
       << "&CHARGE LSPCH=T, LSPCH3D=T, NXF=" << n << ", NYF=" << n << ", NZF=" << n
       << ", Nx0=2, Ny0=2, Nz0=2, Max_count=0 /\n";
}

// The scratch folder of the runs: made by process 0, its name sent to all.
std::string scratch() {
  static const std::string dir = [] {
    std::string d;
    if (parallel::master()) {
      const auto path = std::filesystem::temp_directory_path() / ("kvora_mpi_bench_" + std::to_string(::getpid()));
      std::filesystem::create_directories(path);
      std::filesystem::copy_file(std::filesystem::path(KVORA_SOURCE_DIR) / "examples" / "gun_solenoid.dat",
                                 path / "gun_solenoid.dat");
      write_channel_bunch((path / "channel.ini").string());
      std::ofstream deck((path / "channel.in").string());
      deck << "&NEWRUN Head='solenoid channel' RUN=1 Distribution='channel.ini' Auto_Phase=F\n"
           << "  H_max=0.002, H_min=0.002, ZSTART=0.0, ZSTOP=" << z_start + 0.024
           << ", Zemit=2, Zphase=1\n"
           << "  RefS=F, EmitS=F, PhaseS=F, Track_All=T /\n"
           << "&SOLENOID LBField=T\n";
      for (int i = 1; i <= 4; ++i)
        deck << "  File_Bfield(" << i << ")='gun_solenoid.dat', MaxB(" << i << ")=0.2, S_pos(" << i
             << ")=" << 0.25 + 0.5 * (i - 1) << "\n";
      deck << "/\n";
      const double gamma = 1.0 + 5e6 / e0_ev;
      bench::write_uniform_ellipsoid((path / "ellipsoid.ini").string(), n_particles, {1e-3, 1e-3, 2e-3},
                                     std::sqrt(gamma * gamma - 1.0) * e0_ev, -1.0);
      write_ellipsoid_deck(path / "ellipsoid_fft32.in", 32);
      write_ellipsoid_deck(path / "ellipsoid_fft64.in", 64);
      d = path.string();
    }
    core::procs().broadcast(d, 0);
    return d;
  }();
  return dir;
}

// Wall time (s) of the tracking loop of one run, that of the slowest process; the
// particle-steps of the loop.
struct LoopTime {
  double seconds = 0;
  double cpu_seconds = 0;
  double particle_steps = 0;
  bool field_missing = false;  // space charge asked for, but no field computed
};

LoopTime run_once(const std::string& project) {
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(scratch());
  deck::reset_run_state();
  deck::fnames.project = project;
  deck::fnames.deck = project + ".in";
  deck::input.loop_pass = 1;
  deck::contrl.l_log = true;
  std::ostringstream quiet;
  std::streambuf* out = std::cout.rdbuf(quiet.rdbuf());
  deck::read_parameters();
  deck::read_phase_space(deck::fnames.DISTRIBUTION);
  core::open_sav_file();
  core::track_ref(deck::zdump.ZSTOP);
  // As the program does: the bunch feels its own field once all particles are tracked.
  deck::contrl.l_space_charge = deck::contrl.LSPCH;
  MPI_Barrier(MPI_COMM_WORLD);
  const double t0 = MPI_Wtime();
  const std::clock_t c0 = std::clock();
  core::trackall();
  double seconds = MPI_Wtime() - t0;
  double cpu_seconds = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
  // A deck with space charge has computed its field (its reference gamma is set).
  const bool field_missing = deck::contrl.LSPCH && spacecharge::scalefac.gam0 == 0.0;
  core::clos_sav_file();
  std::cout.rdbuf(out);
  std::filesystem::current_path(old);
  MPI_Allreduce(MPI_IN_PLACE, &seconds, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, &cpu_seconds, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return {seconds, cpu_seconds, static_cast<double>(deck::input.n_iter) * deck::input.n_particles, field_missing};
}

void loop_benchmark(benchmark::State& state, const std::string& project) {
  double seconds = 0, cpu_seconds = 0, steps = 0;
  for (auto _ : state) {
    const LoopTime t = run_once(project);
    if (t.field_missing) {
      state.SkipWithError("the space-charge field was never computed");
      break;
    }
    state.SetIterationTime(t.seconds);
    seconds += t.seconds;
    cpu_seconds += t.cpu_seconds;
    steps += t.particle_steps;
  }
  state.counters["processes"] = core::procs().size();
  state.counters["particle_steps_per_s"] = steps / seconds;
  state.counters["particle_steps_per_cpu_s"] = steps / cpu_seconds;
}

void BM_SolenoidChannel(benchmark::State& state) { loop_benchmark(state, "channel"); }
BENCHMARK(BM_SolenoidChannel)->Name("Loop/solenoid_channel")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_EllipsoidFft32(benchmark::State& state) { loop_benchmark(state, "ellipsoid_fft32"); }
BENCHMARK(BM_EllipsoidFft32)->Name("Loop/ellipsoid_fft32")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_EllipsoidFft64(benchmark::State& state) { loop_benchmark(state, "ellipsoid_fft64"); }
BENCHMARK(BM_EllipsoidFft64)->Name("Loop/ellipsoid_fft64")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Reports nothing: the processes other than 0 run the same iterations silently.
class Silent : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  parallel::parallel_go(&argc, &argv);
  {
    parallel::MpiProcesses processes;
    core::set_procs(&processes);
    benchmark::Initialize(&argc, argv);
    if (parallel::master()) {
      benchmark::RunSpecifiedBenchmarks();
    } else {
      Silent silent;
      benchmark::RunSpecifiedBenchmarks(&silent);
    }
    benchmark::Shutdown();
    MPI_Barrier(MPI_COMM_WORLD);
    if (parallel::master()) std::filesystem::remove_all(scratch());
    core::set_procs(nullptr);
  }
  parallel::parallel_stop();
  return 0;
}
