/*
 * Cuts the bunch along z and in longitudinal momentum, either at limits dragged by mouse or with a
 * window of given width placed where it holds the most charge. Plots and kept limits are offsets
 * from the bunch centre, but particles are compared in absolute z (m) and pz (eV/c), because
 * update_status() and tool_moments() can move the centre while a cut is under way. The dragged
 * tools loop over plot, click, marking and new plot; the optimised cuts sort the offsets, ask
 * best_window_start() for the lower end, mark both sides and draw the result once. A repeated call
 * only draws.
 */
#include "viewers/beam/edit_longitudinal.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numeric>
#include <vector>

#include "tracking/core/numerics.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/edit_markers.hpp"
#include "viewers/beam/edit_particles.hpp"
#include "viewers/beam/edit_plot.hpp"
#include "viewers/beam/edit_status.hpp"
#include "viewers/beam/load.hpp"
#include "viewers/toolkit/binning.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/windows.hpp"

namespace kvora::beamview {

// One set for each dragged tool: the vertical axis is a momentum in one and a radius in the other,
// so their kept limits could not be exchanged.
DraggedLimits longitudinal_limits;
DraggedLimits slice_cut_limits;
double optimized_cut_width = 0.0;

namespace {

namespace pg = toolkit::pg;
using diagnostics::emitt;

constexpr const char* z_label = "\\gD\\fi z mm ";
constexpr const char* p_label = "\\gD\\fi p eV/c ";
constexpr const char* r_label = "r mm ";

// Largest widths that may be typed for the optimised cuts: bunch length (mm) and
// momentum spread (eV/c).
constexpr double max_cut_length_mm = 1.0e6;
constexpr double max_cut_spread_ev = 1.0e15;

// The limits printed: a lower one on its own line, an upper one (and a dragged one) with an
// empty line after it.
const core::Layout z_low_line("(5X,'Cut at                   z  < ',1PG12.4,' mm')");
const core::Layout z_low_moved("(5X,'Cut at                   z  < ',1PG12.4,' mm',/)");
const core::Layout z_high_line("(5X,'Cut at                   z  > ',1PG12.4,' mm',/)");
const core::Layout p_low_line("(5X,'Cut at            delta pz  < ',1PG12.4,' eV/c')");
const core::Layout p_low_moved("(5X,'Cut at            delta pz  < ',1PG12.4,' eV/c',/)");
const core::Layout p_high_line("(5X,'Cut at            delta pz  > ',1PG12.4,' eV/c',/)");

const auto& table() { return core::vector.particles; }
int status_of(int i) { return core::vector.iparticles(core::kStatus, i); }
// Multiplying a normalised momentum by this gives eV/c, for each particle with the rest energy of
// its own species.
double rest_energy(int i) { return core::konstanten(core::vector.iparticles(core::kSpecies, i), core::kRestEnergyEv); }
// Longitudinal momentum of particle i in eV/c, and the bunch's mean.
double pz_ev(int i) { return table()(core::kPz, i) * rest_energy(i); }
double mean_pz_ev() { return emitt.pz_mean * emitt.e0_mom; }

// The vertical value of a plot.
enum class Vertical {
  momentum,         // pz - <pz> (eV/c)
  momentum_energy,  // (pz - p) E0, p the momentum of the mean energy (eV/c)
  radius,           // distance from the axis (mm)
};

ToolPoints collect(Vertical kind) {
  ToolPoints p;
  const auto& t = table();
  const double zc = emitt.cen_z, pc = mean_pz_ev();
  for (int i = 0; i < deck::input.n_particles; ++i) {
    const int st = status_of(i);
    if (!tool_selected(st)) continue;
    double v = 0.0;
    switch (kind) {
      case Vertical::momentum: v = pz_ev(i) - pc; break;
      case Vertical::momentum_energy: v = (t(core::kPz, i) - emitt.bg_mean) * rest_energy(i); break;
      case Vertical::radius: v = 1000.0 * std::hypot(t(core::kX, i), t(core::kY, i)); break;
    }
    // Plot coordinates are single precision, so both values are held to that range; the cuts
    // themselves go back to the double-precision table.
    p.add(st, i, toolkit::within_single(1000.0 * (t(core::kZ, i) - zc)), toolkit::within_single(v));
  }
  return p;
}

// ---------------------------------------------------------------------------------------
// The dragged limits (pgex_r8, pgex_r8c)

struct Dragged {
  // Refers to the limits kept between calls, so a drag or a placement changes them directly.
  DraggedLimits& L;
  bool momentum;  // with the two momentum limits
  Viewport w;
  ToolPoints p;

