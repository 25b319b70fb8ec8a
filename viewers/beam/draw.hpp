// Drawing helpers of the beam viewer's plots, all through the toolkit's plotting layer:
// a panel frame with the range check, the particles as a scatter plot or a density map,
// the histogram panels and the fit overlays.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

#include "viewers/beam/phase_space.hpp"

namespace kvora::beamview {

// The effective plot mode that draws density maps.
constexpr int density_map_mode = 2;

// Next panel: the range check on both ranges (a collapsed range is widened, in place),
// colour index 1, the standard frame with independent scales and `axis`, and the labels.
void panel(float& xmin, float& xmax, float& ymin, float& ymax, int axis, std::string_view xlabel,
           std::string_view ylabel, std::string_view title);

// A scatter plot of the points with their classes (marker rules of particle_marks.hpp).
void color_plot(std::span<const float> x, std::span<const float> y, std::span<const int> cls);

// A density map of the charges q over the window; false (nothing drawn) for fewer than 75
// points.
bool color_map(float xmin, float xmax, float ymin, float ymax, std::span<const float> x, std::span<const float> y,
               std::span<const float> q, bool invert);

// The particles of a panel in the form of the effective plot mode: a density map in mode
// 2 (a scatter plot when the map cannot be made), else a scatter plot.
void particles(float xmin, float xmax, float ymin, float ymax, std::span<const float> x, std::span<const float> y,
               std::span<const float> q, std::span<const int> cls);

// One curve offered to the fits: the panel it is drawn in (column, row of the page; 0 for
// a page of one panel) with that panel's window, and its points.
struct FitTarget {
  int ix = 0, iy = 0;
  float x1 = 0, x2 = 1, y1 = 0, y2 = 1;
  std::span<const float> x, y;
};

// How the fitted curves are drawn.
enum class FitStyle {
  red_or_dashed,       // colour index 2 on a colour device, else dashed
  red_and_dashed,      // colour index 2 and dashed
  red_wide_or_dashed,  // colour index 2 and line width 6 on a colour device, else dashed
};

// How a reference curve read from a file is drawn (nullptr: as a line like a fit).
using ReferenceDrawer = void (*)(const FitTarget& target, std::span<const float> x, std::span<const float> y);

// The fit step of a plot while a fit is requested: the fit menu (not on the hard-copy pass,
// which fits with the plot's last choice `id_f`), then for every target the fit and its
// curve drawn into the target's panel.
void fit_curves(int& id_f, std::initializer_list<FitTarget> targets, FitStyle style,
                ReferenceDrawer reference = nullptr);

// Species colours of the plot steering file, defined on the selected device (indices 5 to
// 18), when custom colours are on.
void define_species_colours();

}  // namespace kvora::beamview
