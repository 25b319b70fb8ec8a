/*
 * Takes a plot from table lines to the finished page. read_cycles steps through the tables and
 * lets a callback turn lines into points of a PlotData, whose extremes give the Ranges for the
 * frame and curves. Ranges::check has to run before drawing, and outline_overlay after it, as it
 * lays a second window over the frame and then sets the plot's window again from the same Ranges.
 * Reading leaves the tables where it stopped, so they must be rewound before another plot reads
 * them. The outline is shared by the plots and loaded on first use.
 */
#include "viewers/curve/plot_frame.hpp"

#include <algorithm>
#include <iostream>
#include <limits>

#include "viewers/curve/tables.hpp"
#include "viewers/toolkit/aperture_outline.hpp"
#include "viewers/toolkit/binning.hpp"
#include "viewers/toolkit/fit_menu.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/windows.hpp"

namespace kvora::curveview {

namespace {

namespace pg = toolkit::pg;
using toolkit::logo;
namespace logo_word = toolkit::logo_word;

// Half height of the outline's window in units of its largest radius.
constexpr float outline_margin = 1.05f;
constexpr int overview_word = toolkit::logo_word::auto_name;

bool read_one(const TableRead& t, std::vector<double>& values) {
  // Sized before the targets are made: they refer to the elements of `values`, and a later resize
  // could move those elements away.
  values.resize(static_cast<std::size_t>(t.n));
  if (!t.layout) return read_free(t.unit, values);
  std::vector<core::ReadTarget> targets;
  targets.reserve(values.size());
  for (double& v : values) targets.emplace_back(v);
  return read_fixed(t.unit, *t.layout, targets);
}

}  // namespace

// Returns early, without a note, when a table ends; the note is only for a reading stopped by the
// capacity.
int read_cycles(std::span<const TableRead> tables, int capacity, const std::function<bool(const Cycle&)>& keep) {
  if (capacity < 1) return 0;
  for (const TableRead& t : tables)
    if (!is_open(t.unit)) return 0;
  // One buffer serves all cycles and is overwritten by the next, so `keep` must copy the numbers
  // it wants.
  Cycle cycle(tables.size());
  int kept = 0;
  for (;;) {
    // If a later table ends first, the lines already read from the earlier ones are dropped, so
    // `keep` sees complete cycles only.
    for (std::size_t i = 0; i < tables.size(); ++i)
      if (!read_one(tables[i], cycle[i])) return kept;
    if (keep(cycle) && ++kept == capacity) break;
  }
  // Stops at the first table with lines left, so a plot prints one note at most.
  for (const TableRead& t : tables) {
    if (more_lines(t.unit)) {
      note_capacity(capacity, t.unit);
      break;
    }
  }
  return kept;
}

int read_cycles(std::initializer_list<TableRead> tables, int capacity, const std::function<bool(const Cycle&)>& keep) {
  // The span refers to the list's temporary array, which lasts until the call returns.
  return read_cycles(std::span<const TableRead>(tables.begin(), tables.size()), capacity, keep);
}

void note_capacity(int capacity, int u) {
  std::cout << "     Note: " << file_of(u) << " holds more lines than the " << capacity
            << " points this plot can show; the lines after them are left out\n";
}

void rewind_all(std::initializer_list<int> units) {
  for (int u : units) rewind(u);
}

PlotData::PlotData(int ncurves, int stat_curves_in)
    : y(static_cast<std::size_t>(ncurves)), stat_curves(stat_curves_in) {}

void PlotData::add(float xv, std::initializer_list<float> values) {
  add(xv, std::span<const float>(values.begin(), values.size()));
}

// Missing values become 0 and surplus ones are ignored, so every curve stays as long as `x`; the
// drawing relies on this.
void PlotData::add(float xv, std::span<const float> values) {
  x.push_back(xv);
  // Taken after the push, so the first point has number 1.
  const int i = np();
  for (std::size_t k = 0; k < y.size(); ++k) {
    const float v = k < values.size() ? values[k] : 0.0f;
    y[k].push_back(v);
    if (static_cast<int>(k) < stat_curves) toolkit::mami(static_cast<int>(k) + 1, i, stats, xv, v);
  }
}

void PlotData::report() {
  const std::span<const float> none;
  // curve(k) does not check its index, so a curve is asked for only when the statistics cover it.
  toolkit::out_mami(np(), stat_curves, stats, stat_curves >= 1 ? curve(1) : none,
                    stat_curves >= 2 ? curve(2) : none);
}

float PlotData::max_of(int first, int last, float none) const {
  // Starting from the lowest float, not 0, gives the right result for negative curves: -3 and -1
  // yield -1.
  float m = -std::numeric_limits<float>::max();
  for_values(first, last, [&](float v) { m = std::max(m, v); });
  return np() > 0 ? m : none;
}

float PlotData::min_of(int first, int last, float none) const {
  float m = std::numeric_limits<float>::max();
  for_values(first, last, [&](float v) { m = std::min(m, v); });
  return np() > 0 ? m : none;
}

// Needed before the frame is drawn, since a plot without points has equal limits, which span no
// window.
void Ranges::check() {
  toolkit::check(xmax, xmin);
  toolkit::check(ymax, ymin);
}

Ranges x_range(const PlotData& d) {
  Ranges r;
  if (d.np() > 0) {
    // Searches all points because the abscissae need not be in ascending order.
    const auto [lo, hi] = std::minmax_element(d.x.begin(), d.x.end());
    r.xmin = *lo;
    r.xmax = *hi;
  }
  return r;
}

void draw_frame(const Ranges& r, std::string_view xlabel, std::string_view ylabel, std::string_view title) {
  pg::sci(1);
  pg::env(r.xmin, r.xmax, r.ymin, r.ymax, 0, 1);
  pg::lab(xlabel, ylabel, title);
}

void draw_plot(const PlotData& d, const Ranges& r, std::string_view xlabel, std::string_view ylabel,
               std::string_view title) {
  pg::bbuf();
  pg::save();
  draw_frame(r, xlabel, ylabel, title);
  const int n = d.np();
  if (n > 0 && d.ncurves() <= 2) {
    pg::line(n, d.x.data(), d.y[0].data());
    if (d.ncurves() == 2) {
      if (logo(logo_word::colour)) pg::sci(2);
      else pg::sls(2);
      pg::line(n, d.x.data(), d.y[1].data());
      pg::sls(1);
      pg::sci(1);
    }
  } else if (n > 0) {
    // Three curves or more: one table, curve k in row k, as poly_line draws it.
    const int nc = d.ncurves();
    std::vector<float> table(static_cast<std::size_t>(n * nc));
    // Values of one point lie side by side: with 5 curves, point 2 and curve 3, both from 0, land
    // at 2 * 5 + 3 = 13.
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < nc; ++k)
        table[static_cast<std::size_t>(j * nc + k)] = d.y[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)];
    toolkit::poly_line(nc, n, d.x.data(), table.data(), 1, nc);
  }
  pg::unsa();
  pg::ebuf();
  pg::updt();
}

