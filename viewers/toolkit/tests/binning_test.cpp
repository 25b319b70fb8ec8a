// The index sort, the equal-weight histogram and the fixed-grid bin: properties that any
// input must keep (a permutation in order, the total weight, finite densities) and the
// results of small worked cases.
#include "viewers/toolkit/binning.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "tracking/core/tests/support/test_support.hpp"

namespace kvora::toolkit {
namespace {

TEST(Index4, SortsThreeValues) {
  const std::vector<float> v = {3.0f, 1.0f, 2.0f};
  std::vector<int> order = {1, 2, 3};
  index4(3, v, order);
  EXPECT_EQ(order, (std::vector<int>{2, 3, 1}));
}

// Random arrays of many sizes, with many ties, and a sort of a selection of positions:
// the result is a permutation of the list handed in, and the values it points to never
// fall.
TEST(Index4, GivesAnOrderedPermutationOfTheList) {
  std::mt19937 gen(12345);
  for (int n : {0, 1, 2, 7, 8, 9, 50, 1000, 20000}) {
    for (int levels : {2, 10, 1000000}) {  // few distinct values: many ties
      std::uniform_int_distribution<int> pick(0, levels - 1);
      std::vector<float> v(static_cast<std::size_t>(n));
      for (float& x : v) x = static_cast<float>(pick(gen)) * 0.37f - 5.0f;
      // Every second position, listed backwards.
      std::vector<int> order;
      for (int p = n; p >= 1; p -= 2) order.push_back(p);
      std::vector<int> before = order;
      index4(static_cast<int>(order.size()), v, order);
      std::vector<int> sorted_before = before, sorted_after = order;
      std::sort(sorted_before.begin(), sorted_before.end());
      std::sort(sorted_after.begin(), sorted_after.end());
      EXPECT_EQ(sorted_after, sorted_before) << "n " << n << " levels " << levels;
      for (std::size_t k = 1; k < order.size(); ++k)
        ASSERT_LE(v[order[k - 1] - 1], v[order[k] - 1]) << "n " << n << " levels " << levels;
    }
  }
}

TEST(Index4, TenEqualValuesStayAPermutation) {
  const std::vector<float> v(10, 4.0f);
  std::vector<int> order(10);
  std::iota(order.begin(), order.end(), 1);
  index4(10, v, order);
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int> expected(10);
  std::iota(expected.begin(), expected.end(), 1);
  EXPECT_EQ(sorted, expected);
}

// A histogram as dyn_bin returns it, with the bin edges rebuilt from the centres: the
// first bin starts at `lo`, every centre is the middle of its bin.
struct Histogram {
  int bins = 0;
  std::vector<float> centres, heights;
  std::vector<double> edges;  // bins + 1 edges

