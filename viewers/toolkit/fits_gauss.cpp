// Gaussian fits by Levenberg-Marquardt: one normalised Gaussian, or the sum of two.
#include <algorithm>
#include <cmath>
#include <vector>

#include "viewers/toolkit/fits.hpp"
#include "viewers/toolkit/lm_engine.hpp"

namespace kvora::toolkit {

namespace {

// The normalising constant of the models and of the fitted curve, held in single
// precision as the fits have always used it (close to, but not, sqrt(2 pi)).
constexpr double norm = static_cast<double>(2.507f);
constexpr int curve_points = 200;

// One Gaussian term with parameters (area, width, centre) = a[0..2], added to y, its
// derivatives into dyda[0..2].
void gauss_term(double x, const double* a, double& y, double* dyda) {
  const double area = a[0], sig = a[1], x0 = a[2];
  const double b = (x - x0) / sig;
  const double g = std::exp(-0.5 * b * b) / (norm * sig);
  const double term = area * g;
  y += term;
  dyda[0] = g;
  dyda[1] = (b * b - 1.0) * term / sig;
  dyda[2] = b * term / sig;
}

FitCurve fit_gaussians(int terms, int icurve, int ncurves, std::span<const float> x,
                       std::span<const float> y) {
  const int n = static_cast<int>(std::min(x.size(), y.size()));
  if (n == 0) {
    print_fit_failure("no valid data points");
    return {};
  }
  // Moments of the curve, its ordinates taken as weights.
  std::vector<double> xd(x.begin(), x.begin() + n), yd(y.begin(), y.begin() + n);
  std::vector<double> sig(static_cast<std::size_t>(n), 0.0);
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, ymax = 0.0;
  for (int i = 0; i < n; ++i) {
    s0 += yd[i];
    s1 += yd[i] * xd[i];
    s2 += yd[i] * xd[i] * xd[i];
    ymax = std::max(ymax, yd[i]);
  }
  if (s2 <= 0.0) {
    print_fit_failure("no solution");
    return {};
  }
  const double mean = s1 / s0;
  const double variance = s2 / s0 - mean * mean;
  if (!(s0 > 0.0) || !(variance > 0.0) || !std::isfinite(mean) || !std::isfinite(variance)) {
    // No width to start from: ordinates that do not sum to a positive weight, or a
    // single abscissa.
    print_fit_failure("no solution found");
    return {};
  }
  const double width = std::sqrt(variance);
  std::vector<double> a = {2.5 * ymax * width, width, mean};
  if (terms == 2) {
    a.insert(a.end(), {0.25 * ymax * (2.0 * width), 2.0 * width, mean});
    print_fit_header(icurve, ncurves,
                     {"gauss fit: Y = a_1/(sqrt(2*Pi)*sig_1)*exp(-0.5*((x-x0_1)/sig_1)**2)+",
                      "               a_2/(sqrt(2*Pi)*sig_2)*exp(-0.5*((x-x0_2)/sig_2)**2)"});
  } else {
    print_fit_header(icurve, ncurves, {"gauss fit: Y = a/(sqrt(2*Pi)*sig)*exp(-0.5*((x-x0)/sig)**2)"});
  }

  double chisq = 0.0;
  bool fail = false;
  mrqmin(xd, yd, sig, n, a, static_cast<int>(a.size()), chisq, terms == 2 ? dgauss : gauss, fail);
  if (fail) return {};

  FitCurve curve;
  curve.x.resize(curve_points);
  curve.y.resize(curve_points);
  const float step = (x[n - 1] - x[0]) / static_cast<float>(curve_points - 1);
  std::vector<double> dyda(a.size());
  for (int i = 0; i < curve_points; ++i) {
    const float xi = static_cast<float>(i) * step + x[0];
    double yi = 0.0;
    for (int t = 0; t < terms; ++t) gauss_term(xi, a.data() + 3 * t, yi, dyda.data() + 3 * t);
    curve.x[i] = xi;
    curve.y[i] = static_cast<float>(yi);
  }
  const bool finite =
      std::all_of(a.begin(), a.end(), [](double v) { return std::isfinite(v); }) && finite_fit({chisq}, curve);
  if (!finite) {
    print_fit_failure("no solution found");
    return {};
  }
  if (terms == 2) {
    const char* labels[] = {"a_1   =  ", "sig_1 =  ", "x0_1  =  ", "a_2   =  ", "sig_2 =  ", "x0_2  =  "};
    for (int k = 0; k < 6; ++k) print_fit_value(labels[k], a[k]);
  } else {
    const char* labels[] = {"a   =  ", "sig =  ", "x0  =  "};
    for (int k = 0; k < 3; ++k) print_fit_value(labels[k], a[k]);
  }
  print_fit_value("chi squared =  ", chisq);
  return curve;
}

}  // namespace

void gauss(double x, std::span<const double> a, double& y, std::span<double> dyda) {
  y = 0.0;
  gauss_term(x, a.data(), y, dyda.data());
}

void dgauss(double x, std::span<const double> a, double& y, std::span<double> dyda) {
  y = 0.0;
  gauss_term(x, a.data(), y, dyda.data());
  gauss_term(x, a.data() + 3, y, dyda.data() + 3);
}

FitCurve gauss_fit(int icurve, int ncurves, std::span<const float> x, std::span<const float> y) {
  return fit_gaussians(1, icurve, ncurves, x, y);
}

FitCurve dgauss_fit(int icurve, int ncurves, std::span<const float> x, std::span<const float> y) {
  return fit_gaussians(2, icurve, ncurves, x, y);
}

}  // namespace kvora::toolkit
