// The set-up of the beam line that follows the reading of the deck in every loop pass:
// the consistency rules of the switches, the space-charge grids, the error study and the
// element groups, every element family in its fixed order (family_setup.hpp), and last
// the laser step zones, the output points and the dump naming (output_points.hpp).
// Everything is printed on standard output; fatal errors stop through core::fatal.
#pragma once

#include <array>
#include <optional>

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

// Steps 5 to 7 alone, for the solver the switches now select: the ring grid (LSPCH without
// a 3D solver), the FFT grid (LSPCH3D or L2D_3D), the box-solver grid (LSPCH3DMG or
// L2D_3DMG).  The space-charge viewer repeats them whenever it loads a distribution.
void setup_space_charge_grids();

// The ring grid: velocity groups with MELANGE > 1, the settings checked, the grid arrays
// (allocation categories 9 and 10), the merged cells and the curved cathode.
void setup_ring_grid();
// The merge definitions MERGE_1..MERGE_10 copied into the merge table and checked; the
// active count and l_merge are set from them.  A definition that does not fit stops.
void setup_merged_cells();
// The grid of the FFT solver (each axis checked, the doubled grid sized, the arrays
// allocated; with L2D_3D the transition armed and the ring grid kept).
void setup_fft_grid();
// The grid of the box solver (each axis checked, the mesh sized, the arrays allocated and
// cleared, face and method codes from their deck texts).
void setup_box_solver_grid();

// The mesh sizes of the box solver from NXF, NYF, NZF: (2 NXF + 1)(2 NYF + 1)(2 NZF + 1)
// nodes (more than a 32-bit count stop) and 2 (NXF + NYF + NZF) + 3 mesh lines.
void size_box_solver_mesh();
// The face codes of the box solver from XLOW_MG .. ZUPP_MG (0 for a text beginning with D
// or d, Dirichlet; else 1, open) and the method code from SOLVER ("MG" 0, "MGCG" 1, "CG"
// 2, "SOR" 3; any other text keeps the code).
void set_box_solver_codes();

// A merge definition (first slice, last slice, slices per merged cell) checked against a
// grid of nlong_in slices: the stored triple (first slice, slices per merged cell, merged
// cells - 1), or nothing when the factor is 0, the range leaves the grid or does not split
// evenly.
std::optional<std::array<int, 3>> checked_merge(int first, int last, int factor, int nlong_in);

// Largest cell number of a 3D space-charge grid along one axis (far beyond any memory):
// the doubled FFT grid and its powers of two stay well inside 32-bit integers.
constexpr int max_grid_cells = 1 << 16;

// Cell number of the FFT solver's grid along one axis for a requested number n >= 4: the
// power of two nearest to n in log2.
int nearest_power_of_two(int n);

// The checks of one axis of a 3D grid (1 x, 2 y, 3 z; NXF/NX0/SMOOTH_X ...) as the set-up
// makes them.  Cells: at least 4, more than max_grid_cells stop, and with `power_of_two`
// (FFT solver) the nearest power of two, reported with a warning.  Oversize: at least 1
// and at most (cells - 2)/2, each correction reported with a warning.  Smoothing: more
// passes than max_smoothing_passes(cells) stop.
void check_grid_cells(int axis, bool power_of_two);
void check_grid_oversize(int axis);
void check_grid_smoothing(int axis);
// Smoothing passes beyond which the potential of an axis of `cells` cells would be
// flattened over the whole grid.
long max_smoothing_passes(int cells);

// Back to the program-start state of the sequence's run-wide flags (the box-solver reset
// code is cleared on the first call of the run only, the error study is started on the
// first call with LERROR only).  For tests and for a program that runs several projects.
void reset_setup_state();

}  // namespace kvora::deck
