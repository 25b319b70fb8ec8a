#include "viewers/beam/particle_marks.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kvora::beamview::testing
