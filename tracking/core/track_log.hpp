// The track table of the probe particles (TRACKS): one line per probe particle at the
// first Runge-Kutta stage of its push, numbered by a countdown over the probe particles
// of the stack in the order the time-step loop visits them (from the last row down; a
// probe particle that is not pushed in the step, waiting or lost, takes its number
// without a line).
//
// While the loop pushes the bunch the lines of a step are collected, each with its
// particle, and written at the end of the step: joined from all processes (every process
// pushes only its own block), put in stack order, numbered and written by process 0.
// The track table is therefore the same for any number of processes.  Outside the loop
// (the reference particle, the phasing) a probe line is written at once.
#pragma once

#include <array>

namespace kvora::core {

// The values of one probe line in the order of the table: the default line
// "(2I5,1P,6E12.4)" holds the number, the status, z (m), x and y (mm) and the three
// space-charge field values; with ALL_PROBE the list-directed line holds the number, z,
// x, y (m), the three velocities (c) and the clock (ns).
struct ProbeLine {
  int status = 0;
  std::array<double, 7> values{};  // z, x, y, then three field values or velocities, and the clock
};

// The time-step loop collects the lines of the step from here on.
void tracks_begin_step();
// A line of particle k (0-based) in its push, when the loop collects; otherwise the line
// is written at once with the countdown of the input record.
void tracks_line(int k, const ProbeLine& line);
// Probe particle k was visited without a push (it waits or is lost): it takes a number.
void tracks_pass(int k);
// End of the step: the lines of all processes in stack order, numbered and written by
// process 0; collecting ends.  Collective when the loop collected.
void tracks_write();

void reset_track_log();

}  // namespace kvora::core
