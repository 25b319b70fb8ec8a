// Messages about particles met while a time step is pushed: every process keeps its own,
// the end of the step (sync_after) joins them, and each distinct message is printed once
// with the number of times it was met on all processes together.
#include <gtest/gtest.h>

#include <string>

#include "tracking/core/lockstep.hpp"
#include "tracking/core/particle_messages.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {
namespace {

// "outside" is met r + 1 times on process r: several times on one process and on the
// others too, 1 + 2 + ... + p times in all.  "lost" (the cause of a stop, no warning) is
// met on process 0 alone, and "quiet" (a warning after which the run keeps quiet about the
// field maps) once on every process but 0: it stands once and counts once.
TEST(ParticleMessages, AMessageMetOnSeveralProcessesIsPrintedOnceWithTheSumOfItsCounts) {
  deck::reset_run_state();
  const int rank = procs().rank(), size = procs().size();
  test::CaptureStdout out;
  keep_particle_messages();
  for (int k = 0; k <= rank; ++k) particle_message(" WARNING: particle outside the grid\n", MessageKind::warning);
  if (rank == 0) particle_message(" particle lost\n", MessageKind::note);
  if (rank > 0) particle_message(" WARNING: quiet from now on\n", MessageKind::quiet_warning);
  sync_after();

  const int met = size * (size + 1) / 2;
  std::string expected = " WARNING: particle outside the grid\n";
  if (met > 1) expected += "     (the message above was met " + std::to_string(met) + " times)\n";
  expected += " particle lost\n";
  if (size > 1) expected += " WARNING: quiet from now on\n";
  EXPECT_EQ(out.str(), expected);
  EXPECT_EQ(deck::input.n_warnings, met + (size > 1 ? 1 : 0));
  EXPECT_EQ(deck::contrl.l_phasing, size > 1);
  EXPECT_EQ(kept_particle_messages(), 0);
}

}  // namespace
}  // namespace kvora::core
