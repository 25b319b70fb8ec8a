/*
 * Ends a run by throwing ProgramStop, after an optional wait for the return key and any lines
 * given to fatal.
 */
#include "tracking/core/stop.hpp"

#include <iostream>

namespace kvora::core {

Sys sys;

void wait_for_return() {
  std::string line;
  if (!std::getline(std::cin, line)) {
    std::cout << " End of standard input while waiting for a reply" << std::endl;
    throw ProgramStop(exit_status::fatal);
  }
}

void exit_prog() {
  if (sys.syspc) {
    std::cout << " Press return to continue..." << std::endl;
    std::string line;
    std::getline(std::cin, line);  // content ignored; end of input simply ends the wait
  }
  // fatal ends its lines with a plain newline, which need not flush them before the throw.
  std::cout.flush();
  throw ProgramStop(exit_status::fatal);
}

void fatal(std::initializer_list<std::string_view> lines) {
  for (auto l : lines) std::cout << l << '\n';
  exit_prog();
}

}  // namespace kvora::core
