// The curve fits: each recovers the parameters of exact data and of noisy synthetic data
// within the noise, reports in the frame the viewers show, hands back a curve over the
// abscissae it promises, and meets degenerate data with a message and no curve, never
// with a number that is not finite.
#include "viewers/toolkit/fits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tracking/core/tests/support/test_support.hpp"

namespace kvora::toolkit {
namespace {

using FitFn = FitCurve (*)(int, int, std::span<const float>, std::span<const float>);

// Heads the report of the first curve of a plot. The report of a second curve starts without it,
// and so does that of a fit that fails.
const std::string rule = " " + std::string(74, '-') + "\n";

struct FitRun {
  FitCurve curve;
  std::string out;
};

// The default arguments are those of a plot with a single curve, whose report carries no "black
// line" or "red line" label.
FitRun run_fit(FitFn fit, const std::vector<float>& x, const std::vector<float>& y, int icurve = 1,
            int ncurves = 1) {
  FitRun r;
  // output_of hands back what was printed, so the curve has to leave the lambda through the
  // captured r.
  r.out = test::output_of([&] { r.curve = fit(icurve, ncurves, x, y); });
  return r;
}

// The value printed after "     <label>", as the report shows it (4 significant digits).
double reported(const std::string& out, const std::string& label) {
  // The line break and the five blanks tie the label to the start of a line; without them "a  =  "
  // could match inside other text. The first match counts, and a label on the very first line of
  // the output is not found.
  const std::string key = "\n     " + label;
  const std::size_t at = out.find(key);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no line " << label << " in\n" << out;
    // The function returns a value, so it cannot use a fatal assertion. NAN makes the caller's
    // EXPECT_NEAR fail as well, because no comparison with it holds.
    return NAN;
  }
  // The label already takes the two blanks after the equals sign. In "a  =     1.000    " the 12
  // characters left are three blanks, the number and four blanks, and stod skips the leading ones.
  // Text there that is no number makes stod throw.
  return std::stod(out.substr(at + key.size(), 12));
}

// Agreement to the printed precision of four significant digits.
void expect_printed(const std::string& out, const std::string& label, double expected, double abs = 0.0) {
  const double got = reported(out, label);
  // Rounding to four digits is off by at most 5e-4 of the value (1.0005 shown as 1.000), and 6e-4
  // leaves a little room for the fit itself. For an expected 0 the relative part vanishes, so such
  // a value needs its own abs.
  EXPECT_NEAR(got, expected, std::max(abs, 6e-4 * std::abs(expected))) << label << " in\n" << out;
}

// Takes doubles so that values such as e * e can stand in the list; a braced vector<float> would
// refuse them as a narrowing conversion.
std::vector<float> floats(std::initializer_list<double> v) { return std::vector<float>(v.begin(), v.end()); }

// Evenly spaced abscissae with both ends included: sample(0.5, 5.0, 10) steps by 0.5. It needs n
// of at least 2, since n = 1 divides zero by zero.
std::vector<float> sample(double x0, double x1, int n) {
  std::vector<float> x;
  for (int i = 0; i < n; ++i) x.push_back(static_cast<float>(x0 + (x1 - x0) * i / (n - 1)));
  return x;
}

// The model is taken at the abscissa already rounded to float, so each ordinate belongs to exactly
// the x the fit receives.
std::vector<float> evaluate(const std::vector<float>& x, const std::function<double(double)>& f) {
  std::vector<float> y;
  for (float v : x) y.push_back(static_cast<float>(f(v)));
  return y;
}

// ---------------------------------------------------------------------------------------
// The worked examples

TEST(ClosedFormFits, StraightLineReportAndCurve) {
  const FitRun r = run_fit(straight, floats({0, 1, 2}), floats({1, 3, 5}));
  EXPECT_EQ(r.out, rule +
                       "     straight line fit: Y = a + b*x\n"
                       "     a  =     1.000    \n"
                       "     b  =     2.000    \n"
                       "     zero crossing =   -0.5000    \n");
  // Two points are enough to draw a straight line. The size is asserted because the elements are
  // read next.
  ASSERT_EQ(r.curve.size(), 2);
  EXPECT_FLOAT_EQ(r.curve.x[0], 0.0f);
  EXPECT_FLOAT_EQ(r.curve.y[0], 1.0f);
  EXPECT_FLOAT_EQ(r.curve.x[1], 2.0f);
  EXPECT_FLOAT_EQ(r.curve.y[1], 5.0f);

  // With slope 0 the line never meets zero and -a/b has no value, so the report must leave the
  // crossing out.
  const FitRun flat = run_fit(straight, floats({0, 1, 2}), floats({3, 3, 3}));
  expect_printed(flat.out, "a  =  ", 3.0);
  expect_printed(flat.out, "b  =  ", 0.0, 1e-12);
  EXPECT_EQ(flat.out.find("zero crossing"), std::string::npos);
}

struct ExampleCase {
  const char* what;
  FitFn fit;
  // An empty y means that the ordinates are computed from model before the fit.
  std::vector<float> x, y;
  std::vector<std::pair<std::string, double>> values;  // label, expected
  double abs;                                          // tolerance for values near 0
  int points;                                          // of the curve
  // Given in the order of the data, so first may be larger than last: the line given backwards
  // runs from 2 to 0.
  float first, last;                                   // abscissae of the curve's ends
  std::function<double(double)> model;                 // the exact curve
  // Only 0 or 1 can be used here, because the test looks for the line in its singular wording, "1
  // value ... is neglected".
  int neglected;
  double curve_tolerance = 2e-5;  // relative, of the handed-back curve
};

TEST(ClosedFormFits, RecoverTheWorkedExamples) {
  const double e = std::exp(1.0);
  // The logarithmic fits drop ordinates that are zero or negative, while A/r drops the zero but
  // uses the point (-1, -2), which lies on 2/x. A dropped point may still set the end of the
  // curve: the exponential runs on to x = 3. The square root case has squares 4 and 1 at 0 and 1,
  // hence a = 4 and b = -3, and its curve stays at 0 where 4 - 3x is negative. The cubic and the
  // odd polynomial reach a twentieth of the range past each end, so -2 to 2 becomes -2.2 to 2.2.
  const std::vector<ExampleCase> cases = {
      {"exponential", exponential, floats({0, 1, 2}), floats({1, e, e * e}),
       {{"a  =  ", 0.0}, {"b  =  ", 1.0}}, 1e-6, 100, 0, 2, [](double x) { return std::exp(x); }, 0},
      {"exponential with a negative point", exponential, floats({0, 1, 2, 3}), floats({1, e, e * e, -1}),
       {{"a  =  ", 0.0}, {"b  =  ", 1.0}}, 1e-6, 100, 0, 3, [](double x) { return std::exp(x); }, 1},
      {"power", power, floats({1, 2, 4}), floats({2, 8, 32}), {{"a  =  ", 2.0}, {"n  =  ", 2.0}}, 0, 100, 1, 4,
       [](double x) { return 2 * x * x; }, 0},
      {"power with a point at 0", power, floats({0, 1, 2, 4}), floats({5, 2, 8, 32}),
       {{"a  =  ", 2.0}, {"n  =  ", 2.0}}, 0, 100, 1, 4, [](double x) { return 2 * x * x; }, 1},
      {"A/r", aoverr, floats({1, 2, 4}), floats({2, 1, 0.5}), {{"A  =  ", 2.0}, {"r0 =  ", 0.0}}, 1e-6, 100, 1, 4,
       [](double x) { return 2 / x; }, 0},
      {"A/r with a zero and a negative ordinate", aoverr, floats({1, 2, 3, -1, 4}), floats({2, 1, 0, -2, 0.5}),
       {{"A  =  ", 2.0}, {"r0 =  ", 0.0}}, 1e-6, 100, 1, 4, [](double x) { return 2 / x; }, 1},
      {"square root", square_root, floats({0, 3}), floats({1, 2}), {{"a  =  ", 1.0}, {"b  =  ", 1.0}}, 0, 100, 0,
       3, [](double x) { return std::sqrt(1 + x); }, 0},
      {"square root beyond its root", square_root, floats({0, 1, 2}), floats({2, 1, -1}),
       {{"a  =  ", 4.0}, {"b  =  ", -3.0}}, 0, 100, 0, 2,
       [](double x) { return 4 - 3 * x > 0 ? std::sqrt(4 - 3 * x) : 0.0; }, 1},
      {"straight line given backwards", straight, floats({2, 1, 0}), floats({5, 3, 1}),
       {{"a  =  ", 1.0}, {"b  =  ", 2.0}}, 0, 2, 2, 0, [](double x) { return 1 + 2 * x; }, 0},
      {"modified exponential", mod_exponential, sample(0.5, 5.0, 10), {},
       {{"a  =  ", 2.0}, {"b  =  ", 1.5}, {"c  =  ", -0.5}}, 0, 100, 0.5, 5,
       [](double x) { return 2 * std::pow(x, 1.5) * std::exp(-0.5 * x); }, 0},
      {"parabola", parabolic, floats({-1, 0, 1}), floats({2, 1, 6}),
       {{"a  =  ", 1.0}, {"b  =  ", 2.0}, {"c  =  ", 3.0}}, 0, 100, -1, 1,
       [](double x) { return 1 + 2 * x + 3 * x * x; }, 0},
      {"cubic", pol_3rd, sample(-2, 2, 9), {},
       {{"a   =  ", 0.0}, {"b   =  ", -3.0}, {"c   =  ", 0.0}, {"d   =  ", 1.0}}, 1e-5, 200, -2.2f, 2.2f,
       [](double x) { return x * x * x - 3 * x; }, 0},
      {"odd polynomial", odd_pol, sample(-1, 1, 21), {},
       {{"a   =  ", 0.0}, {"b   =  ", 1.0}, {"c   =  ", 0.0}, {"d   =  ", 0.0}}, 2e-3, 200, -1.1f, 1.1f,
       [](double x) { return x; }, 0, 1e-3},
      {"gauss", gauss_fit, sample(0, 4, 81), {},
       {{"a   =  ", 3 * 0.5 * 2.507}, {"sig =  ", 0.5}, {"x0  =  ", 2.0}, {"chi squared =  ", 0.0}}, 1e-5, 200, 0, 4,
       [](double x) { return 3 * std::exp(-0.5 * std::pow((x - 2) / 0.5, 2)); }, 0},
      {"double gauss", dgauss_fit, sample(-4, 8, 121), {},
       {{"a_1   =  ", 3.0}, {"sig_1 =  ", 0.5}, {"x0_1  =  ", 2.0}, {"a_2   =  ", 2.0}, {"sig_2 =  ", 1.5},
        {"x0_2  =  ", 2.0}},
       1e-4, 200, -4, 8,
       [](double x) {
         // 2.507 is about the square root of 2 pi, so the factors 3 and 2 are the areas of the
         // peaks and not their heights. Both double gauss tables expect the narrower peak as
         // number 1.
         return 3 / (2.507 * 0.5) * std::exp(-0.5 * std::pow((x - 2) / 0.5, 2)) +
                2 / (2.507 * 1.5) * std::exp(-0.5 * std::pow((x - 2) / 1.5, 2));
       },
       0},
  };
  // Taken by value, since the table is const and the next line may fill in y.
  for (ExampleCase c : cases) {
    if (c.y.empty()) c.y = evaluate(c.x, c.model);
    const FitRun r = run_fit(c.fit, c.x, c.y);
    // rfind from position 0 can match only at the start, so this tests for a prefix. A failure
    // here ends the whole test, with the cases that follow.
    ASSERT_EQ(r.out.rfind(rule, 0), 0u) << c.what << "\n" << r.out;
    for (const auto& [label, value] : c.values) expect_printed(r.out, label, value, c.abs);
    const bool neglect_line = r.out.find("1 value lower or equal zero is neglected") != std::string::npos;
    EXPECT_EQ(neglect_line, c.neglected == 1) << c.what;
    EXPECT_EQ(r.out.find("No convergence"), std::string::npos) << c.what;
    ASSERT_EQ(r.curve.size(), c.points) << c.what;
    EXPECT_NEAR(r.curve.x.front(), c.first, 1e-6) << c.what;
    EXPECT_NEAR(r.curve.x.back(), c.last, 1e-5) << c.what;
    // Every seventh point is compared: 15 of 100, 29 of 200, and only the first of a two-point
    // line.
    for (int k = 0; k < r.curve.size(); k += 7) {
      const double want = c.model(r.curve.x[k]);
      // The 1 added to the size of the ordinate keeps a usable tolerance where the curve passes
      // through zero; there it is 2e-5 by default.
      EXPECT_NEAR(r.curve.y[k], want, c.curve_tolerance * (1.0 + std::abs(want))) << c.what << " at x " << r.curve.x[k];
    }
  }
}

TEST(PolynomialFits, ReportTheExtrema) {
  // The data are 1 + 2x + 3x², whose extremum lies at -b/(2c) = -1/3, with the value 1 - 2/3 + 1/3
  // = 0.6667.
  const FitRun parabola = run_fit(parabolic, floats({-1, 0, 1}), floats({2, 1, 6}));
  EXPECT_NE(parabola.out.find("     Extremum at x0 = -0.3333    ,  Y(x0) =  0.6667    \n"), std::string::npos)
      << parabola.out;

  const std::vector<float> x = sample(-2, 2, 9);
  const FitRun cubic = run_fit(pol_3rd, x, evaluate(x, [](double v) { return v * v * v - 3 * v; }));
  // The derivative 3x² - 3 vanishes at 1 and -1, where the cubic is -2 and 2. The order of the two
  // lines is checked too, with x = 1 first.
  const std::size_t first = cubic.out.find("Extremum at x0 =   1.000    ,  Y(x0) =  -2.000");
  const std::size_t second = cubic.out.find("Extremum at x0 =  -1.000    ,  Y(x0) =   2.000");
  ASSERT_NE(first, std::string::npos) << cubic.out;
  ASSERT_NE(second, std::string::npos) << cubic.out;
  EXPECT_LT(first, second);

  // A cubic fit of a parabola: no cubic term, the one extremum of the parabola.
  const std::vector<float> xp = sample(-2, 2, 5);
  // The general formula for the two roots of the derivative would divide by the cubic coefficient,
  // which is zero here.
  const FitRun flat_cubic = run_fit(pol_3rd, xp, evaluate(xp, [](double v) { return (v - 1) * (v - 1); }));
  EXPECT_NE(flat_cubic.out.find("Extremum at x0 =   1.000"), std::string::npos) << flat_cubic.out;
  EXPECT_EQ(flat_cubic.out.find("nan"), std::string::npos);
}

// The frame of a plot of two curves: the model once, then each curve's label and results.
TEST(FitReport, TwoCurvesAreLabelled) {
  const std::vector<float> x = floats({0, 1, 2, 3});
  const FitRun black = run_fit(exponential, x, floats({1, 2, 4, -1}), 1, 2);
  const FitRun red = run_fit(exponential, x, floats({2, 4, 8, 16}), 2, 2);
  // Rule and formula come only with curve 1; the report of curve 2 goes straight to its label, so
  // the two outputs join into one.
  EXPECT_EQ(black.out.rfind(rule + "     exponential fit: Y = exp (a + b*x)\n\n     black line: \n"
                                   "     1 value lower or equal zero is neglected\n     a  =  ", 0), 0u)
      << black.out;
  EXPECT_EQ(red.out.rfind("\n     red line: \n     a  =  ", 0), 0u) << red.out;
  // The ordinates double at each step of 1 in x, so the slope of their logarithm is ln 2.
  expect_printed(red.out, "b  =  ", std::log(2.0));
  // Each curve keeps its own abscissae.
  EXPECT_EQ(black.curve.size(), 100);
  EXPECT_EQ(red.curve.size(), 100);
}

struct FailureCase {
  const char* what;
  FitFn fit;
  std::vector<float> x, y;
  std::string out;  // the whole report
};

TEST(FitFailures, NoUsablePointOrNoSolutionGivesNoCurve) {
  // This message means that no point was left to fit. The other one, "no solution found", means
  // that there were points but they do not determine the parameters.
  const std::string none = "\n     no valid data points\n";
  const std::string no_solution = "\n     no solution found\n";
  // What counts is the number of different abscissae, not of points: the cubic fails on four
  // points because x = 1 occurs twice. Constant ordinates fail for A/r because 1/y then has no
  // slope. The number of neglected values is printed before "no valid data points", but not before
  // "no solution found".
  const std::vector<FailureCase> cases = {
      {"straight, no point", straight, {}, {}, none},
      {"power, no point", power, {}, {}, "         0 values lower or equal zero are neglected\n" + none},
      {"exponential, two negative points", exponential, floats({1, 2}), floats({-1, 0}),
       "         2 values lower or equal zero are neglected\n" + none},
      {"mod. exponential, no positive point", mod_exponential, floats({-1, 2}), floats({1, -3}),
       "         2 values lower or equal zero are neglected\n" + none},
      {"exponential, one used point", exponential, floats({1, 2}), floats({3, -1}), no_solution},
      {"exponential, one abscissa", exponential, floats({2, 2, 2}), floats({1, 2, 3}), no_solution},
      {"straight, one point", straight, floats({1}), floats({3}), no_solution},
      {"A/r, one abscissa", aoverr, floats({2, 2}), floats({1, 3}), no_solution},
      {"A/r, constant ordinates", aoverr, floats({1, 2, 3}), floats({2, 2, 2}), no_solution},
      {"square root, one abscissa", square_root, floats({2, 2}), floats({1, 3}), no_solution},
      {"power, one abscissa", power, floats({2, 2}), floats({1, 3}), no_solution},
      {"parabola, no point", parabolic, {}, {}, none},
      {"parabola, two abscissae", parabolic, floats({1, 2, 1}), floats({1, 2, 3}), no_solution},
      {"cubic, no point", pol_3rd, {}, {}, none},
      {"cubic, one point", pol_3rd, floats({1}), floats({2}), "\n     no solution\n"},
      {"cubic, three abscissae", pol_3rd, floats({1, 2, 3, 1}), floats({1, 2, 3, 4}), no_solution},
      {"mod. exponential, two abscissae", mod_exponential, floats({1, 2, 2}), floats({1, 2, 3}), no_solution},
      // ln y = 210 - 150 x exactly: ln a = 210.
      {"mod. exponential, ln a above 200", mod_exponential, floats({1, 1.2, 1.4}),
       {std::exp(60.0f), std::exp(30.0f), 1.0f}, no_solution},
      {"odd polynomial, no point", odd_pol, {}, {}, none},
      {"gauss, no point", gauss_fit, {}, {}, none},
      {"gauss, zero ordinates", gauss_fit, floats({1, 2, 3}), floats({0, 0, 0}), "\n     no solution\n"},
      {"gauss, zero abscissae", dgauss_fit, floats({0, 0}), floats({1, 2}), "\n     no solution\n"},
      {"gauss, one abscissa", gauss_fit, floats({2, 2, 2}), floats({1, 2, 3}), no_solution},
      {"gauss, ordinates summing to zero", gauss_fit, floats({1, 2, 3}), floats({-1, 0, 1}), no_solution},
  };
  for (const FailureCase& c : cases) {
    const FitRun r = run_fit(c.fit, c.x, c.y);
    // The whole output is compared, so a failed fit may print neither the rule nor its formula.
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_TRUE(r.curve.empty()) << c.what;
  }
}

// Data holding a value that is not a number, or an infinity: whatever the fit reports,
// it prints no such value and hands back no such point.
TEST(FitFailures, NoFitHandsBackANumberThatIsNotFinite) {
  // A new fit is covered by this test only once it is added to this list.
  const FitFn fits[] = {aoverr, square_root, straight, parabolic, power, exponential, mod_exponential,
                        pol_3rd, odd_pol, gauss_fit, dgauss_fit};
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // The last set is finite throughout, but the square of 1e30 is beyond the range of a float and
  // the square of 1e-30 falls below it.
  const std::vector<std::pair<std::vector<float>, std::vector<float>>> data = {
      {floats({1, 2, 3, 4, 5}), {1, 2, nan, 4, 5}},
      {{1, 2, nan, 4, 5}, floats({1, 2, 3, 4, 5})},
      {floats({1, 2, 3, 4, 5}), {1, 2, inf, 4, 5}},
      {floats({1, 2, 3, 4, 5}), floats({1e30, 1e-30, 1e30, 1e-30, 1e30})},
  };
  for (const FitFn fit : fits) {
    for (const auto& [x, y] : data) {
      const FitRun r = run_fit(fit, x, y);
      EXPECT_TRUE(r.curve.finite());
      // The search is for bare pieces of text, so an ordinary word containing "inf" or "nan" in a
      // report would fail as well.
      for (const char* bad : {"nan", "NaN", "inf", "Inf", "***"}) EXPECT_EQ(r.out.find(bad), std::string::npos) << r.out;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Noisy synthetic data: 200 points with Gaussian noise; the fitted parameters lie within
// a few standard errors of the true ones.

struct NoisyCase {
  const char* what;
  FitFn fit;
  double x0, x1;
  std::function<double(double)> model;
  bool relative_noise;  // noise proportional to the ordinate (for the logarithmic fits)
  // Standard deviation of the noise, either in units of y or as a fraction of it. A constant
  // fraction turns into constant noise in ln y, and at 0.01 the ordinates stay positive.
  double noise;
  std::vector<std::pair<std::string, double>> values;
  double tolerance;  // absolute, per parameter
};

TEST(FitsOnNoisyData, RecoverTheParametersWithinTheNoise) {
  const std::vector<NoisyCase> cases = {
      {"straight", straight, 0, 10, [](double x) { return 1.5 + 0.7 * x; }, false, 0.05,
       {{"a  =  ", 1.5}, {"b  =  ", 0.7}}, 0.03},
      {"exponential", exponential, 0, 4, [](double x) { return std::exp(0.3 + 0.25 * x); }, true, 0.01,
       {{"a  =  ", 0.3}, {"b  =  ", 0.25}}, 0.01},
      {"power", power, 0.5, 5, [](double x) { return 2 * std::pow(x, 1.7); }, true, 0.01,
       {{"a  =  ", 2.0}, {"n  =  ", 1.7}}, 0.02},
      {"A/r", aoverr, 1, 5, [](double x) { return 3 / (x - 0.5); }, true, 0.005,
       {{"A  =  ", 3.0}, {"r0 =  ", 0.5}}, 0.03},
      {"square root", square_root, 0, 5, [](double x) { return std::sqrt(2 + 3 * x); }, true, 0.005,
       {{"a  =  ", 2.0}, {"b  =  ", 3.0}}, 0.05},
      {"parabola", parabolic, -2, 4, [](double x) { return 1 - 2 * x + 0.5 * x * x; }, false, 0.02,
       {{"a  =  ", 1.0}, {"b  =  ", -2.0}, {"c  =  ", 0.5}}, 0.02},
      {"cubic", pol_3rd, -2, 2, [](double x) { return 0.5 + x - 0.3 * x * x + 0.1 * x * x * x; }, false, 0.02,
       {{"a   =  ", 0.5}, {"b   =  ", 1.0}, {"c   =  ", -0.3}, {"d   =  ", 0.1}}, 0.02},
      {"odd polynomial", odd_pol, -1.5, 1.5,
       [](double x) { return 0.1 + 2 * x - 0.5 * std::pow(x, 3) + 0.2 * std::pow(x, 5); }, false, 0.01,
       {{"a   =  ", 0.1}, {"b   =  ", 2.0}, {"c   =  ", -0.5}, {"d   =  ", 0.2}}, 0.02},
      {"modified exponential", mod_exponential, 0.2, 8,
       [](double x) { return 2 * std::pow(x, 1.5) * std::exp(-0.5 * x); }, true, 0.01,
       {{"a  =  ", 2.0}, {"b  =  ", 1.5}, {"c  =  ", -0.5}}, 0.03},
      {"gauss", gauss_fit, -1, 5,
       [](double x) { return 1.2 / (2.507 * 0.7) * std::exp(-0.5 * std::pow((x - 2.2) / 0.7, 2)); }, false, 0.01,
       {{"a   =  ", 1.2}, {"sig =  ", 0.7}, {"x0  =  ", 2.2}}, 0.01},
      {"double gauss", dgauss_fit, -6, 8,
       [](double x) {
         return 2.0 / (2.507 * 0.6) * std::exp(-0.5 * std::pow((x - 1.0) / 0.6, 2)) +
                1.0 / (2.507 * 2.0) * std::exp(-0.5 * std::pow((x - 1.5) / 2.0, 2));
       },
       false, 0.005,
       {{"a_1   =  ", 2.0}, {"sig_1 =  ", 0.6}, {"x0_1  =  ", 1.0}, {"a_2   =  ", 1.0}, {"sig_2 =  ", 2.0},
        {"x0_2  =  ", 1.5}},
       0.05},
  };
  // The fixed seed makes runs repeatable. All cases draw from this one generator, so adding,
  // removing or moving a case changes the noise of those after it. The standard does not fix the
  // algorithm of normal_distribution, so another library may give other noise.
  std::mt19937 gen(2024);
  std::normal_distribution<double> normal(0.0, 1.0);
  for (const NoisyCase& c : cases) {
    // The number of points enters the expected chi squared below as well; change both together.
    const std::vector<float> x = sample(c.x0, c.x1, 200);
    std::vector<float> y;
    for (float v : x) {
      const double exact = c.model(v);
      y.push_back(static_cast<float>(exact + c.noise * normal(gen) * (c.relative_noise ? exact : 1.0)));
    }
    const FitRun r = run_fit(c.fit, x, y);
    EXPECT_EQ(r.curve.empty(), false) << c.what << "\n" << r.out;
    // The fits by Levenberg-Marquardt report the sum of squared residuals: about the
    // number of points times the variance of the noise.
    if (r.out.find("chi squared") != std::string::npos) {
      // For the gauss case this expects 200 * 0.01² = 0.02, give or take 0.006. Such a sum over
      // 200 points scatters by about a tenth, so the margin is some three standard deviations. The
      // formula holds only for noise that is not relative.
      EXPECT_NEAR(reported(r.out, "chi squared =  "), 200 * c.noise * c.noise, 0.3 * 200 * c.noise * c.noise)
          << c.what;
    }
    // The tolerance is absolute and the same for each parameter of a case, since the noise and not
    // the printed precision sets the error here.
    for (const auto& [label, value] : c.values)
      EXPECT_NEAR(reported(r.out, label), value, c.tolerance) << c.what << " " << label << "\n" << r.out;
  }
}

}  // namespace
}  // namespace kvora::toolkit
