// What the editing tools share for their plots: the selected particles of a plot (status,
// table index and the two plotted values), their ranges widened by a tenth on each side,
// the plot itself (axes with the zero lines, labels, the particles in the marker of their
// status, the page title lines), and the questions of the tools on the terminal.
//
// After a plot, world coordinates are the normalised coordinates of the whole view
// surface (titlez leaves them so): the cut markers and the cursor reads of the tools are
// handled in them.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

namespace kvora::beamview {

struct ToolPoints {
  std::vector<int> status;  // status code: the marker of the point
  std::vector<int> index;   // particle index in the table
  std::vector<float> h, v;  // horizontal and vertical plot values
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;  // ranges of the values
  bool from_origin = true;  // the ranges start at 0 (else at the first point)

  void add(int st, int idx, float hv, float vv);
  int size() const { return static_cast<int>(h.size()); }
  bool empty() const { return h.empty(); }
  // Moves each range out by a tenth of its length on both sides, then widens a range
  // whose ends are equal.
  void widen();
};

// "No particles on stack!" (a tool finds no selected particle).
void no_particles();

// The viewport of a plot in normalised device coordinates.
struct Viewport {
  float x1 = 0, x2 = 1, y1 = 0, y2 = 1;
};

// Draws the points (ranges widened first) with the labels and a single blank as the top
// label, then `overlay` (in the plot's world coordinates), then the page title lines.
// Returns the plot's viewport.
Viewport tool_plot(ToolPoints& p, std::string_view xlabel, std::string_view ylabel,
                   const std::function<void()>& overlay = {});

// Erases the plot window for the next picture, unless the picture goes into a hard copy.
void erase_unless_hardcopy();

// A number typed after `prompt` (written after an empty line, indented by five blanks),
// finite and from lo to hi; an answer that is no number, not finite or outside the range
// is asked again (with the range said).
double ask_number(std::string_view prompt, double lo, double hi);

// Whether v is a finite number from lo to hi (NaN never is).
inline bool in_range(double v, double lo, double hi) { return v >= lo && v <= hi; }

}  // namespace kvora::beamview
