// The tables the tracking needs from the deck's output requests, rebuilt in every loop
// pass after the element set-up:
//   - the laser step zones (input.step_zones): z ranges in which a laser prescribes its own
//     time step, sorted along z; entry 0 holds the step limits H_MIN and H_MAX;
//   - the output-point table (zdump.zpos, kind, scrno; zdump.ZEMIT becomes their number):
//     every z at which the time-step loop stops for the emittance tables (kind 1.0), a
//     particle dump or lost-and-found line (2.0) or a wake kick (3.0), sorted along z
//     (descending with REVERSE_OUTPUT), positions closer than zdump.tol merged;
//   - the naming of the particle dumps: a dump at bunch position z is tagged
//     nint((z - tag_offset) * tag_scale), four digits at most, and one tag step never
//     exceeds the closest spacing of two dump or wake points.
#pragma once

namespace kvora::deck {

// Most output points of each regular kind a deck may request (ZEMIT, ZPHASE).
constexpr int max_regular_points = 4050;
// Room of the output-point table: regular points, 500 screens and 500 wake points.
constexpr int max_output_points = 5050;

// Stops when the deck requests more than max_regular_points emittance or dump points.
void check_output_capacity();

// The laser step zones from L_Z1, L_Z2 and L_H of the lasers that give a step.
void build_step_zones();

// The output-point table from ZSTART, ZSTOP, ZEMIT, ZPHASE, the screens and the wake
// elements; also corrects the output switches that cannot be served.  A reversed range
// (ZSTOP below ZSTART) is accepted with REVERSE_OUTPUT only, and several output points
// need ZSTOP different from ZSTART; otherwise the run stops.
void build_output_points();

// tag_scale and tag_offset of the dump names (after build_output_points).
void name_dump_files();

}  // namespace kvora::deck
