// The bunch time-step loop: tracks every particle from the start of the bunch to ZSTOP,
// output point by output point (the sorted table of zdump), in adaptive time steps.
//
// In each step: the step limits (laser zones, space-charge scaling), a step cut so that
// a bunch faster than 0.02 c lands on the next output point, births of particles waiting
// at the cathode (with the Schottky gain of their charge), the Runge-Kutta push of every
// active particle, apertures, the lower z limit and the status checks, the write-back
// with the step sums, the per-step moments, the cathode, cavity-field and density
// tables, time-step dumps.  At each output point: a line of the emittance tables, a
// particle dump and a lost-and-found line at dump points, the wake kick at wake points.
// Tracking ends at the last output point, at MAX_STEP steps or when the stop flag rises.
//
// The particles of a step are pushed lane_width at a time straight from the particle
// tables (pusher.hpp), in row order; a birth, and every particle while the fields read the
// current-particle record or beam loading changes the cavities with every particle, goes
// through the current-particle record one at a time.
#pragma once

#include <optional>
#include <string>

namespace kvora::core {

// Units of the tables the loop writes itself.
constexpr int landf_unit = 17;
constexpr int cathode_unit = 22;
constexpr int fields_unit = 30;

void trackall();

// The four-digit tag of a particle dump, written with leading zeros; nothing when the
// tag does not fit four digits (0 .. 9999).
std::optional<std::string> dump_tag(long tag);

// Position tag of a dump at z (m): nint((z - tag_offset) * tag_scale), rounding half
// away from zero.
long position_tag(double z);

}  // namespace kvora::core
