// The set-up of the beam line that follows the reading of the deck in every loop pass:
// the consistency rules of the switches, the space-charge grids, the error study and the
// element groups, every element family in its fixed order (family_setup.hpp), and last
// the laser step zones, the output points and the dump naming (output_points.hpp).
// Everything is printed on standard output; fatal errors stop through core::fatal.
#pragma once

namespace kvora::deck {

// The whole sequence, called by read_parameters once per loop pass after the deck echo:
// the capacity check of the output points, then steps 1 to 19.
void run_setup_sequence();

// Step 2: makes the switches of the deck agree with each other (later rules see the
// results of earlier ones).  Clears nothing but what the rules say; the warning counter
// is cleared by the sequence before.
void apply_switch_rules();

// Step 3: record formats of the particle dumps and trajectory lines (HIGH_RES).
void set_dump_formats();

// Steps 4 to 7: space-charge switches and checks, the ring grid with its merged cells and
// the curved cathode, the grid of the FFT solver or of the box solver, and their arrays.
void setup_space_charge();

// Cell number of the FFT solver's grid along one axis for a requested number n >= 4: the
// power of two nearest to n in log2.
int nearest_power_of_two(int n);

// Back to the program-start state of the sequence's run-wide flags (the box-solver reset
// code is cleared on the first call of the run only, the error study is started on the
// first call with LERROR only).  For tests and for a program that runs several projects.
void reset_setup_state();

}  // namespace kvora::deck
