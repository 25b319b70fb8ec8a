#include "viewers/beam/particle_marks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "viewers/toolkit/binning.hpp"

namespace kvora::beamview {

namespace {

constexpr int black = 1, red = 2, blue = 3, green = 4, brown = 15;
constexpr int points_per_row = 75;  // points of the charge grid per row of cells
constexpr int max_rows = 400, max_columns = 600;

struct Rule {
  int lo, hi;           // classes lo..hi
  int colour;
  bool colour_only;     // selected only on colour output
  int symbol;
  int except = 0;       // a class of the range the rule leaves out (0: none)
};

constexpr int lowest = -1000000000;
constexpr Rule rules[] = {
    {6, 1000000000, green, false, symbol::open_circle},
    {2, 3, black, false, symbol::asterisk},
    {4, 4, red, false, symbol::asterisk},
    {5, 5, black, false, symbol::asterisk},
    {0, 1, green, true, symbol::plus},
    {-6, -1, brown, true, symbol::cross},
    {-25, -12, red, true, symbol::filled_circle},
    {lowest, -26, blue, true, symbol::open_circle, -30},
    {lowest, -30, blue, true, symbol::asterisk},
};

}  // namespace

std::vector<Mark> marks_of_class(int c, bool colour_output) {
  std::vector<Mark> m;
  for (const Rule& r : rules) {
    if (c < r.lo || c > r.hi || (r.except != 0 && c == r.except)) continue;
    m.push_back({r.colour_only && !colour_output ? keep_colour : r.colour, r.symbol});
  }
  return m;
}

std::vector<MarkerRun> marker_runs(std::span<const int> cls, bool custom_colours, bool colour_output) {
  std::vector<MarkerRun> runs;
  auto add = [&](int colour, int sym, int point) {
    if (!runs.empty() && runs.back().symbol == sym && (colour == keep_colour || colour == runs.back().colour)) {
      runs.back().points.push_back(point);
      return;
    }
    runs.push_back({colour, sym, {point}});
  };
  for (int k = 0; k < static_cast<int>(cls.size()); ++k) {
    if (custom_colours) {
      add(cls[k], symbol::asterisk, k);
      continue;
    }
    for (const Mark& m : marks_of_class(cls[k], colour_output)) add(m.colour, m.symbol, k);
  }
  return runs;
}

std::optional<DensityGrid> density_grid(float xmin, float xmax, float ymin, float ymax, std::span<const float> x,
                                        std::span<const float> y, std::span<const float> q, bool invert) {
  const int n = static_cast<int>(x.size());
  DensityGrid g;
  g.ir = static_cast<int>(n / static_cast<float>(points_per_row));
  if (g.ir >= max_rows) {
    g.ir = max_rows;
    g.iz = max_columns;
  } else {
    g.iz = static_cast<int>(1.5f * g.ir);
  }
  if (g.ir == 0 || g.iz == 0) return std::nullopt;
  // The cell widths in double precision: between two different single-precision bounds
  // they are finite and nonzero.  The image is placed by a single-precision transformation,
  // which needs widths that single precision holds to its full precision (normal numbers):
  // a window a few denormal steps wide, or a single cell across -+3.4e38, gets no map, and
  // the caller draws its points as markers.
  const double wx = std::fabs(static_cast<double>(xmax) - xmin) / g.iz;
  const double wy = std::fabs(static_cast<double>(ymax) - ymin) / g.ir;
  constexpr double least = std::numeric_limits<float>::min(), most = std::numeric_limits<float>::max();
  if (!(wx >= least && wx <= most && wy >= least && wy <= most)) return std::nullopt;
  g.cells.assign(static_cast<std::size_t>(g.iz) * g.ir, 0.0f);
  std::vector<char> occupied(g.cells.size(), 0);
  for (int k = 0; k < n; ++k) {
    if (x[k] < xmin || x[k] > xmax || y[k] < ymin || y[k] > ymax) continue;
    const int i = toolkit::grid_cell(x[k], xmin, xmax, g.iz);
    const int j = toolkit::grid_cell(y[k], ymin, ymax, g.ir);
    if (i == 0 || j == 0) continue;
    const std::size_t c = static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(g.iz) * (j - 1);
    g.cells[c] += q[k];
    occupied[c] = 1;
  }
  bool any = false;
  for (std::size_t c = 0; c < g.cells.size(); ++c) {
    if (!occupied[c]) continue;
    if (!any) {
      g.c_min = g.c_max = g.cells[c];
      any = true;
    }
    g.c_min = std::min(g.c_min, g.cells[c]);
    g.c_max = std::max(g.c_max, g.cells[c]);
  }
  // Cells all of one charge (a single occupied cell, or a bunch spread evenly over its
  // cells) give no range of colour levels, which the image refuses: the range then
  // reaches from no charge to theirs, and they are drawn at the full level.
  if (any && g.c_min == g.c_max) {
    if (g.c_max > 0.0f)
      g.c_min = 0.0f;
    else if (g.c_min < 0.0f)
      g.c_max = 0.0f;
    else
      g.c_max = 1.0f;
  }
  // Empty cells lie below the smaller end of the colour range, where the image leaves
  // them unpainted, whichever way the range is turned (a step of at least one, which a
  // large end would swallow, by its own size).
  g.empty = g.c_min - (1.0f + std::fabs(g.c_min));
  for (std::size_t c = 0; c < g.cells.size(); ++c)
    if (!occupied[c]) g.cells[c] = g.empty;
  // Negative charges (electrons): the colour grows with the magnitude.
  if (g.c_min < 0.0f && g.c_max <= 0.0f) std::swap(g.c_min, g.c_max);
  if (invert) std::swap(g.c_min, g.c_max);
  // Cell (i, j) is drawn over the area its charge was gathered from, centred at
  // xmin + (i - 1/2) wx, ymin + (j - 1/2) wy.
  // The offsets are held to the single-precision range (half a cell beyond a bound near
  // -+3.4e38 is beyond it).
  g.tr[0] = toolkit::within_single(xmin - 0.5 * wx);
  g.tr[1] = static_cast<float>(wx);
  g.tr[2] = 0.0f;
  g.tr[3] = toolkit::within_single(ymin - 0.5 * wy);
  g.tr[4] = 0.0f;
  g.tr[5] = static_cast<float>(wy);
  return g;
}

}  // namespace kvora::beamview
