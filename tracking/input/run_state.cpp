/*
 * Defines the run records once and resets them in place, so pointers to their fields stay valid.
 */
#include "tracking/input/run_state.hpp"

namespace kvora::deck {

Contrl contrl;
Input input;
Zdump zdump;
Fnames fnames;
Steer steer;
Bunch bunch;
Scan scan;

void reset_run_state() {
  contrl = Contrl{};
  input = Input{};
  zdump = Zdump{};
  fnames = Fnames{};
  steer = Steer{};
  bunch = Bunch{};
  scan = Scan{};
}

}  // namespace kvora::deck
