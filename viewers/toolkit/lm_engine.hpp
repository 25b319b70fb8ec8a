// Nonlinear least squares by the Levenberg-Marquardt method, for models of a few
// parameters fitted to a curve of data points (the odd polynomial and the Gaussian fits,
// and the beam viewer's fit of px against x).
#pragma once

#include <span>

#include "tracking/core/farray.hpp"

namespace kvora::toolkit {

// A model: its value y at the abscissa x for the parameter vector a, and the partial
// derivatives dyda[k] = dy/da[k] (dyda has as many entries as a).  It must not change a.
using FitModel = void (*)(double x, std::span<const double> a, double& y, std::span<double> dyda);

// One whole fit of `model` to the n points (x, y) with standard deviations sig; every
// entry of sig equal to 0 is set to 1 (an array of zeros gives an unweighted fit).  `a`
// holds the m start values on entry and the best parameters found on return, `chisq`
// their chi-square.  The damping starts at 0.001 and is divided by 10 after a step that
// lowers chi-square, multiplied by 10 after one that does not; the fit ends when a step
// changes chi-square by less than 0.001 without raising it (an absolute threshold).
//   * After 50 steps without that it prints " No convergence after 50 iterations  " and
//     returns the best parameters found;
//   * a singular system (a parameter the model does not depend on, or data that are not
//     numbers) prints "Singluar matrix; no solution for fit", sets `fail` and returns the
//     best parameters so far.
// The caller sets `fail` to false before the call.
void mrqmin(std::span<const double> x, std::span<const double> y, std::span<double> sig, int n,
            std::span<double> a, int m, double& chisq, FitModel model, bool& fail);

// The curvature matrix alpha (m by m, indices 1..m), the gradient beta (indices 1..m) and
// chi-square of the model at the parameter vector a.
void mrqcof(std::span<const double> x, std::span<const double> y, std::span<const double> sig,
            int n, std::span<const double> a, int m, core::DArray2<double>& alpha,
            core::DArray<double>& beta, double& chisq, FitModel model);

// Solves the n by n system a z = b (indices 1..n) in place by Gauss-Jordan elimination
// with full pivoting: b receives z, a its inverse.  A singular matrix (a zero pivot, a
// column chosen twice, or no pivot candidate at all because the entries are not numbers)
// prints the singular-matrix message, sets `fail` and returns at once.
void gaussj(core::DArray2<double>& a, int n, core::DArray<double>& b, bool& fail);

}  // namespace kvora::toolkit
