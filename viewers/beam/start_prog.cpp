/*
 * Turns the optional argument and the local time into a filled StartInfo and echoes the result on
 * the terminal. The argument is split at its first point or, if it has none, at its first comma,
 * and the fields behind are read by fixed position. A field that fails its check ends the program
 * through stop, so callers get no error value. Two shared records change as well: core::sys.syspc
 * and, in file mode, deck::input.n_warnings.
 */
#include "viewers/beam/start_prog.hpp"

#include <algorithm>
#include <charconv>
#include <iostream>

#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/input/steering.hpp"

namespace kvora::beamview {

namespace {

using core::fline;

constexpr std::string_view default_project = "vuzer";
constexpr std::string_view unknown_field_warning =
    "WARNING: Unknown solenoid field might corrupt emittance calculation";

[[noreturn]] void stop(const std::string& what) {
  std::cout << "\n          " << what << "\n          Program stops\n\n";
  core::exit_prog();
}

std::string up_to_blank(std::string_view s) { return std::string(s.substr(0, s.find(' '))); }

// The run number of the three characters `text`, read in free format (the first number,
// ended by a blank or a comma).
int read_run(std::string_view text, std::string_view argument) {
  core::ListReader reader(text);
  int run = 0;
  if (reader.read(run) != core::ReadStatus::ok)
    stop("Run number \"" + std::string(core::trim_right(text)) + "\" of the argument " + std::string(argument) +
         " is not a number");
  // Three characters can still hold a sign, so "-12" reads as a number and is refused here; the
  // run must fit the three digits of its suffix.
  if (run < 0 || run > 999)
    stop("Run number " + std::to_string(run) + " of the argument " + std::string(argument) + " outside 0 ... 999");
  return run;
}

// The z tag of the four characters `text` (blanks in the field are ignored).
int read_z_tag(std::string_view text, std::string_view argument) {
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  int tag = -1;
  const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), tag);
  // The digits must be used up: "150 " gives 150, but "15.0" ends at the point and is refused, and
  // "-150" fails the sign test.
  if (err != std::errc() || end != digits.data() + digits.size() || tag < 0)
    stop("z position \"" + std::string(text) + "\" of the argument " + std::string(argument) +
         " is not a number of four digits");
  return tag;
}

std::string run_suffix(int run) { return "." + deck::run_text_of(run); }

// Leaves s.project as the caller set it, the text before the first point.
void file_mode(StartInfo& s, std::string distribution) {
  std::cout << "\n\n     " << unknown_field_warning << '\n';
  ++deck::input.n_warnings;
  s.lini = true;
  s.project_mode = false;
  s.distribution = std::move(distribution);
  s.run_suffix.clear();
  s.z_suffix.clear();
  s.run = 0;
}

}  // namespace

StartInfo start_prog(std::optional<std::string_view> argument, const std::tm& now) {
  StartInfo s;
  if (!argument) {
    s.project = default_project;
    s.z_suffix = ".end";
    s.run_suffix = ".001";
    s.run = 1;
    s.project_mode = true;
    std::cout << '\n'
              << "     program was called with no arguments, \n"
              << fline("(5X,'try to work on project: ',A50)", core::to_width(s.project, 50)) << '\n'
              << fline("(5X,'z position: ',A7)", core::to_width(s.z_suffix, 7)) << '\n'
              << fline("(5X,'run number: ',A7)", core::to_width(s.run_suffix, 7)) << '\n';
  } else {
    const std::string_view arg = *argument;
    if (arg.size() > max_argument_length)
      stop("Argument longer than " + std::to_string(max_argument_length) + " characters: " + std::string(arg));
    s.fname = std::string(core::trim_right(arg));
    // Blank-padded beyond the longest argument, so that the fields after a point at its
    // very end read as blanks.
    const std::string padded = core::to_width(arg, max_argument_length + 16);
    const std::size_t dot = padded.find('.');
    if (dot == std::string::npos) {
      const std::size_t comma = padded.find(',');
      s.z_suffix = ".end";
      s.project_mode = true;
      if (comma != std::string::npos) {
        s.project = padded.substr(0, comma);
        s.run = read_run(std::string_view(padded).substr(comma + 1, 3), s.fname);
      } else {
        s.project = up_to_blank(padded);
        s.run = 1;
      }
      s.run_suffix = run_suffix(s.run);
    } else {
      s.project = padded.substr(0, dot);
      // The point stands at index 79 at most, so 16 or more of the 96 characters follow, which
      // keeps after[4] and after.substr(5, 3) in range.
      const std::string_view after = std::string_view(padded).substr(dot + 1);
      // Tested before Lost_Part: a name matching both is cut at its first blank, whereas the other
      // branch keeps inner blanks.
      if (after.substr(0, 3) == "ini") {
        file_mode(s, up_to_blank(padded));
      } else if (padded.find("Lost_Part") != std::string::npos) {
        file_mode(s, s.fname);
      } else {
        s.project_mode = true;
        s.lzpos = true;
        const std::string_view tag = after.substr(0, 4);
        // "vuzer." has a blank tag and means the last dump; a run number behind a blank tag is
        // still read.
        if (tag.find_first_not_of(' ') == std::string_view::npos) {
          s.z_suffix = ".end";
          s.lzpos = false;
        } else {
          s.z_suffix = "." + core::fmt_i(read_z_tag(tag, s.fname), 4, 4);
        }
        // "0150.003" has its separator at index 4 and the run at 5 to 7; "0150" has a blank there
        // and takes run 1.
        if (after[4] == ' ') {
          s.run = 1;
        } else {
          s.run = read_run(after.substr(5, 3), s.fname);
        }
        s.run_suffix = run_suffix(s.run);
      }
    }
    // In file mode the suffixes are empty and substr(1), which drops the point, would throw.
    if (!s.lini) {
      std::cout << '\n'
                << fline("(5X,'Project name is: ',A50)", core::to_width(s.project, 50)) << '\n'
                << fline("(5X,'z position is:   ',A4)", core::to_width(s.z_suffix.substr(1), 4)) << '\n'
                << fline("(5X,'Run number is:   ',A3)", core::to_width(s.run_suffix.substr(1), 3)) << '\n';
    }
  }
  s.project = std::string(core::trim_right(s.project));
  // tm_mon counts from 0. Four blanks, five characters of date, two blanks and five of time make
  // 16.
  s.date = "    " + core::fmt_i(now.tm_mday, 2, 2) + "." + core::fmt_i(now.tm_mon + 1, 2, 2) + "  " +
           core::fmt_i(now.tm_hour, 2, 2) + ":" + core::fmt_i(now.tm_min, 2, 2);
  core::sys.syspc = false;
  return s;
}

// Needs a date filled by start_prog: on an empty one substr throws.
std::string title_date(const StartInfo& start) { return start.date.substr(4, 12); }

}  // namespace kvora::beamview
