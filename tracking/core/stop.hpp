// The one way a run ends early.  A fatal error prints its own lines on standard output
// (ending with "Program stops" where the caller says so) and calls exit_prog, which
// throws ProgramStop; each main turns that into a non-zero exit status.  Library code
// never calls std::exit, so every fatal path can be exercised by a test.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kvora::core {

// Exit statuses of the programs, so that a script can tell how a run ended.
namespace exit_status {
constexpr int normal = 0;       // the run went to its end
constexpr int fatal = 1;        // a fatal stop: bad input, or a failure that ends the run at once
constexpr int internal = 2;     // an internal error of the program, caught by its main
constexpr int ended_early = 3;  // tracking was stopped early (a lost reference particle, the
                                // step limit, no particle left ...): the tables and dumps
                                // hold the run up to that point
}  // namespace exit_status

struct ProgramStop : std::runtime_error {
  int status;
  explicit ProgramStop(int s = exit_status::fatal) : std::runtime_error("program stop"), status(s) {}
};

// Record `sys`: system settings shared by the tracking program and the viewers.
struct Sys {
  bool syspc = false;   // stop and error paths wait for the return key before ending
  bool lprompt = false; // the deck's LPROMPT
};
extern Sys sys;

// Ends the program: with `syspc` set it first waits for the return key.  Exit status
// exit_status::fatal.
[[noreturn]] void exit_prog();

// Prints each line on standard output, then ends through exit_prog.
[[noreturn]] void fatal(std::initializer_list<std::string_view> lines);

// Waits for the return key (prompts of the viewers and the stop paths).  At the end of
// standard input there is nobody to answer: the program stops with a message instead
// of waiting forever.
void wait_for_return();

}  // namespace kvora::core
