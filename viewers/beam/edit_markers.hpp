// The cut markers of the dragged editing tools (longitudinal cuts, slice cut, emittance
// cut) and their mouse handling, on the view surface in normalised device coordinates.
// A limit along the horizontal axis is a vertical line across the plot's viewport with an
// arrow pointing up at it from under the axis; a limit along the vertical axis is a
// horizontal line with an arrow from left of the axis.
#pragma once

#include "viewers/beam/edit_plot.hpp"
#include "viewers/toolkit/cursor.hpp"

namespace kvora::beamview {

// Distance of a line from the viewport edge and length of an arrow.
constexpr float marker_inset = 0.001f;
constexpr float arrow_length = 0.05f;
// Half width of an arrow's hit band.
constexpr float arrow_hit = 0.01f;

enum class LimitAxis { horizontal, vertical };  // the axis the limit lies on

// The marker of a limit at `pos`: the line in colour `line_ci` when `line`, the arrow in
// colour `arrow_ci`.
void limit_marker(const Viewport& w, LimitAxis axis, float pos, bool line, int line_ci, int arrow_ci);
// Whether the limit lies more than the inset inside the viewport (its line is drawn).
bool inside(const Viewport& w, LimitAxis axis, float pos);
// Whether the click (x, y) lies on the arrow of the limit at `pos` (strict bounds).
bool on_arrow(const Viewport& w, LimitAxis axis, float pos, float x, float y);

// One cursor read of a tool (no rubber band), the cursor placed at (x, y).
toolkit::CursorEvent tool_click(float x, float y);
// The right button ends a move or a tool; a read without any key does too.
bool is_end(char ch);

// Before the tool waits for the mouse: the colour table of the images and colour 1.
void mouse_colours();

// On the hard-copy pass the tool asks whether its markers go into the copy; any answer
// but "N" (either case) draws them.
bool markers_into_hardcopy();

// Plot value at a position of the view surface and back, by the linear map of the range
// lo..hi onto the viewport interval v1..v2.
double to_value(float pos, float v1, float v2, double lo, double hi);
float to_position(double value, float v1, float v2, double lo, double hi);

}  // namespace kvora::beamview
