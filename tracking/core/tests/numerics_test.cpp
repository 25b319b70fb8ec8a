#include "tracking/core/numerics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tracking/core/stop.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {
namespace {

using test::CaptureStdout;

// ---------------------------------------------------------------------------------------
// srt

TEST(Srt, PositiveAndZeroValues) {
  deck::reset_run_state();
  CaptureStdout out;
  EXPECT_EQ(srt(4.0, "force 1"), 2.0);
  EXPECT_EQ(srt(2.0, "force 1"), std::sqrt(2.0));
  EXPECT_EQ(srt(1e-300, "force 1"), 1e-150);
  const double zero = srt(0.0, "force 1");
  const double negative_zero = srt(-0.0, "force 1");
  EXPECT_EQ(zero, 0.0);
  EXPECT_EQ(negative_zero, 0.0);
  EXPECT_FALSE(std::signbit(negative_zero));
  EXPECT_EQ(out.str(), "");
  EXPECT_FALSE(deck::contrl.l_stop);
}

// Negative values and NaN give 0; the emittance tags and "beam 3" are silent, every
// other tag is reported and raises the stop flag.
TEST(Srt, NegativeOrNanReportsTheTagAndRaisesTheStopFlag) {
  struct Case { double value; const char* tag; bool reported; };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {-1e-30, "emit 3", false},     {-1e-30, "emit_read 2", false},
      {-4.0, "Subemit 1", false},    {-4.0, "TRemit 2", false},
      {-4.0, "emit Larmor", false},  {nan, "beam 3", false},
      {-1e-30, "force 1", true},     {-4.0, "beam 1", true},
      {nan, "Quad 2", true},         {-4.0, "Emit 1", true},  // the case matters
      {-4.0, "beam 3x", false},      {-std::numeric_limits<double>::infinity(), "CC 0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    deck::reset_run_state();
    std::string text;
    {
      CaptureStdout out;
      EXPECT_EQ(srt(c.value, c.tag), 0.0);
      text = out.str();
    }
    EXPECT_EQ(deck::contrl.l_stop, c.reported);
    if (c.reported)
      EXPECT_EQ(text, "  Square root of a negative value at position: " + std::string(c.tag) + "\n");
    else
      EXPECT_EQ(text, "");
  }
  // Trailing blanks of the tag are not printed.
  CaptureStdout out;
  srt(-1.0, "force 3   ");
  EXPECT_EQ(out.str(), "  Square root of a negative value at position: force 3\n");
}

// ---------------------------------------------------------------------------------------
// upp

TEST(Upp, UpperCasesLettersOnly) {
  EXPECT_EQ(upp("Newrun" + std::string(94, ' ')), "NEWRUN");
  EXPECT_EQ(upp("&newrun_2 z_stop=1.5e-3 !x"), "&NEWRUN_2 Z_STOP=1.5E-3 !X");
  EXPECT_EQ(upp("  lead blanks kept"), "  LEAD BLANKS KEPT");
  EXPECT_EQ(upp(""), "");
  EXPECT_EQ(upp("abcdefghijklmnopqrstuvwxyz"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(upp("\xe4\xf6 \xc3\xa4"), "\xe4\xf6 \xc3\xa4");  // bytes outside a-z pass
  // Only the first 100 characters are looked at.
  const std::string long_text = std::string(99, 'a') + "bcdef";
  EXPECT_EQ(upp(long_text), std::string(99, 'A') + "B");
  EXPECT_EQ(upp(std::string(100, 'q') + "   "), std::string(100, 'Q'));
}

// ---------------------------------------------------------------------------------------
// indexx

// The result is a permutation of the prefilled order and lists the values ascending.
void expect_sorted_permutation(const std::vector<double>& values, std::vector<int> before,
                               const std::vector<int>& after) {
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 1; i < after.size(); ++i)
    ASSERT_LE(values[after[i - 1] - 1], values[after[i] - 1]) << "at " << i;
  std::vector<int> sorted_after = after;
  std::sort(before.begin(), before.end());
  std::sort(sorted_after.begin(), sorted_after.end());
  EXPECT_EQ(before, sorted_after);
}

TEST(Indexx, SortsRandomSizesWithAndWithoutTies) {
  std::mt19937 rng(2024);
  for (int n : {2, 3, 7, 8, 9, 15, 16, 100, 1000, 20000}) {
    for (int ties : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "n=" << n << " ties=" << ties);
      std::vector<double> values(n);
      std::uniform_real_distribution<double> u(-1.0, 1.0);
      std::uniform_int_distribution<int> few(0, 4);
      for (double& v : values) v = ties ? few(rng) : u(rng);
      std::vector<int> order(n);
      std::iota(order.begin(), order.end(), 1);
      const std::vector<int> before = order;
      indexx(n, values, order);
      expect_sorted_permutation(values, before, order);
    }
  }
}

TEST(Indexx, OrderedReversedAndConstantInputs) {
  const int n = 5000;
  std::vector<double> up(n), down(n), flat(n, 1.5), saw(n);
  for (int i = 0; i < n; ++i) {
    up[i] = i;
    down[i] = n - i;
    saw[i] = i % 17;
  }
  for (const auto* values : {&up, &down, &flat, &saw}) {
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 1);
    const std::vector<int> before = order;
    indexx(n, *values, order);
    expect_sorted_permutation(*values, before, order);
  }
}

