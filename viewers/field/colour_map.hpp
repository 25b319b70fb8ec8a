// What every colour map of the field viewer shares: a grid of cells over a rectangle of a
// plane, the value of each cell that lies in a field region (in plot units) and its mark,
// the colour scale from the smallest to the largest value, the image transform that puts
// every cell where it was sampled, the plotted window with its margins, and the
// conversion of a cursor rectangle into a zoomed rectangle inside the start ranges.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kvora::fieldview {

// A rectangle of a map plane: horizontal h (z for the x-z and y-z planes) and vertical v.
struct MapWindow {
  float hmin = 0, hmax = 0;
  float vmin = 0, vmax = 0;
};

// How a map samples and marks its cells.
struct MapFrame {
  int iz = 650;                      // cells along the horizontal axis
  int ir = 400;                      // cells along the vertical axis
  bool widen_zero_extent = true;     // an extent of 0 becomes 0.1 m
  bool report_empty = true;          // no cell inside: " All Points outside mesh", no drawing
  bool report_constant = true;       // a constant field writes "Constant field value: "
  float outside_offset = 1e10f;      // outside cells lie this far below the colour scale
  std::string unit;                  // unit of the constant-field line (" MV/m", " T")
  float margin = 0.05f;              // plotted window: the sampled range widened by this share
  bool keep_vmin = false;            // ... except at the lower vertical end (the axis of r)
};

// One sampled map.
struct ColourMap {
  int iz = 0, ir = 0;
  std::vector<float> value;          // cell (i, j) at [(i-1) + iz (j-1)], plot units; outside
                                     // cells below the colour scale
  std::vector<std::uint8_t> inside;  // 1 where a field region holds the cell
  int n_inside = 0;
  float cmin = 0, cmax = 0;          // colour scale
  std::array<float, 6> tr{};         // image transform: cell (i, j) is centred at
                                     // (tr0 + tr1 i, tr3 + tr5 j), its sample point
  MapWindow sampled;                 // the range sampled (before the margins)
  double dh = 0, dv = 0;             // sample spacing
  // The sample point of cell (i, j).
  double h_at(int i) const { return sampled.hmin + (i - 1) * dh; }
  double v_at(int j) const { return sampled.vmin + (j - 1) * dv; }
  MapWindow window;                  // the plotted window (with the margins)
  bool drawable() const { return n_inside > 0 || !value.empty(); }
  float at(int i, int j) const { return value[std::size_t(i - 1) + std::size_t(iz) * std::size_t(j - 1)]; }
  bool held(int i, int j) const { return inside[std::size_t(i - 1) + std::size_t(iz) * std::size_t(j - 1)] != 0; }
};

// The value of a cell at the sample point (h, v) in plot units, or nothing where no field
// region holds the point.
using CellValue = std::function<std::optional<float>(double h, double v)>;

// Horizontal and vertical sample spacing of a range on a frame's grid: the extent over
// iz - 1 and ir - 1 intervals, so that the samples reach both ends.
void map_spacing(const MapFrame& f, const MapWindow& r, double& dh, double& dv);

// Samples `cell` over `range`: cell (i, j) at (hmin + (i - 1) dh, vmin + (j - 1) dv), j in
// the outer loop.  With no cell inside and `report_empty`, writes " All Points outside
// mesh" and returns a map without values.  A constant field writes "Constant field
// value: " with the value and gets a colour scale around it (spread_constant_scale).
ColourMap sample_colour_map(const MapFrame& f, const MapWindow& range, const CellValue& cell);

// A colour scale of one value (cmin = cmax) spread around it, so that the wedge shows the
// value in its middle: 10 % of its size to either side, or 0.1 either side of 0.
void spread_constant_scale(float& cmin, float& cmax);

// A cursor rectangle between the corners (u1, v1) and (u2, v2) of the normalised device
// coordinates, inside the viewport (x1, x2, y1, y2) that shows `window`, turned into map
// coordinates and cut at the start ranges; nothing when its vertical range is empty.
std::optional<MapWindow> zoom_rectangle(float u1, float v1, float u2, float v2,
                                        const std::array<float, 4>& viewport, const MapWindow& window,
                                        const MapWindow& start);

// `r` with every bound cut at the start ranges.
MapWindow clamp_window(const MapWindow& r, const MapWindow& start);

}  // namespace kvora::fieldview
