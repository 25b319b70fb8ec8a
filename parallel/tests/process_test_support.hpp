// Helpers of the tests that run under mpirun: the serial program's view of a computation.
#pragma once

#include "tracking/core/processes.hpp"

namespace kvora::test {

// Runs `f` as the program of one process would (every block the whole bunch, every
// combination a no-op), then puts the processes of the run back.
template <class F>
void as_one_process(F&& f) {
  core::Processes& many = core::procs();
  core::set_procs(nullptr);
  f();
  core::set_procs(&many);
}

}  // namespace kvora::test