  // Arrows 1 and 2 are the lower and upper z limit, 3 and 4 the lower and upper momentum limit.
  // The reference lets drag() write the new position into the kept limits.
  float& position(int arrow) {
    switch (arrow) {
      case 1: return L.CUT_X1;
      case 2: return L.CUT_X2;
      case 3: return L.CUT_Y1;
      default: return L.CUT_Y2;
    }
  }
  static LimitAxis axis(int arrow) { return arrow <= 2 ? LimitAxis::horizontal : LimitAxis::vertical; }
  int arrows() const { return momentum ? 4 : 2; }

  // Limits of this pass from the kept ones.
  void place() {
    if (L.first) {
      L.X1 = p.xmin;
      L.X2 = p.xmax;
      L.Y1 = p.ymin;
      L.Y2 = p.ymax;
      // Set in from the edges by the marker inset. The positions, not X1 to Y2, are what apply()
      // reads, so both have to be filled here.
      L.CUT_X1 = w.x1 + marker_inset;
      L.CUT_X2 = w.x2 - marker_inset;
      L.CUT_Y1 = w.y1 + marker_inset;
      L.CUT_Y2 = w.y2 - marker_inset;
      L.first = false;
      return;
    }
    // Pulls a kept limit back to the edge of the present plot if the range has become narrower. A
    // lower limit of -5 mm in a plot that starts at -3 mm becomes -3 mm.
    L.X1 = std::max<double>(p.xmin, L.X1);
    L.X2 = std::min<double>(p.xmax, L.X2);
    L.CUT_X1 = to_position(L.X1, w.x1, w.x2, p.xmin, p.xmax);
    L.CUT_X2 = to_position(L.X2, w.x1, w.x2, p.xmin, p.xmax);
    if (momentum) {
      L.Y1 = std::max<double>(p.ymin, L.Y1);
      L.Y2 = std::min<double>(p.ymax, L.Y2);
      L.CUT_Y1 = to_position(L.Y1, w.y1, w.y2, p.ymin, p.ymax);
      L.CUT_Y2 = to_position(L.Y2, w.y1, w.y2, p.ymin, p.ymax);
    }
  }

  void markers() {
    for (int a = 1; a <= arrows(); ++a) {
      const float pos = position(a);
      limit_marker(w, axis(a), pos, inside(w, axis(a), pos), 1, 2);
    }
  }

  // The arrow under the click (a later one wins), 0 for none.
  int picked(float x, float y) {
    int hit = 0;
    // The search does not stop at the first hit, so where a z arrow and a momentum arrow overlap
    // the momentum arrow is taken.
    for (int a = 1; a <= arrows(); ++a)
      if (on_arrow(w, axis(a), position(a), x, y)) hit = a;
    return hit;
  }

