#include "tracking/core/track_log.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "tracking/core/particles.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/pusher.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {

namespace {

// One probe particle visited in the step: its line, or its number alone.
struct Visit {
  int k;       // particle (0-based)
  bool line;   // pushed: a line; else only a number
  ProbeLine values;
};

struct TrackLog {
  bool collecting = false;
  std::vector<Visit> visits;  // this process's visits of the step, in visit order
};
TrackLog log;

void write_line(int number, const ProbeLine& l) {
  std::ostream& os = unit(track_unit);
  const auto& v = l.values;
  if (deck::contrl.ALL_PROBE) {
    write_list(os, number, v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
  } else {
    static const Layout layout("(2I5,1P,6E12.4)");
    layout.write(os, number, l.status, v[0], v[1], v[2], v[3], v[4], v[5]);
  }
}

constexpr std::size_t packed = 10;  // particle, line flag, status, seven values

}  // namespace

void tracks_begin_step() {
  log.collecting = true;
  log.visits.clear();
}

void tracks_line(int k, const ProbeLine& line) {
  if (log.collecting) {
    log.visits.push_back({k, true, line});
    return;
  }
  write_line(deck::input.probe_left, line);
  --deck::input.probe_left;
}

void tracks_pass(int k) {
  if (log.collecting)
    log.visits.push_back({k, false, {}});
  else
    --deck::input.probe_left;
}

void tracks_write() {
  if (!log.collecting) return;
  log.collecting = false;
  auto& procs = core::procs();
  std::vector<double> mine;
  mine.reserve(log.visits.size() * packed);
  for (const Visit& v : log.visits) {
    mine.insert(mine.end(), {static_cast<double>(v.k), v.line ? 1.0 : 0.0, static_cast<double>(v.values.status)});
    mine.insert(mine.end(), v.values.values.begin(), v.values.values.end());
  }
  const std::vector<double> all = procs.join(std::span<const double>(mine));
  log.visits.clear();
  if (!procs.speaks()) return;

  std::vector<Visit> visits;
  for (std::size_t i = 0; i + packed <= all.size(); i += packed) {
    Visit v{static_cast<int>(all[i]), all[i + 1] != 0.0, {}};
    v.values.status = static_cast<int>(all[i + 2]);
    std::copy(all.begin() + static_cast<long>(i) + 3, all.begin() + static_cast<long>(i + packed),
              v.values.values.begin());
    visits.push_back(v);
  }
  // In the order of the walk over the stack, from the last row down: the lines of particles
  // pushed together arrive after the numbers of those passed over meanwhile, and each
  // process collected its own particles.
  if (!visits.empty()) {
    const int n = deck::input.n_particles;
    std::vector<int> row_of(static_cast<std::size_t>(n), 0);
    for (int row = 0; row < n; ++row) row_of[vector.iparticles(kNumber, row)] = row;
    std::stable_sort(visits.begin(), visits.end(),
                     [&](const Visit& a, const Visit& b) { return row_of[a.k] > row_of[b.k]; });
  }
  int number = deck::input.probe_left;
  for (const Visit& v : visits) {
    if (v.line) write_line(number, v.values);
    --number;
  }
}

void reset_track_log() { log = TrackLog{}; }

}  // namespace kvora::core
