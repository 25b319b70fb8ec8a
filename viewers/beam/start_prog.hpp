// The command line of `beam_viewer`: at most one argument, which names either a project
// (optionally with a z position and a run number, the distributions then come from the
// run log) or one distribution file.
//
//   (none)             project vuzer, last dump of run 1
//   vuzer              project vuzer, last dump of run 1
//   vuzer,7            project vuzer, last dump of run 7 (three characters after the comma)
//   vuzer.0150         project vuzer, first dump at or behind the z tag 0150, run 1
//   vuzer.0150.003     the same in run 3 (the character between tag and run may be any)
//   beam.ini...        file mode: the file itself (its extension begins with "ini")
//   ...Lost_Part...    file mode: a lost-particle file of the tracking program
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace kvora::beamview {

// What the command line decides.  Texts carry no trailing blanks.
struct StartInfo {
  std::string fname;         // the argument as given (at most 80 characters)
  std::string date;          // "    dd.mm  hh:mm": the date stamp of the page titles
  bool lini = false;         // file mode: the argument names one distribution file
  bool lzpos = false;        // a z position is to be looked up in the run log
  bool project_mode = false; // the distributions come from the run log
  int run = 1;               // run number; 0 in file mode
  std::string distribution;  // file mode: the file name; project mode: filled from the run log
  std::string project;       // project name
  std::string run_suffix;    // "." and the run in three digits; empty in file mode
  std::string z_suffix;      // "." and the z tag in four digits, or ".end"; empty in file mode
};

// Longest argument the viewer takes; a longer one would be cut to another file name.
constexpr std::size_t max_argument_length = 80;

// Decides the start from the argument (none: std::nullopt) and the local time `now`, and
// prints what it found.  A z tag or a run number that is not a number, or out of the
// range of its digits, and an argument longer than 80 characters stop the program with a
// message naming the argument.
StartInfo start_prog(std::optional<std::string_view> argument, const std::tm& now);

// The 12 characters of the date stamp that the page title shows: "dd.mm  hh:mm".
std::string title_date(const StartInfo& start);

}  // namespace kvora::beamview
