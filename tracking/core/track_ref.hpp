// Tracking of the reference particle (particle 0 of the distribution) alone: on the axis
// as stored and, unless TRACK_ON_AXIS is set, displaced by the rms beam size; reports
// where it arrives, its time of flight, final momentum and final RF phase, and fills the
// first fields of the end-of-run record `scan`.  The reference table (.ref., unit 13)
// receives the track while REFS is set; it finally holds the off-axis track.
#pragma once

namespace kvora::core {

// Tracks the reference particle to z_end (m).  Leaves the current-particle records
// holding it at its end and the step clock at its end time; the particle tables are not
// changed.  A lost reference with CHECK_REF_PART raises the stop flag.
void track_ref(double z_end);

}  // namespace kvora::core
