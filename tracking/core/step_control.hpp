// Step-size services of the time-step loop:
//   set_h     the step limits H_MAX and H_MIN of the next step from the laser step zones
//   recalc_z  (LOCAL_EMIT) the state of every particle at its own crossing of the output
//             plane turned into positions at one common time
// The per-step moments of the bunch come from beam_monitor (beam_monitor.hpp).
#pragma once

namespace kvora::core {

// Inside a laser step zone the zone's own step L_H applies, elsewhere the deck's H_MIN
// and H_MAX (entry 0 of the zone table).  A zone is used while it is both the last zone
// whose start the bunch head has passed and the first zone whose end the bunch tail has
// not yet passed (equality included); before the head reaches the first zone nothing
// changes.
void set_h();

// For every particle of status >= 0: the crossing states in `cparticles` (x, y, z, px,
// py, pz, clock, gamma) define a common time, the charge*beta_z-weighted mean crossing
// time; z := the position the particle reaches at that time if it drifts on from the
// plane at z_target.  Nothing changes when the weights sum to zero.  Collective: the
// common time is that of the whole bunch; each process moves the particles of its block.
void recalc_z();

}  // namespace kvora::core
