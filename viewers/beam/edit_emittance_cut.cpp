/*
 * Cuts the beam in the plane of the single-particle emittances with three levels dragged by mouse.
 * Each round of the tool computes the invariants from the current moments, plots them, waits for
 * an arrow to be moved, marks the particles beyond the levels and iterates until marks and moments
 * agree; then it draws anew. The levels are kept in pi mrad mm between rounds and calls, while the
 * mouse works in view-surface positions, so each plot hands out a frame that converts between the
 * two. The marks reach the moments only through update_status(), which therefore has to run
 * between marking and measuring.
 */
#include "viewers/beam/edit_emittance_cut.hpp"

#include <algorithm>
#include <array>
#include <iostream>
#include <optional>

#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/draw.hpp"
#include "viewers/beam/edit_markers.hpp"
#include "viewers/beam/edit_particles.hpp"
#include "viewers/beam/edit_plot.hpp"
#include "viewers/beam/edit_status.hpp"
#include "viewers/beam/load.hpp"
#include "viewers/toolkit/binning.hpp"
#include "viewers/toolkit/curves.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/windows.hpp"

namespace kvora::beamview {

EmittanceCutLevels emittance_cut_levels;

namespace {

namespace pg = toolkit::pg;
using diagnostics::emitt;

// The same number is also taken off viewport edges, there in view-surface units, when the first
// levels are placed and when a line is tested for lying at the edge.
constexpr float level_inset = 0.001f;  // pi mrad mm below the largest value shown

// The plot of one pass: its ranges (pi mrad mm) and viewport.
struct Frame {
  // The window as the range check left it, not the raw maxima: the conversions below have to match
  // what is drawn.
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  Viewport w;
  float sx(double v) const { return to_position(v, w.x1, w.x2, xmin, xmax); }
  float sy(double v) const { return to_position(v, w.y1, w.y2, ymin, ymax); }
  double vx(float p) const { return to_value(p, w.x1, w.x2, xmin, xmax); }
  double vy(float p) const { return to_value(p, w.y1, w.y2, ymin, ymax); }
};

// The sum line eps_x + eps_y = level inside the plot: its end points on the view surface.
std::optional<std::array<float, 4>> sum_segment(const Frame& f, double level) {
  // Candidate ends are the crossings of the line with the four window edges; two different ones
  // inside the window make a segment.
  std::vector<std::pair<double, double>> ends;
  auto add = [&](double ex, double ey) {
    if (ex < 0.0 || ex > f.xmax || ey < 0.0 || ey > f.ymax) return;
    // A line through a corner meets two edges in the same point. Counted twice, it would pass for
    // a segment of zero length.
    for (const auto& e : ends)
      if (e.first == ex && e.second == ey) return;
    ends.emplace_back(ex, ey);
  };
  // With xmax = 10, ymax = 4 and level 6 the candidates are (6, 0), (2, 4), (0, 6) and (10, -4);
  // the last two lie outside, so the line runs from (6, 0) to (2, 4). At level 14 only the corner
  // (10, 4) is left and there is no segment.
  add(level, 0.0);
  add(level - f.ymax, f.ymax);
  add(0.0, level);
  add(f.xmax, level - f.xmax);
  if (ends.size() < 2) return std::nullopt;
  return std::array<float, 4>{f.sx(ends[0].first), f.sy(ends[0].second), f.sx(ends[1].first), f.sy(ends[1].second)};
}

// Form 1: the foot of the sum line lies on the bottom edge; form 2: its end on the right edge.
bool foot_on_bottom(const Frame& f, double level) { return level <= f.xmax; }

void segment(float x1, float y1, float x2, float y2) {
  const float x[2] = {x1, x2}, y[2] = {y1, y2};
  pg::line(2, x, y);
}

// The sum line (when it does not run through the top right corner) and its arrow.
void sum_marker(const Frame& f, double level, int line_ci, int arrow_ci) {
  const bool form1 = foot_on_bottom(f, level);
  // In form 2 the line is left out once its upper end comes within the inset of the right edge,
  // where it shrinks into the corner; the arrow is still drawn.
  if (form1 || f.sx(level - f.ymax) < f.w.x2 - level_inset) {
    if (const auto s = sum_segment(f, level)) {
      pg::sci(line_ci);
      segment((*s)[0], (*s)[1], (*s)[2], (*s)[3]);
    }
  }
  pg::sci(arrow_ci);
  if (form1) {
    const float foot = f.sx(level);
    pg::arro(foot + arrow_length, f.w.y1 - arrow_length, foot, f.w.y1 - marker_inset);
  } else {
    const float end = f.sy(level - f.xmax);
    pg::arro(f.w.x2 + arrow_length, end - arrow_length, f.w.x2 + marker_inset, end);
  }
  pg::sci(1);
}

bool on_sum_arrow(const Frame& f, double level, float x, float y) {
  // The clickable box follows the form in which sum_marker() drew the arrow, so both have to
  // choose the form by the same test.
  if (foot_on_bottom(f, level)) {
    const float foot = f.sx(level);
    return foot <= x && x <= foot + arrow_length && f.w.y1 - arrow_length < y && y < f.w.y1;
  }
  const float end = f.sy(level - f.xmax);
  return end - arrow_length < y && y < end + arrow_hit && f.w.x2 < x && x < f.w.x2 + arrow_length;
}

// Lines and arrows of the three levels.
void level_markers(const Frame& f, const EmittanceCutLevels& L) {
  const float cx = f.sx(L.X2), cy = f.sy(L.Y2);
  limit_marker(f.w, LimitAxis::horizontal, cx, cx <= f.w.x2 - level_inset, 1, 2);
  limit_marker(f.w, LimitAxis::vertical, cy, cy <= f.w.y2 - level_inset, 1, 2);
  sum_marker(f, L.XY2, 1, 2);
}

// The plot of the invariants; returns its frame.
Frame plot(const Invariants& inv, EmittanceCutLevels& L) {
  Frame f;
  double xmax = 0.0, ymax = 0.0;
  for (std::size_t k = 0; k < inv.ex.size(); ++k) {
    xmax = std::max(xmax, inv.ex[k]);
    ymax = std::max(ymax, inv.ey[k]);
  }
  // The largest invariants and a tenth more, held to the single-precision range.
  float x1 = 0.0f, x2 = toolkit::within_single(1.1 * xmax), y1 = 0.0f, y2 = toolkit::within_single(1.1 * ymax);
  // If every invariant is 0 the range is 0 to 0; the check widens it in place, before the window
  // is set and the frame is filled from it.
  toolkit::check(x2, x1);
  toolkit::check(y2, y1);
  // The plotted invariants, held to the single-precision range as the window is.
  std::vector<float> h, v;
  for (double e : inv.ex) h.push_back(toolkit::within_single(e));
  for (double e : inv.ey) v.push_back(toolkit::within_single(e));
  pg::bbuf();
  pg::save();
  pg::sci(1);
  pg::page();
  pg::vstd();
  pg::swin(x1, x2, y1, y2);
  pg::box("IABCNST", 0.0f, 0, "IABCNST", 0.0f, 0);
  pg::lab("\\ge\\dx\\u \\gp \\fimrad mm ", "\\ge\\dy\\u \\gp \\fimrad mm ", " ");
  // Asked after the standard viewport is set, in normalised device coordinates, the units in which
  // clicks are compared with the arrows.
  pg::qvp(0, f.w.x1, f.w.x2, f.w.y1, f.w.y2);
  f.xmin = x1;
  f.xmax = x2;
  f.ymin = y1;
  f.ymax = y2;
  // Levels of this pass: at the edges on the very first plot (nothing is cut), else the
  // kept ones taken into the ranges.
  if (L.first) {
    L.X2 = f.vx(f.w.x2 - level_inset);
    L.Y2 = f.vy(f.w.y2 - level_inset);
    L.XY2 = f.xmax + f.ymax;
    L.first = false;
  } else {
    // The moments may have shrunk the ranges since the level was set, and an arrow outside the
    // plot could not be picked. With xmax = 8 a kept eps_x level of 10 becomes 7.999; the lowered
    // value is also the one the next marking uses.
    L.X2 = std::min(L.X2, f.xmax - level_inset);
    L.Y2 = std::min(L.Y2, f.ymax - level_inset);
    L.XY2 = std::min(L.XY2, f.xmax + f.ymax);
  }
  color_plot(h, v, inv.status);
  pg::unsa();
  pg::ebuf();
  return f;
}

const core::Layout level_line("(5x,A,1PG12.4,' pi mrad mm',/)");

// Moves the line of `arrow` (1 eps_x, 2 eps_y, 3 sum) with every click until the right
// button, then prints its level.
void move_level(const Frame& f, EmittanceCutLevels& L, int arrow, toolkit::CursorEvent ev) {
  // The click that picked the arrow moves nothing; only clicks made inside this loop set the
  // level.
  for (;;) {
    ev = tool_click(ev.x, ev.y);
    if (is_end(ev.ch)) break;
    switch (arrow) {
      case 1:
        // Colour index 0 is the background: the marker is wiped at its old level first, which has
        // to happen before the level is overwritten.
        limit_marker(f.w, LimitAxis::horizontal, f.sx(L.X2), true, 0, 0);
        L.X2 = f.vx(ev.x);
        limit_marker(f.w, LimitAxis::horizontal, ev.x, true, 2, 2);
        break;
      case 2:
        limit_marker(f.w, LimitAxis::vertical, f.sy(L.Y2), true, 0, 0);
        L.Y2 = f.vy(ev.y);
        limit_marker(f.w, LimitAxis::vertical, ev.y, true, 2, 2);
        break;
      default:
        sum_marker(f, L.XY2, 0, 0);
        // Follows the line of slope -1 on the view surface from the click down to the bottom edge.
        // If it lands left of the right edge, the eps_x at the click is the level, else xmax plus
        // the eps_y at the click. With the viewport's right edge at 0.9 and bottom at 0.1, a click
        // at (0.5, 0.05) gives 0.45 and takes the first case, one at (0.95, 0.5) gives 1.35 and
        // takes the second.
        L.XY2 = ev.x + ev.y - f.w.y1 <= f.w.x2 ? f.vx(ev.x) : f.xmax + f.vy(ev.y);
        sum_marker(f, L.XY2, 2, 2);
        break;
    }
    pg::updt();
  }
  switch (arrow) {
    case 1: std::cout << level_line("Cut at              eps  x = ", L.X2) << '\n'; break;
    case 2: std::cout << level_line("Cut at              eps  y = ", L.Y2) << '\n'; break;
    default: std::cout << level_line("Cut at     eps  x + eps  y = ", L.XY2) << '\n'; break;
  }
}

}  // namespace

Invariants single_particle_emittances(double bzz) {
  auto& L = emittance_cut_levels;
  const double sx = emitt.rms_x(1), sy = emitt.rms_y(1);
  // A beam without width has no slope of its own; the last one found stays in use and avoids a
  // division by zero.
  if (sx != 0.0) L.CX = emitt.cov_xpx / (sx * sx);
  if (sy != 0.0) L.CY = emitt.cov_ypy / (sy * sy);
  Invariants inv;
  const double ex = emitt.emit_x(1), ey = emitt.emit_y(1);
  // The factor 1e-6 turns pi mrad mm into m rad. With sigma_x = 1e-3 m and an emittance of 2,
  // beta_x is 1e-6 / 2e-6 = 0.5, and a particle at dx = 1e-3 m with dpx = 0 gets 1e6 * 1e-6 / 0.5
  // = 2.
  inv.beta_x = ex != 0.0 ? sx * sx / (ex * 1e-6) : 0.0;
  inv.beta_y = ey != 0.0 ? sy * sy / (ey * 1e-6) : 0.0;
  const auto& t = core::vector.particles;
  for (int i = 0; i < deck::input.n_particles; ++i) {
    const int st = core::vector.iparticles(core::kStatus, i);
    if (!tool_selected(st)) continue;
    const double ks = core::konstanten(core::vector.iparticles(core::kSpecies, i), core::kHalfChargeOverE0);
    const double x = t(core::kX, i), y = t(core::kY, i);
    const double dx = x - emitt.cen_x(1), dy = y - emitt.cen_y(1);
    const double dpx = (t(core::kPx, i) - emitt.cen_px(1)) - L.CX * dx - bzz * ks * y;
    const double dpy = (t(core::kPy, i) - emitt.cen_py(1)) - L.CY * dy + bzz * ks * x;
    inv.status.push_back(st);
    inv.index.push_back(i);
    // A plane without emittance has beta 0, which must not be divided by; its invariants are set
    // to 0 instead.
    inv.ex.push_back(ex != 0.0 ? 1e6 * (dx * dx / inv.beta_x + inv.beta_x * dpx * dpx) : 0.0);
    inv.ey.push_back(ey != 0.0 ? 1e6 * (dy * dy / inv.beta_y + inv.beta_y * dpy * dpy) : 0.0);
  }
  return inv;
}

bool mark_emittance_levels(const Invariants& inv, double level_x, double level_y, double level_sum) {
  bool changed = false;
  // Writes the flag in both directions: a particle that falls below a level under the new moments
  // loses its mark again, and that counts as a change too.
  auto set = [&](int row, int i, bool cut) {
    bool& flag = cut_arrays.CUT(row, i);
    changed = changed || flag != cut;
    flag = cut;
  };
  for (std::size_t k = 0; k < inv.index.size(); ++k) {
    const int i = inv.index[k];
    set(cut_row::emit_x, i, inv.ex[k] >= level_x);
    set(cut_row::emit_y, i, inv.ey[k] >= level_y);
    set(cut_row::emit_sum, i, inv.ex[k] + inv.ey[k] >= level_sum);
  }
  return changed;
}

int iterate_emittance_cut(double bzz, double level_x, double level_y, double level_sum) {
  double beta_x = 0.0, beta_y = 0.0;
  int passes = 0;
  while (passes < max_emittance_cut_passes) {
    ++passes;
    // Takes up the flags set before, by the caller for the first pass and by the previous pass
    // afterwards, so that the invariants below rest on the particles left.
    update_status(false);
    if (emitt.emit_x(1) == 0.0 && emitt.emit_y(1) == 0.0) break;  // no beam left to measure
    const Invariants inv = single_particle_emittances(bzz);
    const bool changed = mark_emittance_levels(inv, level_x, level_y, level_sum);
    // Unchanged flags would reproduce the same moments. Two betas that repeat exactly are also
    // taken as settled, even if a flag has just changed.
    if (!changed || (inv.beta_x == beta_x && inv.beta_y == beta_y)) break;
    beta_x = inv.beta_x;
    beta_y = inv.beta_y;
  }
  return passes;
}

void pgex_r4() {
  // Refused only when all three emittances are 0; with a single transverse plane at 0 the tool
  // runs and that plane's invariants are 0.
  if (emitt.emit_x(1) == 0.0 && emitt.emit_y(1) == 0.0 && emitt.emit_z(1) == 0.0) {
    std::cout << core::list_line({"EMITTANCES NOT DEFINED !!"}) << '\n';
    end_of_tool();
    return;
  }
  auto& L = emittance_cut_levels;
  const double bzz = run_log_c_b();
  for (;;) {
    // Computed anew each round, since the cut at the end of the last one changed the moments; the
    // same values are plotted and then marked.
    const Invariants inv = single_particle_emittances(bzz);
    if (inv.index.empty()) {
      no_particles();
      end_of_tool();
      return;
    }
    const Frame f = plot(inv, L);
    if (!repeating()) toolkit::frame(10);
    toolkit::titlez();
    pg::updt();
    if (!loc_reduce.hardcopy || markers_into_hardcopy()) level_markers(f, L);
    pg::updt();
    if (repeating()) {
      end_of_tool();
      return;
    }

    // Wait for a left click on an arrow; the right button ends the tool.
    mouse_colours();
    toolkit::CursorEvent ev{1.0f, 0.5f, 'A'};
    int arrow = 0;
    while (arrow == 0) {
      ev = tool_click(ev.x, ev.y);
      if (is_end(ev.ch)) {
        toolkit::frame(0);
        pg::updt();
        end_of_tool();
        return;
      }
      if (ev.ch != 'A') continue;
      // The tests run in sequence without a break, so where hit areas overlap the sum arrow wins
      // over eps_y, and eps_y over eps_x.
      if (on_arrow(f.w, LimitAxis::horizontal, f.sx(L.X2), ev.x, ev.y)) arrow = 1;
      if (on_arrow(f.w, LimitAxis::vertical, f.sy(L.Y2), ev.x, ev.y)) arrow = 2;
      if (on_sum_arrow(f, L.XY2, ev.x, ev.y)) arrow = 3;
    }
    move_level(f, L, arrow, ev);

    // The first marking uses the invariants the user saw; the iteration starts from these flags,
    // because it updates the status before it measures.
    mark_emittance_levels(inv, L.X2, L.Y2, L.XY2);
    iterate_emittance_cut(bzz, L.X2, L.Y2, L.XY2);
    // The iteration can end right after a marking, at its pass limit or on equal betas, so the
    // last flags still have to be taken up here.
    update_status(true);
    pg::eras();
    pg::updt();
  }
}

}  // namespace kvora::beamview
