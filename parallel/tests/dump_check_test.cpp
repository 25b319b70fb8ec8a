// A particle dump over processes whose records would hold a value that is not finite:
// whichever process holds the particle, every process stops before the file is opened,
// and the message names the particle in the numbering of the whole bunch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "tracking/core/dumps.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/tests/particle_tables.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::parallel {
namespace {

TEST(DumpCheck, ANonFiniteValueOnAnyProcessStopsEveryProcessBeforeTheFileIsOpened) {
  const int n = 23;
  const int rank = core::procs().rank();
  std::string dir = rank == 0 ? std::filesystem::temp_directory_path().string() + "/kvora_dump_check_XXXXXX" : "";
  if (rank == 0) {
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
  }
  core::procs().broadcast(dir, 0);
  for (const int bad : {1, n / 2, n - 1}) {  // held by the first, a middle and the last process
    SCOPED_TRACE(bad);
    core::set_constants();
    test::make_tables(n);
    for (int i = 0; i < n; ++i)
      test::set_slot(i, 1e-4 * i, -1e-4 * i, 0.5 + 1e-5 * i, 1e-3, 0.0, 6.0, 1.7, -1e-3, core::kElectron, 5);
    core::vector.particles(core::kPy, bad) = std::numeric_limits<double>::quiet_NaN();
    deck::input.n_particles = n;
    diagnostics::emitt.cen_z = 0.5;
    deck::input.z_last_dump = -0.5;
    deck::zdump.z_target = deck::zdump.z_target_step = 0.5;
    deck::fnames.project = dir + "/vuzer";
    deck::fnames.run_text = "001";
    const test::Outcome o = test::run([] { core::save_phase_space("0010", false, 4); });
    EXPECT_TRUE(o.stopped);
    if (rank == 0) {
      EXPECT_TRUE(o.prints("py = nan (particle " + std::to_string(bad) + ")")) << o.text;
    }
    core::procs().barrier();
    EXPECT_FALSE(std::filesystem::exists(dir + "/vuzer.0010.001"));
  }
  core::procs().barrier();
  if (rank == 0) std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kvora::parallel
