// Output channels.  The run log, the output tables and the particle files are opened on
// fixed unit numbers (6 is standard output, 19 the run log, 10 to 35 the tables, 18 the
// particle files), so that every routine that writes to a table finds the same stream.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kvora::core {

enum class OpenMode {
  replace,  // create, or truncate an existing file
  append,   // create, or continue at the end of an existing file
};

// Opens `path` on `unit` (closing whatever the unit held).  Returns false when the
// file cannot be created or opened (open_failure tells why); the unit is then closed.  A
// path that is an input of the run stops the program before the file is touched
// (guard_output_file).
bool open_unit(int unit, const std::string& path, OpenMode mode, bool binary = false);
// Why the last open_unit that returned false could not open its file, in the words of the
// system ("Is a directory", "Permission denied").
const std::string& open_failure();
// Stops the run for an output table that could not be opened: "Unable to open output
// file " with the first 30 characters of its name and "Program stops", then the whole
// name with the reason (open_failure).
[[noreturn]] void stop_unable_to_open(const std::string& path);
bool unit_is_open(int unit);
// The stream of an open unit; unit 6 is standard output.  Writing to a unit that is not
// open is a programming error and goes to a null stream.
std::ostream& unit(int unit);
const std::string& unit_path(int unit);
// Closes the unit; stop_on_failed_write and stop_on_non_finite_line follow.
void close_unit(int unit);
// Closes every unit, with no check (the end of a program, also after a stop); a failed
// write is noted all the same.
void close_all_units();

// Failed writes.  A write that a file does not take (a full disk, an exceeded quota, a
// device that takes no data), also one found when the file is closed, is noted with the
// file and the reason the system gives; the file takes nothing after it, and its stream
// fails.  The run stops through stop_on_failed_write at the next call of unit or
// close_unit, or where the writer checks its stream, with a message that names the file
// and the reason, before any message could call the file saved.
void note_failed_write(const std::string& path, const std::string& reason);
// Stops the run when a failed write was noted (the first one, when there were several).
void stop_on_failed_write();
// The reason of the noted failed write, which is then forgotten (for a writer that stops
// in words of its own); empty when none is noted.
std::string take_failed_write();

// Lines of numbers.  Every unit but the run log (19), the label files (21) and the deck
// echo of an error study (33), opened as text, holds lines of numbers.  A line of such a
// unit that holds a number that is not finite (written as NaN, Infinity, Inf) never
// reaches the file, nor does anything after it; the run stops at the next call of unit or
// close_unit, through stop_on_non_finite_line, with a message that names the file, the
// line, the quantity of the column and, for a table along z, the z of the line.

// Names of the columns of the lines of `unit`, for that message (kept when the unit is
// opened again).
void name_unit_columns(int unit, std::vector<std::string> names);
// Stops the run when a line was held back.
void stop_on_non_finite_line();

bool file_exists(const std::string& path);

}  // namespace kvora::core
