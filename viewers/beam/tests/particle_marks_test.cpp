#include "viewers/beam/particle_marks.hpp"
#include "viewers/toolkit/image.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kvora::beamview::testing {
namespace {

TEST(ParticleMarks, MarkersOfTheClasses) {
  using namespace symbol;
  const struct {
    int cls;
    std::vector<Mark> colour, plain;
  } cases[] = {
      {7, {{4, open_circle}}, {{4, open_circle}}},
      {3, {{1, asterisk}}, {{1, asterisk}}},
      {4, {{2, asterisk}}, {{2, asterisk}}},
      {5, {{1, asterisk}}, {{1, asterisk}}},
      {0, {{4, plus}}, {{keep_colour, plus}}},
      {-3, {{15, cross}}, {{keep_colour, cross}}},
      {-9, {}, {}},
      {-15, {{2, filled_circle}}, {{keep_colour, filled_circle}}},
      {-26, {{3, open_circle}}, {{keep_colour, open_circle}}},
      {-30, {{3, asterisk}}, {{keep_colour, asterisk}}},
      {-31, {{3, open_circle}, {3, asterisk}}, {{keep_colour, open_circle}, {keep_colour, asterisk}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    EXPECT_TRUE(marks_of_class(c.cls, true) == c.colour);
    EXPECT_TRUE(marks_of_class(c.cls, false) == c.plain);
  }
}

// The colour every point is drawn in when the runs are drawn in order, starting in colour 1.
std::vector<int> drawn_colours(const std::vector<MarkerRun>& runs, std::size_t n) {
  std::vector<int> colour(n, 0);
  int current = 1;
  for (const MarkerRun& r : runs) {
    if (r.colour != keep_colour) current = r.colour;
    for (int p : r.points) colour[p] = current;
  }
  return colour;
}

TEST(ParticleMarks, WithoutColourAPointKeepsTheColourLeftSelected) {
  const std::vector<int> cls = {4, 0, 5, 0};
  const auto runs = marker_runs(cls, false, false);
  EXPECT_EQ(drawn_colours(runs, cls.size()), (std::vector<int>{2, 2, 1, 1}));
  EXPECT_EQ(drawn_colours(marker_runs(cls, false, true), cls.size()), (std::vector<int>{2, 4, 1, 4}));
}

TEST(ParticleMarks, NeighboursDrawnAlikeShareARun) {
  const std::vector<int> cls = {5, 5, 5, 7, 7, 5, -9};
  const auto runs = marker_runs(cls, false, true);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].points, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(runs[1].points, (std::vector<int>{3, 4}));
  EXPECT_EQ(runs[2].points, (std::vector<int>{5}));
}

TEST(ParticleMarks, CustomColoursDrawAsterisksInTheClassColour) {
  const std::vector<int> cls = {5, 7, 7};
  const auto runs = marker_runs(cls, true, true);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].colour, 5);
  EXPECT_EQ(runs[1].colour, 7);
  EXPECT_EQ(runs[1].symbol, symbol::asterisk);
}

std::vector<float> ramp(int n, float lo, float hi) {
  std::vector<float> v(n);
  for (int i = 0; i < n; ++i) v[i] = lo + (hi - lo) * i / std::max(n - 1, 1);
  return v;
}

TEST(DensityGrid, SizeFollowsThePointCount) {
  const struct {
    int n, iz, ir;
  } cases[] = {{75, 1, 1}, {150, 3, 2}, {7500, 150, 100}, {30000, 600, 400}, {100000, 600, 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const auto x = ramp(c.n, 0, 1), q = std::vector<float>(c.n, 1.0f);
    const auto g = density_grid(0, 1, 0, 1, x, x, q, false);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->iz, c.iz);
    EXPECT_EQ(g->ir, c.ir);
  }
  const auto x = ramp(74, 0, 1), q = std::vector<float>(74, 1.0f);
  EXPECT_FALSE(density_grid(0, 1, 0, 1, x, x, q, false));
}

TEST(DensityGrid, ChargeLandsInItsCellAndTheWindowBoundsCount) {
  // 150 points: 3 columns x 2 rows over [0, 3] x [0, 2].
  std::vector<float> x(150, 0.5f), y(150, 0.5f), q(150, 1.0f);
  x[0] = 3.0f, y[0] = 2.0f;   // on the upper bounds: the last cell
  x[1] = 3.5f;                // outside: left out
  x[2] = 1.5f, y[2] = 1.5f, q[2] = 4.0f;
  const auto g = density_grid(0, 3, 0, 2, x, y, q, false);
  ASSERT_TRUE(g);
  EXPECT_FLOAT_EQ(g->at(3, 2), 1.0f);
  EXPECT_FLOAT_EQ(g->at(2, 2), 4.0f);
  EXPECT_FLOAT_EQ(g->at(1, 1), 147.0f);
  EXPECT_FLOAT_EQ(g->c_min, 1.0f);
  EXPECT_FLOAT_EQ(g->c_max, 147.0f);
  EXPECT_LT(g->at(2, 1), g->c_min);  // empty: below the range
  // Cells are drawn where their charge comes from: cell (1, 1) centred at (0.5, 0.5).
  EXPECT_FLOAT_EQ(g->tr[0] + g->tr[1] * 1, 0.5f);
  EXPECT_FLOAT_EQ(g->tr[3] + g->tr[5] * 2, 1.5f);
}

