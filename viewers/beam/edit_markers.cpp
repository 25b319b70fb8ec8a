/*
 * Draws the limits of the dragged tools, tests clicks against their arrows and converts between
 * surface positions and plot values. A limit is passed in as one coordinate plus its axis,
 * together with the viewport it is measured against; no limit is stored here. Drawing and hit
 * tests work only while world coordinates are the normalised device coordinates, as tool_plot
 * leaves them.
 */
#include "viewers/beam/edit_markers.hpp"

#include <string>

#include "tracking/core/numerics.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/terminal.hpp"
#include "viewers/toolkit/windows.hpp"

namespace kvora::beamview {

namespace pg = toolkit::pg;

namespace {
void segment(float x1, float y1, float x2, float y2) {
  const float x[2] = {x1, x2}, y[2] = {y1, y2};
  pg::line(2, x, y);
}
}  // namespace

// The line stops marker_inset short of both viewport edges and the arrow ends the same distance
// outside, so neither touches the frame.
void limit_marker(const Viewport& w, LimitAxis axis, float pos, bool line, int line_ci, int arrow_ci) {
  if (axis == LimitAxis::horizontal) {
    if (line) {
      pg::sci(line_ci);
      segment(pos, w.y1 + marker_inset, pos, w.y2 - marker_inset);
    }
    pg::sci(arrow_ci);
    pg::arro(pos, w.y1 - arrow_length, pos, w.y1 - marker_inset);
  } else {
    if (line) {
      pg::sci(line_ci);
      segment(w.x1 + marker_inset, pos, w.x2 - marker_inset, pos);
    }
    pg::sci(arrow_ci);
    pg::arro(w.x1 - arrow_length, pos, w.x1 - marker_inset, pos);
  }
  pg::sci(1);
}

bool inside(const Viewport& w, LimitAxis axis, float pos) {
  return axis == LimitAxis::horizontal ? pos > w.x1 + marker_inset && pos < w.x2 - marker_inset
                                       : pos > w.y1 + marker_inset && pos < w.y2 - marker_inset;
}

// For a z limit at 0.40 with w.y1 = 0.10, a click counts when x is between 0.39 and 0.41 and y
// between 0.05 and 0.10.
bool on_arrow(const Viewport& w, LimitAxis axis, float pos, float x, float y) {
  if (axis == LimitAxis::horizontal)
    return pos - arrow_hit < x && x < pos + arrow_hit && w.y1 - arrow_length < y && y < w.y1;
  return pos - arrow_hit < y && y < pos + arrow_hit && w.x1 - arrow_length < x && x < w.x1;
}

toolkit::CursorEvent tool_click(float x, float y) { return toolkit::read_cursor(0, 1, 0.0f, 0.0f, x, y); }

bool is_end(char ch) { return ch == 'X' || ch == '\0'; }

void mouse_colours() {
  const auto& c = toolkit::win_config;
  pg::scir(16, 255);
  toolkit::palett(1, c.CONTRA, c.BRIGHT);
  pg::sci(1);
}

bool markers_into_hardcopy() {
  const std::string answer = toolkit::ask_line("\n     Plot Arrows and Cut Levels? (Y,N): ");
  const std::size_t first = answer.find_first_not_of(' ');
  // An empty or blank answer counts as yes; it is tested first because substr throws when given
  // npos.
  return first == std::string::npos || core::upp(answer.substr(first, 1)) != "N";
}

double to_value(float pos, float v1, float v2, double lo, double hi) {
  return lo + (static_cast<double>(pos) - v1) / (static_cast<double>(v2) - v1) * (hi - lo);
}

// Values outside lo..hi give positions outside the viewport, without clamping; lo and hi must
// differ.
float to_position(double value, float v1, float v2, double lo, double hi) {
  return static_cast<float>(v1 + (value - lo) / (hi - lo) * (static_cast<double>(v2) - v1));
}

}  // namespace kvora::beamview
