/*
 * Computes Fourier amplitudes of the selected particles by direct summation, without binning them
 * first. Both public transforms collect charge shares and one coordinate, choose a window, build
 * the logarithmic grid and sum over all particles at each frequency, so the time grows with
 * particles times frequencies. They differ in the coordinate, arrival time or transverse offset,
 * and in the default window.
 */
#include "viewers/beam/spectra.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/plot_particles.hpp"

namespace kvora::beamview {

namespace {

using diagnostics::emitt;

constexpr double two_pi_single = 6.2831855f;  // 2 pi as the spectra have always taken it (single precision)
constexpr double c_m_per_s = 299792458.0;

// The selected particles' charge shares and one coordinate each; empty without charge.
template <class Coord>
void collect(std::vector<double>& w, std::vector<double>& s, Coord coord) {
  double q = 0.0;
  for (int p = 0; p < deck::input.n_particles; ++p) {
    const Particle pt = particle(p);
    if (!selected(pt.status)) continue;
    w.push_back(std::fabs(pt.q));
    s.push_back(coord(pt));
    q += w.back();
  }
  // Covers both no selected particle and selected ones without charge; the callers recognise
  // either by the empty vectors, and the division below never meets 0.
  if (q == 0.0) {
    w.clear();
    s.clear();
    return;
  }
  for (double& x : w) x /= q;
}

// The window of the zoom when it is usable (a positive upper bound above the lower one,
// whose non-positive value counts as 1), else the given default.
std::pair<double, double> window(std::optional<FrequencyWindow> zoom, double f_min, double f_max) {
  // Bounds of -5 and 100 give 1 to 100, while 0 and 0.5 fall back to the default, since the lower
  // bound has become 1.
  if (zoom) {
    const double lo = zoom->lower > 0.0f ? zoom->lower : 1.0;
    const double hi = zoom->upper;
    if (hi > lo) return {lo, hi};
  }
  return {f_min, f_max};
}

void print_width(std::string_view layout, double width) {
  std::cout << core::fline(layout, {width}) << '\n';
}

}  // namespace

std::vector<double> frequency_grid(double f_min, double f_max) {
  if (!(f_min > 0.0)) f_min = 1.0;
  // Dividing by one less than the number of points puts the last one on f_max, which must be
  // positive. From 1e11 to 3e13 each frequency is about 1.0029 times the one before.
  const double l0 = std::log10(f_min), l1 = std::log10(f_max);
  std::vector<double> nu(n_frequencies);
  for (int i = 0; i < n_frequencies; ++i)
    nu[i] = std::pow(10.0, l0 + i * (l1 - l0) / (n_frequencies - 1));
  return nu;
}

Spectrum spectrum(std::span<const double> weights, std::span<const double> coords, std::span<const double> grid) {
  const std::size_t n = weights.size();
  // Phase per unit frequency of every particle.
  std::vector<double> phase(n);
  for (std::size_t j = 0; j < n; ++j) phase[j] = two_pi_single * coords[j];
  Spectrum s;
  s.nu.resize(grid.size());
  s.log_nu.resize(grid.size());
  s.amplitude.resize(grid.size());
  double s_nu2a = 0.0, s_a = 0.0;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const double nu = grid[i];
    double re = 0.0, im = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      const double a = nu * phase[j];
      re += weights[j] * std::cos(a);
      im += weights[j] * std::sin(a);
    }
    const float amp = static_cast<float>(std::sqrt(re * re + im * im));
    const float nu_f = static_cast<float>(nu);
    s.nu[i] = nu_f;
    s.log_nu[i] = std::log10(nu_f);
    s.amplitude[i] = amp;
    // in double precision: the square of a frequency above 1.8e19 passes single precision
    s_nu2a += nu * nu * amp;
    s_a += amp;
  }
  // The grid must not be empty, as both iterators are dereferenced.
  const auto [lo, hi] = std::minmax_element(s.amplitude.begin(), s.amplitude.end());
  s.a_min = *lo;
  s.a_max = *hi;
  // Each grid point counts alike, whatever its spacing, so the width depends on the window: equal
  // amplitudes at 1 and 10 give sqrt(101 / 2), about 7.1.
  s.rms_width = s_a > 0.0 ? std::sqrt(s_nu2a / s_a) : 0.0;
  return s;
}

std::optional<Spectrum> form_factor(std::optional<FrequencyWindow> zoom) {
  std::vector<double> w, t;
  const double cz = emitt.cen_z;
  // Subtracting the centroid turns the phase of all particles by a common angle, which leaves the
  // amplitude alone and keeps the arguments of cos and sin small.
  collect(w, t, [&](const Particle& p) { return (p.z - cz) / c_m_per_s; });
  if (w.empty()) {
    std::cout << core::list_line({"No particles on stack !!"}) << '\n';
    return std::nullopt;
  }
  const auto [f_min, f_max] = window(zoom, form_factor_f_min, form_factor_f_max);
  Spectrum s = spectrum(w, t, frequency_grid(f_min, f_max));
  print_width("(/,5X,'rms width: ',1PG12.4,' HZ')", s.rms_width);
  return s;
}

std::optional<std::pair<Spectrum, Spectrum>> transverse_transform(std::optional<FrequencyWindow> zoom) {
  std::vector<double> wx, sx, wy, sy;
  const double cx = emitt.cen_x(1), cy = emitt.cen_y(1);
  collect(wx, sx, [&](const Particle& p) { return p.x - cx; });
  collect(wy, sy, [&](const Particle& p) { return p.y - cy; });
  // Testing x is enough: both calls apply the same selection and charges, so wy is empty exactly
  // when wx is.
  if (wx.empty()) {
    std::cout << core::list_line({"No particles on stack !!"}) << '\n';
    return std::nullopt;
  }
  auto plane = [&](std::span<const double> w, std::span<const double> s, double sigma, std::string_view layout) {
    // The size must exceed 10 / 1e30 = 1e-29 m to be used. A sigma of 0.5 mm gives an upper bound
    // of 20000 per metre and a lower one of 10.
    const double f_max = 10.0 / (sigma > 10.0 / max_window_frequency ? sigma : default_transverse_size);
    const auto [lo, hi] = window(zoom, f_max / n_frequencies, f_max);
    Spectrum sp = spectrum(w, s, frequency_grid(lo, hi));
    print_width(layout, sp.rms_width);
    return sp;
  };
  Spectrum x = plane(wx, sx, emitt.rms_x(1), "(/,5X,'rms width in x: ',1PG12.4,' 1/m')");
  Spectrum y = plane(wy, sy, emitt.rms_y(1), "(/,5X,'rms width in y: ',1PG12.4,' 1/m')");
  return std::pair{std::move(x), std::move(y)};
}

}  // namespace kvora::beamview
