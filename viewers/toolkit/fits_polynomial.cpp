// Polynomial fits: the parabola and the cubic in closed form, the odd polynomial of fifth
// order by Levenberg-Marquardt.
#include <algorithm>
#include <cmath>
#include <vector>

#include "viewers/toolkit/binning.hpp"
#include "viewers/toolkit/fits.hpp"
#include "viewers/toolkit/lm_engine.hpp"

namespace kvora::toolkit {

namespace {

constexpr int parabola_points = 100;
// Also the length of the odd polynomial's curve: extended_abscissae sizes both arrays with it, and
// pol_3rd and odd_pol loop to it.
constexpr int cubic_points = 200;

// Copies the first n values to double. n must not exceed v.size(); the callers pass the shorter
// length of x and y.
std::vector<double> widened(std::span<const float> v, int n) {
  return std::vector<double>(v.begin(), v.begin() + n);
}

// The abscissae of the cubic and odd curves: from X(1) - m to X(n) + m with m 5 % of the
// span between the first and the last abscissa; in double precision, held to the
// single-precision range (the span of two abscissae near -+3e38 lies beyond it).
FitCurve extended_abscissae(float first, float last) {
  FitCurve c;
  c.x.resize(cubic_points);
  c.y.resize(cubic_points);
  const double margin = 0.05 * std::abs(static_cast<double>(last) - first);
  const double start = first - margin;
  const double span = (static_cast<double>(last) - first) + 2.0 * margin;
  // Dividing by cubic_points - 1 puts the last point on the far end. For abscissae 0 to 10 the
  // margin is 0.5, start is -0.5 and span is 11, so the points run from -0.5 to 10.5.
  for (int i = 0; i < cubic_points; ++i)
    c.x[i] = within_single(start + i * span / (cubic_points - 1));
  return c;
}

}  // namespace

// Least-squares parabola, drawn from the first to the last abscissa without the margin of the
// other two fits. Surplus values of the longer input are ignored.
FitCurve parabolic(int icurve, int ncurves, std::span<const float> x, std::span<const float> y) {
  const int n = static_cast<int>(std::min(x.size(), y.size()));
  if (n < 1) {
    print_fit_failure("no valid data points");
    return {};
  }
  const std::vector<double> xd = widened(x, n);
  if (distinct_values(xd, 3) < 3) {
    print_fit_failure("no solution found");  // a parabola needs three distinct abscissae
    return {};
  }
  PlaneSums sums;  // y = a + b x + c x^2
  // x and x^2 enter as two independent variables, which turns the parabola into a linear fit of a
  // plane.
  for (int i = 0; i < n; ++i) sums.add(xd[i], xd[i] * xd[i], y[i]);
  const Plane plane = solve_plane(sums);
  const double a = plane.p0, b = plane.p1, c = plane.p2;

  FitCurve curve;
  curve.x.resize(parabola_points);
  curve.y.resize(parabola_points);
  const float first = x[0], last = x[n - 1];
  for (int i = 0; i < parabola_points; ++i) {
    const float xi = first + static_cast<float>(i) * (last - first) / static_cast<float>(parabola_points - 1);
    curve.x[i] = xi;
    curve.y[i] = static_cast<float>(c * xi * xi + a + b * xi);
  }
  // Tested before anything of the result is printed, so a rejected fit leaves only the failure
  // message.
  if (!finite_fit({a, b, c}, curve)) {
    print_fit_failure("no solution found");
    return {};
  }

  print_fit_header(icurve, ncurves, {"parabolic fit: Y = a + b*x + c*x^2"});
  print_fit_value("a  =  ", a);
  print_fit_value("b  =  ", b);
  print_fit_value("c  =  ", c);
  // With c = 0 the curve is a straight line without an extremum, and the division below would
  // fail.
  if (c != 0.0) {
    // Zero of the derivative b + 2 c x. For a = 3, b = -4, c = 1 it lies at x0 = 2, where y = -1.
    const double x0 = -b / (2.0 * c);
    print_extremum(x0, (c * x0 + b) * x0 + a);
  }
  return curve;
}

// Least-squares cubic solved by hand in coordinates centred on the means, then expanded back to
// powers of x.
FitCurve pol_3rd(int icurve, int ncurves, std::span<const float> x, std::span<const float> y) {
  const int n = static_cast<int>(std::min(x.size(), y.size()));
  if (n == 0) {
    print_fit_failure("no valid data points");
    return {};
  }
  double xm = 0, ym = 0;
  for (int i = 0; i < n; ++i) {
    xm += x[i];
    ym += y[i];
  }
  xm /= n;
  ym /= n;
  double s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, t1 = 0, t2 = 0, t3 = 0;
  for (int i = 0; i < n; ++i) {
    // Centring makes the sums of u and of v vanish, so they are missing from the normal equations
    // solved below.
    const double u = x[i] - xm, v = y[i] - ym;
    const double u2 = u * u, u3 = u2 * u;
    s2 += u2;
    s3 += u3;
    s4 += u2 * u2;
    s5 += u2 * u3;
    s6 += u3 * u3;
    t1 += v * u;
    t2 += v * u2;
    t3 += v * u3;
  }
  // s2 is zero when all abscissae coincide, as with a single point; it is a divisor in the
  // elimination.
  if (s2 <= 0.0) {
    print_fit_failure("no solution");
    return {};
  }
  if (distinct_values(widened(x, n), 4) < 4) {
    print_fit_failure("no solution found");  // a cubic needs four distinct abscissae
    return {};
  }
  // Eliminating alpha and beta from the four normal equations leaves two: g gamma + h delta = t2p,
  // and a second one that gives delta. The others follow by back substitution, so the order delta,
  // gamma, beta, alpha matters.
  const double g = s4 - s2 * s2 / n - s3 * s3 / s2;
  const double h = s5 - s3 * s2 / n - s3 * s4 / s2;
  const double t2p = t2 - s3 * t1 / s2;
  const double delta = (t3 - t1 * s4 / s2 - t2p * h / g) / (s6 - s3 * s3 / n - s4 * s4 / s2 - h * h / g);
  const double gamma = (t2p - h * delta) / g;
  const double beta = (t1 - s4 * delta - s3 * gamma) / s2;
  const double alpha = -(s2 * gamma + s3 * delta) / n;
  const double d = delta;
  // Expands the powers of (x - xm). For y = x^3 at x = 0, 1, 2, 3, xm is 1.5, delta 1 and gamma
  // 4.5, so c = 4.5 - 4.5 = 0.
  const double c = gamma - 3.0 * xm * delta;
  const double b = (3.0 * xm * delta - 2.0 * gamma) * xm + beta;
  const double a = ((gamma - xm * delta) * xm - beta) * xm + ym + alpha;

  FitCurve curve = extended_abscissae(x[0], x[n - 1]);
  for (int i = 0; i < cubic_points; ++i) {
    const double xi = curve.x[i];
    curve.y[i] = static_cast<float>(c * xi * xi + a + d * xi * xi * xi + b * xi);
  }
  if (!finite_fit({a, b, c, d}, curve)) {
    print_fit_failure("no solution found");
    return {};
  }

  print_fit_header(icurve, ncurves, {"polynomial fit: Y = a + b*x + c*x^2 + d*x^3"});
  print_fit_value("a   =  ", a);
  print_fit_value("b   =  ", b);
  print_fit_value("c   =  ", c);
  print_fit_value("d   =  ", d);
  auto cubic = [&](double xv) { return ((d * xv + c) * xv + b) * xv + a; };
  if (d != 0.0) {
    // The derivative's zeros lie at x0 plus and minus sqrt(disc). For y = x^3 - 3x, x0 = 0 and
    // disc = 1: extrema at 1 (y = -2) and -1 (y = 2). A negative disc means a monotonic curve, and
    // none is printed.
    const double x0 = -c / (3.0 * d);
    const double disc = x0 * x0 - b / (3.0 * d);
    if (disc > 0.0) {
      print_extremum(x0 + std::sqrt(disc), cubic(x0 + std::sqrt(disc)));
      print_extremum(x0 - std::sqrt(disc), cubic(x0 - std::sqrt(disc)));
    } else if (disc == 0.0) {
      print_extremum(x0, cubic(x0));
    }
  } else if (c != 0.0) {
    // No cubic term: the fitted curve is a parabola with one extremum.
    const double x0 = -b / (2.0 * c);
    print_extremum(x0, cubic(x0));
  }
  return curve;
}

// Model function handed to mrqmin: the value and its partial derivatives by coefficient. The model
// is linear in a, so the derivatives depend on x alone.
void odd_poly(double x, std::span<const double> a, double& y, std::span<double> dyda) {
  const double x2 = x * x;
  const double x3 = x2 * x;
  const double x5 = x2 * x2 * x;
  y = ((a[3] * x5 + a[2] * x3) + a[1] * x) + a[0];
  dyda[0] = 1.0;
  dyda[1] = x;
  dyda[2] = x3;
  dyda[3] = x5;
}

FitCurve odd_pol(int icurve, int ncurves, std::span<const float> x, std::span<const float> y) {
  const int n = static_cast<int>(std::min(x.size(), y.size()));
  if (n == 0) {
    print_fit_failure("no valid data points");
    return {};
  }
  const std::vector<double> xd = widened(x, n), yd = widened(y, n);
  double ymean = 0.0;
  for (double v : yd) ymean += v;
  ymean /= n;
  // Starting values for the iteration: the mean of y for the constant term, 1 for the others.
  double a[4] = {ymean, 1.0, 1.0, 1.0};
  std::vector<double> sig(static_cast<std::size_t>(n), 0.0);
  double chisq = 0.0;
  bool fail = false;

  // Printed before the fit runs, so here a failure message follows the header, unlike in the other
  // two fits.
  print_fit_header(icurve, ncurves, {"odd polynomial fit: Y = a + b*x + c*x^3 + d*x^5"});
  mrqmin(xd, yd, sig, n, a, 4, chisq, odd_poly, fail);

  FitCurve curve;
  // After a failed fit the curve stays empty, but the coefficients still pass through the check
  // below and are printed if it accepts them.
  if (!fail) {
    curve = extended_abscissae(x[0], x[n - 1]);
    for (int i = 0; i < cubic_points; ++i) {
      const double xi = curve.x[i];
      curve.y[i] = static_cast<float>(a[3] * std::pow(xi, 5) + a[0] + a[2] * xi * xi * xi + a[1] * xi);
    }
  }
  if (!finite_fit({a[0], a[1], a[2], a[3], chisq}, curve)) {
    print_fit_failure("no solution found");
    return {};
  }
  print_fit_value("a   =  ", a[0]);
  print_fit_value("b   =  ", a[1]);
  print_fit_value("c   =  ", a[2]);
  print_fit_value("d   =  ", a[3]);
  print_fit_value("chi squared =  ", chisq);
  return curve;  // empty after a singular matrix
}

}  // namespace kvora::toolkit
