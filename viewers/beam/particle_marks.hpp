// How a particle plot marks its particles.  A scatter plot draws one marker per particle
// whose colour and symbol tell its class (the status code, or with custom colours the
// species + 4, which is the species' own colour index); a density map bins the particles'
// macro charges on a grid and shows it as a colour image.
//
// Markers by class without custom colours (every matching rule draws one marker, so a
// class can be drawn twice; a colour marked "colour" is selected only on colour output,
// otherwise the marker takes the colour selected at that moment):
//   class > 5            green (4) open circle          class 2, 3   black (1) asterisk
//   class 4              red (2) asterisk               class 5      black asterisk
//   class 0, 1           green, colour; plus sign       class -6..-1 brown (15), colour; cross
//   class -25..-12       red, colour; filled circle     class <= -26 except -30: blue (3), colour; open circle
//   class <= -30         blue, colour; asterisk         classes -11..-7 are not drawn
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace kvora::beamview {

// PGPLOT marker symbols.
namespace symbol {
constexpr int plus = 2, asterisk = 3, open_circle = 4, cross = 5, filled_circle = 17;
}

// One marker of a class: the colour index to select first (keep_colour: none) and the symbol.
struct Mark {
  int colour;
  int symbol;
  bool operator==(const Mark&) const = default;
};
constexpr int keep_colour = -1;

// The markers of class c without custom colours, on a colour device or not.
std::vector<Mark> marks_of_class(int c, bool colour_output);

// A run of points drawn alike: select `colour` (unless keep_colour), then draw `symbol` at
// the points with the given indices.
struct MarkerRun {
  int colour;
  int symbol;
  std::vector<int> points;
};

// The marker runs of a scatter plot of the points with classes `cls`, in drawing order:
// with custom colours every point an asterisk in the colour of its class; without, the
// markers of marks_of_class point by point.  Neighbouring marks of the same colour and
// symbol share a run.
std::vector<MarkerRun> marker_runs(std::span<const int> cls, bool custom_colours, bool colour_output);

// The charge grid of a density map over the window [xmin, xmax] x [ymin, ymax].
struct DensityGrid {
  int iz = 0, ir = 0;         // columns (along x) and rows (along y)
  std::vector<float> cells;   // iz x ir, column index fastest: summed charge (nC), empty cells `empty`
  float c_min = 0, c_max = 0; // the colour range: c_min to the first colour, c_max to the last
  float empty = 0;            // value of the empty cells: below the smaller end of the range
  float tr[6] = {};           // cell (i, j), 1-based, is centred at (tr0 + tr1 i, tr3 + tr5 j), the
                              // middle of the area its charge comes from
  float at(int i, int j) const { return cells[(i - 1) + iz * (j - 1)]; }
};

// The grid of n = x.size() points: ir = n / 75 rows (at most 400) and 1.5 ir columns (at
// most 600); no grid (std::nullopt) for fewer than 75 points, nor for a window whose cell
// widths single precision does not hold to its full precision (below 1.2e-38, as over a
// window a few denormal steps wide, or beyond 3.4e38): the image could not be placed.  The
// cells come from toolkit::grid_cell in double precision; points outside the window are
// left out, and a point on the upper bound lands in the last cell.  For a beam of negative
// macro charges the colour range is turned, so that the largest charge gets the highest
// colour; `invert` turns it (once more).  Empty cells lie below both ends of the range.
std::optional<DensityGrid> density_grid(float xmin, float xmax, float ymin, float ymax, std::span<const float> x,
                                        std::span<const float> y, std::span<const float> q, bool invert);

}  // namespace kvora::beamview
