// The program driver of `kvora`: finds the input deck from the project name, runs the
// LOOP passes of the deck and the scan points of each pass (distribution, output
// tables, phasing, reference particle, bunch), reports, writes the random seed back to
// "NORRAN" and closes the run.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kvora::core {

// Longest project name (the command line or the prompt gives it).
constexpr std::size_t project_arg_length = 80;

// Stops the program when a project name is longer than project_arg_length: cut short, it
// would name another deck.
void refuse_long_project_name(std::string_view project);

// The project and the deck named by a project argument (its text up to the first blank).
struct ProjectName {
  std::string project;  // the name cut at its first blank, without one trailing ".in"
                        // and then one trailing "." (when the rest keeps 2 characters)
  std::string deck;     // project + ".in"
};
ProjectName project_name_of(std::string_view argument);

// The whole run of the tracking program.  Returns exit_status::normal at the normal end
// and exit_status::ended_early when the stop flag ended the tracking of a pass or scan
// point early; a fatal stop leaves through core::ProgramStop.  `check_deck`, when given,
// runs after every reading of the deck (the parallel program refuses there what it
// cannot track).
int run_kvora(int argc, const char* const* argv, const std::function<void()>& check_deck = {});

// How the body of a program ended: its exit status, and whether it ended through a fatal
// stop (an exhausted memory and an internal error included, each with its message).
struct RunEnd {
  int status = 0;
  bool stopped = false;
};
RunEnd run_program_body(const std::function<int()>& body);

}  // namespace kvora::core
