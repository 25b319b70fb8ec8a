// Standard output of the processes other than process 0.  They print nothing: whatever
// the tracking routines write to std::cout there is kept in memory since the last
// collective operation and dropped at the next one.  When such a process meets a fatal
// error that no process of lower rank meets (collective_progress.hpp), what it kept is the
// message of that error, which it then prints itself.
#pragma once

#include <string>

namespace kvora::parallel {

// Redirects std::cout of this process into the keeping buffer (processes other than 0).
void silence_process_output();
// Gives std::cout back its own buffer (before the program ends).
void restore_process_output();
// Drops what was kept (called at every collective operation).
void forget_process_output();
// What was kept since the last collective operation.
std::string kept_process_output();

}  // namespace kvora::parallel
