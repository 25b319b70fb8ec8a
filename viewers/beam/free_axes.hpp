// The free-axes phase space plot: any two of nineteen particle coordinates against each
// other, chosen by their menu codes, with the linear correlation of the ordinate on the
// abscissa removed on request.
//
//   code  menu text              value                                  unit
//    1    x                      1000 x                                 mm
//    2    px                     px E0                                  eV/c
//    3    x'                     1000 px / pz                           mrad
//    4    y                      1000 y                                 mm
//    5    py                     py E0                                  eV/c
//    6    y'                     1000 py / pz                           mrad
//    7    \gDz                   1000 (z - <z>)                         mm
//    8    t                      arrival time (emission time at the cathode)  ps
//    9    \gDpz                  pz E0 - <pz> E_p                       eV/c
//   10    \gD\gb/\gb             beta / beta_bar - 1                    1
//   31    r                      1000 r                                 mm
//   32    pr                     (px cos phi + py sin phi) E0           eV/c
//   33    r'                     1000 (px cos phi + py sin phi) / pz    mrad
//   34    \gf                    atan2(y, x) in degrees, 0 when y = 0   degree
//   35    p\gf                   (py cos phi - px sin phi) E0           eV/c
//   36    \gf'                   1000 (py cos phi - px sin phi) / pz    mrad
//   37    \gDpz/pz               (pz E0 / E_p - <pz>) / <pz>            1
//   38    \gDE\dkin\u/E\dkin\u   ((gamma-1) E0 / E_k - <gamma-1>) / <gamma-1>   1
//   39    pz                     pz E0                                  eV/c
// E0 is the rest energy of the particle's species, E_p and E_k the mean rest energies the
// moments weight with pz and with gamma - 1, beta_bar the velocity of the mean energy.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kvora::beamview {

// Axis label of a menu code (entry 11 is the time axis in the emission-time mode).
const std::string& axis_label(int code);
constexpr int emission_time_label = 11;

// The points of one free-axes plot.
struct FreeAxesPoints {
  std::vector<float> xs, zs;  // abscissa and ordinate values
  std::vector<float> qs;      // macro charges, nC
  std::vector<int> is;        // particle classes
  int dropped = 0;            // particles without a value (pz = 0, or a relative axis of a bunch at rest)
  bool time_mode = false;     // the time axis shows emission times
  bool corrected = false;     // the linear correlation was subtracted
  float slope = 0.0f, intercept = 0.0f;  // of the subtracted line z = intercept + slope x
  float xmin = 0, xmax = 0, zmin = 0, zmax = 0;  // the axis ranges (before the range check)
};

// The points of the selected particles for abscissa code `j` and ordinate code `k`; with
// `subtract` the least-squares line of the ordinate on the abscissa is removed (not when
// every abscissa is the same).  Prints how many particles were left out, and
// "No particles on stack !!" when none is left (nothing is given then).
std::optional<FreeAxesPoints> free_axes_points(int j, int k, bool subtract);

}  // namespace kvora::beamview
