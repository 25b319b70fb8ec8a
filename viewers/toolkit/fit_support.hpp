// What the curve fits of the viewers share: the curve they hand back for drawing, the
// frame of their report on standard output, and the least-squares plane behind the
// three-parameter fits in closed form.
//
// A report, for the first curve of a plot, begins with a rule of 74 minus signs and the
// model; in a plot of two curves each curve's results follow "black line: " or
// "red line: "; then one line per value: five blanks, the label and the value in general
// number format (1PG12.4: plain decimals for magnitudes from 0.1 to below 10 000, else
// d.ddddE+nn).
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvora::toolkit {

// The curve a fit hands back: its own abscissae and ordinates, so that the two curves of
// a plot keep their own extents.  No point means nothing to draw (the fit failed).
struct FitCurve {
  std::vector<float> x;  // abscissae, units of the plot's x axis
  std::vector<float> y;  // ordinates, units of the plot's y axis

  int size() const { return static_cast<int>(x.size()); }
  bool empty() const { return x.empty(); }
  // True when every point is a finite number (a curve the plot can draw).
  bool finite() const;
};

// A result number: general format, 12 characters, four significant digits, scale 1.
std::string result_number(double value);

// The head of a report: for curve 1 the rule and the model lines (each after five
// blanks); in a plot of two curves an empty line and "black line: " (curve 1) or
// "red line: " (curve 2).
void print_fit_header(int icurve, int ncurves, std::initializer_list<std::string_view> model);

// "1 value lower or equal zero is neglected", or the count in five characters and
// " values lower or equal zero are neglected"; nothing for no neglected point.
void print_neglected(int count);

// The neglected count (in five characters, whatever it is) and "no valid data points":
// the report of a fit that found no point it could use.
void print_no_usable_points(int neglected);

// An empty line and five blanks and `text` ("no valid data points", "no solution",
// "no solution found"): the end of a fit that hands back no curve.
void print_fit_failure(std::string_view text);

// Five blanks, the label and the value as a result number.
void print_fit_value(std::string_view label, double value);

// Five blanks, "Extremum at x0 =", x0, ",  Y(x0) =", y0 (both as result numbers).
void print_extremum(double x0, double y0);

// Counts up to `limit` distinct values of x (the abscissae a fit can tell apart).
int distinct_values(std::span<const double> x, int limit);

// True when the parameters and every point of the curve are finite: a fit that can be
// reported and drawn.
bool finite_fit(std::initializer_list<double> parameters, const FitCurve& curve);

// Sums over m points of the least-squares plane v = p0 + p1*u1 + p2*u2.
struct PlaneSums {
  int m = 0;
  double s1 = 0, s2 = 0, sv = 0;     // sums of u1, u2, v
  double s11 = 0, s22 = 0, s12 = 0;  // sums of u1^2, u2^2, u1*u2
  double s1v = 0, s2v = 0;           // sums of u1*v, u2*v

  void add(double u1, double u2, double v);
};
struct Plane {
  double p0, p1, p2;
};
// The plane, by elimination of p0 and then p1 from the normal equations.  The caller makes
// sure that the points do not lie on one line of (u1, u2) (the result is not finite then).
Plane solve_plane(const PlaneSums& s);

}  // namespace kvora::toolkit
