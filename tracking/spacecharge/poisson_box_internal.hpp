// Pieces shared by the two halves of the box Poisson solver: the single-grid methods
// (poisson_box.cpp) and the multigrid hierarchy (multigrid.cpp).
#pragma once

#include <array>
#include <span>

#include "tracking/spacecharge/poisson_box.hpp"

namespace kvora::spacecharge::poisson {

// One Gauss-Seidel sweep over the unknowns of one index parity (1 odd, 0 even), in
// increasing order, in place.
void parity_sweep(const Matrix& a, const double* b, double* x, int parity);

// Largest |v| over n values.
double max_abs(const double* v, long n);

// Diagonally preconditioned conjugate gradients on the finest level; returns the final
// relative residual (bmax > 0).
double solve_cg(const Matrix& a, const double* rhs, double* x, double tol, double bmax);

// Methods 0 (MG) and 1 (MGCG) on the finest matrix `a` with the box lines `mesh`.
// Returns the final relative residual; `levels` receives the number of levels built.
// Throws std::bad_alloc when storage cannot be obtained.  A hierarchy of one level
// (nothing to coarsen) falls back to conjugate gradients.
double solve_multigrid(const Matrix& a, const std::array<std::span<const double>, 3>& mesh,
                       const std::array<double, 3>& centre, const Cuts& cuts, const double* rhs,
                       double* x, double tol, double bmax, int method, int& levels);

// Releases the kept multigrid storage (reset 0 or 2).
void release_multigrid();

}  // namespace kvora::spacecharge::poisson
