// A parallel program whose process <who> (first argument) meets a fatal error alone while
// the others wait for it in a collective operation.
#include <cstdlib>
#include <iostream>
#include <span>

#include "parallel/parallel_main.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/stop.hpp"

int main(int argc, char** argv) {
  return kvora::parallel::run_parallel_program(&argc, &argv, [](int n, char** args) {
    const int who = n > 1 ? std::atoi(args[1]) : 0;
    auto& procs = kvora::core::procs();
    if (procs.rank() == who)
      kvora::core::fatal({"", "          process " + std::to_string(who) + " stops", "          Program stops"});
    procs.barrier();
    std::cout << "never printed" << std::endl;
    return 0;
  });
}
