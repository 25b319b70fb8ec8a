// The curve fits of the viewers' fit menu.  Each fits one curve (x, y) of a plot, prints
// its report on standard output (fit_support.hpp) and hands back the fitted curve for
// drawing; a fit that finds no usable point or no solution prints why and hands back an
// empty curve.  `icurve` is the number of the curve within the plot (1 black, 2 red),
// `ncurves` the number of curves of the plot (1 or 2); for a plot of two curves curve 1 is
// fitted first.  Every point of a fit's curve is a finite number.
#pragma once

#include <span>

#include "viewers/toolkit/fit_support.hpp"

namespace kvora::toolkit {

// Straight lines through transformed data, by least squares:
//   aoverr       Y = A / (r - r0)       points with y != 0 (1/y against x)
//   square_root  Y = sqrt(a + b*x)      points with y > 0 (y^2 against x); 0 where a+bx <= 0
//   straight     Y = a + b*x            all points; also the zero crossing -a/b when b != 0
//   power        Y = a * x^n            points with x > 0 and y > 0 (ln y against ln x)
//   exponential  Y = exp(a + b*x)       points with y > 0 (ln y against x)
// The curve runs from the first to the last given abscissa (power: over the abscissae
// of the points used), 100 points (straight: 2).  Used points that all share one
// abscissa give "no solution found".
FitCurve aoverr(int icurve, int ncurves, std::span<const float> x, std::span<const float> y);
FitCurve square_root(int icurve, int ncurves, std::span<const float> x, std::span<const float> y);
FitCurve straight(int icurve, int ncurves, std::span<const float> x, std::span<const float> y);
FitCurve power(int icurve, int ncurves, std::span<const float> x, std::span<const float> y);
FitCurve exponential(int icurve, int ncurves, std::span<const float> x, std::span<const float> y);

// Y = a * x^b * exp(c*x) by least squares on ln Y over the points with x > 0 and y > 0;
// 100 points over the abscissae used.  Fewer than three distinct abscissae, or ln a above
// 200, give "no solution found".
FitCurve mod_exponential(int icurve, int ncurves, std::span<const float> x,
                         std::span<const float> y);

// Polynomials: parabolic Y = a + b*x + c*x^2 with its extremum (100 points from the first
// to the last abscissa); pol_3rd Y = a + b*x + c*x^2 + d*x^3 with its extrema, and
// odd_pol Y = a + b*x + c*x^3 + d*x^5 by Levenberg-Marquardt (200 points, extended by 5 %
// of the abscissa span at both ends).
FitCurve parabolic(int icurve, int ncurves, std::span<const float> x, std::span<const float> y);
FitCurve pol_3rd(int icurve, int ncurves, std::span<const float> x, std::span<const float> y);
FitCurve odd_pol(int icurve, int ncurves, std::span<const float> x, std::span<const float> y);

// Model of odd_pol in the form of the Levenberg-Marquardt engine: a = (a, b, c, d),
// y = ((d x^5 + c x^3) + b x) + a.
void odd_poly(double x, std::span<const double> a, double& y, std::span<double> dyda);

// Gaussians of area a, width sig and centre x0, normalised with the constant 2.507:
// gauss_fit one, dgauss_fit the sum of two, by Levenberg-Marquardt from the moments of
// the curve (its ordinates taken as weights); 200 points from the first to the last
// abscissa.
FitCurve gauss_fit(int icurve, int ncurves, std::span<const float> x, std::span<const float> y);
FitCurve dgauss_fit(int icurve, int ncurves, std::span<const float> x, std::span<const float> y);

// The models: a = (a, sig, x0) and a = (a_1, sig_1, x0_1, a_2, sig_2, x0_2).
void gauss(double x, std::span<const double> a, double& y, std::span<double> dyda);
void dgauss(double x, std::span<const double> a, double& y, std::span<double> dyda);

}  // namespace kvora::toolkit
