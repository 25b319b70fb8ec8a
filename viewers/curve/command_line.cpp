/*
 * Turns the program argument, or a line typed later, into the project name, the run number and the
 * run suffix kept in shared state. start_prog comes first: it either stores the argument for
 * parse_arguments or fills in the default project and run itself. parse_arguments stops the
 * program on a run field it cannot read, so arguments_readable applies the same cuts without
 * touching the state and lets a caller ask again first.
 */
#include "viewers/curve/command_line.hpp"

#include <iostream>

#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/toolkit/frame.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::curveview {

namespace {

using toolkit::chara;

constexpr std::size_t argument_length = 80;
constexpr const char* default_project = "vuzer";
// Characters after the comma that name the run.
constexpr std::size_t run_field_length = 3;

// The project part of `text` (its first n characters) without one trailing ".".
std::string project_part(const std::string& text, std::size_t n) {
  // Needs n no larger than the text. The test of n protects an empty project, and a single dot
  // goes: "a.." becomes "a.".
  if (n > 0 && text[n - 1] == '.') --n;
  return text.substr(0, n);
}

}  // namespace

std::string run_suffix(int run) { return "." + core::fmt_i(run, 3, 3); }

std::string text_field(std::string_view s) { return core::to_width(s, toolkit::chara_text_length); }

void start_prog(int argc, const char* const* argv, Arguments& args) {
  if (argc > 1 && argv[1] != nullptr) {
    args.FNAME = toolkit::fit_text(argv[1], argument_length);
    // The project and run state stay unset on this path until parse_arguments is called with
    // FNAME.
    args.LIARG = true;
  } else {
    args.LIARG = false;
    chara.project = default_project;
    deck::input.RUN = 1;
    chara.run = run_suffix(1);
    std::cout << core::fline("(/,5X,'program was called with no arguments, ',/,5X,'try to work on project: ',A50,/,"
                             "5X,'run number: ',A7)",
                             text_field(chara.project), text_field(chara.run))
              << '\n';
  }
  args.DATE = toolkit::date_stamp();
  core::sys.syspc = false;
}

void parse_arguments(const std::string& fname_in) {
  const std::string fname = fname_in.substr(0, std::min(fname_in.size(), argument_length));
  const std::size_t comma = fname.find(',');
  if (comma == std::string::npos) {
    // Without a blank, find gives npos and the minimum takes the whole text; "vuzer 7" gives
    // project vuzer and run 1.
    chara.project = project_part(fname, std::min(fname.find(' '), fname.size()));
    deck::input.RUN = 1;
  } else {
    chara.project = project_part(fname, comma);
    // A comma at the very end yields an empty field, not an exception. Longer numbers are cut:
    // "vuzer,0123" is read as 012, run 12.
    const std::string field = fname.substr(comma + 1, run_field_length);
    int run = 0;
    if (core::read_list(field, run) != core::ReadStatus::ok) {
      toolkit::stop_viewer({"Unable to read a run number from the arguments: " + std::string(core::trim_right(fname)),
                            "Give the project and the run as  project,run  (for example vuzer,1)"});
    }
    deck::input.RUN = run;
  }
  chara.run = run_suffix(deck::input.RUN);
}

// Keep the length cut, the comma search and the field width equal to those in parse_arguments, or
// a line accepted here could still stop the program there. "vuzer,-1" reads as a number but is
// refused here.
bool arguments_readable(const std::string& fname_in) {
  const std::string fname = fname_in.substr(0, std::min(fname_in.size(), argument_length));
  const std::size_t comma = fname.find(',');
  if (comma == std::string::npos) return true;
  int run = 0;
  return core::read_list(fname.substr(comma + 1, run_field_length), run) == core::ReadStatus::ok && run >= 0;
}

void print_project_and_run() {
  // Skips the leading dot of the suffix, so ".007" prints as 007.
  const std::string digits = chara.run.size() > 1 ? chara.run.substr(1, 3) : std::string();
  std::cout << core::fline("(/,5X,'Project name is: ',A50)", text_field(chara.project)) << '\n'
            << core::fline("(5X,'Run number is:   ',A3)", core::to_width(digits, 3)) << '\n';
}

}  // namespace kvora::curveview
