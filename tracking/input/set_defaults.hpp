// Presets of the deck reader, applied at the start of every loop pass before the deck
// is read.
#pragma once

namespace kvora::deck {

// Gives every deck variable that has a default its default (the group tables say which
// and what), and presets the internal run flags, the laser step zones, the output-point
// table, the particle record widths and the working fields of the cavity, quadrupole,
// laser, aperture and dipole tables.  Variables marked as not preset, LOOP, the reader's
// NLOOP, the steering table, `loop_pass`, `l_log`, `l_loop`, `project` and `deck` keep
// their values.
void set_defaults();

}  // namespace kvora::deck
