/*
 * Draws the beam plots' panels: a frame, the particles inside it and, when fit mode is on, fitted
 * curves over them. Particles appear as a density image or as markers, with markers also the
 * fallback when no density grid can be formed. Colour and line settings are shared plot state that
 * carries over from one call to the next.
 */
#include "viewers/beam/draw.hpp"

#include <vector>

#include "viewers/beam/particle_marks.hpp"
#include "viewers/beam/plot_steering.hpp"
#include "viewers/toolkit/curves.hpp"
#include "viewers/toolkit/fit_menu.hpp"
#include "viewers/toolkit/image.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/windows.hpp"


namespace kvora::beamview {

namespace pg = toolkit::pg;
using toolkit::logo;
namespace logo_word = toolkit::logo_word;

namespace {
constexpr int image_first_colour = 16, image_last_colour = 255;
constexpr int fit_colour = 2, fit_line_style = 2, fit_line_width = 6;
}  // namespace

void panel(float& xmin, float& xmax, float& ymin, float& ymax, int axis, std::string_view xlabel,
           std::string_view ylabel, std::string_view title) {
  toolkit::check(xmax, xmin);
  toolkit::check(ymax, ymin);
  pg::sci(1);
  pg::env(xmin, xmax, ymin, ymax, 0, axis);
  pg::lab(xlabel, ylabel, title);
}

void color_plot(std::span<const float> x, std::span<const float> y, std::span<const int> cls) {
  const bool custom = species_colours.custom;
  std::vector<float> px, py;
  for (const MarkerRun& run : marker_runs(cls, custom, logo(logo_word::colour))) {
    px.clear();
    py.clear();
    for (int k : run.points) {
      px.push_back(x[k]);
      py.push_back(y[k]);
    }
    // A run marked keep_colour is drawn in whatever colour index is current, so the order of the
    // runs matters.
    if (run.colour != keep_colour) pg::sci(run.colour);
    pg::pt(static_cast<int>(px.size()), px.data(), py.data(), run.symbol);
  }
  if (!custom) pg::sci(1);
}

bool color_map(float xmin, float xmax, float ymin, float ymax, std::span<const float> x, std::span<const float> y,
               std::span<const float> q, bool invert) {
  const std::optional<DensityGrid> g = density_grid(xmin, xmax, ymin, ymax, x, y, q, invert);
  if (!g) return false;
  // Confines the image to indices 16 to 255, so that its palette leaves the low indices of lines,
  // text and markers alone.
  pg::scir(image_first_colour, image_last_colour);
  const auto& w = toolkit::win_config;
  toolkit::palett(w.COLOR_MODE, w.CONTRA, w.BRIGHT);
  toolkit::pgimag_s(g->cells.data(), g->iz, g->ir, 1, g->iz, 1, g->ir, g->c_min, g->c_max, g->tr);
  return true;
}

void particles(float xmin, float xmax, float ymin, float ymax, std::span<const float> x, std::span<const float> y,
               std::span<const float> q, std::span<const int> cls) {
  if (toolkit::win_config.plot_mode_used == density_map_mode && color_map(xmin, xmax, ymin, ymax, x, y, q, false))
    return;
  color_plot(x, y, cls);
}

void fit_curves(int& id_f, std::initializer_list<FitTarget> targets, FitStyle style, ReferenceDrawer reference) {
  if (!logo(logo_word::fit_mode)) return;
  // For a hardcopy the menu is skipped and id_f keeps the caller's value.
  if (!logo(logo_word::hardcopy)) toolkit::fit_menu(id_f);
  pg::bbuf();
  pg::save();
  const bool colour = logo(logo_word::colour);
  // With red_wide_or_dashed, a colour plot gets a wide solid red line and a monochrome one a
  // dashed line in the current colour; red_and_dashed ignores the colour setting.
  const bool red = style == FitStyle::red_and_dashed || colour;
  const bool dashed = style == FitStyle::red_and_dashed || !colour;
  if (red) pg::sci(fit_colour);
  if (dashed) pg::sls(fit_line_style);
  if (style == FitStyle::red_wide_or_dashed && colour) pg::slw(fit_line_width);
  auto& fv = toolkit::fit_variables;
  for (const FitTarget& t : targets) {
    toolkit::fit(id_f, 1, 1, static_cast<int>(t.x.size()), t.x, t.y);
    if (fv.n_fit > 0) {
      // With ix of 0 or less the curve goes into the current panel and window.
      if (t.ix > 0) {
        pg::panl(t.ix, t.iy);
        pg::swin(t.x1, t.x2, t.y1, t.y2);
      }
      const std::span<const float> fx(fv.x_fit.data(), fv.n_fit), fy(fv.y_fit1.data(), fv.n_fit);
      if (fv.ref_curve && reference)
        reference(t, fx, fy);
      else
        pg::line(fv.n_fit, fv.x_fit.data(), fv.y_fit1.data());
    }
    // Must follow the drawing, because fx and fy only view the fit arrays; it also runs when the
    // fit gave no points.
    fv.release();
  }
  pg::unsa();
  pg::ebuf();
  pg::updt();
  pg::sls(1);
  pg::slw(toolkit::win_config.LINE_WIDTH);
  pg::sci(1);
}

void define_species_colours() {
  if (!species_colours.custom) return;
  // Species n owns colour index n + 4, so species 1 sets index 5; a species without its own colour
  // leaves its index unchanged.
  for (int n = 1; n <= n_species; ++n)
    if (species_colours.own(n))
      pg::scr(n + 4, static_cast<float>(species_colours.CP_IND(1, n)), static_cast<float>(species_colours.CP_IND(2, n)),
              static_cast<float>(species_colours.CP_IND(3, n)));
}

}  // namespace kvora::beamview
