// Output channels.  The run log, the output tables and the particle files are opened on
// fixed unit numbers (6 is standard output, 19 the run log, 10 to 35 the tables, 18 the
// particle files), so that every routine that writes to a table finds the same stream.
#pragma once

#include <ostream>
#include <string>

namespace kvora::core {

enum class OpenMode {
  replace,  // create, or truncate an existing file
  append,   // create, or continue at the end of an existing file
};

// Opens `path` on `unit` (closing whatever the unit held).  Returns false when the
// file cannot be created or opened; the unit is then closed.  A path that is an input of
// the run stops the program before the file is touched (guard_output_file).
bool open_unit(int unit, const std::string& path, OpenMode mode, bool binary = false);
bool unit_is_open(int unit);
// The stream of an open unit; unit 6 is standard output.  Writing to a unit that is not
// open is a programming error and goes to a null stream.
std::ostream& unit(int unit);
const std::string& unit_path(int unit);
void close_unit(int unit);
void close_all_units();

bool file_exists(const std::string& path);

}  // namespace kvora::core
