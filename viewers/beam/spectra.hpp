// Spectra of the loaded distribution over 2000 frequencies spaced evenly on a logarithmic
// scale: the bunch form factor (the magnitude of the Fourier transform of the
// charge-weighted arrival times) and the transverse Fourier transforms of the horizontal
// and vertical offsets.  With the weights normalised to the selected charge the amplitude
// is 1 at vanishing frequency; a Gaussian bunch of rms duration sigma_t gives
// exp(-(2 pi nu sigma_t)^2 / 2).
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace kvora::beamview {

constexpr int n_frequencies = 2000;

// Default frequency window of the form factor, Hz.
constexpr float form_factor_f_min = 1.0e11f;
constexpr float form_factor_f_max = 3.0e13f;
// rms size assumed for the transverse window of a beam without size, m.
constexpr double default_transverse_size = 1.0e-3;
// Range of the bounds of a frequency window (Hz or 1/m): positive and within what the
// single-precision axes of the plots hold.
constexpr double min_window_frequency = 1.0e-30, max_window_frequency = 1.0e30;

// A frequency window set by the ZOOM of the menu (lower, upper), in Hz for the form
// factor and in 1/m for the transverse transforms.
struct FrequencyWindow {
  float lower, upper;
};

// One spectrum.
struct Spectrum {
  std::vector<float> nu;         // the 2000 frequencies
  std::vector<float> log_nu;     // their decimal logarithms (the plotted abscissa)
  std::vector<float> amplitude;  // |sum of w exp(i 2 pi nu s)|, w the charge share
  float a_min = 0.0f, a_max = 0.0f;
  double rms_width = 0.0;        // sqrt(sum nu^2 A / sum A), formed in double precision
};

// The 2000 frequencies from f_min to f_max, evenly spaced in log10; a lower bound that
// is not positive becomes 1.
std::vector<double> frequency_grid(double f_min, double f_max);

// |sum_j w_j exp(i 2 pi nu s_j)| at every frequency of the grid, with the weights w
// (summing to 1) and coordinates s.
Spectrum spectrum(std::span<const double> weights, std::span<const double> coords, std::span<const double> grid);

// The bunch form factor of the selected particles (row 1), arrival times
// (z - <z>) / c in s; window `zoom` or the default.  Prints "No particles on stack !!"
// (no selected particle with charge) and gives nothing then; otherwise prints the rms width.
std::optional<Spectrum> form_factor(std::optional<FrequencyWindow> zoom);

// The transverse transforms of x - <x> and y - <y> of the selected particles, over
// spatial frequencies from 10 / sigma / 2000 to 10 / sigma (1/m), or the zoom window.  A
// plane without rms size, or with a size so small (round-off) that 10 / sigma would pass
// max_window_frequency, takes the window of a beam of 1 mm.  Prints the two rms widths
// (in 1/m, the unit of the spatial frequencies).
std::optional<std::pair<Spectrum, Spectrum>> transverse_transform(std::optional<FrequencyWindow> zoom);

}  // namespace kvora::beamview
