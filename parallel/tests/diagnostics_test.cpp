// The diagnostics over several processes give the moments of one process: every process
// sums over its own block of the same bunch and the sums are combined.  With one process
// the results are the serial ones bit for bit, with more they agree to round-off, also
// when some processes own no particle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "parallel/tests/process_test_support.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/status.hpp"
#include "tracking/diagnostics/core_emit.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/diagnostics/tests/beam_fixture.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::diagnostics {
namespace {

using namespace testing;
using deck::contrl;

using kvora::test::as_one_process;

// Every real of `emitt` agrees: bit for bit with one process, else to round-off.
void expect_same_moments(const Emitt& serial, const Emitt& parallel, const std::string& what) {
  if (core::procs().size() == 1) {
    EXPECT_EQ(std::memcmp(&serial, &parallel, sizeof(Emitt)), 0) << what;
  }
  const double* a = reinterpret_cast<const double*>(&serial);
  const double* b = reinterpret_cast<const double*>(&parallel);
  for (int i = 0; i < 134; ++i) {
    // Round-off of sums taken in another order; values that are zero up to round-off
    // (means left by the fits) get an absolute margin.
    const double tol = 1e-10 * std::max(std::fabs(a[i]), std::fabs(b[i])) + 1e-13;
    EXPECT_NEAR(a[i], b[i], tol) << what << ": element " << i;
  }
  EXPECT_EQ(serial.n_emit, parallel.n_emit) << what;
}

struct Switches {
  const char* name;
  std::function<void()> set;
  double offset = 1.0;  // m off axis, 100 times that down the line
};

// A bunch with particles set apart (status 4), particles the selection leaves out, and
// two species.
std::vector<P> test_bunch(int n, double offset) {
  auto beam = random_bunch(n, 23, offset, 100.0 * offset);
  for (int i = 0; i < n; i += 7) beam[i].status = 4;
  for (int i = 5; i < n; i += 11) beam[i].status = ignored_status;
  for (int i = 2; i < n; i += 13) {
    beam[i].species = core::kPositron;
    beam[i].q = -beam[i].q;
  }
  return beam;
}

class DiagnosticsOverProcesses : public ::testing::TestWithParam<Switches> {};

TEST_P(DiagnosticsOverProcesses, AgreeWithOneProcess) {
  for (int n : {1000, 4}) {  // 4 particles: some processes own none
    const auto beam = test_bunch(n, GetParam().offset);
    auto run = [&] {
      fresh_run_state();
      load(beam);
      contrl.l_trace_emit = contrl.TR_EMITS = true;
      contrl.l_core_emit = contrl.C_EMITS = true;
      contrl.l_sub_emit = contrl.SUB_EMITS = true;
      contrl.SIGMAS = true;
      GetParam().set();
      emittance_monitor(true, 2);
      emitt.cen_x(0) = 1.0;  // the centre the density is counted about
      emitt.cen_y(0) = -0.5;
      density_monitor();
    };
    as_one_process(run);
    const Emitt serial = emitt;
    std::vector<double> core_x;  // cumulative core emittance in x, when there is one
    if (coreemit.cemitx.allocated())
      core_x.assign(coreemit.cemitx.data(), coreemit.cemitx.data() + serial.n_emit);
    run();
    const std::string what = std::string(GetParam().name) + ", " + std::to_string(n) + " particles";
    expect_same_moments(serial, emitt, what);
    for (std::size_t i = 0; i < core_x.size(); ++i)
      EXPECT_NEAR(coreemit.cemitx(static_cast<long>(i) + 1), core_x[i], 1e-10 * std::fabs(core_x[i])) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Switches, DiagnosticsOverProcesses,
    ::testing::Values(Switches{"plain", [] {}},
                      // The fits of the correlation passes take plain sums: a bunch far off
                      // axis leaves them ill-conditioned already with one process.
                      Switches{"correlation passes", [] { contrl.LSUB_COR = true; }, 0.0},
                      Switches{"rotation and projection",
                               [] {
                                 contrl.LSUB_ROT = true;
                                 contrl.LPROJECT_EMIT = true;
                               }},
                      Switches{"decoupled", [] { contrl.LSUB_COUP = true; }},
                      Switches{"Larmor angle",
                               [] {
                                 contrl.LSUB_COUP = true;
                                 contrl.LSUB_LARMOR = contrl.l_larmor = contrl.LARMORS = true;
                               }},
                      Switches{"output plane", [] { contrl.LOCAL_EMIT = true; }}),
    [](const auto& info) {
      std::string s = info.param.name;
      for (char& c : s)
        if (c == ' ') c = '_';
      return s;
    });

TEST(StatisticsOverProcesses, CountTheWholeBunch) {
  const int codes[] = {5, 3, 0, 1, -1, -3, -4, 8, 12, 36, -17, -89, -90, -91, -30, -86, 2, 4};
  auto beam = random_bunch(200, 5);
  for (std::size_t i = 0; i < beam.size(); ++i) {
    beam[i].status = codes[i % std::size(codes)];
    if (i % 9 == 0) beam[i].species = core::kProton;
    if (i % 5 == 0) beam[i].pz = -beam[i].pz;
  }
  auto run = [&] {
    fresh_run_state();
    load(beam);
    core::statistics();
  };
  std::string serial_text, parallel_text;
  as_one_process([&] { serial_text = kvora::test::output_of(run); });
  const deck::Scan serial = deck::scan;
  parallel_text = kvora::test::output_of(run);
  EXPECT_EQ(std::memcmp(&serial, &deck::scan, sizeof(deck::Scan)), 0);
  EXPECT_EQ(parallel_text, serial_text);
}

}  // namespace
}  // namespace kvora::diagnostics
