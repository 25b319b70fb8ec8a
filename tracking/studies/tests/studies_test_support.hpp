// Helpers of the studies tests: the shared test helpers, the program-start state of every
// record a study touches, and a fixture that runs every test from that state in a working
// directory of its own.
#pragma once

#include "tracking/core/random.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/input/deck_table.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/input/tests/setup_test_support.hpp"

namespace kvora::studies::testing {

// The shared test helpers (working directories, captured output, outcomes of calls that
// may stop the program, file helpers) are reachable here as well.
using namespace kvora::test;

// Program-start state of every record, then the deck reader's presets of one pass.
inline void fresh_program() {
  core::close_all_units();
  deck::testing::fresh_pass();
  deck::reader = deck::ReaderState{};
  core::reset_random();
  deck::fnames.project = "vuzer";
  deck::fnames.deck = "vuzer.in";
}

// Every test runs in a fresh temporary directory of its own, from the program-start state.
class InTempDir : public InWorkDir {
 protected:
  void SetUp() override {
    InWorkDir::SetUp();
    fresh_program();
  }
};

}  // namespace kvora::studies::testing