  double total() const {
    double sum = 0.0;
    for (int b = 0; b < bins; ++b) sum += heights[b] * (edges[b + 1] - edges[b]);
    return sum;
  }
};

Histogram histogram(const std::vector<float>& v, const std::vector<float>& w, float lower,
                    float upper, int wanted, double lo) {
  Histogram h;
  h.centres.assign(static_cast<std::size_t>(std::max(wanted, 3)), -99.0f);
  h.heights = h.centres;
  h.bins = wanted;
  dyn_bin(v, w, upper, lower, h.bins, h.centres, h.heights);
  h.edges.push_back(lo);
  for (int b = 0; b < h.bins; ++b) h.edges.push_back(2.0 * h.centres[b] - h.edges.back());
  return h;
}

TEST(DynBin, UniformSampleGivesEqualBinsOfItsDensity) {
  std::vector<float> v, w(1000, 1.0f);
  for (int i = 0; i < 1000; ++i) v.push_back((static_cast<float>(i) + 0.5f) / 1000.0f);
  const Histogram h = histogram(v, w, 0.0f, 1.0f, 10, 0.0005);
  ASSERT_EQ(h.bins, 10);
  for (int b = 0; b < 10; ++b) {
    EXPECT_NEAR(h.heights[b], 1000.0, 15.0) << "bin " << b;  // 100 values per 0.1
    EXPECT_NEAR(h.edges[b + 1] - h.edges[b], 0.1, 0.0015) << "bin " << b;
  }
  EXPECT_NEAR(h.edges.back(), 0.9995, 1e-6);  // the last bin ends at the largest value
  EXPECT_NEAR(h.total(), 1000.0, 1e-3);
}

// Random samples with weights of both signs (the absolute weight counts), values outside
// the range, repeated values and a tail: the spans tile the range of the values taken,
// the centres rise, every height is finite and not negative, and the weight is kept.
TEST(DynBin, KeepsTheTotalWeightWithFiniteHeights) {
  std::mt19937 gen(777);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::uniform_real_distribution<float> weight(-2.0f, 2.0f);
  for (int trial = 0; trial < 40; ++trial) {
    const int n = 5 + trial * 37;
    std::vector<float> v(static_cast<std::size_t>(n)), w(v.size());
    for (int i = 0; i < n; ++i) {
      v[i] = trial % 3 == 0 ? std::round(normal(gen) * 2.0f) / 2.0f : normal(gen);  // ties
      w[i] = weight(gen);
    }
    const float lower = -2.5f, upper = 2.0f;
    // The histogram spans the values' range clipped to the limits.
    double taken = 0.0;
    float lo = upper, hi = lower;
    for (int i = 0; i < n; ++i) {
      if (v[i] >= lower && v[i] <= upper) taken += std::abs(w[i]);
      lo = std::min(lo, v[i]);
      hi = std::max(hi, v[i]);
    }
    lo = std::max(lo, lower);
    hi = std::min(hi, upper);
    const int wanted = 3 + trial % 20;
    const Histogram h = histogram(v, w, lower, upper, wanted, lo);
    ASSERT_GE(h.bins, 1) << "trial " << trial;
    ASSERT_LE(h.bins, wanted);
    for (int b = 0; b < h.bins; ++b) {
      ASSERT_TRUE(std::isfinite(h.heights[b])) << "trial " << trial << " bin " << b;
      EXPECT_GE(h.heights[b], 0.0f);
      EXPECT_GT(h.edges[b + 1], h.edges[b]) << "trial " << trial << " bin " << b;
    }
    EXPECT_NEAR(h.edges.back(), hi, 1e-5 * (hi - lo)) << "trial " << trial;
    EXPECT_NEAR(h.total(), taken, 1e-5 * taken) << "trial " << trial;
  }
}

// 100 values spread over [0, 1) and 50 on the upper limit, 10 bins wanted (15 each):
// bins 1-6 take 15 spread values, bin 7 the last 10 and the first 5 at the limit, bin 8
// the other 45 at the limit: a bin of zero width, merged into bin 7.
TEST(DynBin, RepeatedTopValuesMergeIntoTheLastRealBin) {
  std::vector<float> v;
  for (int i = 0; i < 100; ++i) v.push_back((static_cast<float>(i) + 0.5f) / 100.0f);
  v.insert(v.end(), 50, 1.0f);
  const std::vector<float> w(v.size(), 1.0f);
  const Histogram h = histogram(v, w, 0.0f, 1.0f, 10, 0.005);
  ASSERT_EQ(h.bins, 7);
  for (int b = 0; b < 6; ++b) EXPECT_NEAR(h.heights[b] * (h.edges[b + 1] - h.edges[b]), 15.0, 1e-4);
  EXPECT_NEAR(h.heights[6] * (h.edges[7] - h.edges[6]), 60.0, 1e-4);
  EXPECT_NEAR(h.edges[7], 1.0, 1e-6);
  EXPECT_NEAR(h.total(), 150.0, 1e-3);
}

// Never below three bins by that merging; zero-width bins that remain (repeated values at
// the top, or only two distinct values) are joined to their neighbours, so that no height
// is infinite and the weight is kept.
TEST(DynBin, ZeroWidthBinsLeftOverAreJoined) {
  struct Case {
    std::vector<float> values;
    int wanted;
    double lo, total;
  };
  std::vector<float> spread_and_top;
  for (int i = 0; i < 20; ++i) spread_and_top.push_back(static_cast<float>(i) / 20.0f);
  spread_and_top.insert(spread_and_top.end(), 200, 1.0f);
  std::vector<float> two_values(50, 0.25f);
  two_values.insert(two_values.end(), 50, 0.75f);
  for (const Case& c : {Case{spread_and_top, 3, 0.0, 220.0}, Case{two_values, 8, 0.25, 100.0}}) {
    const std::vector<float> w(c.values.size(), 1.0f);
    const Histogram h = histogram(c.values, w, 0.0f, 1.0f, c.wanted, c.lo);
    ASSERT_GE(h.bins, 1);
    for (int b = 0; b < h.bins; ++b) {
      EXPECT_TRUE(std::isfinite(h.heights[b])) << c.total;
      EXPECT_GT(h.edges[b + 1], h.edges[b]) << c.total;
    }
    EXPECT_NEAR(h.total(), c.total, 1e-5 * c.total);
  }
}

struct DegenerateCase {
  const char* what;
  std::vector<float> values;
  std::vector<float> weights;
  float lower, upper;
  int bins;                            // expected count
  std::vector<float> centres;          // expected (3 bins)
  float lower_out, upper_out;          // limits after the call
};

TEST(DynBin, DegenerateRangesGiveOneBarOrNothing) {
  const std::vector<DegenerateCase> cases = {
      {"range of one value", {1.0f, 2.0f}, {1.0f, 1.0f}, 2.0f, 2.0f, 3, {1.8f, 2.0f, 2.2f}, 1.8f, 2.2f},
      {"range of zero", {0.0f}, {1.0f}, 0.0f, 0.0f, 3, {-0.1f, 0.0f, 0.1f}, -0.1f, 0.1f},
      {"range of a negative value", {-2.0f}, {1.0f}, -2.0f, -2.0f, 3, {-2.2f, -2.0f, -1.8f}, -2.2f, -1.8f},
      {"all values equal", {0.5f, 0.5f, 0.5f}, {1.0f, 2.0f, 3.0f}, 0.0f, 1.0f, 3, {0.45f, 0.5f, 0.55f}, 0.0f, 1.0f},
      {"no value in the range", {5.0f, 6.0f}, {1.0f, 1.0f}, 0.0f, 1.0f, 0, {}, 0.0f, 1.0f},
      {"only zero weights", {0.1f, 0.2f, 0.3f}, {0.0f, 0.0f, 0.0f}, 0.0f, 1.0f, 0, {}, 0.0f, 1.0f},
      {"no values", {}, {}, 0.0f, 1.0f, 0, {}, 0.0f, 1.0f},
  };
  for (const DegenerateCase& c : cases) {
    std::vector<float> centres(5, -99.0f), heights(5, -99.0f);
    float lower = c.lower, upper = c.upper;
    int bins = 5;
    dyn_bin(c.values, c.weights, upper, lower, bins, centres, heights);
    EXPECT_EQ(bins, c.bins) << c.what;
    EXPECT_FLOAT_EQ(lower, c.lower_out) << c.what;
    EXPECT_FLOAT_EQ(upper, c.upper_out) << c.what;
    if (bins != 3) continue;
    for (int b = 0; b < 3; ++b) EXPECT_NEAR(centres[b], c.centres[b], 1e-6) << c.what << " bin " << b;
    EXPECT_EQ(heights[0], 0.0f) << c.what;
    EXPECT_EQ(heights[1], 1.0f) << c.what;
    EXPECT_EQ(heights[2], 0.0f) << c.what;
  }
}

// Limits near the largest single-precision number (3.4028e38): the one bar of a collapsed
// range or of equal values stands at finite places in increasing order, the limits handed
// back stay finite, and a spread over -3e38 .. 3e38 keeps its total weight.
TEST(DynBin, RangesNearTheLargestFloatGiveFiniteBars) {
  struct Case {
    const char* what;
    std::vector<float> values;
    float lower, upper;
  };
  std::vector<float> spread;
  for (int i = 0; i <= 100; ++i) spread.push_back(static_cast<float>(-3.0e38 + 6.0e36 * i));
  const std::vector<Case> cases = {
      {"range of one large value", {3.2e38f}, 3.2e38f, 3.2e38f},
      {"range of one large negative value", {-3.2e38f}, -3.2e38f, -3.2e38f},
      {"all values equal in a range of 6e38", {0.0f, 0.0f}, -3.0e38f, 3.0e38f},
      {"a spread over 6e38", spread, -3.0e38f, 3.0e38f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> w(c.values.size(), 1.0f);
    std::vector<float> centres(10, -99.0f), heights(10, -99.0f);
    float lower = c.lower, upper = c.upper;
    int bins = 10;
    dyn_bin(c.values, w, upper, lower, bins, centres, heights);
    ASSERT_GE(bins, 3);
    EXPECT_TRUE(std::isfinite(lower) && std::isfinite(upper)) << lower << " " << upper;
    EXPECT_LE(lower, upper);
    for (int b = 0; b < bins; ++b) {
      EXPECT_TRUE(std::isfinite(centres[b])) << "bin " << b << ": " << centres[b];
      EXPECT_TRUE(std::isfinite(heights[b])) << "bin " << b << ": " << heights[b];
      if (b > 0) EXPECT_LT(centres[b - 1], centres[b]) << "bin " << b;
    }
    if (c.values.size() > 2) {
      // the bins tile the range from its lower end, each centred in its span: the total
      // weight from heights times widths
      double total = 0.0, left = lower;
      for (int b = 0; b < bins; ++b) {
        const double width = 2.0 * (static_cast<double>(centres[b]) - left);
        total += static_cast<double>(heights[b]) * width;
        left += width;
      }
      EXPECT_NEAR(left, upper, 1e-5 * upper);
      EXPECT_NEAR(total, static_cast<double>(c.values.size()), 0.05 * c.values.size());
    }
  }
}

TEST(Bin, FindsTheBinOnTheGrid) {
  struct Case {
    float value;
    int ibin, inside;
  };
  for (const Case& c : {Case{0.05f, 1, 1}, Case{0.0f, 1, 1}, Case{0.95f, 10, 1}, Case{1.0f, 11, 0},
                        Case{1.5f, 11, 0}, Case{-0.1f, 0, 0}, Case{0.45f, 5, 1},
                        Case{std::numeric_limits<float>::quiet_NaN(), 0, 0}}) {
    int ibin = -7, inside = -7;
    const std::string out = test::output_of([&] { bin(c.value, 1.0f, 0.0f, 0.1f, 10, ibin, inside); });
    EXPECT_EQ(ibin, c.ibin) << c.value;
    EXPECT_EQ(inside, c.inside) << c.value;
    EXPECT_EQ(out, "") << c.value;
  }
}

// A grid over the whole single-precision range (-3e38 to 3e38, 10 bins): its width 6e37 is
// a single-precision number, the span 6e38 is not; the grid fits without a report and each
// value finds the bin (v - lower)/width rounded up.
TEST(Bin, AGridAcrossTheSinglePrecisionRangeFits) {
  const float lower = -3.0e38f, upper = 3.0e38f;
  const double width = (static_cast<double>(upper) - lower) / 10.0;
  struct Case {
    float value;
    int ibin, inside;
  };
  for (const Case& c : {Case{-3.0e38f, 1, 1}, Case{-2.5e38f, 1, 1}, Case{0.1e38f, 6, 1}, Case{2.9e38f, 10, 1},
                        Case{3.0e38f, 11, 0}, Case{-3.4e38f, 0, 0}}) {
    int ibin = -7, inside = -7;
    const std::string out = test::output_of([&] { bin(c.value, upper, lower, width, 10, ibin, inside); });
    EXPECT_EQ(out, "") << c.value;
    EXPECT_EQ(ibin, c.ibin) << c.value;
    EXPECT_EQ(inside, c.inside) << c.value;
  }
}

TEST(Bin, ReportsAGridThatDoesNotFitAndGoesOn) {
  int ibin = 0, inside = 0;
  const std::string out = test::output_of([&] { bin(0.55f, 1.0f, 0.0f, 0.1f, 8, ibin, inside); });
  EXPECT_NE(out.find("Mismatch of intervals in SUBROUTINE BIN"), std::string::npos);
  EXPECT_NE(out.find(" 8 "), std::string::npos) << out;
  EXPECT_EQ(ibin, 6);
  EXPECT_EQ(inside, 1);
  // A width of zero cannot divide the range: reported, and no bin matches.
  const std::string zero = test::output_of([&] { bin(0.5f, 1.0f, 0.0f, 0.0f, 10, ibin, inside); });
  EXPECT_NE(zero.find("Mismatch"), std::string::npos);
  EXPECT_EQ(ibin, 11);
  EXPECT_EQ(inside, 1);
}

// Worked cells: the quotient of the distance from the lower edge by the cell width,
// truncated, plus one; both edges on the grid; 0 wherever that quotient is not a finite
// number within the grid.  Grids between single-precision edges at both ends of the range:
// -+3.4e38 across (the width in single precision would be infinite) and a few denormal
// steps wide (it would be 0).
TEST(GridCell, WorkedCells) {
  constexpr double big = std::numeric_limits<float>::max();
  constexpr double step = std::numeric_limits<float>::denorm_min();
  constexpr double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    double value, lower, upper;
    int cells, cell;
  };
  const Case cases[] = {
      {"inside", 0.45, 0.0, 1.0, 10, 5},
      {"on the lower edge", 0.0, 0.0, 1.0, 10, 1},
      {"on the upper edge: the last cell", 1.0, 0.0, 1.0, 10, 10},
      {"on an inner edge: the cell above it", 1.0, 0.0, 3.0, 3, 2},
      {"below", -0.1, 0.0, 1.0, 10, 0},
      {"above", 1.1, 0.0, 1.0, 10, 0},
      {"a grid laid downwards, counted from its lower edge", 0.2, 1.0, 0.0, 4, 4},
      {"a value that is not a number", nan, 0.0, 1.0, 10, 0},
      {"an infinite value", inf, 0.0, 1.0, 10, 0},
      {"equal edges", 0.5, 0.5, 0.5, 10, 0},
      {"no cell", 0.5, 0.0, 1.0, 0, 0},
      {"a negative cell count", 0.5, 0.0, 1.0, -3, 0},
      {"an infinite lower edge", 0.5, -inf, 1.0, 10, 0},
      {"an upper edge that is not a number", 0.5, 0.0, nan, 10, 0},
      {"edges beyond double precision's width", 0.0, -1.5e308, 1.5e308, 10, 0},
      {"-+3.4e38: half a cell above the middle", big / 600.0, -big, big, 600, 301},
      {"-+3.4e38: the top", big, -big, big, 600, 600},
      {"-+3.4e38: the bottom", -big, -big, big, 600, 1},
      {"four denormal steps over 7 cells: two steps up", 3 * step, step, 5 * step, 7, 4},
      {"four denormal steps over 120 cells: the top", 5 * step, step, 5 * step, 120, 120},
  };
  for (const Case& c : cases) EXPECT_EQ(grid_cell(c.value, c.lower, c.upper, c.cells), c.cell) << c.what;
}

// Against the definition, on grids of many scales (from denormal single-precision widths to
// the whole single-precision range), laid upwards and downwards, and values anywhere on them:
// the cell c is one of the grid's, and the value's distance from the edge the grid starts
// at lies between c - 1 and c cell widths, up to the rounding of the quotient.
TEST(GridCell, EveryValueOnTheGridLiesInItsCell) {
  std::mt19937 gen(53);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto expect_in_cell = [](double value, double from, double to, int cells) {
    const int c = grid_cell(value, from, to, cells);
    ASSERT_GE(c, 1) << value << " on " << from << " .. " << to;
    ASSERT_LE(c, cells) << value << " on " << from << " .. " << to;
    const long double w = (static_cast<long double>(to) - from) / cells;
    const long double q = (static_cast<long double>(value) - from) / w;
    EXPECT_GE(q, c - 1 - 1e-9L) << value << " on " << from << " .. " << to << " cell " << c;
    EXPECT_LE(q, c + 1e-9L) << value << " on " << from << " .. " << to << " cell " << c;
  };
  const double scales[] = {1e-44, 1e-40, 1e-30, 1e-3, 1.0, 1e3, 1e30, 1e38, 3.4e38};
  for (const double scale : scales) {
    for (int trial = 0; trial < 200; ++trial) {
      const float a = static_cast<float>(scale * (2.0 * unit(gen) - 1.0));
      const float b = static_cast<float>(scale * (2.0 * unit(gen) - 1.0));
      if (a == b) continue;
      const double lower = std::min(a, b), upper = std::max(a, b);
      const int cells = 1 + static_cast<int>(unit(gen) * 600);
      const double value = static_cast<float>(lower + unit(gen) * (upper - lower));
      expect_in_cell(value, lower, upper, cells);
      expect_in_cell(value, upper, lower, cells);
    }
  }
}

}  // namespace
}  // namespace kvora::toolkit
