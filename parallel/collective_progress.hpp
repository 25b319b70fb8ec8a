// Where every process stands in the run's sequence of collective operations, readable by
// every other process without a collective operation of its own (one word per process in
// a one-sided memory window of MPI).
//
// All processes make the same MPI calls that wait for the others, in the same order, and
// each marks its entry into one before it makes it; the count of them says how far the
// process went.  A process that meets a fatal stop after n such calls learns from the
// words of the processes of lower rank, without waiting for any time to pass, whether one
// of them meets the same stop:
//   - a process that has entered call n + 1 went past the place of the stop: it did not
//     meet it (a process that waits for this one in a collective operation is there);
//   - a process that stopped after call n met the same stop: its message (or that of a
//     process of still lower rank) stands for this one;
//   - any other process has not got there yet: its word is read again until it tells.
// A stop is therefore printed by the process of lowest rank that meets it: by process 0
// when all processes meet it alike (a refused deck), by the process itself when it meets
// it alone, however late the others come.  No process waits for ever: of the processes
// that stopped, the one that stopped earliest (and of those the one of lowest rank) finds
// every process of lower rank gone past it or stopped elsewhere.
#pragma once

#include <cstdint>

namespace kvora::parallel {

// Opens the words (collective; parallel_go) and closes them (collective; parallel_stop).
void open_progress_board();
void close_progress_board();

// Marks this process's entry into an MPI call that waits for the other processes: called
// right before each (the typed collectives, the process layer, the shared dump file, the
// end of MPI), the same calls in the same order on every process.  Also drops what a
// silent process kept of its output (process_output.hpp): every process reaches the call
// after printing the same lines.
void enter_collective();

// What a process that met a fatal stop does with its message.
enum class StopMessage {
  print,              // no process of lower rank meets this stop: the message is this one's
  left_to_lower_rank  // a process of lower rank met the same stop and prints it
};

// Marks this process as stopped at its current place and waits until every process of
// lower rank has either gone past the place or stopped there too.
StopMessage settle_stop_message();

// The word of process `rank`, as read now.
struct Progress {
  std::int64_t collectives = 0;  // MPI calls entered that wait for the others
  bool stopped = false;          // the process met a fatal stop
};
Progress progress_of(int rank);

}  // namespace kvora::parallel
