// The run of `kvora_mpi`: the tracking program's own run on every process, with MPI
// started first and ended last, process 0 alone speaking, the features the parallel
// tracking does not offer refused after every reading of the deck, and a fatal stop of
// any process ending all of them with a non-zero exit status.
#pragma once

#include <functional>

namespace kvora::parallel {

// Refusals and warnings of the parallel program after a reading of the deck: the stack
// cleaning, secondary emission and space charge stop the run, a debunch limit warns.
void check_parallel_deck();

// A program body run on every process: MPI started first and ended last, process 0
// alone speaking, and a fatal stop of any process (the body throwing core::ProgramStop,
// an exhausted memory, an internal error) ending all processes with a non-zero status.
// Returns the body's status at its normal end.
int run_parallel_program(int* argc, char*** argv, const std::function<int(int, char**)>& body);

// The whole program; returns the exit status of a normal end.
int run_kvora_mpi(int argc, char** argv);

}  // namespace kvora::parallel
