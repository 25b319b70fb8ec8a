// Page 2, rows 5 to 7 and 9 to 11: losses, energy deposition and beam loading per metre
// from the lost-and-found table, and the space-charge scaling record of the check table.
#include <algorithm>
#include <string>
#include <vector>

#include "viewers/curve/plot_frame.hpp"
#include "viewers/curve/plots.hpp"
#include "viewers/curve/tables.hpp"
#include "viewers/curve/zoom.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"

namespace kvora::curveview {

namespace {

namespace pg = toolkit::pg;
using toolkit::logo;
namespace logo_word = toolkit::logo_word;

struct BarPlot {
  int column;  // column (from 0) of the amount in .LandF
  const char* ylabel;
  const char* title;
  bool may_be_negative;  // the ordinate reaches below 0 for negative heights
  Outline outline;
};

// Rows 5, 6, 7.
constexpr BarPlot bar_plots[3] = {
    {3, "\\finumber of lost particles  m\\u-1\\d", "Particle loss vs. z", false, Outline::once},
    {4, "\\fienergy deposition  J/m", "Energy deposition due to particle loss", false, Outline::once},
    {5, "\\fibeam loading  J/m", "Energy transfer to the beam", true, Outline::mirrored},
};

constexpr int landf_values = 6;
constexpr int tcheck_values = 8;  // z, t, five factors, rescales made
constexpr float bar_margin = 0.2f;
constexpr float scaling_margin = 0.05f;
constexpr int counter_marker = 12;
constexpr int time_step_marker = 5;

// The (z, amount) lines of .LandF that the z window lets through: lines before the window
// are passed over, the first line after it ends the reading.  At most capacity + 1 lines,
// the start of capacity bars.
void read_landf(int column, int capacity, std::vector<float>& z, std::vector<float>& amount) {
  static const core::Layout six("(6E12.4)");
  if (!toolkit::fexist(has::landf) || capacity < 1) return;
  const ZoomWords w = zoom_words(Abscissa::z);
  const bool zoom = logo(w.flag);
  double v[landf_values];
  float last_z = 0.0f;
  int bars = 0;
  while (read_fixed(unit::landf, six, v[0], v[1], v[2], v[3], v[4], v[5])) {
    const float zl = static_cast<float>(v[0]);
    if (z.empty() && zoom && zl < toolkit::graph(w.lower)) continue;
    if (!z.empty() && zoom && zl > toolkit::graph(w.upper)) break;
    if (!z.empty() && zl == last_z) continue;  // no step: no bar
    z.push_back(zl);
    amount.push_back(static_cast<float>(v[column]));
    last_z = zl;
    if (z.size() > 1 && ++bars == capacity) {
      if (more_lines(unit::landf)) note_capacity(capacity, unit::landf);
      break;
    }
  }
}

void draw_bars(const std::vector<Bar>& bars, const BarPlot& p, const Ranges& r) {
  pg::bbuf();
  pg::save();
  draw_frame(r, z_label, p.ylabel, p.title);
  const bool colour = logo(logo_word::colour);
  pg::sci(colour ? 2 : 1);
  pg::sfs(colour ? 1 : 3);
  for (const Bar& b : bars) pg::rect(b.z1, b.z2, b.height, 0.0f);
  pg::sci(1);
  pg::sfs(2);
  for (const Bar& b : bars) pg::rect(b.z1, b.z2, b.height, 0.0f);
  pg::unsa();
  pg::ebuf();
  pg::updt();
}

// The accepted lines of .tcheck: those with a scaling record (first factor not 0) in the
// z window, up to the capacity.
void read_tcheck(int capacity, const std::function<void(const std::vector<double>&)>& take) {
  if (!toolkit::fexist(has::tcheck)) return;
  read_cycles({{unit::tcheck, nullptr, tcheck_values}}, capacity, [&](const Cycle& c) {
    const std::vector<double>& v = c[0];
    if (v[2] == 0.0 || !in_window(Abscissa::z, static_cast<float>(v[0]))) return false;
    take(v);
    return true;
  });
}

void scaling_factors(int capacity) {
  PlotData d(5, 0);
  read_tcheck(capacity, [&](const std::vector<double>& v) {
    d.add(static_cast<float>(v[0]), {static_cast<float>(v[2]), static_cast<float>(v[3]), static_cast<float>(v[4]),
                                     static_cast<float>(v[5]), static_cast<float>(v[6])});
  });
  Ranges r = x_range(d);
  r.ymin = minus_part(d.min_of(1, 5), scaling_margin);
  r.ymax = plus_part(d.max_of(1, 5), scaling_margin);
  r.check();
  draw_plot(d, r, z_label, "\\fiscaling factor ", "Scaling factors for space charge field");
  static const std::vector<std::string> texts = {
      "(\\gs\\dr0\\u/\\gs\\dr\\u)\\unr(r)", "(\\gs\\dz0\\u/\\gs\\dz\\u)\\unr(z)", "(\\gg/\\gg\\d0\\u)\\unr(\\gg)",
      "(\\gs\\dr0\\u/\\gs\\dr\\u)\\unz(r)", "(\\gs\\dz0\\u\\gg/\\gs\\dz\\u\\gg\\d0\\u)\\unz(\\gg)"};
  static const std::vector<int> numbers = {1, 2, 3, 4, 5};
  float x = 0.77f;
  toolkit::legend(texts, numbers, x, "TR");
  rewind(unit::tcheck);
  outline_overlay(r, Outline::mirrored);
  page_title();
}

// Rows 10 and 11: one value per accepted line drawn as markers.
void scaling_markers(int row, int capacity) {
  PlotData d(1, 0);
  bool first = true;
  double previous_time = 0.0;
  read_tcheck(capacity, [&](const std::vector<double>& v) {
    const double count = v[7];
    if (row == 10) {
      d.add(static_cast<float>(v[0]), {static_cast<float>(count)});
    } else {
      // The mean time step since the previous accepted line.
      if (!first) d.add(static_cast<float>(v[0]), {static_cast<float>((v[1] - previous_time) / (count + 1.0))});
      previous_time = v[1];
      first = false;
    }
  });
  Ranges r = x_range(d);
  r.ymin = 0.0f;
  r.ymax = plus_part(d.max_of(1, 1), scaling_margin);
  r.check();
  pg::bbuf();
  pg::save();
  if (row == 10) draw_frame(r, z_label, "\\fiscaling counter ", "Scaling counter between space charge field");
  else draw_frame(r, z_label, "\\gDt avr. ns ", "averaged time step for space charge calculation");
  pg::sci(logo(logo_word::colour) ? 4 : 1);
  if (d.np() > 0) pg::pt(d.np(), d.x.data(), d.y[0].data(), row == 10 ? counter_marker : time_step_marker);
  pg::unsa();
  pg::ebuf();
  pg::updt();
  rewind(unit::tcheck);
  outline_overlay(r, Outline::once);
  page_title(true);
}

}  // namespace

std::vector<Bar> bars_per_metre(std::span<const float> z, std::span<const float> amount) {
  std::vector<Bar> bars;
  if (z.empty()) return bars;
  float previous = z[0];
  for (std::size_t i = 1; i < z.size() && i < amount.size(); ++i) {
    const float dz = z[i] - previous;
    if (dz == 0.0f) continue;
    bars.push_back({previous, z[i], amount[i] / dz});
    previous = z[i];
  }
  return bars;
}

void loss_bars(int row, int capacity) {
  if (row < 5 || row > 7) return;
  const BarPlot& p = bar_plots[row - 5];
  std::vector<float> z, amount;
  read_landf(p.column, capacity, z, amount);
  const std::vector<Bar> bars = bars_per_metre(z, amount);
  // Statistics over the bars by their starting z, the last bar once more at its end.
  PlotData d(1, 1);
  for (const Bar& b : bars) d.add(b.z1, {b.height});
  if (!bars.empty()) {
    d.add(bars.back().z2, {bars.back().height});
    // The report gives the first and the last z of the bars as beginning and end.
    std::vector<float> ends = {bars.front().z1};
    for (const Bar& b : bars) ends.push_back(b.z2);
    toolkit::out_mami(d.np(), 1, d.stats, ends, {});
  }
  Ranges r = x_range(d);
  const float lo = d.min_of(1, 1), hi = d.max_of(1, 1);
  r.ymax = plus_part(hi, bar_margin);
  r.ymin = p.may_be_negative && lo <= 0.0f && !bars.empty() ? minus_part(lo, bar_margin) : 0.0f;
  r.check();
  draw_bars(bars, p, r);
  outline_overlay(r, p.outline);
  page_title();
  rewind(unit::landf);
}

void scaling_plots(int row, int capacity) {
  if (row == 9) scaling_factors(capacity);
  else if (row == 10 || row == 11) scaling_markers(row, capacity);
}

}  // namespace kvora::curveview