void fit_protocol(int& id_f, const PlotData& d, int ncurves, int colour1) {
  // An empty span stands for no second curve; curve(2) is not touched unless ncurves is 2.
  fit_protocol(id_f, d.x, d.curve(1), ncurves == 2 ? d.curve(2) : std::span<const float>(), colour1);
}

void fit_protocol(int& id_f, std::span<const float> x, std::span<const float> y1, std::span<const float> y2,
                  int colour1) {
  toolkit::fit_overlay(id_f, x, y1, y2, colour1);
}

void load_outline() {
  if (logo(logo_word::outline_loaded)) return;
  toolkit::load_geom(toolkit::geometry, false);
  // Set after loading, so later calls return at once; clearing the word makes the next overlay
  // load the outline again.
  logo(logo_word::outline_loaded) = true;
}

void outline_overlay(const Ranges& r, Outline mode) {
  if (mode == Outline::none || !logo(logo_word::outline_shown)) return;
  load_outline();
  toolkit::Geometry& g = toolkit::geometry;
  const int n = g.NG;
  // A largest radius of 0.1 gives a window from -0.105 to 0.105. The product is formed in double
  // so that it can be limited before it becomes a float.
  const float rmax = toolkit::within_single(outline_margin * static_cast<double>(g.RMAX));  // held, as every window
  pg::save();
  // The horizontal limits stay those of the plot, so the outline lines up with the curves in z;
  // only the vertical scale differs.
  pg::swin(r.xmin, r.xmax, -rmax, rmax);
  pg::sci(1);
  pg::sls(2);
  if (n > 0) {
    // Copies, because mirroring changes the signs and the shared geometry must keep its radii.
    std::vector<float> z(&g.ZG(1), &g.ZG(1) + n), rad(&g.RG(1), &g.RG(1) + n);
    pg::line(n, z.data(), rad.data());
    if (mode == Outline::mirrored) {
      for (float& v : rad) v = -v;
      pg::line(n, z.data(), rad.data());
    }
  }
  pg::sls(1);
  toolkit::outline_scale(rmax);  // the outline's own vertical scale, on the right
  // Saving and restoring attributes does not cover the window, so it is set back explicitly; later
  // drawing would otherwise use the outline's scale.
  pg::swin(r.xmin, r.xmax, r.ymin, r.ymax);
  pg::unsa();
}

void page_title(bool always) {
  // `always` overrides the overview word; the display is updated whether or not a title was
  // written.
  if (always || !logo(overview_word)) toolkit::title();
  pg::updt();
}

}  // namespace kvora::curveview
