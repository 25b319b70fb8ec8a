// Box Poisson solver: matrix assembly, the CG and SOR methods, the storage protocol and
// the method dispatch.  The multigrid methods live in multigrid.cpp.

#include "tracking/spacecharge/poisson_box.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "tracking/spacecharge/poisson_box_internal.hpp"

namespace kvora::spacecharge {

namespace poisson {

namespace {

// Storage kept between solves: the finest-level matrix and the work vectors of CG.
struct Kept {
  // Rebuilt by mg_matrix on each solve; what carries over between solves is the capacity of its
  // arrays.
  Matrix fine;
  // cg_r also serves solve_sor as its residual buffer, so it is not private to CG.
  std::vector<double> cg_r, cg_z, cg_p, cg_q, cg_d;
  double last_residual = 0.0;
  int last_levels = 0;
};
// A single instance serves all solves, so two solves must not run at the same time.
Kept kept;

// Coupling of a cell of length h: 1/h, or 0 for a degenerate (zero) cell.
inline double coupling(double h) { return h > DBL_MIN ? 1.0 / h : 0.0; }

// Gives `v` n elements, keeping its capacity (no allocation when it does not grow).
template <class T>
void size_to(std::vector<T>& v, long n) {
  // Elements that already existed keep their old contents, so callers must overwrite what they
  // read.
  v.resize(static_cast<std::size_t>(n));
}

void release_all() {
  kept.fine = Matrix{};
  // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
  // capacity.
  for (auto* v : {&kept.cg_r, &kept.cg_z, &kept.cg_p, &kept.cg_q, &kept.cg_d}) std::vector<double>().swap(*v);
  release_multigrid();
}

// y must not overlap x, because later rows still read entries of x after y has been written.
void multiply(const Matrix& a, const double* x, double* y) {
  for (long r = 0; r < a.rows; ++r) {
    double s = 0.0;
    for (long p = a.starts[r]; p < a.starts[r + 1]; ++p) s += a.values[p] * x[a.columns[p]];
    y[r] = s;
  }
}

double dot(const double* u, const double* v, long n) {
  double s = 0.0;
  for (long i = 0; i < n; ++i) s += u[i] * v[i];
  return s;
}

// Successive over-relaxation with the odd-then-even ordering by unknown index.  The
// relaxation factor follows from the full node counts.  The sweep count is capped so
// that a residual that cannot reach the tolerance ends the solve instead of looping on.
double solve_sor(const Matrix& a, const std::array<int, 3>& counts, const double* rhs, double* x,
                 double tol, double bmax) {
  constexpr long max_sweeps = 20000;
  const double nx = counts[0], ny = counts[1], nz = counts[2];
  const double s = std::sqrt(1.0 / (nx * nx * ny * ny) + 1.0 / (nx * nx * nz * nz) + 1.0 / (ny * ny * nz * nz));
  double w = 1.8;
  if (s > 1.0e-16) {
    // pi * sqrt(3): the first eigenvalue of the discrete Laplacian on a cube
    w = 2.0 * (1.0 - 5.441398092702653 * (1.0 / nx) * (1.0 / ny) * (1.0 / nz) / s);
    // For equal counts n the formula reduces to 2(1 - pi/n). With n = 10 it gives about 1.37,
    // which is used; with n = 4 it gives about 0.43, outside the range (1, 2), and 1.8 is taken
    // instead.
    if (w >= 2.0 || w <= 1.0) w = 1.8;
  }
  const double limit = static_cast<double>(a.rows) * 0.5 * bmax;
  // dmax and xmax start equal, so their ratio is 1 and the inner loop is entered for a tolerance
  // below 1. itol is a separate copy because it is tightened while tol stays the target.
  double itol = tol, rel = 1.0, dmax = bmax, xmax = bmax;
  bool stop = false;
  long sweeps = 0;
  std::vector<double>& res = kept.cg_r;
  size_to(res, a.rows);
  while (rel > tol && !stop && sweeps < max_sweeps) {
    // The inner loop stops on the largest change relative to the largest value, which costs
    // nothing extra but does not measure the error in the equations. The outer loop therefore
    // checks the true residual afterwards. Large changes are tolerated for the first 20 sweeps,
    // then end the loop.
    while (xmax > 0.0 && dmax / xmax > itol && (dmax < limit || sweeps <= 20) && sweeps < max_sweeps) {
      xmax = dmax = 0.0;
      for (int parity : {1, 0}) {
        for (long r = parity; r < a.rows; r += 2) {
          const long p0 = a.starts[r];
          double sum = rhs[r];
          // Starts at p0 + 1 to skip the diagonal, which mg_matrix stores first in each row.
          // Values already updated in this sweep are used at once.
          for (long p = p0 + 1; p < a.starts[r + 1]; ++p) sum -= a.values[p] * x[a.columns[p]];
          const double old = x[r];
          const double nw = w * sum / a.values[p0] + (1.0 - w) * old;
          x[r] = nw;
          xmax = std::max(xmax, std::abs(nw));
          dmax = std::max(dmax, std::abs(old - nw));
        }
      }
      ++sweeps;
    }
    if (dmax >= limit) stop = sweeps > 20;
    mg_resid(a, rhs, x, res.data());
    rel = max_abs(res.data(), a.rows) / bmax;
    // The steps were small enough but the residual was not, so smaller steps are demanded: a tol
    // of 1e-4 continues with 1e-5, then 1e-6.
    if (rel > tol) itol /= 10.0;
    if (xmax == 0.0) break;  // the iterate vanished: nothing left to relax
  }
  return rel;
}

}  // namespace

// Code 0 removes the boundary layer from the unknowns, and code 1 keeps it and marks the face
// open. Any other code keeps the layer without an outward coupling, which means no flux through
// that face. With 10 nodes, code 0 below and 1 above, the unknowns are nodes 1 to 9.
Cuts make_cuts(const PoissonCodes& codes) {
  Cuts c;
  const std::array<int, 3> lo{codes.xlo, codes.ylo, codes.zlo}, hi{codes.xup, codes.yup, codes.zup};
  for (int ax = 0; ax < 3; ++ax) {
    c.lo[ax] = lo[ax] == 0 ? 1 : 0;
    c.hi[ax] = hi[ax] == 0 ? 1 : 0;
    c.open_lo[ax] = lo[ax] == 1 ? 1 : 0;
    c.open_hi[ax] = hi[ax] == 1 ? 1 : 0;
    if (lo[ax] == 1 || hi[ax] == 1) c.open_any = true;
  }
  return c;
}

// Balances the flux through the six faces of the box around each node, each face contributing area
// times potential difference over spacing. Rows are numbered with x fastest, and the gather and
// scatter loops in multigridpoisson must follow the same order.
void mg_matrix(const std::array<std::span<const double>, 3>& lines, const std::array<double, 3>& centre,
               const Cuts& cuts, Matrix& a) {
  for (int ax = 0; ax < 3; ++ax) {
    a.n[ax] = static_cast<int>(lines[ax].size());
    a.first[ax] = cuts.lo[ax];
    // Two nodes with both layers cut leave no unknowns; the clamp keeps a single node from giving
    // -1.
    a.nu[ax] = std::max(0, a.n[ax] - cuts.lo[ax] - cuts.hi[ax]);
  }
  a.nxy = static_cast<long>(a.nu[0]) * a.nu[1];
  a.rows = a.nxy * a.nu[2];
  // Seven entries per row is the upper limit, the diagonal and six neighbours. Rows at the edges
  // use fewer and are packed without gaps, so the valid length is starts[rows].
  size_to(a.values, 7 * a.rows);
  size_to(a.columns, 7 * a.rows);
  size_to(a.starts, a.rows + 1);
  size_to(a.volumes, a.rows);

  // Spacing below and above line m of an axis (0 beyond the ends).
  auto below = [&](int ax, int m) { return m > 0 ? lines[ax][m] - lines[ax][m - 1] : 0.0; };
  auto above = [&](int ax, int m) { return m + 1 < a.n[ax] ? lines[ax][m + 1] - lines[ax][m] : 0.0; };

  long row = 0, pos = 0;
  const int ilast = a.first[0] + a.nu[0] - 1, jlast = a.first[1] + a.nu[1] - 1, klast = a.first[2] + a.nu[2] - 1;
  for (int k = a.first[2]; k <= klast; ++k) {
    const double hzm = below(2, k), hzp = above(2, k);
    for (int j = a.first[1]; j <= jlast; ++j) {
      const double hym = below(1, j), hyp = above(1, j);
      for (int i = a.first[0]; i <= ilast; ++i, ++row) {
        const double hxm = below(0, i), hxp = above(0, i);
        // Each face spans half the spacing on either side of the node. At the end of an axis one
        // spacing is 0, so the box and its faces are halved there.
        const double ax_ = (hym + hyp) * (hzm + hzp) / 4.0;
        const double ay_ = (hzm + hzp) * (hxm + hxp) / 4.0;
        const double az_ = (hxm + hxp) * (hym + hyp) / 4.0;
        // With a spacing of 2 everywhere, az_ is 4 and the volume is 4 * 4 / 2 = 8.
        a.volumes[row] = az_ * (hzm + hzp) / 2.0;
        double cxm = coupling(hxm), cxp = coupling(hxp), cym = coupling(hym), cyp = coupling(hyp),
               czm = coupling(hzm), czp = coupling(hzp);
        if (cuts.open_any) {
          // Outflow phi/R through an open face: the potential decays like 1/R from the
          // box centre.  Edge and corner nodes get it on each open side.
          const bool on_open = (i == a.first[0] && cuts.open_lo[0]) || (i == ilast && cuts.open_hi[0]) ||
                               (j == a.first[1] && cuts.open_lo[1]) || (j == jlast && cuts.open_hi[1]) ||
                               (k == a.first[2] && cuts.open_lo[2]) || (k == klast && cuts.open_hi[2]);
          if (on_open) {
            const double dx = lines[0][i] - centre[0], dy = lines[1][j] - centre[1], dz = lines[2][k] - centre[2];
            const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
            const double inv_r = coupling(r);
            // An open face keeps its layer, so the outward spacing is 0 and so was this coupling.
            // The replacement enters the diagonal alone, as there is no neighbour beyond the face.
            if (i == a.first[0] && cuts.open_lo[0]) cxm = inv_r;
            if (i == ilast && cuts.open_hi[0]) cxp = inv_r;
            if (j == a.first[1] && cuts.open_lo[1]) cym = inv_r;
            if (j == jlast && cuts.open_hi[1]) cyp = inv_r;
            if (k == a.first[2] && cuts.open_lo[2]) czm = inv_r;
            if (k == klast && cuts.open_hi[2]) czp = inv_r;
          }
        }
        a.starts[row] = pos;
        // The diagonal must stay the first entry of its row, since the sweeps and the CG
        // preconditioner find it through starts[row]. Unit spacing gives an inner node 6 here and
        // -1 for each neighbour.
        a.values[pos] = ax_ * (cxm + cxp) + ay_ * (cym + cyp) + az_ * (czm + czp);
        a.columns[pos++] = static_cast<int>(row);
        auto put = [&](double v, long col) {
          a.values[pos] = v;
          a.columns[pos++] = static_cast<int>(col);
        };
        // A neighbour on a removed layer gets no entry, though its coupling stays in the diagonal;
        // this amounts to a boundary potential of zero. Both rows of a neighbouring pair get the
        // same coefficient, and CG depends on that symmetry.
        if (k > a.first[2]) put(-az_ * czm, row - a.nxy);
        if (j > a.first[1]) put(-ay_ * cym, row - a.nu[0]);
        if (i > a.first[0]) put(-ax_ * cxm, row - 1);
        if (i < ilast) put(-ax_ * cxp, row + 1);
        if (j < jlast) put(-ay_ * cyp, row + a.nu[0]);
        if (k < klast) put(-az_ * czp, row + a.nxy);
      }
    }
  }
  // Closes the last row, whose end is read from starts[r + 1] like any other.
  a.starts[a.rows] = pos;
}

void mg_resid(const Matrix& a, const double* b, const double* x, double* residual) {
  for (long r = 0; r < a.rows; ++r) {
    double s = b[r];
    for (long p = a.starts[r]; p < a.starts[r + 1]; ++p) s -= a.values[p] * x[a.columns[p]];
    residual[r] = s;
  }
}

// Solves the equation of each row of one parity for its own unknown, in place. It is the update of
// solve_sor with a relaxation factor of 1.
void parity_sweep(const Matrix& a, const double* b, double* x, int parity) {
  for (long r = parity; r < a.rows; r += 2) {
    const long p0 = a.starts[r];
    double s = b[r];
    for (long p = p0 + 1; p < a.starts[r + 1]; ++p) s -= a.values[p] * x[a.columns[p]];
    x[r] = s / a.values[p0];
  }
}

double max_abs(const double* v, long n) {
  double m = 0.0;
  for (long i = 0; i < n; ++i) m = std::max(m, std::abs(v[i]));
  return m;
}

// Conjugate gradients preconditioned with the matrix diagonal. x holds the start vector on entry
// and the result on return, and bmax must be positive because residuals are divided by it.
double solve_cg(const Matrix& a, const double* rhs, double* x, double tol, double bmax) {
  const long n = a.rows;
  for (auto* v : {&kept.cg_r, &kept.cg_z, &kept.cg_p, &kept.cg_q, &kept.cg_d}) size_to(*v, n);
  double *res = kept.cg_r.data(), *z = kept.cg_z.data(), *p = kept.cg_p.data(), *q = kept.cg_q.data(),
         *d = kept.cg_d.data();
  for (long r = 0; r < n; ++r) d[r] = a.values[a.starts[r]];
  mg_resid(a, rhs, x, res);
  double rel = max_abs(res, n) / bmax;
  if (rel > tol) {
    for (long r = 0; r < n; ++r) z[r] = res[r] / d[r];
    double rho = dot(z, res, n);
    std::copy(z, z + n, p);
    int count = 1;
    while (rel < 100.0) {  // a growing residual ends the iteration
      multiply(a, p, q);
      const double alpha = rho / dot(p, q, n);
      for (long r = 0; r < n; ++r) {
        x[r] += alpha * p[r];
        res[r] -= alpha * q[r];
      }
      rel = max_abs(res, n) / bmax;
      if (rel >= tol) {
        // Ends the solve after 1000 iterations, before a new search direction is built that would
        // not be used.
        if (count == 1000) break;
        for (long r = 0; r < n; ++r) z[r] = res[r] / d[r];
        const double rho_new = dot(z, res, n);
        const double beta = rho_new / rho;
        for (long r = 0; r < n; ++r) p[r] = z[r] + beta * p[r];
        rho = rho_new;
      }
      ++count;
      if (count == 1001 || rel <= tol) break;
    }
  }
  // The residual updated inside the loop drifts from the true one through rounding, so the
  // returned value is computed afresh from x.
  mg_resid(a, rhs, x, res);
  return max_abs(res, n) / bmax;
}

}  // namespace poisson

// rhs and solution are work arrays of the caller with room for one value per unknown. The
// iterative methods start from what solution holds, so keeping it between calls gives a warm
// start.
int multigridpoisson(const std::array<int, 3>& counts, const std::array<const double*, 3>& mesh,
                     const double* source, double* potential, double tolerance,
                     const PoissonCodes& codes, double* rhs, double* solution, int& reset) {
  using namespace poisson;
  if (codes.solver < 0 || codes.solver > 3) return poisson_bad_method;
  const Cuts cuts = make_cuts(codes);
  // A request of 1e-9 is treated as 1e-6.
  const double tol = std::max(1.0e-6, tolerance);
  const std::array<std::span<const double>, 3> lines{std::span<const double>(mesh[0], counts[0]),
                                                     std::span<const double>(mesh[1], counts[1]),
                                                     std::span<const double>(mesh[2], counts[2])};
  const std::array<double, 3> centre{(mesh[0][0] + mesh[0][counts[0] - 1]) / 2.0,
                                     (mesh[1][0] + mesh[1][counts[1] - 1]) / 2.0,
                                     (mesh[2][0] + mesh[2][counts[2] - 1]) / 2.0};
  Matrix& a = kept.fine;
  double rel = 0.0;
  int levels = 1;
  try {
    // A reset of 0 or 2 drops the kept storage first; other values reuse it. A completed call sets
    // reset to 1, so the next one reuses the storage unless the caller changes it.
    if (reset == 0 || reset == 2) release_all();
    mg_matrix(lines, centre, cuts, a);
    // With every node on a removed layer there is nothing to solve, and potential is left as it
    // was.
    if (a.rows <= 0) {
      reset = 1;
      kept.last_residual = 0.0;
      return poisson_converged;
    }

    // Gather the source of the unknowns, x fastest.
    const long nx = counts[0], nxy = static_cast<long>(counts[0]) * counts[1];
    long r = 0;
    for (int k = a.first[2]; k < a.first[2] + a.nu[2]; ++k)
      for (int j = a.first[1]; j < a.first[1] + a.nu[1]; ++j)
        for (int i = a.first[0]; i < a.first[0] + a.nu[0]; ++i) rhs[r++] = source[i + nx * j + nxy * k];

    const double bmax = max_abs(rhs, a.rows);
    // Also protects the solvers, which divide by bmax.
    if (!(bmax > 0.0)) {
      // No source: the potential is zero everywhere (whatever the start vector held).
      std::fill(solution, solution + a.rows, 0.0);
      rel = 0.0;
    } else {
      switch (codes.solver) {
        case 0:
        // levels is passed on to the multigrid solver; the other methods leave it at 1.
        case 1: rel = solve_multigrid(a, lines, centre, cuts, rhs, solution, tol, bmax, codes.solver, levels); break;
        case 2: rel = solve_cg(a, rhs, solution, tol, bmax); break;
        default: rel = solve_sor(a, counts, rhs, solution, tol, bmax); break;
      }
    }

    // Scatter onto the nodes; Dirichlet layers keep their values.
    r = 0;
    for (int k = a.first[2]; k < a.first[2] + a.nu[2]; ++k)
      for (int j = a.first[1]; j < a.first[1] + a.nu[1]; ++j)
        for (int i = a.first[0]; i < a.first[0] + a.nu[0]; ++i) potential[i + nx * j + nxy * k] = solution[r++];
  } catch (const std::bad_alloc&) {
    // Some arrays may already have their new size when an allocation fails, so everything is
    // dropped. reset keeps the caller's value.
    release_all();
    return poisson_no_storage;
  }
  reset = 1;
  kept.last_residual = rel;
  kept.last_levels = levels;
  return rel < 1.0 ? poisson_converged : poisson_not_converged;
}

// Reads 0 before the first solve; a call that returns early for a bad method or lack of storage
// leaves the earlier value.
double poisson_last_residual() { return poisson::kept.last_residual; }
int poisson_last_levels() { return poisson::kept.last_levels; }

}  // namespace kvora::spacecharge