  // Moves the limit of `arrow` with every click until the right button.
  void drag(int arrow, toolkit::CursorEvent ev) {
    float& pos = position(arrow);
    const LimitAxis ax = axis(arrow);
    // The cursor starts on the limit in the direction of the drag and at the click in the other.
    float cx = ax == LimitAxis::horizontal ? pos : ev.x;
    float cy = ax == LimitAxis::horizontal ? ev.y : pos;
    limit_marker(w, ax, pos, true, 1, 2);
    pg::updt();
    for (;;) {
      ev = tool_click(cx, cy);
      cx = ev.x;
      cy = ev.y;
      if (is_end(ev.ch)) break;
      // The old marker is wiped in the background colour while pos still holds the old place;
      // after the assignment it could no longer be found.
      limit_marker(w, ax, pos, true, 0, 0);
      pos = ax == LimitAxis::horizontal ? ev.x : ev.y;
      limit_marker(w, ax, pos, true, 2, 2);
      pg::updt();
    }
    // Only the final position is printed, converted to the units of the axis.
    switch (arrow) {
      case 1: std::cout << z_low_moved(to_value(pos, w.x1, w.x2, p.xmin, p.xmax)) << '\n'; break;
      case 2: std::cout << z_high_line(to_value(pos, w.x1, w.x2, p.xmin, p.xmax)) << '\n'; break;
      case 3: std::cout << p_low_moved(to_value(pos, w.y1, w.y2, p.ymin, p.ymax)) << '\n'; break;
      default: std::cout << p_high_line(to_value(pos, w.y1, w.y2, p.ymin, p.ymax)) << '\n'; break;
    }
  }

