// The files the slice analysis and the editing mode write (slice reports, new
// distributions) go into the working directory under the base name of the loaded file,
// and never replace an existing file unasked: a file that this run of the viewer has not
// written itself is overwritten only when the user says so on the terminal.
#pragma once

#include <string>
#include <string_view>

#include "viewers/toolkit/written_files.hpp"

namespace kvora::beamview {

// The name of a file without its directory part ("../runs/vuzer.0100.001" gives
// "vuzer.0100.001").
std::string base_name(std::string_view path);

// Whether `name` may be written: never over a file the viewer reads or shows (the loaded
// distribution, the run's files, also through links), a folder, a pipe or a file that
// cannot be written (the terminal says why); an existing file only when this run wrote
// it or the user answers "Y" (either case) to the question whether to overwrite it.  The
// end of the terminal input stops the program.
bool may_write(const std::string& name);

// The toolkit's writer of a whole file (a failed write leaves nothing it created behind).
using toolkit::write_whole_file;

// Notes that this run has written `name`; whether it has.
void note_written(const std::string& name);
bool written_by_this_run(const std::string& name);

// Forgets the files written (tests).
void reset_written_files();

}  // namespace kvora::beamview
