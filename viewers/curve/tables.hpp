// The output tables of one run as the curve viewer opens them: `<project>.<kind>.<run>`
// text files that the tracking program wrote, each kept open on a fixed unit number (a
// handle, as the tracking program's writers use them) from the opening of the run until
// the next run change or the end.  The plots read a table line by line from its first
// line and rewind it when they end, so no plot depends on another.
//
// Lines are read with the tracking program's text module: the emittance, lost-and-found,
// cathode and phase-scan tables field by field by the widths of their layout ("(7E12.4)"),
// the reference, check, track, scan, error and sigma tables in free format.  Blank lines
// are passed over (the record count passes them over too).  A last line without its line
// end (a run still writing the table) is left out with a note: its numbers may be cut
// short.  A line that cannot be read in its table's layout, or that holds a number that is
// not finite or that single precision cannot hold (the plots draw and sum in it), stops
// the program with a message naming the file and the line.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "tracking/core/textio.hpp"

namespace kvora::curveview {

// Units of the tables (handles of the open files).
namespace unit {
constexpr int xemit = 10, yemit = 11, zemit = 12;
constexpr int ref = 13;
constexpr int tcheck = 14;
constexpr int track = 15;
constexpr int scan = 16;
constexpr int landf = 17;
constexpr int part = 19;      // the beam without its cross-over particles, or a sub-ensemble
constexpr int pscan = 20;
constexpr int lab = 21;
constexpr int tremit = 22;
constexpr int core = 23;      // core emittances (.Cemit or .C99emit)
constexpr int xemit2 = 24, yemit2 = 25;
constexpr int cathode = 26;
constexpr int error = 27;
constexpr int lab_e = 28;
constexpr int sigma = 29;
constexpr int zemit2 = 35;
}  // namespace unit

// `fexist` words of the tables.
namespace has {
constexpr int xemit = 1, yemit = 2, zemit = 3, track = 4, ref = 5, tcheck = 6, scan = 7, lab = 8,
              landf = 9, pscan = 10, cemit = 11, c99emit = 12, xemit2 = 13, yemit2 = 14,
              zemit2 = 15, tremit = 16, cathode = 20, error = 21, lab_e = 22, cr_emit = 23,
              sub_emit = 24, sigma = 25;
}  // namespace has

// Line counts of the tables whose plots take them as point capacity (0 before the first
// count).
struct TableCounts {
  int R_PKT = 0;  // .ref
  int T_PKT = 0;  // .tcheck
  int S_PKT = 0;  // .Scan
  int C_PKT = 0;  // .Cathode
  int E_PKT = 0;  // .Error
};
extern TableCounts counts;

// Name of a table of the shown run: the project name up to its first blank, the
// extension (".Xemit") and the run suffix (chara.run, ".001").
std::string table_file(std::string_view extension);

// Clears the `fexist` words, then probes every table of the run in its order, counts the
// lines of .ref, .tcheck, .Scan, .Cathode and .Error (get_size) and opens each table that
// exists on its unit.  Returns true when the run has tables to show: any of .Zemit, .ref,
// .tcheck, .track, .Scan, .LandF, .Cr_emit or .Sub_emit, .PScan, .TRemit, .Cemit,
// .C99emit, .Cathode, .Error, or .Xemit and .Yemit together.  A table whose existence
// cannot be asked for, or that exists but cannot be opened, stops the program.
bool open_tables();

// Closes every table.
void close_all();

// True while `u` holds an open table.
bool is_open(int u);
// Name of the file open on `u` ("" when none).
const std::string& file_of(int u);

// The next non-blank line of the table on `u` read through `layout` into `targets`.
// False at the end of the table (or when the unit holds no table).
bool read_fixed(int u, const core::Layout& layout, std::span<const core::ReadTarget> targets);
template <core::ReadValue... T>
bool read_fixed(int u, const core::Layout& layout, T&... targets) {
  const core::ReadTarget list[] = {core::ReadTarget(targets)...};
  return read_fixed(u, layout, std::span<const core::ReadTarget>(list, sizeof...(T)));
}

// The next non-blank line of the table on `u`, its first values.size() numbers read in
// free format (what follows them on the line is not read).  False at the end of the table.
bool read_free(int u, std::span<double> values);

// The next line of the table on `u` as it stands (label files): ok, end_of_file at the
// end (or when the unit holds no table), error for a line that cannot be read (longer
// than a record may be; the reading goes on after it).
core::ReadStatus read_text(int u, std::string& line);

// True when the table on `u` still holds a non-blank line after the present position
// (the position is kept).
bool more_lines(int u);

// Back to the first line of the table on `u` (nothing when it holds no table).
void rewind(int u);

}  // namespace kvora::curveview
