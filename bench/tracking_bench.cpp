// Speed and accuracy of the whole time-step loop on a bunch whose motion is known exactly:
// a cold, uniformly charged ellipsoid of 1 nC at 5 MeV (semi-axes 2 mm in x, y and z in the
// laboratory) drifting from z = 0.  Its self field is linear inside, so it stays a uniform
// ellipsoid whose semi-axes follow the envelope equations
//   a_i'' = (c k5 / gamma^2) (rho'/eps0) N_i(a, b, gamma c) a_i,
// rho' the rest-frame charge density and N_i the depolarisation factors of the rest-frame
// ellipsoid (the quasi-static model the solvers follow: the rest-frame electrostatic field,
// boosted).
//
//   Loop/drift          1e5 particles over 1 m in fixed 10 ps steps, space charge off
//   Loop/fft32          the same with the 3D FFT field on a 32^3 grid, rescaled between
//                       full calculations as the deck's defaults allow
//   Loop/fft32_every_step  the same with a full calculation in every step
//   Expansion/fft64     1e5 particles over 1 m with the 3D FFT field on 64^3 nodes
//   Expansion/fft64_every_step  the same with a full calculation in every step
// With space charge, counter rms_x_error_pct: the final rms x against the envelope
// equations, in per cent.
//
// Counter ns_per_particle_step: processor time of the tracking loop alone (deck,
// distribution and reference particle excluded) per particle and time step, full field
// calculations included; full_calcs: the number of full calculations (lines of the check
// table).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <ctime>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_bunches.hpp"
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
#include "tracking/spacecharge/tests/grid3d_test_support.hpp"

namespace {

using namespace kvora;

constexpr int n_particles = 100000;
constexpr double semi_axis = 2e-3;      // m, laboratory semi-axes in x, y and z
constexpr double q_total = -1.0;        // nC
constexpr double kinetic_mev = 5.0;     // MeV
constexpr double e0_ev = 511003.0;      // eV, electron rest energy as the species table has it
constexpr double step_ns = 0.01;        // ns, fixed time step

double gamma0() { return 1.0 + kinetic_mev * 1e6 / e0_ev; }

// Laboratory semi-axis a (= b) after t ns, from the envelope equations.
double envelope_a(double t_end) {
  const double g = gamma0(), c = core::clight;
  const double k5 = -c / e0_ev;
  auto rhs = [&](const std::array<double, 6>& y) {
    const double cr = g * y[2];  // rest-frame longitudinal semi-axis
    const auto n = kvora::spacecharge::test3d::depolarisation({y[0], y[1], cr});
    const double rho = q_total * kvora::spacecharge::inv_eps0_nc / (4.0 / 3.0 * kvora::spacecharge::test3d::pi * y[0] * y[1] * cr);
    const double k = c * k5 / (g * g) * rho;
    return std::array<double, 6>{y[3], y[4], y[5], k * n[0] * y[0], k * n[1] * y[1], k * n[2] * y[2]};
  };
  std::array<double, 6> y{semi_axis, semi_axis, semi_axis, 0, 0, 0};
  const int steps = 200;
  const double h = t_end / steps;
  auto add = [](const std::array<double, 6>& a, const std::array<double, 6>& b, double f) {
    std::array<double, 6> r;
    for (int i = 0; i < 6; ++i) r[i] = a[i] + f * b[i];
    return r;
  };
  for (int s = 0; s < steps; ++s) {
    const auto k1 = rhs(y), k2 = rhs(add(y, k1, h / 2)), k3 = rhs(add(y, k2, h / 2)), k4 = rhs(add(y, k3, h));
    for (int i = 0; i < 6; ++i) y[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
  }
  return y[0];
}

// Scratch folder with the distribution, made once per process.
const std::filesystem::path& scratch() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("kvora_loop_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    kvora::bench::write_uniform_ellipsoid((d / "ellipsoid.ini").string(), n_particles,
                                          {semi_axis, semi_axis, semi_axis},
                                          std::sqrt(gamma0() * gamma0() - 1.0) * e0_ev, q_total);
    return d;
  }();
  return dir;
}

struct RunResult {
  double seconds = 0;     // s, the tracking loop alone
  long particle_steps = 0;
  double rms_x = 0;       // m, at the end
  double t_flight = 0;    // ns
  int full_calculations = 0;  // lines of the space-charge check table
};

