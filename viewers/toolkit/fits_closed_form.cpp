// Fits solved in closed form: a least-squares straight line through transformed data
// (A/r, square root, straight line, power law, exponential) and the modified exponential,
// a plane through (ln x, x, ln y).
#include <algorithm>
#include <cmath>
#include <string_view>

#include "viewers/toolkit/fits.hpp"

namespace kvora::toolkit {

namespace {

constexpr int line_curve_points = 100;

// Selects the rules applied by the helpers below. A new value needs a case in each of their
// switches, and one in line_fit too if its reported parameters are not simply intercept and slope.
enum class Line { aoverr, square_root, straight, power, exponential };

// How one member of the family uses and transforms the data.
struct LineMember {
  std::string_view model;     // the model line of the report
  std::string_view label_a;   // labels of the two results
  std::string_view label_b;
};

LineMember member(Line kind) {
  switch (kind) {
    case Line::aoverr: return {"A/r fit: Y = A / ( r-r0 )", "A  =  ", "r0 =  "};
    case Line::square_root: return {"square root fit: Y = sqrt( a + b*x)", "a  =  ", "b  =  "};
    case Line::straight: return {"straight line fit: Y = a + b*x", "a  =  ", "b  =  "};
    case Line::power: return {"power fit: Y = a * x^n", "a  =  ", "n  =  "};
    case Line::exponential: return {"exponential fit: Y = exp (a + b*x)", "a  =  ", "b  =  "};
  }
  return {};
}

// Keeps out points whose transform is undefined: a zero y for 1/y, or a non-positive argument of a
// logarithm. The square root model drops y <= 0 because squaring would lose the sign. A NaN
// ordinate fails the > tests and is neglected, but passes for aoverr and straight, where it spoils
// the sums and ends in "no solution found".
bool is_used(Line kind, double x, double y) {
  switch (kind) {
    case Line::aoverr: return y != 0.0;
    case Line::square_root: return y > 0.0;
    case Line::straight: return true;
    case Line::power: return x > 0.0 && y > 0.0;
    case Line::exponential: return y > 0.0;
  }
  return false;
}

// Abscissa u and ordinate v of the straight line v = a' + b' u fitted for the model.
double line_u(Line kind, double x) { return kind == Line::power ? std::log(x) : x; }
// Must stay the inverse of line_model. For A/r, 1/y = x/A - r0/A is linear in x; for the square
// root y^2 = a + b*x; for the power law ln y = ln a + n ln x. Least squares therefore minimises
// the error in v, not in y.
double line_v(Line kind, double y) {
  switch (kind) {
    case Line::aoverr: return 1.0 / y;
    case Line::square_root: return y * y;
    case Line::power:
    case Line::exponential: return std::log(y);
    case Line::straight: return y;
  }
  return y;
}

// The model with parameters (p, q) as reported, at x.
double line_model(Line kind, double p, double q, double x) {
  switch (kind) {
    // A curve point falling exactly on the pole r0 gives a value that is not finite, and line_fit
    // then rejects the whole fit.
    case Line::aoverr: return p / (x - q);
    case Line::square_root: return p + q * x > 0.0 ? std::sqrt(p + q * x) : 0.0;
    case Line::straight: return p + q * x;
    case Line::power: return p * std::pow(x, q);
    case Line::exponential: return std::exp(p + q * x);
  }
  return 0.0;
}

// `points` abscissae from first to last, each k*step + first in single precision.
FitCurve span_curve(float first, float last, int points) {
  FitCurve c;
  c.x.resize(static_cast<std::size_t>(points));
  c.y.resize(static_cast<std::size_t>(points));
  // Needs at least two points, because of the division. If last is below first the step is
  // negative and the curve runs backwards, following the order of the data.
  const float step = (last - first) / static_cast<float>(points - 1);
  for (int k = 0; k < points; ++k) c.x[k] = static_cast<float>(k) * step + first;
  return c;
}

// Makes one pass over the points to sum the transformed data, solves for slope and intercept,
// converts them to the model's parameters and samples the curve. The report is printed only after
// the finiteness check, so a failed fit prints its reason without a header.
FitCurve line_fit(Line kind, int icurve, int ncurves, std::span<const float> x,
                  std::span<const float> y) {
  const int n = static_cast<int>(std::min(x.size(), y.size()));
  int neglected = 0;
  int m = 0;
  double su = 0.0, sv = 0.0, suu = 0.0, suv = 0.0;
  double umin = 0.0, umax = 0.0;
  // These starting values suit only positive abscissae below 1e15. The power law, whose points all
  // have x > 0, is the one kind that reads the extent.
  double xmin = 1e15, xmax = 0.0;  // extent of the abscissae used (power law)
  for (int i = 0; i < n; ++i) {
    const double xi = x[i], yi = y[i];
    if (!is_used(kind, xi, yi)) {
      ++neglected;
      continue;
    }
    const double u = line_u(kind, xi), v = line_v(kind, yi);
    // The first used point sets both limits, so m must be increased after these two lines.
    umin = m == 0 ? u : std::min(umin, u);
    umax = m == 0 ? u : std::max(umax, u);
    ++m;
    su += u;
    sv += v;
    suu += u * u;
    suv += u * v;
    xmin = std::min(xmin, xi);
    xmax = std::max(xmax, xi);
  }
  if (n < 1 || m == 0) {
    if (kind == Line::straight)
      print_fit_failure("no valid data points");
    else
      print_no_usable_points(neglected);
    return {};
  }
  // A line needs two distinct abscissae.
  const double denominator = suu - su * su / m;
  // The exact comparison catches a single abscissa even when rounding leaves a small non-zero
  // denominator; the second test catches close abscissae whose denominator rounds to zero.
  if (umin == umax || denominator == 0.0) {
    print_fit_failure("no solution found");
    return {};
  }
  // For (1,3), (2,5), (3,7) the sums are su = 6, sv = 15, suu = 14, suv = 34, so the denominator
  // is 2, the slope (34 - 30)/2 = 2 and the intercept (15 - 12)/3 = 1.
  const double b1 = (suv - su * sv / m) / denominator;
  const double a1 = (sv - su * b1) / m;
  double p = a1, q = b1;  // the reported parameters
  switch (kind) {
    case Line::aoverr:
      // The slope is 1/A and the intercept -r0/A. The points (2,2) and (3,1) give 1/y = 0.5 and 1,
      // so b1 = 0.5, a1 = -0.5, A = 2 and r0 = 1.
      p = 1.0 / b1;
      q = -a1 * p;
      break;
    case Line::power:
      p = std::exp(a1);
      q = b1;
      break;
    default: break;
  }

  const int points = kind == Line::straight ? 2 : line_curve_points;
  FitCurve curve;
  // The power curve spans only the points used, which keeps x positive. The other kinds run from
  // the first to the last given abscissa, even if those points were neglected.
  if (kind == Line::power) {
    curve.x.resize(points);
    curve.y.resize(points);
    for (int k = 0; k < points; ++k)
      curve.x[k] = static_cast<float>(k * (xmax - xmin) / (points - 1) + xmin);
  } else {
    curve = span_curve(x[0], x[n - 1], points);
  }
  for (int k = 0; k < points; ++k) curve.y[k] = static_cast<float>(line_model(kind, p, q, curve.x[k]));
  // Guards the division by the slope; a horizontal line reports no crossing. A crossing too large
  // to be finite rejects the fit.
  const bool zero_crossing = kind == Line::straight && q != 0.0;
  if (!finite_fit({p, q, zero_crossing ? -p / q : 0.0}, curve)) {
    print_fit_failure("no solution found");
    return {};
  }

  const LineMember text = member(kind);
  print_fit_header(icurve, ncurves, {text.model});
  if (kind != Line::straight) print_neglected(neglected);
  print_fit_value(text.label_a, p);
  print_fit_value(text.label_b, q);
  if (zero_crossing) print_fit_value("zero crossing =  ", -p / q);
  return curve;
}

}  // namespace

FitCurve aoverr(int icurve, int ncurves, std::span<const float> x, std::span<const float> y) {
  return line_fit(Line::aoverr, icurve, ncurves, x, y);
}
FitCurve square_root(int icurve, int ncurves, std::span<const float> x, std::span<const float> y) {
  return line_fit(Line::square_root, icurve, ncurves, x, y);
}
FitCurve straight(int icurve, int ncurves, std::span<const float> x, std::span<const float> y) {
  return line_fit(Line::straight, icurve, ncurves, x, y);
}
FitCurve power(int icurve, int ncurves, std::span<const float> x, std::span<const float> y) {
  return line_fit(Line::power, icurve, ncurves, x, y);
}
FitCurve exponential(int icurve, int ncurves, std::span<const float> x, std::span<const float> y) {
  return line_fit(Line::exponential, icurve, ncurves, x, y);
}

// Taking logarithms gives ln y = ln a + b ln x + c x, a plane in ln x and x, so no iteration is
// needed.
FitCurve mod_exponential(int icurve, int ncurves, std::span<const float> x,
                         std::span<const float> y) {
  const int n = static_cast<int>(std::min(x.size(), y.size()));
  int neglected = 0;
  PlaneSums sums;  // ln y = ln a + b ln x + c x
  double xmin = 1e15, xmax = 0.0;
  std::vector<double> used_x;
  for (int i = 0; i < n; ++i) {
    if (!(y[i] > 0.0f && x[i] > 0.0f)) {
      ++neglected;
      continue;
    }
    const double xi = x[i];
    // The argument order fixes the meaning of the result: ln x first makes p1 the exponent b, and
    // x second makes p2 the factor c.
    sums.add(std::log(xi), xi, std::log(static_cast<double>(y[i])));
    xmin = std::min(xmin, xi);
    xmax = std::max(xmax, xi);
    // Kept to count distinct abscissae. Three different x are enough for solve_plane, because the
    // points (ln x, x) lie on a bent curve and no three of them share a line.
    used_x.push_back(xi);
  }
  if (sums.m == 0) {
    print_no_usable_points(neglected);
    return {};
  }
  // Three parameters need three distinct abscissae.
  if (distinct_values(used_x, 3) < 3) {
    print_fit_failure("no solution found");
    return {};
  }
  const Plane plane = solve_plane(sums);
  const double ln_a = plane.p0, b = plane.p1, c = plane.p2;
  // Written as a negation so that a NaN is rejected too. The limit also keeps exp(ln_a), printed
  // below, within the range of a double.
  if (!(ln_a <= 200.0)) {
    print_fit_failure("no solution found");
    return {};
  }

  constexpr int points = 100;
  FitCurve curve;
  curve.x.resize(points);
  curve.y.resize(points);
  for (int i = 0; i < points; ++i) {
    const float xi = static_cast<float>(xmin + i * (xmax - xmin) / (points - 1));
    curve.x[i] = xi;
    // The terms are added before the single exp, so a large a or x^b can be offset by the other
    // terms instead of overflowing on its own.
    curve.y[i] = static_cast<float>(std::exp(static_cast<double>(std::log(xi)) * b + ln_a + xi * c));
  }
  if (!finite_fit({b, c}, curve)) {
    print_fit_failure("no solution found");
    return {};
  }

  print_fit_header(icurve, ncurves, {"modified exponential fit: Y = a * x^b * exp(c*x)"});
  print_neglected(neglected);
  print_fit_value("a  =  ", std::exp(ln_a));
  print_fit_value("b  =  ", b);
  print_fit_value("c  =  ", c);
  return curve;
}

}  // namespace kvora::toolkit
