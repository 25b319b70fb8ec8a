// What the processes of a parallel run agree on during tracking.
//
// Every process walks the same time steps: the run flags that one process may raise
// alone while it pushes its own particles are made those of all at the end of each step
// (sync_after), so that every process takes the same decisions and reaches the same
// collective operations.  A build that checks lockstep (KVORA_LOCKSTEP_CHECK, on in the
// test build) also compares after every step a digest of everything the processes must
// hold alike (step, clock, bunch charge and centre, run flags, field scale factors,
// cavity amplitudes, the particle stack) and stops the run at the first difference,
// naming it.  With one process both are empty.
#pragma once

#include <string>
#include <vector>

namespace kvora::core {

// The run flags of the step as the processes raised them: a flag raised on any process
// is raised on all (space-charge recompute request, particles still waiting for emission,
// secondary electrons still waiting, bunch changed, the stop flag); "every particle has
// crossed the output plane" holds only when it holds on all.  The charge lost in the step
// (step_lost_charge) becomes the sum over all processes, and the messages the processes
// kept about their own particles are joined and printed once (particle_messages.hpp).
void sync_after();

// One value of the digest.
struct DigestEntry {
  std::string name;  // what the value is, for the message
  double value;      // compared bit for bit
};

// What every process must hold alike after a time step; with `whole_table` the reals
// and flags of every particle too (they are all alike right after the reading of the
// distribution, before any process has advanced its block).
std::vector<DigestEntry> lockstep_digest(bool whole_table);

// Compares the digest over the processes (when the build checks lockstep) and stops the
// run on every process, naming the first value that differs, where it differs.  `after`
// says when the check is made ("step 12", "reading of the distribution").
void check_lockstep(const std::string& after, bool whole_table = false);

// Compares given digests (the check itself, for its tests).
void compare_digests(const std::vector<DigestEntry>& digest, const std::string& after);

}  // namespace kvora::core
