// The run of `kvora_mpi`: the tracking program's own run on every process, with MPI
// started first and ended last, process 0 alone speaking, the features the parallel
// tracking does not offer refused after every reading of the deck, and a fatal stop of
// any process ending all of them with a non-zero exit status.
#pragma once

#include <functional>
#include <memory>

#include "parallel/parallel.hpp"

namespace kvora::parallel {

// Refusals and warnings of the parallel program after a reading of the deck: the stack
// cleaning and secondary emission stop the run, a debunch limit warns.
void check_parallel_deck();

// A program body run on every process: MPI started first and ended last, process 0
// alone speaking, and a fatal stop of any process (the body throwing core::ProgramStop,
// an exhausted memory, an internal error) ending all processes with a non-zero status.
// Returns the body's status at its normal end.  `make_layer`, when given, makes the
// process layer of the run (MPI is started by then); else it is MpiProcesses.
int run_parallel_program(int* argc, char*** argv, const std::function<int(int, char**)>& body,
                         const std::function<std::unique_ptr<MpiProcesses>()>& make_layer = {});

// The whole program, which offers the tapered travelling-wave structure among its cavity
// kinds; returns the exit status of a normal end.
int run_kvora_mpi(int argc, char** argv);

}  // namespace kvora::parallel
