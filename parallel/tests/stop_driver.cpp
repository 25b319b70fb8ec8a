// A parallel program in which some processes meet one fatal stop while the others wait for
// them in a collective operation.
//   parallel_stop_driver <who> [last] [inside]
// <who>: the ranks that stop, separated by commas, or "all".  "last": process 0, when it
// stops, meets the stop only after every other process that stops has met it (it waits
// for their words on the progress board, whatever the time it takes), so that process 0
// is the slowest.  "inside": the stop is an exhausted memory inside an exchange of values,
// while the other processes are inside it too; else a fatal error before a barrier.
#include <cstdlib>
#include <iostream>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "parallel/collective_progress.hpp"
#include "parallel/parallel_main.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/stop.hpp"

namespace {

std::set<int> stopping_ranks(const std::string& who, int size) {
  std::set<int> ranks;
  if (who == "all") {
    for (int r = 0; r < size; ++r) ranks.insert(r);
    return ranks;
  }
  std::istringstream list(who);
  for (std::string r; std::getline(list, r, ',');) ranks.insert(std::atoi(r.c_str()));
  return ranks;
}

}  // namespace

int main(int argc, char** argv) {
  return kvora::parallel::run_parallel_program(&argc, &argv, [](int n, char** args) {
    const std::vector<std::string> words(args + 1, args + n);
    auto has = [&](const char* w) {
      for (const auto& x : words)
        if (x == w) return true;
      return false;
    };
    auto& procs = kvora::core::procs();
    const std::set<int> who = stopping_ranks(words.empty() ? "0" : words[0], procs.size());
    const bool stops = who.count(procs.rank()) > 0;
    if (stops && procs.rank() == 0 && has("last"))
      for (int r : who)
        while (r != 0 && !kvora::parallel::progress_of(r).stopped) std::this_thread::yield();
    if (has("inside")) {
      const std::vector<int> counts(static_cast<std::size_t>(procs.size()), 1);
      procs.exchange(
          counts, counts,
          [&](int, double* to) {
            if (stops) throw std::bad_alloc();
            *to = 1.0;
          },
          [](int, const double*) {});
    } else if (stops) {
      kvora::core::fatal({"", "          processes " + words[0] + " stop", "          Program stops"});
    }
    procs.barrier();
    std::cout << "never printed" << std::endl;
    return 0;
  });
}
