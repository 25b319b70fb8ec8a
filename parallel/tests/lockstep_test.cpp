// The agreement of the processes after a time step: run flags raised on one process hold
// on all, and the lockstep check stops every process at a value that differs, naming it.
#include <gtest/gtest.h>

#include <string>

#include "tracking/core/lockstep.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/ring_grid.hpp"

namespace kvora::core {
namespace {

int last() { return procs().size() - 1; }

TEST(StepAgreement, AFlagRaisedOnOneProcessHoldsOnAll) {
  auto& c = deck::contrl;
  deck::reset_run_state();
  c.l_all_crossed = true;
  if (procs().rank() == last()) {
    c.l_stop = true;             // e.g. a particle outside a field map of this process
    c.l_rescale = true;
    c.l_all_crossed = false;     // one of its particles has not reached the plane yet
  }
  sync_after();
  EXPECT_TRUE(c.l_stop);
  EXPECT_TRUE(c.l_rescale);
  EXPECT_FALSE(c.l_all_crossed);
  EXPECT_FALSE(c.l_emission);
  EXPECT_FALSE(c.l_sec_waiting);
}

TEST(LockstepCheck, ProcessesThatAgreePass) {
  deck::reset_run_state();
  diagnostics::emitt.q_total(0) = -1.25;
  const test::Outcome o = test::run([] { compare_digests(lockstep_digest(false), "step 1"); });
  EXPECT_FALSE(o.stopped) << o.text;
}

TEST(LockstepCheck, AValueThatDiffersStopsEveryProcessAndIsNamed) {
  if (procs().size() == 1) GTEST_SKIP() << "one process cannot disagree with itself";
  deck::reset_run_state();
  diagnostics::emitt.q_total(0) = -1.25;
  if (procs().rank() == last()) diagnostics::emitt.q_total(0) = -1.25 * (1.0 + 1e-15);
  const test::Outcome o = test::run([] { compare_digests(lockstep_digest(false), "step 7"); });
  EXPECT_TRUE(o.stopped);
  EXPECT_NE(o.status, 0);
  EXPECT_TRUE(o.prints("Lockstep check after step 7: the bunch charge differs between the processes")) << o.text;
  EXPECT_TRUE(o.prints("process " + std::to_string(last()) + ":")) << o.text;
}

}  // namespace
}  // namespace kvora::core
