// A small solver for two nonlinear equations f(x) = 0 in two unknowns: damped Newton
// iterations with a forward-difference Jacobian.  It reports its result in the classes the
// finite-element field uses to accept or reject the inversion of a curved triangle:
//   0  improper input (maxf < 1 or a negative tolerance)
//   1  the residuals are within ftol:      max |f_i| <= ftol
//   2  the step is within xtol:            max |dx_i| <= xtol * max(1, max |x_i|)
//   3  both
//   4  maxf evaluations of f used without convergence
//   5  singular Jacobian
//   6  no progress: no damped step lowers the residual
// The tests are made after every step (not at the start).  The solver allocates nothing
// and calls f through a template parameter, so that it can run per particle.
#pragma once

#include <algorithm>
#include <cmath>

namespace kvora::cavities {

enum SolveInfo : int {
  solve_improper = 0,
  solve_residual = 1,
  solve_step = 2,
  solve_both = 3,
  solve_max_evaluations = 4,
  solve_singular = 5,
  solve_no_progress = 6,
};

// Solves f(x) = 0 from the start x (replaced by the last iterate).  f(const double x[2],
// double f[2]).  Returns a SolveInfo class; `evaluations` counts the calls of f.
template <class F>
int solve_nonlinear2(F&& f, double (&x)[2], double ftol, double xtol, int maxf, int* evaluations = nullptr) {
  int nf = 0;
  auto count = [&] {
    if (evaluations != nullptr) *evaluations = nf;
  };
  if (maxf < 1 || !(ftol >= 0.0) || !(xtol >= 0.0)) {
    count();
    return solve_improper;
  }
  constexpr double rel_step = 1.4901161193847656e-08;  // sqrt of the double epsilon
  constexpr int max_halvings = 30;
  double fx[2];
  f(x, fx);
  ++nf;
  double norm = std::max(std::fabs(fx[0]), std::fabs(fx[1]));
  while (true) {
    if (nf + 2 > maxf) {
      count();
      return solve_max_evaluations;
    }
    // Jacobian by forward differences.
    double jac[2][2];
    for (int k = 0; k < 2; ++k) {
      const double h = rel_step * std::max(1.0, std::fabs(x[k]));
      double xh[2] = {x[0], x[1]};
      xh[k] += h;
      double fh[2];
      f(xh, fh);
      ++nf;
      jac[0][k] = (fh[0] - fx[0]) / h;
      jac[1][k] = (fh[1] - fx[1]) / h;
    }
    const double det = jac[0][0] * jac[1][1] - jac[0][1] * jac[1][0];
    const double scale = std::max({std::fabs(jac[0][0]), std::fabs(jac[0][1]), std::fabs(jac[1][0]),
                                   std::fabs(jac[1][1])});
    if (!(std::fabs(det) > 1e-14 * scale * scale)) {
      count();
      return solve_singular;
    }
    const double dx0 = -(jac[1][1] * fx[0] - jac[0][1] * fx[1]) / det;
    const double dx1 = -(jac[0][0] * fx[1] - jac[1][0] * fx[0]) / det;

    // Damped step: halve until the residual falls.
    double lambda = 1.0, xn[2], fn[2], norm_n = 0.0;
    bool lower = false;
    for (int k = 0; k <= max_halvings; ++k) {
      if (nf >= maxf) {
        count();
        return solve_max_evaluations;
      }
      xn[0] = x[0] + lambda * dx0;
      xn[1] = x[1] + lambda * dx1;
      f(xn, fn);
      ++nf;
      norm_n = std::max(std::fabs(fn[0]), std::fabs(fn[1]));
      if (norm_n < norm || norm_n == 0.0) {
        lower = true;
        break;
      }
      lambda *= 0.5;
    }
    if (!lower) {
      count();
      return solve_no_progress;
    }
    const double step = std::max(std::fabs(xn[0] - x[0]), std::fabs(xn[1] - x[1]));
    x[0] = xn[0];
    x[1] = xn[1];
    fx[0] = fn[0];
    fx[1] = fn[1];
    norm = norm_n;
    const bool small_f = norm <= ftol;
    const bool small_x = step <= xtol * std::max(1.0, std::max(std::fabs(x[0]), std::fabs(x[1])));
    if (small_f || small_x) {
      count();
      return small_f && small_x ? solve_both : small_f ? solve_residual : solve_step;
    }
  }
}

}  // namespace kvora::cavities
