/*
 * Fits model parameters by damped least-squares steps: mrqmin has mrqcof build the curvature
 * matrix and gradient, has gaussj solve the damped system for a step, and has mrqcof again judge
 * the trial point. The work arrays covar and da serve twice in a step, first as the system and its
 * solution, then as curvature and gradient at the trial point, which an accepted step copies into
 * alpha and beta. Matrices count from 1 but spans from 0, hence the j - 1 offsets.
 */
#include "viewers/toolkit/lm_engine.hpp"

#include <cmath>
#include <iostream>
#include <utility>
#include <vector>

#include "tracking/core/textio.hpp"

namespace kvora::toolkit {

namespace {

// The damping constants are the single-precision values of 0.001 and 0.1, widened; the
// factor after a rejected step is exactly 10.
constexpr double lambda_start = static_cast<double>(0.001f);
constexpr double lambda_down = static_cast<double>(0.1f);
constexpr double lambda_up = 10.0;
constexpr double converged_below = static_cast<double>(0.001f);  // absolute change of chi-square
constexpr int max_iterations = 50;

void singular_matrix(bool& fail) {
  std::cout << "\n     Singluar matrix; no solution for fit\n\n";
  fail = true;
}

}  // namespace

void gaussj(core::DArray2<double>& a, int n, core::DArray<double>& b, bool& fail) {
  std::vector<int> ipiv(static_cast<std::size_t>(n) + 1, 0);
  std::vector<int> indxr(static_cast<std::size_t>(n) + 1, 0);
  std::vector<int> indxc(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 1; i <= n; ++i) {
    // Full pivot search over the rows and columns not yet used; ties go to the candidate
    // met last.  Entries that are not numbers are never candidates.
    double big = 0.0;
    int irow = 0, icol = 0;
    for (int j = 1; j <= n; ++j) {
      if (ipiv[j] == 1) continue;
      for (int k = 1; k <= n; ++k) {
        if (ipiv[k] == 0) {
          // With big starting at 0, the >= lets a zero entry become the candidate, so an all-zero
          // remainder reaches the zero-pivot test below.
          if (std::abs(a(j, k)) >= big) {
            big = std::abs(a(j, k));
            irow = j;
            icol = k;
          }
        } else if (ipiv[k] > 1) {
          singular_matrix(fail);
          return;
        }
      }
    }
    if (icol == 0) {
      singular_matrix(fail);
      return;
    }
    ++ipiv[icol];
    // The row exchange puts the pivot on the diagonal; the matching column exchange is only
    // recorded in indxr and indxc.
    if (irow != icol) {
      for (int l = 1; l <= n; ++l) std::swap(a(irow, l), a(icol, l));
      std::swap(b(irow), b(icol));
    }
    indxr[i] = irow;
    indxc[i] = icol;
    if (a(icol, icol) == 0.0) {
      singular_matrix(fail);
      return;
    }
    const double pivinv = 1.0 / a(icol, icol);
    // Writing 1 over the pivot before scaling leaves its reciprocal there, so the inverse grows in
    // the same storage: for n = 1, a = 4 and b = 8 become 0.25 and 2.
    a(icol, icol) = 1.0;
    for (int l = 1; l <= n; ++l) a(icol, l) *= pivinv;
    b(icol) *= pivinv;
    for (int ll = 1; ll <= n; ++ll) {
      if (ll == icol) continue;
      const double f = a(ll, icol);
      a(ll, icol) = 0.0;
      for (int l = 1; l <= n; ++l) a(ll, l) -= a(icol, l) * f;
      b(ll) -= b(icol) * f;
    }
  }
  // The recorded exchanges are undone in reverse order on the columns of the inverse; b is already
  // in order.
  for (int l = n; l >= 1; --l) {
    if (indxr[l] != indxc[l])
      for (int k = 1; k <= n; ++k) std::swap(a(k, indxr[l]), a(k, indxc[l]));
  }
}

void mrqcof(std::span<const double> x, std::span<const double> y, std::span<const double> sig,
            int n, std::span<const double> a, int m, core::DArray2<double>& alpha,
            core::DArray<double>& beta, double& chisq, FitModel model) {
  std::vector<double> dyda(static_cast<std::size_t>(m));
  for (int j = 1; j <= m; ++j) {
    for (int k = 1; k <= j; ++k) alpha(j, k) = 0.0;
    beta(j) = 0.0;
  }
  chisq = 0.0;
  for (int i = 0; i < n; ++i) {
    double ymod = 0.0;
    // dyda is not cleared between points, so the model must write all m derivatives.
    model(x[i], a.first(static_cast<std::size_t>(m)), ymod, dyda);
    const double sig2i = 1.0 / (sig[i] * sig[i]);
    const double dy = y[i] - ymod;
    for (int j = 1; j <= m; ++j) {
      const double wt = dyda[j - 1] * sig2i;
      // Only the lower triangle is summed; the loop after the points mirrors it.
      for (int k = 1; k <= j; ++k) alpha(j, k) += wt * dyda[k - 1];
      beta(j) += dy * wt;
    }
    chisq += dy * dy * sig2i;
  }
  for (int j = 2; j <= m; ++j)
    for (int k = 1; k < j; ++k) alpha(k, j) = alpha(j, k);
}

void mrqmin(std::span<const double> x, std::span<const double> y, std::span<double> sig, int n,
            std::span<double> a, int m, double& chisq, FitModel model, bool& fail) {
  // A zero would make the weight 1/sig^2 infinite; the replacement is written into the caller's
  // array.
  for (int i = 0; i < n; ++i)
    if (sig[i] == 0.0) sig[i] = 1.0;

  core::DArray2<double> alpha, covar;
  alpha.allocate(1, m, 1, m);
  covar.allocate(1, m, 1, m);
  core::DArray<double> beta, da;
  beta.allocate(1, m);
  da.allocate(1, m);
  std::vector<double> atry(static_cast<std::size_t>(m));

  double lambda = lambda_start;
  mrqcof(x, y, sig, n, a, m, alpha, beta, chisq, model);
  double best = chisq;
  for (int iteration = 1;; ++iteration) {
    // The damped normal equations give the step.
    for (int j = 1; j <= m; ++j) {
      for (int k = 1; k <= m; ++k) covar(j, k) = alpha(j, k);
      // Damping enlarges only the diagonal: 4 becomes 4.004 at lambda 0.001. A larger lambda
      // shortens the step and turns it towards the gradient.
      covar(j, j) = alpha(j, j) * (1.0 + lambda);
      da(j) = beta(j);
    }
    gaussj(covar, m, da, fail);
    if (fail) {
      chisq = best;
      return;
    }
    for (int j = 1; j <= m; ++j) atry[j - 1] = a[j - 1] + da(j);
    mrqcof(x, y, sig, n, atry, m, covar, da, chisq, model);
    const double change = best - chisq;
    if (chisq < best) {
      lambda *= lambda_down;
      best = chisq;
      for (int j = 1; j <= m; ++j) {
        for (int k = 1; k <= m; ++k) alpha(j, k) = covar(j, k);
        beta(j) = da(j);
        a[j - 1] = atry[j - 1];
      }
    } else {
      lambda *= lambda_up;
      chisq = best;
    }
    // A rejected step has a negative change, so the lower bound keeps it from ending the fit: from
    // 10.0, a trial of 9.9995 stops, while 10.2 goes on with more damping.
    if (change >= 0.0 && change < converged_below) return;
    if (iteration == max_iterations) {
      core::write_list(std::cout, " No convergence after 50 iterations  ");
      return;
    }
  }
}

}  // namespace kvora::toolkit
