// The command line of curve_viewer: at most one argument, a project name optionally
// followed by "," and a run number ("vuzer,7").  start_prog takes it once before any window
// opens; parse_arguments applies the same rule to it and to every line typed at
// "Enter input arguments: ".
#pragma once

#include <string>
#include <string_view>

namespace kvora::curveview {

// What the command line leaves for the main program.
struct Arguments {
  std::string FNAME;  // the argument, or the line typed at the prompt (up to 80 characters)
  std::string DATE;   // date stamp of the page title, "    dd.mm  hh:mm"
  bool LIARG = false; // FNAME holds arguments to parse
};

// Takes argument 1 into FNAME (LIARG set) or, without an argument, the project vuzer with
// run 1 (chara.project, chara.run ".001", deck::input.RUN) and a note; stamps the date and
// clears core::sys.syspc.
void start_prog(int argc, const char* const* argv, Arguments& args);

// The project and the run of `fname`: without "," the text up to its first blank is the
// project and the run is 1; with "," the text before it is the project and the (at most)
// three characters after it, read in free format, the run.  One "." at the end of the
// project is dropped.  Sets chara.project, chara.run ("." and the run in three digits)
// and deck::input.RUN.  A run field that is blank or not an integer stops the program.
void parse_arguments(const std::string& fname);

// True when parse_arguments takes `fname` without a stop: no ",", or a run field that
// reads as a whole number from 0 up.  The prompt for new arguments asks again otherwise.
bool arguments_readable(const std::string& fname);

// "Project name is: " and "Run number is:   " of the run shown.
void print_project_and_run();

// The run suffix of `run`: "." and the number in three digits with leading zeros.
std::string run_suffix(int run);

// `s` as the terminal lines print a text field of 80 characters: blank-padded (or cut) to
// that length, so that an Aw edit of fewer characters takes its first w.
std::string text_field(std::string_view s);

}  // namespace kvora::curveview
