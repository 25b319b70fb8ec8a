// Slice analysis of the loaded distribution ("slice emittance " of the main menu): the
// particles that row 2 of the steering table selects are ordered by their longitudinal
// position (slice mode 1) or their energy (mode 2) and dealt out into n slices of equal
// particle numbers, tail (or lowest energy) first.  For every slice: its charge, centroid,
// rms size and angle, the normalised rms emittances of the pairs x-px, y-py, x-py, y-px
// and the longitudinal emittance, the energy spread, the Twiss beta and alpha in x and y,
// and the mismatch parameter zeta of the slice ellipse against the ellipse of the whole
// bunch.  The slice plots and the slice report are made from the record `com_slice`.
//
// In a solenoid field known from the run log the transverse momenta are the canonical
// ones (unless the beam is marked magnetized); with LSUB_ROT the rotation of each slice
// is removed first.  Weights are |q| throughout.
#pragma once

#include "tracking/core/farray.hpp"

namespace kvora::beamview {

namespace core = ::kvora::core;

// Capacity of the slice tables.
constexpr int max_slices = 1000;

// Pair index of the per-pair tables: the position coordinate u and the momentum
// coordinate v of each pair.
namespace pair {
constexpr int x_px = 1, y_py = 2, x_py = 3, y_px = 4, z_e = 5;
}

// Record `s_plot`: the settings of the slice analysis, kept for the whole run.
struct SPlot {
  int mode = 1;  // word 1: 1 slices by position, 2 slices by energy
  int pair = 1;  // word 2: the transverse pair of the ellipse and projection plots, 1..4
  int n = 10;    // word 3: number of slices, 1..max_slices
};
extern SPlot s_plot;

namespace slice_mode {
constexpr int position = 1, energy = 2;
}

// Record `com_slice`: the results of the last slice computation; slices 1..s_plot.n.
struct ComSlice {
  using PairTable = core::FArray2<double, 1, 5, 1, max_slices>;
  using SliceTable = core::FArray<double, 1, max_slices>;
  PairTable S_EMIT;   // pairs 1-4: normalised rms emittance (pi mrad mm); 5: longitudinal (pi keV mm)
  PairTable S_MEAN;   // mean of u (mm); pair 5: mean z of the slice minus that of the bunch (mm)
  PairTable S_RMS;    // rms of u (mm)
  PairTable S_MEANP;  // mean of v/P (mrad), P the slice's mean pz; pair 5: mean gamma - 1
  PairTable S_RMSP;   // rms of v/P (mrad); pair 5: rms energy spread (keV)
  PairTable S_CORR;   // cov(u, v/P) / rms u (mrad), pair 4 negative; pair 5: cov(z, Ekin) / rms z (keV)
  SliceTable S_CHARGE;  // nC, sum of |q| of the slice
  SliceTable S_ENERGY;  // keV, mean kinetic energy of the slice minus that of the bunch
  SliceTable S_BETAX, S_ALPHAX;  // m and 1, Twiss parameters of the slice in x
  SliceTable S_BETAY, S_ALPHAY;  // the same in y
  SliceTable S_ZETAX, S_ZETAY;   // mismatch parameter against the bunch ellipse, x and y
  double S_BG = 0.0;      // beta*gamma of the slice computed last
  double AV_EMITX = 0.0;  // pi mrad mm, charge-weighted average of the slice emittances x
  double AV_EMITY = 0.0;  // pi mrad mm, the same for y
  double AV_EMITZ = 0.0;  // pi keV mm, the same for the longitudinal emittance
};
extern ComSlice com_slice;

// Both records back to their program-start state.
void reset_slice_records();

// Builds the s_plot.n slices of the selected particles and fills com_slice.  Returns
// true (failed, com_slice unchanged) when the bunch has no transverse emittance or there
// are fewer selected particles than slices; prints the particles per slice otherwise.
// A slice of fewer than 5 particles, or without charge, is empty: all its values are 0
// (its mean gamma - 1 1e-17), beta and alpha 0, zeta 1.
bool calc_slice_emittance();

// Mismatch parameter of the ellipse (beta, alpha) against (beta0, alpha0), both beta > 0:
// 1 for equal ellipses, growing with the mismatch.
double mismatch(double beta, double alpha, double beta0, double alpha0);

// beta*gamma of a slice of mean gamma - 1 `g` (1e-17 at rest).
double slice_beta_gamma(double g);

}  // namespace kvora::beamview
