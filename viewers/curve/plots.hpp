// The plots of the curve viewer, one routine per family of menu rows; each takes the point
// capacity its tables allow and draws into the device the main program has selected (the
// plot window or the hard-copy device).  Where a routine serves several rows the row (the
// choice) selects what it shows.  Alongside, the quantities the plots compute from the
// table columns, so that they can be checked on their own.
#pragma once

#include <array>
#include <span>
#include <vector>

namespace kvora::curveview {

// Electron rest energy (MeV) with which the plots turn mean kinetic energies into
// velocities and momenta: the tables carry no species, and the photo-injectors they
// come from accelerate electrons.  The digits the tables are read with.
constexpr float electron_rest_energy_mev = 0.511f;

// ---------------------------------------------------------------------------------------
// Page 1, rows 1 to 13: rms quantities of the emittance tables and the reference particle
// against z.  Row 12 draws two panels the main program has set up.
void rms_curves(int row, int capacity);

// Relativistic beta and beta*gamma of an electron of kinetic energy e_kin (MeV).
float electron_beta(float e_kin);
float electron_beta_gamma(float e_kin);

// Page 1, rows 14 to 16: the probe-particle tracks (two panels each).
void probe_tracks(int row);

// ---------------------------------------------------------------------------------------
// Page 2, rows 1 to 4: the phase-scan curves (capacities of 500 curves of 360 points).
void phase_scan(int row, int max_curves, int max_points);

// Page 2, rows 5 to 7: losses, energy deposition and beam loading per metre as bars.
void loss_bars(int row, int capacity);

// One bar of the bar plots: from z1 to z2 (m) at the given height (per metre).
struct Bar {
  float z1, z2, height;
};
// The bars of a lost-and-found table's (z, amount) lines: each line after the first
// gives a bar from the previous z to its z of height amount / dz; lines at the z of the
// previous line give no bar.
std::vector<Bar> bars_per_metre(std::span<const float> z, std::span<const float> amount);

// Page 2, rows 9 to 11: the space-charge scaling factors, counter and mean time step.
void scaling_plots(int row, int capacity);

// Page 2, rows 12 to 14: beta and alpha functions and the phase advance; row 15: the
// coherence length.
void optics_plots(int row, int capacity);

// Beta function (m) from an rms size (mm), a normalised emittance (pi mrad mm) and beta*gamma:
// sigma^2 * beta*gamma / eps_n; 0 when the emittance is not positive.
float beta_function(float sigma_mm, float emit_n, float beta_gamma);
// Alpha function from the beta function (m), <x x'>/sigma (mrad) and sigma (mm).
float alpha_function(float beta, float correlation, float sigma_mm);
// Phase advance (rad) along z as the integral of dz/beta by the trapezoidal rule; points
// with beta <= 0 add nothing and the next positive beta is joined to the last positive one.
std::vector<float> phase_advance(std::span<const float> z, std::span<const float> beta);
// Transverse coherence length (nm) from an rms size (mm) and a normalised emittance
// (pi mrad mm): hbar/(m c) * sigma / eps_n = 0.38 nm * sigma / eps_n; 0 for eps_n <= 0.
float coherence_length(float sigma_mm, float emit_n);

// ---------------------------------------------------------------------------------------
// Page 3: figures of merit of a parameter scan against the scanned value (choices 1 to
// 11), and histograms of those of an error study (choices 31 to 41) with `nbins` bins.
void scan_curve(int choice, int capacity);
void error_histogram(int choice, int capacity, int nbins);
// The bins dialog: asks for a new bin count of the histograms, 1 to max_bins.
void ask_bin_count();
constexpr int max_bins = 3200;

// ---------------------------------------------------------------------------------------
// Page 4, rows 1 to 11: reduced, correlated, trace-space and core emittances.
void emittance_variants(int row, int capacity);
// Rows 12 to 14: the beam without its cross-over particles or a sub-ensemble.
void part_of_beam(int row, int capacity);
// Charge fraction (%) of the shown part: the rest's charge for the cross-over table, the
// part's own for a sub-ensemble.  False (no fraction) when the charges add up to zero.
bool charge_fraction(float part_charge, float rest_charge, bool sub_ensemble, float& percent);
// Rows 15 to 17: emission at the cathode against time.
void cathode_plots(int row, int capacity);

// ---------------------------------------------------------------------------------------
// Page 5, rows 1 to 4: four-dimensional emittance, coupling emittance, angular momentum and
// coupling angle, trace of the transverse block of the second-moment matrix.
void coupling_plots(int choice, int capacity);

// The symmetric 6 x 6 second-moment matrix of a .Sigma line (its 21 upper-triangle values).
using Sigma6 = std::array<std::array<double, 6>, 6>;
Sigma6 sigma_matrix(std::span<const double> upper);
// Determinant of the transverse 4 x 4 block S(1..4, 1..4).
double det4(const Sigma6& s);
// The quantities of the choices: 4D emittance (pi mrad mm)^2, coupling emittance
// (pi mrad mm), angular momentum L and coupling angle K, trace.
float emittance_4d(const Sigma6& s);
float coupling_emittance(const Sigma6& s);
float angular_momentum(const Sigma6& s);
float coupling_angle(const Sigma6& s);
float transverse_trace(const Sigma6& s);

}  // namespace kvora::curveview
