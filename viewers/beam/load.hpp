// Reading one distribution into `beam_viewer`: the tracking program's distribution
// reader fills its particle table exactly as stored (no rescaling, thinning or errors),
// the particle statistics are printed, the moments are computed with the tracking
// program's beam diagnostics (with the solenoid field that the run log recorded for the
// distribution, handed in as a uniform axial field), and the editing record `cut_arrays`
// is made anew.
#pragma once

#include <string>

#include "tracking/core/farray.hpp"

namespace kvora::beamview {

namespace core = ::kvora::core;

// Number of kinds of cut the editing mode keeps per particle.
constexpr int n_cut_kinds = 10;

// Record `cut_arrays`: per particle slot 0..M of the particle table (slot 0 the reference
// particle; M can exceed the particle count) the status as read, the last accepted status
// and the cut flags.  Made anew after every reading; only the editing mode changes it.
struct CutArrays {
  core::DArray<int> ORIG;   // status as read from the file
  core::DArray<int> ACC;    // last accepted status
  core::DArray2<bool> CUT;  // (1..10 kind of cut, 0..M particle): the particle is cut
};
extern CutArrays cut_arrays;

// c*B in V/m of an axial field given in T: the run log's field times the speed of light
// rounded to single precision, the scale the viewers have always given it.
constexpr double c_single = 299792448.0;  // m/s
double axial_field_c_b(float bz_tesla);

// Makes the tracking program's solenoid field the run log's uniform axial field `bz_tesla`
// (none for 0), so that every routine of the library that asks for the field (the reader's
// beam summary, the moments, the distribution writer) takes the field the run recorded
// for the distribution, as the viewer's own plots do.
void install_run_log_field(float bz_tesla);

// The tracking program's switches set once at start, so that the reader takes a
// distribution as stored: no rescaling of sizes, length, duration or charge, no emission
// tail, no thinning, no debunching, no decoupling.
void preset_reader();

// Effective plot mode from the window setting PLOT_MODE and the particle count n:
// 0 picks the scatter plot (1) below 10000 particles and the density map (2) from 10000
// on; 1 and 2 are kept; anything else gives 0 (scatter plots).
int effective_plot_mode(int plot_mode, int n);

// Outcome of one reading.
enum class LoadResult {
  read,     // the distribution was read; particles, moments and cut_arrays are new
  missing,  // no such file: the previous distribution stays (a message was printed)
};

// The reading sequence for the particle file `name` with the run log's axial field
// `bz_tesla` (0: none known): steering table preset, plot steering file, physical
// constants, then, when the file exists, the field switches, the reading, the statistics,
// cut_arrays and the moments (row 1 of the steering table while particles are still
// being emitted, row 2 otherwise); a missing file leaves the field of the distribution on
// show.  A failed inquiry of the file and every error of the reader stop the program.
LoadResult load_distribution(const std::string& name, float bz_tesla);

// Moments of the particle table with the run log's axial field when LBFIELD is on.
void compute_moments(int row, float bz_tesla);

}  // namespace kvora::beamview
