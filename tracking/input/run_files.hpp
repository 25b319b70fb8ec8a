// The files of a run: which files the deck makes the run read, and which it makes it
// write, so that no output can overwrite an input (tracking/core/input_files.hpp).
#pragma once

namespace kvora::deck {

// Notes the files the deck of this pass names as inputs of the run: the deck, the
// steering file, the distribution, the field maps, wake, aperture, contour and profile
// files (every entry that names an existing file, switched on or not).  The inputs and
// outputs of the earlier loop passes stay noted (core::start_loop_pass).
void note_run_inputs();

// Stops the run, before any file is written, when an output of this pass would overwrite
// an input or another output: the run log, the output tables, the seed file of a seeded
// run, the error-study and label files and the wake test files (the particle dumps,
// whose names follow the bunch, and the tables of later scan points are checked when
// they are opened).  Needs the run number of the pass.
void check_run_outputs();

}  // namespace kvora::deck