// Small ranges are sorted by straight insertion: equal values keep their order.
TEST(Indexx, SevenEntriesInsertionKeepsEqualValuesInOrder) {
  const std::vector<double> values = {3.0, 1.0, 2.0, 1.0, 3.0, 0.5, 1.0};
  std::vector<int> order = {1, 2, 3, 4, 5, 6, 7};
  indexx(7, values, order);
  EXPECT_EQ(order, (std::vector<int>{6, 2, 4, 7, 3, 1, 5}));
}

TEST(Indexx, NoneOrOneEntryLeavesOrderUntouched) {
  const std::vector<double> values = {2.0, 1.0};
  std::vector<int> order = {2, 1};
  indexx(0, values, order);
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  indexx(1, values, order);
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  std::vector<int> empty;
  indexx(0, std::span<const double>(), empty);
}

// A prefilled subset (positions of active entries only) sorts just those positions.
TEST(Indexx, PrefilledSubsetSortsOnlyThosePositions) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.0, 10.0);
  std::vector<double> values(3000);
  for (double& v : values) v = u(rng);
  std::vector<int> order;
  for (int p = 3000; p >= 1; --p)
    if (p % 3 != 0) order.push_back(p);
  const std::vector<int> before = order;
  const std::vector<double> values_before = values;
  indexx(static_cast<int>(order.size()), values, order);
  expect_sorted_permutation(values, before, order);
  EXPECT_EQ(values, values_before);
  for (int p : order) EXPECT_NE(p % 3, 0);
}

// Values that are not numbers do not sort, but the routine stays inside its ranges and
// returns a permutation.
TEST(Indexx, NanValuesStayInsideTheRanges) {
  std::vector<double> values(200);
  for (int i = 0; i < 200; ++i) values[i] = (i % 5 == 0) ? std::nan("") : std::sin(i);
  std::vector<int> order(200);
  std::iota(order.begin(), order.end(), 1);
  indexx(200, values, order);
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 200; ++i) EXPECT_EQ(sorted[i], i + 1);
}

TEST(Indexx, StackOverflowPrintsTheMessageAndStops) {
  std::vector<double> values(100);
  for (int i = 0; i < 100; ++i) values[i] = std::cos(7.0 * i);
  std::vector<int> order(100);
  std::iota(order.begin(), order.end(), 1);
  CaptureStdout out;
  EXPECT_THROW(detail::indexx_with_stack(100, values, order, 2), ProgramStop);
  EXPECT_EQ(out.str(), "\n          Error: NSTACK too small in Indexx\n          Program stops\n\n");
}

// ---------------------------------------------------------------------------------------
// bes_i0, bes_i1

