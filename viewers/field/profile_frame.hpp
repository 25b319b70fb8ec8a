// What every plot of field quantities against the longitudinal position shares: the z
// samples over the profile range, the extremes of each group of quantities and their
// widening into an ordinate range, and the page handed to the drawing (abscissae, curves,
// ranges, texts, fits).  The cavity plots add the cavity of a mode family that holds a
// sample, the silencing of the other families and the off-axis point of their transverse
// fields.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "tracking/cavities/cavity.hpp"
#include "tracking/cavities/cavity_kinds.hpp"
#include "viewers/toolkit/curves.hpp"

namespace kvora::fieldview {

// A degenerate range is spread by the toolkit's rule.
using toolkit::check;

// The abscissa range of the profiles (m), shared by every profile plot and by the x-z and
// y-z maps; ZOOM sets it, and a degenerate range is spread where a plot draws it.
struct ZRange {
  float zmin = 0.0f;
  float zmax = 0.0f;
};

// Largest and smallest value of a group of quantities that share an ordinate axis.
struct Extremes {
  float max = -1e10f;
  float min = 1e10f;
  void add(float v) {
    if (v > max) max = v;
    if (v < min) min = v;
  }
  // Room above and below the curves: 20 % of each end's magnitude (held to the
  // single-precision range, as every window of the viewers).
  void widen() {
    max = toolkit::plus_part(max, 0.2f);
    min = toolkit::minus_part(min, 0.2f);
  }
};

// The n samples of the profile range: z_i = zmin + (i - 1) (zmax - zmin)/n, i = 1..n, in
// single precision; zmax itself is not sampled.
std::vector<float> profile_samples(const ZRange& z, int n);

// One page of a profile plot as the drawing receives it.
struct ProfilePage {
  std::vector<float> x;               // abscissae
  std::vector<std::vector<float>> y;  // curves, drawn in colours 1, 2, 3
  float xmin = 0, xmax = 0;           // abscissa range
  float ymin = 0, ymax = 0;           // ordinate range
  std::string xlabel, ylabel, title;
  int fit_curves = 0;          // curves handed to the fits (0: the fit menu shows, nothing fits)
  bool mono_dashed = false;    // on a device without colour the second curve is dashed
  std::vector<std::string> legend;  // texts of a legend in the top right corner
  float legend_x = 0.875f;          // its left edge, as a fraction of the window width
  bool outline = true;              // the aperture outline is drawn when it is switched on
  bool fit_menu = true;             // the fit menu is offered while fitting is on
  int env_axis = 1;                 // axes of the box: 1 with the lines x = 0 and y = 0, 0 without
};

// The texts of a page and the number of its curves handed to the fits.
struct PageText {
  const char* ylabel;
  const char* title;
  int fits;
  void apply(ProfilePage& p) const {
    p.ylabel = ylabel;
    p.title = title;
    p.fit_curves = fits;
  }
};

// Restores the field amplitudes of the cavities it silenced when it goes out of scope.
class SilencedCavities {
 public:
  SilencedCavities() = default;
  ~SilencedCavities();
  SilencedCavities(const SilencedCavities&) = delete;
  SilencedCavities& operator=(const SilencedCavities&) = delete;
  // Sets the amplitude of cavity i to 0 (its field vanishes) until this object ends.
  void silence(int i);

 private:
  std::vector<std::pair<int, double>> saved_;
};

// Sets the RF phase of every cavity (slots 0..500) to 0.
void zero_cavity_phases();

// Off-axis point of the transverse fields of a cavity plot: x = y = lambda/(100 sqrt 2)
// for a frequency nue (GHz), a radius of a hundredth of the RF wavelength; 0.001 m for a
// static cavity.
double off_axis_point(double nue);

// The last cavity in deck order whose field region holds the beam-line point (x, y, z)
// (m), moved into each cavity's frame as the field routine moves it, among the cavities
// that `accept` admits; 0 when none.
template <class Accept>
int holding_cavity(double x, double y, double z, Accept accept) {
  int j = 0;
  for (int i = 1; i <= cavities::cavity.n_cavity; ++i)
    if (accept(i) && cavities::cavity_holds(i, cavities::cavity_frame_point(i, x, y, z).z)) j = i;
  return j;
}

// Field of all cavities at (x, y, z) (m), t (ns) with the stop flag cleared before; the
// six components (V/m, c*B in V/m) are 0 where no cavity acts.
struct CavityField {
  double ex = 0, ey = 0, ez = 0, bx = 0, by = 0, bz = 0;
  int index = 0;
  bool stopped = false;  // the field routine raised the stop flag
};
CavityField cavity_field(double x, double y, double z, double t);

// Plot units: V/m to MV/m, and c*B (V/m) to T.
constexpr double per_mega = 1e-6;
constexpr double c_si = 299792458.0;  // m/s
inline float mv_per_m(double v) { return static_cast<float>(v * per_mega); }
inline float tesla(double cb) { return static_cast<float>(cb / c_si); }

}  // namespace kvora::fieldview