// Processor time of this thread (s): on a machine shared with other work the time the
// thread waits for a processor does not count.
double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Reads the deck and the distribution, tracks the reference particle, then times the
// tracking loop of the bunch.
RunResult run(double zstop, const std::string& charge) {
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(scratch());
  {
    std::ofstream deck_file("loop.in");
    deck_file << "&NEWRUN Head='ellipsoid' RUN=1 Distribution='ellipsoid.ini' Auto_Phase=F\n"
              << "  H_max=" << step_ns << ", H_min=" << step_ns << ", ZSTART=0.0, ZSTOP=" << zstop
              << ", Zemit=10, Zphase=1\n"
              << "  RefS=F, EmitS=F, PhaseS=F, TcheckS=T, Track_All=T /\n"
              << "&CHARGE " << charge << " /\n";
  }
  std::ostringstream quiet;
  std::streambuf* out = std::cout.rdbuf(quiet.rdbuf());
  deck::reset_run_state();
  deck::fnames.project = "loop";
  deck::fnames.deck = "loop.in";
  deck::input.loop_pass = 1;
  deck::contrl.l_log = true;
  deck::read_parameters();
  deck::read_phase_space(deck::fnames.DISTRIBUTION);
  core::open_sav_file();
  core::track_ref(deck::zdump.ZSTOP);
  deck::contrl.l_space_charge = deck::contrl.LSPCH;
  const double t0 = thread_seconds();
  core::trackall();
  const double t1 = thread_seconds();
  core::clos_sav_file();
  std::cout.rdbuf(out);
  RunResult r;
  {
    std::ifstream tcheck("loop.tcheck.001");
    for (std::string line; std::getline(tcheck, line);) ++r.full_calculations;
  }
  std::filesystem::current_path(old);

  r.seconds = t1 - t0;
  r.particle_steps = static_cast<long>(deck::input.n_iter) * deck::input.n_particles;
  r.t_flight = deck::scan.t_flight;
  const auto& v = core::vector;
  double w = 0, m = 0, m2 = 0;
  for (int i = 0; i < deck::input.n_particles; ++i) {
    if (v.iparticles(core::kStatus, i) < core::status::active_plain) continue;
    const double q = std::abs(v.particles(core::kCharge, i)), x = v.particles(core::kX, i);
    w += q, m += q * x, m2 += q * x * x;
  }
  m /= w;
  r.rms_x = std::sqrt(m2 / w - m * m);
  return r;
}

void report(benchmark::State& state, double seconds, long particle_steps, int full_calculations) {
  state.counters["ns_per_particle_step"] = 1e9 * seconds / static_cast<double>(particle_steps);
  state.counters["particle_steps"] = static_cast<double>(particle_steps);
  state.counters["full_calcs"] = full_calculations;
}

// One run over 1 m; with space charge the final rms x against the envelope equations.
void track_benchmark(benchmark::State& state, const std::string& charge, bool against_envelope) {
  RunResult r;
  for (auto _ : state) {
    r = run(1.0, charge);
    state.SetIterationTime(r.seconds);
  }
  report(state, r.seconds, r.particle_steps, r.full_calculations);
  if (!against_envelope) return;
  const double exact = envelope_a(r.t_flight) / std::sqrt(5.0);
  state.counters["rms_x_mm"] = 1e3 * r.rms_x;
  state.counters["exact_rms_x_mm"] = 1e3 * exact;
  state.counters["rms_x_error_pct"] = 100.0 * (r.rms_x / exact - 1.0);
}

// The runs, each once: name, deck group CHARGE, compared with the envelope equations.
struct TrackRun {
  const char* name;
  std::string charge;
  bool against_envelope;
};

const std::string fft32 = "LSPCH=T, LSPCH3D=T, NXF=32, NYF=32, NZF=32, Nx0=2, Ny0=2, Nz0=2";
const std::string fft64 = "LSPCH=T, LSPCH3D=T, NXF=64, NYF=64, NZF=64, Nx0=2, Ny0=2, Nz0=2";
const std::string every_step = ", Max_count=0";

void register_runs() {
  static const TrackRun runs[] = {{"Loop/drift", "LSPCH=F", false},
                                  {"Loop/fft32", fft32, true},
                                  {"Loop/fft32_every_step", fft32 + every_step, true},
                                  {"Expansion/fft64", fft64, true},
                                  {"Expansion/fft64_every_step", fft64 + every_step, true}};
  for (const TrackRun& r : runs)
    benchmark::RegisterBenchmark(r.name, [&r](benchmark::State& state) { track_benchmark(state, r.charge, r.against_envelope); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  register_runs();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(scratch());
  return 0;
}
