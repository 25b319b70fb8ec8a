// Helpers of the deck reader tests: every test runs in a fresh working directory of its
// own, from the program-start state of the run records.
#pragma once

#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::deck::testing {

// The shared test helpers (scratch and working directories, captured output, outcomes of
// calls that may stop the program, file helpers) are reachable here as well.
using namespace kvora::test;

class InTempDir : public InWorkDir {
 protected:
  void SetUp() override {
    InWorkDir::SetUp();
    reset_run_state();
  }
};

}  // namespace kvora::deck::testing