// Reference values of I0 and I1 computed with 30-digit arithmetic.
struct BesselValue { double x, i0, i1; };
constexpr BesselValue bessel_values[] = {
    {1e-8, 1.000000000000000025, 5.0000000000000000625e-9},
    {0.5, 1.0634833707413235193, 0.25789430539089631636},
    {1, 1.2660658777520083356, 0.56515910399248502721},
    {2.5, 3.2898391440501230357, 2.5167162452886984415},
    {5, 27.239871823604446895, 24.335642142450527199},
    {7.5, 268.16131151518936488, 249.5843654226881361},
    {7.999, 427.16443131520271435, 399.49573621362009402},
    {8, 427.56411572180478518, 399.87313678256009822},
    {8.001, 427.96417770840905931, 400.25089627518536422},
    {10, 2815.7166284662544715, 2670.9883037012546543},
    {20, 43558282.559553533272, 42454973.385127770181},
    {50, 2.9325537838493363267e+20, 2.9030785901035567968e+20},
    {100, 1.0737517071310738235e+42, 1.0683693903381624812e+42},
    {300, 4.4758473679350521181e+128, 4.4683813850369544139e+128},
    {700, 1.5295933476718737363e+302, 1.5285003902339006881e+302},
};

TEST(Bessel, AgreesWithHighPrecisionValues) {
  for (const BesselValue& v : bessel_values) {
    EXPECT_NEAR(bes_i0(v.x) / v.i0 - 1.0, 0.0, 1e-15) << v.x;
    EXPECT_NEAR(bes_i1(v.x) / v.i1 - 1.0, 0.0, 1e-15) << v.x;
  }
}

// Over 0..700 against the standard library (whose own error reaches a few 1e-15).
TEST(Bessel, AgreesWithStandardLibraryOverTheRange) {
  double worst0 = 0, worst1 = 0;
  for (int n = 1; n <= 14000; ++n) {
    const double x = n * 0.05 - 0.0123;
    worst0 = std::max(worst0, std::fabs(bes_i0(x) / std::cyl_bessel_i(0.0, x) - 1.0));
    worst1 = std::max(worst1, std::fabs(bes_i1(x) / std::cyl_bessel_i(1.0, x) - 1.0));
  }
  EXPECT_LT(worst0, 4e-15);
  EXPECT_LT(worst1, 4e-15);
}

TEST(Bessel, ValuesAtZeroAndParity) {
  EXPECT_EQ(bes_i0(0.0), 1.0);
  EXPECT_EQ(bes_i1(0.0), 0.0);
  for (double x : {1e-5, 0.3, 3.0, 7.99, 8.0, 8.5, 40.0, 650.0}) {
    EXPECT_EQ(bes_i0(-x), bes_i0(x)) << x;
    EXPECT_EQ(bes_i1(-x), -bes_i1(x)) << x;
  }
  // Small arguments: I0 = 1 + x^2/4, I1 = x/2 (1 + x^2/8).
  EXPECT_DOUBLE_EQ(bes_i0(1e-4), 1.0 + 2.5e-9);
  EXPECT_DOUBLE_EQ(bes_i1(1e-4), 5e-5 * (1.0 + 1.25e-9));
}

// Both methods meet at x = 8: the series side just below and the asymptotic side at 8
// agree within 1e-15, and the derivative identity I0' = I1 holds across the seam.
TEST(Bessel, ContinuousWhereTheMethodsMeet) {
  const double below = std::nextafter(8.0, 0.0);
  EXPECT_NEAR(bes_i0(below) / bes_i0(8.0) - 1.0, 0.0, 1e-15);
  EXPECT_NEAR(bes_i1(below) / bes_i1(8.0) - 1.0, 0.0, 1e-15);
  const double h = 1e-4;
  const double slope = (bes_i0(8.0 + h) - bes_i0(8.0 - h)) / (2 * h);
  EXPECT_NEAR(slope / bes_i1(8.0), 1.0, 1e-8);
}

TEST(Bessel, RecurrenceRelationOverTheRange) {
  // I0(x) - I2(x) = 2 I1(x) / x with I2 from the standard library: ties I0 and I1 together.
  // (The difference loses about x/2 of the relative accuracy.)
  for (double x : {0.7, 4.0, 7.9, 8.1, 25.0}) {
    const double i2 = std::cyl_bessel_i(2.0, x);
    EXPECT_NEAR((bes_i0(x) - i2) / (2.0 * bes_i1(x) / x), 1.0, 5e-14) << x;
  }
}

TEST(Bessel, OverflowsBeyondAbout709) {
  EXPECT_TRUE(std::isfinite(bes_i0(705.0)));
  EXPECT_TRUE(std::isinf(bes_i0(720.0)));
  EXPECT_TRUE(std::isinf(bes_i1(-720.0)));
  EXPECT_LT(bes_i1(-720.0), 0.0);
}

}  // namespace
}  // namespace kvora::core
