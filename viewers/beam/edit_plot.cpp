/*
 * Collects the points of a tool's picture, draws them and asks for typed numbers. Ranges grow as
 * points are added; tool_plot then widens them in the caller's object, draws, and returns the
 * viewport that marker positions are measured against.
 */
#include "viewers/beam/edit_plot.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "tracking/core/textio.hpp"
#include "viewers/beam/draw.hpp"
#include "viewers/toolkit/binning.hpp"
#include "viewers/toolkit/curves.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/terminal.hpp"
#include "viewers/toolkit/windows.hpp"

namespace kvora::beamview {

namespace pg = toolkit::pg;

void ToolPoints::add(int st, int idx, float hv, float vv) {
  // Must run before the push_back below, since an empty h is what identifies the first point.
  if (h.empty() && !from_origin) {
    xmin = xmax = hv;
    ymin = ymax = vv;
  }
  xmin = std::min(xmin, hv);
  xmax = std::max(xmax, hv);
  ymin = std::min(ymin, vv);
  ymax = std::max(ymax, vv);
  status.push_back(st);
  index.push_back(idx);
  h.push_back(hv);
  v.push_back(vv);
}

void ToolPoints::widen() {
  // In double precision, held to the single-precision range: the length of a range of
  // values near -+3.4e38, and the range widened, lie beyond it.
  const double dx = std::fabs(0.1 * (static_cast<double>(xmax) - xmin));
  const double dy = std::fabs(0.1 * (static_cast<double>(ymax) - ymin));
  xmin = toolkit::within_single(xmin - dx);
  xmax = toolkit::within_single(xmax + dx);
  ymin = toolkit::within_single(ymin - dy);
  ymax = toolkit::within_single(ymax + dy);
  // Equal ends give a margin of zero, so only this step separates them for the axes.
  toolkit::check(xmax, xmin);
  toolkit::check(ymax, ymin);
}

void no_particles() { std::cout << "No particles on stack!\n"; }

Viewport tool_plot(ToolPoints& p, std::string_view xlabel, std::string_view ylabel,
                   const std::function<void()>& overlay) {
  p.widen();
  pg::bbuf();
  pg::save();
  pg::sci(1);
  pg::env(p.xmin, p.xmax, p.ymin, p.ymax, 0, 1);
  pg::lab(xlabel, ylabel, " ");
  Viewport w;
  pg::qvp(0, w.x1, w.x2, w.y1, w.y2);
  color_plot(p.h, p.v, p.status);
  // The overlay has to come before titlez, which replaces the plot's world coordinates with those
  // of the view surface.
  if (overlay) overlay();
  pg::unsa();
  pg::ebuf();
  toolkit::titlez();
  pg::updt();
  return w;
}

void erase_unless_hardcopy() {
  if (!toolkit::logo(toolkit::logo_word::hardcopy)) pg::eras();
}

double ask_number(std::string_view prompt, double lo, double hi) {
  const std::string text = "\n     " + std::string(prompt);
  for (;;) {
    double value = 0.0;
    // Unreadable input repeats the prompt without the range message, which is kept for numbers
    // that fail in_range.
    if (!toolkit::ask_values(text, value)) continue;
    if (in_range(value, lo, hi)) return value;
    std::cout << core::fline("(5X,'Please give a number from ',1PG11.4,' to ',1PG11.4)", lo, hi) << '\n';
  }
}

}  // namespace kvora::beamview
