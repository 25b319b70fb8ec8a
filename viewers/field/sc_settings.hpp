// The space-charge settings the viewer changes: the solver prepared as the deck reader
// prepares it whenever a distribution is loaded, and the terminal dialogs of the sub-menu
// items that change the ring grid, the merged slices, the bunch energy, the mirror charge
// and the solver (ring grid, 3D FFT solver, 3D box solver).  Every value typed lands in the
// deck settings that the tracking program's solvers read and lasts for the rest of the run;
// values a solver cannot use are refused and asked for again.  The end of the terminal
// input ends the program (toolkit terminal).
#pragma once

namespace kvora::fieldview {

// ---- Loading

// The switches of a distribution's reading: no rescaling, offset, tilt, thinning or clock
// change of the file's particles (the bunch is shown as the file holds it), a reference
// particle without a valid status accepted with a warning, a bunch without active
// particles giving no field rather than a stop, the cathode position unknown, the
// solvers' out-of-grid requests cleared.
void prepare_reading();

// The run flags and table switches off (nothing is written while the viewer computes),
// the solver chosen from the deck's switches (a 2D-to-3D transition starts on the ring
// grid), and its grid and arrays set up by the deck reader's own set-up.
void prepare_solver();

// The 3D solver that was on before a load (`fft`: the FFT solver, `box`: the box solver) on
// again, with its arrays, where prepare_solver fell back to the deck's choice (a 2D-to-3D
// transition starts on the ring grid); nothing where it is still on or neither was on.
void keep_3d_solver(bool fft, bool box);

// ---- 2D sub-menu dialogs

// "change grid": NRAD (at least 1), CELL_VAR (positive) and NLONG_IN (at least 3, the
// fewest slices the ring grid works with), then the ring-grid arrays anew.
void change_ring_grid_dialog();

// "merge cells": merge definitions 1, 2, ... until one with no factor or first slice 0;
// a definition that does not split its slices evenly inside the grid is asked again.
void merge_cells_dialog();

// "scale energy" (2D item 14, 3D item 15 with its own prompt): every particle's pz (beta
// gamma) shifted so that a particle of the mean kinetic energy gets the energy typed (MeV,
// not negative); the moments recomputed and reported.  The rest energy is that of the
// reference particle's species.
void scale_energy_dialog(bool three_d);

// "switch mirror charge on/off": off, or on at the known cathode position or at one typed
// (refused in front of the bunch's lower end); the mirror-ring arrays made.
void mirror_charge_dialog();

// "3D calculation FFT solver": the FFT solver on, each axis checked as the set-up checks
// it, its arrays made (the ring-grid arrays released).
void switch_to_fft();

// ---- 3D sub-menu dialogs

// "change grid": per axis the node count (4 at least; a power of two for the FFT solver),
// the oversize (1 .. (nodes - 2)/2) and, for the FFT solver, the smoothing passes; then the
// solver's arrays anew.
void change_3d_grid_dialog();

// "3D FFT solver" / "3D Multigrid solver": the other 3D solver on; the box solver takes
// its face and method codes from the deck texts, the FFT solver its node counts as powers
// of two with the oversizes limited again.
void switch_3d_solver();

// "2D calculation": both 3D solvers off, the ring grid with the deck's merge definitions
// and the curved cathode set up again.
void switch_to_ring_grid();

// ---- Shared

// The running particle sums of the per-step monitor cleared (core::summing).
void clear_running_sums();

// The separator line of every dialog: one blank and 74 dashes.
void separator_line();

// The separator line and "no active charge in the bunch!": said in place of every plot
// while too few particles carry a field.
void no_active_charge();

}  // namespace kvora::fieldview
