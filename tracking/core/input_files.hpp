// The files a run reads, and the guard that keeps its outputs from overwriting them.
//
// Every file that the deck names (the deck itself, the distribution, field maps, wake,
// aperture, contour and profile files) and every file a field-map reader opens is noted
// with its identity on disk (device and inode), so that an output is recognised as an
// input whatever path names it: another spelling, a link, a relative or absolute path.
// Every output file is opened through open_unit or open_output_file, which stop the run
// before the file is touched when it is one of the inputs.
#pragma once

#include <string>
#include <string_view>

namespace kvora::core {

// Stops the run, naming the file and `role` (when given), when `path` names something that is neither
// a regular file nor a directory: a device (/dev/zero, /dev/urandom), a pipe or a socket.
// The readers count the records of a file before they read it, so an endless stream would
// never end the count, and a pipe cannot be read a second time.
void refuse_stream_input(std::string_view path, std::string_view role);

// Forgets the inputs noted so far.
void clear_input_files();

// Starts loop pass `pass` of a run (1 for the first; 0 or 1 forget every file noted so
// far).  The files noted by the earlier passes stay: a later pass never writes over a file
// an earlier pass read, nor over an output an earlier pass wrote unless it is the same
// output again (the same role under the same name).  Messages name the pass of each file
// once a run has gone beyond its first pass.
void start_loop_pass(int pass);

// Notes `path` as an input of the run, with the deck variable or role that names it
// ("DISTRIBUTION", "FILE_EFIELD(3)", "input deck" ...).  A path that names no existing
// file is not noted: a file the run cannot read cannot be overwritten either.  A stream
// (refuse_stream_input) stops the run.
void note_input_file(std::string_view path, std::string_view role);

// The input that the output `path` would overwrite, as "<input path> (<role>)", or an
// empty text when `path` is no input of the run.
std::string input_behind(std::string_view path);

// Stops the run, naming both files, when the output `path` is an input of the run.
void guard_output_file(std::string_view path);

// The outputs of a run, each under the role that writes it ("run log", "table .Xemit.",
// "WK_TESTFILE(2)", "particle dump", "seed file"), so that two of them never write one
// file: the one written later would destroy the other.  Two names are one file when they
// name it by another path (relative or absolute, through a symbolic link, also one whose
// target the run has not written yet, or a hard link) as well.  An output whose symbolic
// links form a loop stops the run, naming it.

// Forgets the outputs noted so far.
void clear_output_names();

// Notes `path` as an output written as `role`; stops the run, naming both, when it is the
// same file as an output of another role, or as an output of an earlier loop pass under
// another name.
void note_output_name(std::string_view path, std::string_view role);

// Stops the run, naming both, when `path`, about to be written as `role`, would write over
// a noted output as note_output_name would refuse it, without noting it.
void guard_output_name(std::string_view path, std::string_view role);

}  // namespace kvora::core
