// Record counting of data files: how many records a file holds, so that its reader can
// size its arrays first.  A particle-distribution file is either text or unformatted
// records (see dumps.hpp); the count decides which: text lines are counted first, and
// a file that turns out not to be text (a read error, or a first value holding a capital
// H, the first byte of an unformatted particle file) is counted again as unformatted
// particle records.
#pragma once

#include <string_view>

namespace kvora::core {

// count := the number of records of the file named by the first n characters of `name`
// (trailing blanks aside): the non-blank lines of a text file, or the records of an
// unformatted particle file.  A missing file, or an unformatted file with a record that
// is cut short or malformed, stops the program with a message naming the file.
void get_size(std::string_view name, int& count, int n);

}  // namespace kvora::core
