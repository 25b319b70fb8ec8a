/*
 * Gives the fits a common report layout on standard output, the checks that tell whether a result
 * can be shown, and a plane solver. For the plane, PlaneSums gathers running sums point by point,
 * and solve_plane turns them into coefficients once the last point is in.
 */
#include "viewers/toolkit/fit_support.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "tracking/core/textio.hpp"

namespace kvora::toolkit {

// An empty curve counts as finite, so this does not tell whether a fit failed; empty() does.
bool FitCurve::finite() const {
  auto ok = [](float v) { return std::isfinite(v); };
  return std::all_of(x.begin(), x.end(), ok) && std::all_of(y.begin(), y.end(), ok);
}

std::string result_number(double value) { return core::fmt_g(value, 12, 4, 1); }

void print_fit_header(int icurve, int ncurves, std::initializer_list<std::string_view> model) {
  if (icurve == 1) {
    std::cout << ' ' << std::string(74, '-') << '\n';
    for (std::string_view line : model) std::cout << "     " << line << '\n';
  }
  // The sum singles out plots of two curves: 1 + 2 = 3 is the first curve and 2 + 2 = 4 the
  // second, while a plot of one curve gives 2 and gets no colour line.
  if (icurve + ncurves == 3) std::cout << "\n     black line: \n";
  if (icurve + ncurves == 4) std::cout << "\n     red line: \n";
}

void print_neglected(int count) {
  if (count == 1)
    std::cout << "     1 value lower or equal zero is neglected\n";
  else if (count > 1)
    std::cout << core::fline("(5X,I5,A)", count, " values lower or equal zero are neglected") << '\n';
}

void print_no_usable_points(int neglected) {
  std::cout << core::fline("(5X,I5,A)", neglected, " values lower or equal zero are neglected") << '\n';
  print_fit_failure("no valid data points");
}

void print_fit_failure(std::string_view text) { std::cout << "\n     " << text << '\n'; }

void print_fit_value(std::string_view label, double value) {
  std::cout << "     " << label << result_number(value) << '\n';
}

void print_extremum(double x0, double y0) {
  std::cout << "     Extremum at x0 =" << result_number(x0) << ",  Y(x0) =" << result_number(y0)
            << '\n';
}

// Values are compared exactly, without a tolerance. The search stops at the limit, which keeps the
// list short: 1, 1, 2, 3, 4 with limit 3 returns 3 without looking at the 4.
int distinct_values(std::span<const double> x, int limit) {
  std::vector<double> seen;
  for (double v : x) {
    if (std::find(seen.begin(), seen.end(), v) != seen.end()) continue;
    seen.push_back(v);
    if (static_cast<int>(seen.size()) >= limit) break;
  }
  return static_cast<int>(seen.size());
}

bool finite_fit(std::initializer_list<double> parameters, const FitCurve& curve) {
  return std::all_of(parameters.begin(), parameters.end(), [](double v) { return std::isfinite(v); }) &&
         curve.finite();
}

void PlaneSums::add(double u1, double u2, double v) {
  ++m;
  s1 += u1;
  s2 += u2;
  sv += v;
  s11 += u1 * u1;
  s22 += u2 * u2;
  s12 += u1 * u2;
  s1v += u1 * v;
  s2v += u2 * v;
}

// Here p, q and r are the sums left after p0 is eliminated. The points (0,0,1), (1,0,3), (0,1,4)
// give p = 1/3, q = -1/3, r = 2/3, then p2 = 1.5/0.5 = 3, p1 = 2 and p0 = 1. At least one point
// must have been added, as m is a divisor.
Plane solve_plane(const PlaneSums& s) {
  const double p = s.s1v - s.s1 * s.sv / s.m;
  const double q = s.s12 - s.s1 * s.s2 / s.m;
  const double r = s.s11 - s.s1 * s.s1 / s.m;
  const double p2 = (s.s2v - s.sv * s.s2 / s.m - p * q / r) / (s.s22 - s.s2 * s.s2 / s.m - q * q / r);
  const double p1 = (p - q * p2) / r;
  const double p0 = (s.sv - s.s2 * p2 - s.s1 * p1) / s.m;
  return {p0, p1, p2};
}

}  // namespace kvora::toolkit