// Negative macro charges (electrons): the largest magnitude gets the last colour, and the
// empty cells still lie below both ends of the range.
TEST(DensityGrid, NegativeChargesTurnTheRange) {
  std::vector<float> x(150, 0.5f), y(150, 0.5f), q(150, -1.0f);
  x[2] = 1.5f, q[2] = -4.0f;
  const auto g = density_grid(0, 3, 0, 2, x, y, q, false);
  ASSERT_TRUE(g);
  EXPECT_FLOAT_EQ(g->c_min, -4.0f);
  EXPECT_FLOAT_EQ(g->c_max, -149.0f);
  EXPECT_LT(g->at(3, 2), g->c_max);
  const auto inv = density_grid(0, 3, 0, 2, x, y, q, true);
  EXPECT_FLOAT_EQ(inv->c_min, -149.0f);
  EXPECT_LT(inv->at(3, 2), inv->c_min);
}

// Cells all of one charge (every particle in one cell; particles spread evenly over their
// cells; charges far beyond 1 nC) still give a range of colour levels: the image draws the
// occupied cells at the last colour and leaves the empty ones below both ends unpainted.
TEST(DensityGrid, CellsAllOfOneChargeAreDrawnAtTheFullLevel) {
  const struct {
    const char* what;
    float q;
    bool spread;
  } cases[] = {
      {"one cell, positive", 1.0f, false},
      {"one cell, electrons", -2.5e-3f, false},
      {"every cell alike", 0.5f, true},
      {"one cell of 1e30 nC", 1e30f / 150, false},
      {"one cell of -3e38 nC", -2e36f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // 150 points on a 3 x 2 grid over [0, 3] x [0, 2]: all in cell (2, 1), or 25 in each.
    std::vector<float> x(150, 1.5f), y(150, 0.5f), q(150, c.q);
    if (c.spread)
      for (int k = 0; k < 150; ++k) x[k] = 0.5f + k % 3, y[k] = 0.5f + (k / 3) % 2;
    const auto g = density_grid(0, 3, 0, 2, x, y, q, false);
    ASSERT_TRUE(g);
    ASSERT_NE(g->c_min, g->c_max);
    const float occupied = g->at(2, 1);
    const int lo = 16, hi = 20;
    const float tr[6] = {0, 1, 0, 0, 0, 1};
    const auto im = toolkit::image_cells(g->cells.data(), g->iz, g->ir, 1, g->iz, 1, g->ir, g->c_min, g->c_max, tr, lo,
                                         hi, 0);
    EXPECT_EQ(im.at(2, 1), hi) << occupied;
    if (!c.spread) EXPECT_EQ(im.at(1, 1), -1);  // empty: unpainted
  }
}

// Windows at both ends of single precision, and a value that is not a number: every point
// inside the window lands in a cell of the grid with its charge, the cells drawn where the
// charge came from (the charge-weighted mean of the cell centres within a cell width of the
// points' mean); a point that is not a number is left out; a window whose cell widths
// single precision cannot hold (below its smallest normal number, or beyond its largest)
// gets no map, and its points are drawn as markers.
TEST(DensityGrid, WindowsAtTheEndsOfSinglePrecision) {
  constexpr float big = std::numeric_limits<float>::max(), step = std::numeric_limits<float>::denorm_min();
  // n points evenly from lo to hi, placed in double precision (hi - lo may lie beyond single).
  auto spread = [](int n, double lo, double hi) {
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<float>(lo + (hi - lo) * i / (n - 1));
    return v;
  };
  // A list of values repeated up to n points.
  auto repeated = [](std::vector<float> v, std::size_t n) {
    for (std::size_t k = 0; v.size() < n; ++k) v.push_back(v[k]);
    return v;
  };
  std::vector<float> with_nan = ramp(300, -1.0f, 1.0f);
  with_nan[7] = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    float lo, hi;          // the window, in x and in y
    std::vector<float> x;  // the abscissae; the ordinates are the same values in turned order
    bool map;              // a grid is expected
  } cases[] = {
      {"-+3.4e38 across, points over all of it", -big, big, spread(300, -big, big), true},
      {"-+3.4e38 across, points at its ends", -big, big, repeated({-big, big, 0.0f, big, -big}, 150), true},
      {"a point that is not a number", -1.0f, 1.0f, with_nan, true},
      {"four denormal steps across", step, 5 * step, std::vector<float>(300, 3 * step), false},
      {"one cell across -+3.4e38 (75 points)", -big, big, spread(75, -big, big), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float>& x = c.x;
    const std::vector<float> y(x.rbegin(), x.rend()), q(x.size(), 1.0f);
    const auto g = density_grid(c.lo, c.hi, c.lo, c.hi, x, y, q, false);
    if (!c.map) {
      EXPECT_FALSE(g);
      continue;
    }
    ASSERT_TRUE(g);
    for (const float t : g->tr) EXPECT_TRUE(std::isfinite(t)) << t;
    double kept = 0, sx = 0, sy = 0, cx = 0, cy = 0;
    for (std::size_t k = 0; k < x.size(); ++k) {
      if (std::isnan(x[k]) || std::isnan(y[k])) continue;
      kept += 1;
      sx += x[k];
      sy += y[k];
    }
    double charge = 0;
    for (int j = 1; j <= g->ir; ++j)
      for (int i = 1; i <= g->iz; ++i) {
        const float v = g->at(i, j);
        if (v == g->empty) continue;
        charge += v;
        cx += v * (static_cast<double>(g->tr[0]) + static_cast<double>(g->tr[1]) * i);
        cy += v * (static_cast<double>(g->tr[3]) + static_cast<double>(g->tr[5]) * j);
      }
    EXPECT_EQ(charge, kept);
    EXPECT_LE(std::fabs(cx / charge - sx / kept), g->tr[1]) << cx / charge << " " << sx / kept;
    EXPECT_LE(std::fabs(cy / charge - sy / kept), g->tr[5]) << cy / charge << " " << sy / kept;
  }
}

}  // namespace
}  // namespace kvora::beamview::testing
