// Messages about a process's own particles: a warning met while one particle is pushed
// (a particle outside the space-charge grid or outside a field map), or the cause of a
// stop that one particle raised.  In a run of one process such a message is printed at
// once.  With several processes only process 0 prints, and the particle may belong to
// any of them: while the particles of a time step are worked on, every process keeps its
// messages; at the end of the step the messages of all processes are joined, process 0
// prints each distinct message once (with the number of times it was met when that is
// more than one), and every process adds the warnings they stand for to the run's
// warning count, so that the count is that of the serial run.  Outside the particle work
// of a step every process meets the same messages, and they are printed at once.
//
//   particle_message(list_line({"WARNING: particle outside grid in x"}) + '\n',
//                    MessageKind::warning);
#pragma once

#include <string>

namespace kvora::core {

// What a message counts for.
enum class MessageKind {
  note,           // no warning (the cause of a stop)
  warning,        // one warning each time it is met
  quiet_warning,  // a warning after which the run keeps quiet about the field maps (the
                  // quiet flag contrl.l_phasing): of all such warnings met in one step,
                  // on whatever processes, only the first in rank order is printed and
                  // counted, and every process keeps quiet afterwards
};

// `text`: whole lines, each ending in '\n'.  Counts the warning.
void particle_message(const std::string& text, MessageKind kind = MessageKind::note);

// From here to join_particle_messages a process keeps the messages it meets (when there
// are several processes).
void keep_particle_messages();

// Messages kept on this process and not yet joined.
int kept_particle_messages();

// Ends the keeping.  `kept_anywhere`: the number of messages kept over all processes,
// agreed by all.  When it is not 0 (collective): joins the kept messages of all
// processes, prints them on process 0 and counts their warnings on every process.
void join_particle_messages(int kept_anywhere);

// Prints this process's kept messages as they are (the run ends at a fatal stop).
void print_kept_particle_messages();

}  // namespace kvora::core