  // Marks the selected particles beyond the limits as they stand on the view surface.
  void apply() {
    // These centres belong to the plot on the screen and have to be read before update_status(),
    // which can move them.
    const double zc = emitt.cen_z, pc = mean_pz_ev();
    // From the view surface to mm, then to absolute z in m: a limit at 2 mm with the centre at 1.5
    // m gives 1.502 m.
    const double z1 = to_value(L.CUT_X1, w.x1, w.x2, p.xmin, p.xmax) / 1000.0 + zc;
    const double z2 = to_value(L.CUT_X2, w.x1, w.x2, p.xmin, p.xmax) / 1000.0 + zc;
    const double p1 = to_value(L.CUT_Y1, w.y1, w.y2, p.ymin, p.ymax) + pc;
    const double p2 = to_value(L.CUT_Y2, w.y1, w.y2, p.ymin, p.ymax) + pc;
    for (int i = 0; i < deck::input.n_particles; ++i) {
      if (!tool_selected(status_of(i))) continue;
      const double z = table()(core::kZ, i);
      // Both flags are written for every selected particle, so moving a limit outwards frees
      // particles marked before. A particle exactly on a limit is cut.
      cut_arrays.CUT(cut_row::z_low, i) = z <= z1;
      cut_arrays.CUT(cut_row::z_high, i) = z >= z2;
      // In the radius plot the vertical axis is no momentum, and the momentum rows keep what other
      // tools wrote.
      if (momentum) {
        const double pz = pz_ev(i);
        cut_arrays.CUT(cut_row::p_low, i) = pz <= p1;
        cut_arrays.CUT(cut_row::p_high, i) = pz >= p2;
      }
    }
    update_status(true);
    // The next plot is drawn about all selected particles, the marked ones included, so
    // that the picture does not jump; the limits are kept in its frame.
    tool_moments();
    // The absolute limit is expressed about the new centre: if that moved from 1.5 m to 1.501 m,
    // the limit at 1.502 m changes from 2 mm to 1 mm but still cuts at the same place.
    L.X1 = (z1 - emitt.cen_z) * 1000.0;
    L.X2 = (z2 - emitt.cen_z) * 1000.0;
    L.Y1 = p1 - mean_pz_ev();
    L.Y2 = p2 - mean_pz_ev();
  }
};

// One round per plot. The order is fixed: the plot yields the viewport, place() needs it to
// position the limits, and markers and clicks need the positions.
void dragged_tool(DraggedLimits& limits, bool momentum) {
  for (;;) {
    Dragged d{limits, momentum, {}, collect(momentum ? Vertical::momentum : Vertical::radius)};
    if (d.p.empty()) {
      no_particles();
      end_of_tool();
      return;
    }
    d.w = tool_plot(d.p, z_label, momentum ? p_label : r_label);
    d.place();
    if (!repeating()) toolkit::frame(10);
    pg::updt();
    // A hard copy gets the limit markers only on request, while on the screen they are always
    // drawn.
    if (!loc_reduce.hardcopy || markers_into_hardcopy()) d.markers();
    pg::updt();
    if (repeating()) {
      end_of_tool();
      return;
    }
    mouse_colours();
    const toolkit::CursorEvent ev = tool_click(1.0f, 0.5f);
    if (is_end(ev.ch)) {
      toolkit::frame(0);
      pg::updt();
      return;
    }
    // A click that hits no arrow moves nothing, but the limits are still applied as they stand and
    // the plot is renewed.
    if (ev.ch == 'A') {
      if (const int arrow = d.picked(ev.x, ev.y)) d.drag(arrow, ev);
    }
    d.apply();
    pg::eras();
    pg::updt();
  }
}

// ---------------------------------------------------------------------------------------
// The optimised cuts (pgex_r8a, pgex_r8b)

void optimized_cut(WindowKind kind) {
  // For the bunch length the window lies along z, for the momentum spread along pz; the flag picks
  // units, cut rows and direction of the lines throughout.
  const bool length = kind == WindowKind::length;
  const Vertical vertical = length ? Vertical::momentum_energy : Vertical::momentum;
  ToolPoints p = collect(vertical);
  if (p.empty()) {
    no_particles();
    end_of_tool();
    return;
  }
  tool_plot(p, z_label, p_label);
  if (repeating()) {
    end_of_tool();
    return;
  }
  const double width = ask_number(length ? "Specify total bunch length after cut [mm]: "
                                         : "Specify total momentum spread after cut [eV/c]: ",
                                  0.0, length ? max_cut_length_mm : max_cut_spread_ev);
  // Stored only once an answer was given; the repeated passes above return before it and leave the
  // last width alone.
  optimized_cut_width = width;

  // The selected particles ordered by their offset.
  const double zc = emitt.cen_z, pc = mean_pz_ev();
  const int n = p.size();
  std::vector<double> offset(n), charge(n);
  for (int k = 0; k < n; ++k) {
    const int i = p.index[k];
    offset[k] = length ? 1000.0 * (table()(core::kZ, i) - zc) : pz_ev(i) - pc;
    // The magnitude, so that the window search adds up charge of either sign; it relies on no term
    // being negative.
    charge[k] = std::fabs(table()(core::kCharge, i));
  }
  std::vector<int> order(n);
  // Positions count from 1 in the sort, hence the start value here and the -1 where the order is
  // used.
  std::iota(order.begin(), order.end(), 1);
  core::indexx(n, offset, order);
  std::vector<double> sorted(n), sorted_q(n);
  for (int k = 0; k < n; ++k) {
    sorted[k] = offset[order[k] - 1];
    sorted_q[k] = charge[order[k] - 1];
  }
  const double s = best_window_start(sorted, sorted_q, width, kind);

  // The limits, absolute: z in m, pz in eV/c.
  const double lo = length ? s / 1000.0 + zc : s + pc;
  const double hi = length ? (s + width) / 1000.0 + zc : s + width + pc;
  for (const int i : p.index) {
    const double u = length ? table()(core::kZ, i) : pz_ev(i);
    // The window is half open: a particle at the lower limit stays, one at the upper limit is cut.
    cut_arrays.CUT(length ? cut_row::z_low : cut_row::p_low, i) = u < lo;
    cut_arrays.CUT(length ? cut_row::z_high : cut_row::p_high, i) = u >= hi;
  }
  update_status(true);
  // The centre is read again after the update, so the printed and drawn limits fit the new plot,
  // while lo and hi themselves stay where they were.
  const double c = length ? emitt.cen_z : mean_pz_ev(), scale = length ? 1000.0 : 1.0;
  const double lo_shown = (lo - c) * scale, hi_shown = (hi - c) * scale;
  std::cout << (length ? z_low_line(lo_shown) : p_low_line(lo_shown)) << '\n'
            << (length ? z_high_line(hi_shown) : p_high_line(hi_shown)) << '\n';

  p = collect(vertical);
  erase_unless_hardcopy();
  tool_plot(p, z_label, p_label, [&] {
    pg::sci(2);
    auto mark = [&](double at) {
      const float a = static_cast<float>(at);
      if (length) {
        const float x[2] = {a, a}, y[2] = {p.ymin, p.ymax};
        pg::line(2, x, y);
      } else {
        const float x[2] = {p.xmin, p.xmax}, y[2] = {a, a};
        pg::line(2, x, y);
      }
    };
    const float low_end = length ? p.xmin : p.ymin, high_end = length ? p.xmax : p.ymax;
    // A limit at or beyond the edge of the plot has no line to show.
    if (lo_shown > low_end) mark(lo_shown);
    if (hi_shown < high_end) mark(hi_shown);
    pg::sci(1);
  });
  end_of_tool();
}

}  // namespace

// Slides a window over the sorted offsets and returns the start of the one with the most charge.
// The upper end e never moves back, so one sweep is enough. Needs ascending offsets, charges
// without sign and a width of 0 or more.
double best_window_start(std::span<const double> sorted, std::span<const double> charge, double width,
                         WindowKind kind) {
  const std::size_t n = sorted.size();
  if (n == 0) return 0.0;
  const bool length = kind == WindowKind::length;
  // Puts the start a little below the particle so that rounding does not cut it: for momenta 2000
  // becomes 1999.98 and -2000 becomes -2000.02, the magnitude keeping the shift downwards.
  auto start_below = [&](double u) { return length ? u - 1.0e-6 : u - 1.0e-5 * std::fabs(u); };
  // The window of particle k holds k .. e-1, the particles within `width` above it.
  std::size_t e = 0;
  double q = 0.0;
  while (e < n && sorted[e] <= sorted[0] + width) q += charge[e++];
  // Every particle fits into the width, so the lowest one sets the start and no search is needed.
  if (e == n) return sorted[0] - 1.0e-6;
  double best = q;
  double s = length ? sorted[0] : start_below(sorted[0]);
  for (std::size_t k = 1; k < n; ++k) {
    // Covers a window that did not hold even its own particle, as a negative width would give;
    // otherwise only the particle left behind is taken off the sum.
    if (e <= k - 1) {
      e = k;
      q = 0.0;
    } else {
      q -= charge[k - 1];
    }
    while (e < n && sorted[e] <= sorted[k] + width) q += charge[e++];
    // Strictly more charge is needed, so of equal windows the lowest is kept. For offsets 0, 1,
    // 1.5, 1.8, 4 of charge 1 and width 1, the first window holds 2 and the second 3, which gives
    // a start just below 1.
    if (q > best) {
      best = q;
      s = start_below(sorted[k]);
    }
    // Once the window reaches the last particle, later ones can only lose charge.
    if (e == n) break;
  }
  return s;
}

void pgex_r8() { dragged_tool(longitudinal_limits, true); }
void pgex_r8c() { dragged_tool(slice_cut_limits, false); }
void pgex_r8a() { optimized_cut(WindowKind::length); }
void pgex_r8b() { optimized_cut(WindowKind::momentum); }

// Returns both sets of dragged limits and the typed width to their initial values, so nothing from
// earlier cuts carries over.
void reset_longitudinal_cuts() {
  longitudinal_limits = DraggedLimits{};
  slice_cut_limits = DraggedLimits{};
  optimized_cut_width = 0.0;
}

}  // namespace kvora::beamview
