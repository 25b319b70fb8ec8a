// Multigrid hierarchy of the box Poisson solver.  The box mesh lines are not equally
// spaced, so a coarser level is not made by dropping every other line: each coarsening
// drops lines only where the cells are among the smallest of the level, working outward
// from the middle line of every axis, so that the levels grow more and more evenly
// spaced.  Residuals go to coarser levels by full weighting of densities, corrections
// come back by linear interpolation in the mesh coordinates; Gauss-Seidel sweeps by
// index parity smooth on every level.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "tracking/spacecharge/poisson_box_internal.hpp"

namespace kvora::spacecharge::poisson {

namespace {

using Flags = std::array<std::vector<char>, 3>;  // per axis, over the box lines: 1 on the level

// ---- Coarsening of the line sets.

// The hierarchy is a property of the mesh's geometry, not of the last bits of its line
// coordinates.  An evenly spaced axis has spacings that differ by rounding, and the tests
// below meet exact ties on it (a cell f times the finest, a trial level as uneven as its
// parent, a ratio of one); a tie decided by rounding gives two meshes that differ only in
// rounding (the same box laid from a bunch centre summed in another order, as in kvora_mpi)
// other levels, and the V-cycles on them other iterations to another potential.  So every
// test takes values that agree to `rounding` as equal: a line whose test lies within
// rounding of its threshold is kept (a coarsening drops only cells clearly among the
// smallest of the level, which keeps the iteration converging on boxes with strongly
// unequal spacings), and ratios within rounding of each other are equal.
constexpr double rounding = 1e-9;
// x beyond y (both positive) by more than rounding.
bool beyond(double x, double y) { return x > y * (1.0 + rounding); }
// x short of y (both positive) by more than rounding.
bool short_of(double x, double y) { return x < y * (1.0 - rounding); }

int count_on(const std::vector<char>& f) { return static_cast<int>(std::count(f.begin(), f.end(), 1)); }

int prev_on(const std::vector<char>& f, int i) {
  for (int j = i - 1; j >= 0; --j)
    if (f[j]) return j;
  return -1;
}

int next_on(const std::vector<char>& f, int i) {
  for (int j = i + 1; j < static_cast<int>(f.size()); ++j)
    if (f[j]) return j;
  return -1;
}

// Largest spacing over smallest positive spacing of the lines flagged on one axis
// (0 when there is no positive spacing).
void axis_extremes(std::span<const double> x, const std::vector<char>& f, double& hmin, double& hmax) {
  int p = -1;
  for (int i = 0; i < static_cast<int>(f.size()); ++i) {
    if (!f[i]) continue;
    if (p >= 0) {
      const double h = x[i] - x[p];
      if (h > 0.0) hmin = std::min(hmin, h);
      hmax = std::max(hmax, h);
    }
    p = i;
  }
}

double ratio_of(const std::array<std::span<const double>, 3>& mesh, const Flags& f, int only_axis = -1) {
  double hmin = DBL_MAX, hmax = 0.0;
  for (int ax = 0; ax < 3; ++ax)
    if (only_axis < 0 || ax == only_axis) axis_extremes(mesh[ax], f[ax], hmin, hmax);
  return hmin < DBL_MAX ? hmax / hmin : 0.0;
}

// One coarsening pass along one axis with factor f.  `level` flags the lines of the
// level being coarsened; hmin is its smallest positive spacing over all axes.
std::vector<char> coarsen_axis(std::span<const double> x, const std::vector<char>& level, double f, double hmin) {
  const int n = static_cast<int>(level.size());
  const int mid = n / 2;
  std::vector<char> t(n, 0);
  t[0] = t[n - 1] = t[mid] = 1;
  for (int dir : {-1, +1}) {
    int p = mid;  // last line handled that is on the level
    const int i0 = mid + dir, iend = dir < 0 ? 0 : n - 1;
    for (int i = i0; i != iend && i > 0 && i < n - 1; i += dir) {
      if (!level[i]) continue;
      if (!t[p]) {
        t[i] = 1;  // the inner neighbour was dropped: keep this line
      } else {
        const int lo = prev_on(level, i), hi = next_on(level, i);
        const double a = x[i] - x[lo], b = x[hi] - x[i], m = std::min(a, b);
        const bool outer_is_end = dir < 0 ? lo == 0 : hi == n - 1;
        if (!short_of(m, f * hmin)) {  // not clearly among the smallest cells
          t[i] = 1;
        } else if (!beyond(a, f * m) && !beyond(b, f * m)) {  // alike cells
          if (outer_is_end) {
            t[i] = 0;
          } else {
            const double c = dir < 0 ? x[lo] - x[prev_on(level, lo)] : x[next_on(level, hi)] - x[hi];
            t[i] = short_of(m, f * c) ? 0 : 1;
          }
        } else {  // unlike cells
          if (outer_is_end) {
            t[i] = 0;
          } else {
            const double below_a = x[lo] - x[prev_on(level, lo)], above_b = x[next_on(level, hi)] - x[hi];
            t[i] = (beyond(below_a, 0.95 * m) && beyond(above_b, 0.95 * m)) ? 0 : 1;
          }
        }
      }
      p = i;
    }
  }
  return t;
}

Flags trial_level(const std::array<std::span<const double>, 3>& mesh, const Flags& level, double k1, double k2,
                  double hmin) {
  Flags t;
  for (int ax = 0; ax < 3; ++ax) {
    Flags one;
    one[ax] = coarsen_axis(mesh[ax], level[ax], k1, hmin);
    const double r1 = ratio_of(mesh, one, ax);
    if (!short_of(r1, 1.2)) {
      Flags two;
      two[ax] = coarsen_axis(mesh[ax], level[ax], k2, hmin);
      const double r2 = ratio_of(mesh, two, ax);
      t[ax] = short_of(r1, r2) ? one[ax] : two[ax];
    } else {
      t[ax] = one[ax];
    }
  }
  return t;
}

std::vector<Flags> coarsen(const std::array<std::span<const double>, 3>& mesh) {
  std::array<int, 3> n{};
  for (int ax = 0; ax < 3; ++ax) n[ax] = static_cast<int>(mesh[ax].size());
  int half = std::max({n[0], n[1], n[2]}) / 2, digits = 0;
  while (half > 0) {
    ++digits;
    half /= 2;
  }
  const int slots = 4 * digits;
  std::vector<Flags> levels(1);
  for (int ax = 0; ax < 3; ++ax) levels[0][ax].assign(n[ax], 1);
  for (int l = 0; l < slots - 1; ++l) {
    const Flags& cur = levels[l];
    if (count_on(cur[0]) <= 3 && count_on(cur[1]) <= 3 && count_on(cur[2]) <= 3) break;
    double hmin = DBL_MAX, hmax = 0.0;
    for (int ax = 0; ax < 3; ++ax) axis_extremes(mesh[ax], cur[ax], hmin, hmax);
    if (!(hmin < DBL_MAX)) break;  // no positive spacing: nothing to measure
    const double ratio_l = hmax / hmin;
    Flags t = trial_level(mesh, cur, 1.7, 1.6, hmin);
    double ratio_t = ratio_of(mesh, t);
    bool accept = !beyond(ratio_t * 1.2, ratio_l) || !beyond(ratio_t, 1.0);
    for (int ax = 0; ax < 3; ++ax) accept = accept || count_on(t[ax]) == n[ax];
    if (!accept) {
      t = trial_level(mesh, cur, 1.3, 2.0, hmin);
      ratio_t = ratio_of(mesh, t);
    }
    bool lost = false, has_three = false;
    long product = 1;
    for (int ax = 0; ax < 3; ++ax) {
      const int c = count_on(t[ax]);
      lost = lost || c < count_on(cur[ax]);
      has_three = has_three || c == 3;
      product *= c;
    }
    if (!lost) break;
    if (!(!beyond(ratio_t, ratio_l) || (product > 29 && !has_three))) break;
    levels.push_back(std::move(t));
  }
  return levels;
}

// ---- Levels of one solve.

struct Level {
  std::array<std::vector<int>, 3> lines;      // box line index of every line of the level
  std::array<std::vector<double>, 3> coord;   // line coordinates
  std::array<std::vector<int>, 3> coarse_of;  // index of the line on the next coarser level, or -1
  std::array<std::vector<int>, 3> fine_of;    // index of the line on the next finer level
  Matrix own;                                 // matrix of levels 1 and up
  const Matrix* m = nullptr;
  std::vector<double> rhs, sol, res;          // correction problem; res: residual density, prolonged correction
};

struct Hierarchy {
  std::vector<Level> lev;  // kept with its capacity between solves
  int n = 0;
  std::vector<double> tmp;                 // coarsest-solve copy
  std::vector<double> cg_q, cg_r, cg_z, cg_p;  // MGCG vectors
  int cycles = 0;                          // V-cycles of the last MG solve
};
Hierarchy hier;

inline long unknown_index(const Matrix& a, int i, int j, int k) {
  return (i - a.first[0]) + a.nu[0] * (static_cast<long>(j - a.first[1]) + static_cast<long>(a.nu[1]) * (k - a.first[2]));
}

inline bool is_unknown(const Matrix& a, int ax, int i) { return i >= a.first[ax] && i < a.first[ax] + a.nu[ax]; }

void build(const Matrix& a0, const std::array<std::span<const double>, 3>& mesh, const std::array<double, 3>& centre,
           const Cuts& cuts) {
  const std::vector<Flags> flags = coarsen(mesh);
  const int L = static_cast<int>(flags.size());
  if (static_cast<int>(hier.lev.size()) < L) hier.lev.resize(L);
  hier.n = L;
  for (int l = 0; l < L; ++l) {
    Level& v = hier.lev[l];
    for (int ax = 0; ax < 3; ++ax) {
      v.lines[ax].clear();
      v.coord[ax].clear();
      for (int i = 0; i < static_cast<int>(mesh[ax].size()); ++i)
        if (flags[l][ax][i]) {
          v.lines[ax].push_back(i);
          v.coord[ax].push_back(mesh[ax][i]);
        }
    }
    if (l == 0) {
      v.m = &a0;
    } else {
      mg_matrix({std::span<const double>(v.coord[0]), std::span<const double>(v.coord[1]),
                 std::span<const double>(v.coord[2])},
                centre, cuts, v.own);
      v.m = &v.own;
      v.rhs.resize(v.own.rows);
      v.sol.resize(v.own.rows);
    }
    v.res.resize(v.m->rows);
  }
  // Line correspondences between neighbouring levels.
  for (int l = 0; l < L; ++l) {
    Level& v = hier.lev[l];
    for (int ax = 0; ax < 3; ++ax) {
      v.coarse_of[ax].assign(v.lines[ax].size(), -1);
      v.fine_of[ax].assign(v.lines[ax].size(), -1);
      if (l + 1 < L) {
        const auto& c = hier.lev[l + 1].lines[ax];
        std::size_t q = 0;
        for (std::size_t p = 0; p < v.lines[ax].size() && q < c.size(); ++p)
          if (v.lines[ax][p] == c[q]) v.coarse_of[ax][p] = static_cast<int>(q++);
      }
      if (l > 0) {
        const auto& f = hier.lev[l - 1].lines[ax];
        std::size_t q = 0;
        for (std::size_t p = 0; p < v.lines[ax].size(); ++p) {
          while (f[q] != v.lines[ax][p]) ++q;
          v.fine_of[ax][p] = static_cast<int>(q);
        }
      }
    }
  }
}

// Full-weighting restriction of the residual density of level l into the right-hand
// side (a density) of level l+1; the simplified mode averages with the face neighbours.
void restrict_full(int l, const Cuts& cuts, bool simplified) {
  const Level& f = hier.lev[l];
  Level& c = hier.lev[l + 1];
  const Matrix& fa = *f.m;
  const Matrix& ca = *c.m;
  const double* r = f.res.data();
  std::fill(c.rhs.begin(), c.rhs.end(), 0.0);
  long row = 0;
  for (int ck = ca.first[2]; ck < ca.first[2] + ca.nu[2]; ++ck) {
    const int k = c.fine_of[2][ck];
    int sz[2], nz = 0;
    if (cuts.lo[2] == 1 && k - 1 >= 0 && f.coarse_of[2][k - 1] < 0) sz[nz++] = -1;
    if (cuts.hi[2] == 1 && k + 1 < fa.n[2] && f.coarse_of[2][k + 1] < 0) sz[nz++] = +1;
    for (int cj = ca.first[1]; cj < ca.first[1] + ca.nu[1]; ++cj) {
      const int j = c.fine_of[1][cj];
      int sy[2], ny = 0;
      if (j - 1 >= 0 && f.coarse_of[1][j - 1] < 0) sy[ny++] = -1;
      if (j + 1 < fa.n[1] && f.coarse_of[1][j + 1] < 0) sy[ny++] = +1;
      for (int ci = ca.first[0]; ci < ca.first[0] + ca.nu[0]; ++ci, ++row) {
        const int i = c.fine_of[0][ci];
        int sx[2], nx = 0;
        if (i - 1 >= 0 && f.coarse_of[0][i - 1] < 0) sx[nx++] = -1;
        if (i + 1 < fa.n[0] && f.coarse_of[0][i + 1] < 0) sx[nx++] = +1;
        const long me = unknown_index(fa, i, j, k);
        const double r0 = r[me];
        if (nx + ny + nz == 0) {
          c.rhs[row] = r0;
          continue;
        }
        const long ox = 1, oy = fa.nu[0], oz = fa.nxy;
        double face = 0.0;
        for (int a = 0; a < nx; ++a) face += r[me + sx[a] * ox];
        for (int a = 0; a < ny; ++a) face += r[me + sy[a] * oy];
        for (int a = 0; a < nz; ++a) face += r[me + sz[a] * oz];
        if (simplified) {
          c.rhs[row] = (r0 + face / (nx + ny + nz)) / 2.0;
          continue;
        }
        double edge = 0.0, corner = 0.0;
        for (int a = 0; a < nx; ++a)
          for (int b = 0; b < ny; ++b) edge += r[me + sx[a] * ox + sy[b] * oy];
        for (int a = 0; a < nx; ++a)
          for (int b = 0; b < nz; ++b) edge += r[me + sx[a] * ox + sz[b] * oz];
        for (int a = 0; a < ny; ++a)
          for (int b = 0; b < nz; ++b) edge += r[me + sy[a] * oy + sz[b] * oz];
        for (int a = 0; a < nx; ++a)
          for (int b = 0; b < ny; ++b)
            for (int d = 0; d < nz; ++d) corner += r[me + sx[a] * ox + sy[b] * oy + sz[d] * oz];
        const double wx = 2.0 - 0.5 * nx, wy = 2.0 - 0.5 * ny, wz = 2.0 - 0.5 * nz;
        c.rhs[row] = (r0 + 0.5 * face + 0.25 * edge + 0.125 * corner) * 0.125 * wx * wy * wz;
      }
    }
  }
}

// Linear interpolation of the correction of level l+1 onto level l, into res of level l.
void interpol(int l) {
  Level& f = hier.lev[l];
  const Level& c = hier.lev[l + 1];
  const Matrix& fa = *f.m;
  const Matrix& ca = *c.m;
  double* e = f.res.data();
  std::fill(f.res.begin(), f.res.end(), 0.0);
  const int i0 = fa.first[0], i1 = fa.first[0] + fa.nu[0], j0 = fa.first[1], j1 = fa.first[1] + fa.nu[1],
            k0 = fa.first[2], k1 = fa.first[2] + fa.nu[2];
  // Injection at the nodes that both levels share.
  for (int k = k0; k < k1; ++k) {
    const int ck = f.coarse_of[2][k];
    if (ck < 0) continue;
    for (int j = j0; j < j1; ++j) {
      const int cj = f.coarse_of[1][j];
      if (cj < 0) continue;
      for (int i = i0; i < i1; ++i) {
        const int ci = f.coarse_of[0][i];
        if (ci >= 0) e[unknown_index(fa, i, j, k)] = c.sol[unknown_index(ca, ci, cj, ck)];
      }
    }
  }
  // Between two lines of an axis: weights by the distances to them; a Dirichlet layer
  // contributes zero.
  auto between = [&](int ax, int i, int j, int k) {
    const std::array<int, 3> at{i, j, k};
    const int p = at[ax];
    const double a = f.coord[ax][p] - f.coord[ax][p - 1], b = f.coord[ax][p + 1] - f.coord[ax][p];
    std::array<int, 3> lo = at, hi = at;
    lo[ax] = p - 1;
    hi[ax] = p + 1;
    const double eb = is_unknown(fa, ax, p - 1) ? e[unknown_index(fa, lo[0], lo[1], lo[2])] : 0.0;
    const double ea = is_unknown(fa, ax, p + 1) ? e[unknown_index(fa, hi[0], hi[1], hi[2])] : 0.0;
    e[unknown_index(fa, i, j, k)] = (a + b) > 0.0 ? (b * eb + a * ea) / (a + b) : 0.0;
  };
  for (int k = k0; k < k1; ++k) {
    if (f.coarse_of[2][k] < 0) continue;
    for (int j = j0; j < j1; ++j) {
      if (f.coarse_of[1][j] < 0) continue;
      for (int i = i0; i < i1; ++i)
        if (f.coarse_of[0][i] < 0) between(0, i, j, k);
    }
  }
  for (int k = k0; k < k1; ++k) {
    if (f.coarse_of[2][k] < 0) continue;
    for (int j = j0; j < j1; ++j)
      if (f.coarse_of[1][j] < 0)
        for (int i = i0; i < i1; ++i) between(1, i, j, k);
  }
  for (int k = k0; k < k1; ++k)
    if (f.coarse_of[2][k] < 0)
      for (int j = j0; j < j1; ++j)
        for (int i = i0; i < i1; ++i) between(2, i, j, k);
}

// Coarsest-level solve from a zero vector by symmetric Gauss-Seidel sweeps.
void gssymmetr(const Matrix& a, const double* b, double* x, bool simplified) {
  const long n = a.rows;
  if (n <= 0) return;
  const double bmax = max_abs(b, n);
  const double grow = simplified ? 1000.0 : 10000.0;
  if (!(bmax > bmax / 1000.0 && grow * bmax > bmax)) return;  // zero or not finite
  hier.tmp.resize(n);
  const int iterations = simplified ? 1000 : 60;
  for (int it = 0; it < iterations; ++it) {
    std::copy(x, x + n, hier.tmp.begin());
    if (simplified) {
      parity_sweep(a, b, x, 1);
      parity_sweep(a, b, x, 0);
    } else {
      parity_sweep(a, b, x, 1);
      parity_sweep(a, b, x, 0);
      parity_sweep(a, b, x, 0);
      parity_sweep(a, b, x, 1);
    }
    double dmax = 0.0;
    for (long r = 0; r < n; ++r) dmax = std::max(dmax, std::abs(x[r] - hier.tmp[r]));
    if (dmax <= bmax / 1000.0 || dmax >= grow * bmax) break;
  }
}

void smooth(const Matrix& a, const double* b, double* x, bool post, bool simplified) {
  const bool even_first = post && !simplified;
  for (int rep = 0; rep < 2; ++rep) {
    parity_sweep(a, b, x, even_first ? 0 : 1);
    parity_sweep(a, b, x, even_first ? 1 : 0);
  }
}

// One V-cycle on the finest system A x = b0, improving x0 in place.
void v_cycle(const Cuts& cuts, const double* b0, double* x0, bool simplified) {
  const int L = hier.n;
  for (int l = 0; l < L - 1; ++l) {
    Level& v = hier.lev[l];
    const Matrix& a = *v.m;
    const double* b = b0;
    double* x = x0;
    if (l >= 1) {
      for (long r = 0; r < a.rows; ++r) v.rhs[r] *= a.volumes[r];
      std::fill(v.sol.begin(), v.sol.end(), 0.0);
      b = v.rhs.data();
      x = v.sol.data();
    }
    smooth(a, b, x, false, simplified);
    mg_resid(a, b, x, v.res.data());
    for (long r = 0; r < a.rows; ++r) v.res[r] = a.volumes[r] > DBL_MIN ? v.res[r] / a.volumes[r] : 0.0;
    restrict_full(l, cuts, simplified);
  }
  Level& c = hier.lev[L - 1];
  for (long r = 0; r < c.m->rows; ++r) c.rhs[r] *= c.m->volumes[r];
  std::fill(c.sol.begin(), c.sol.end(), 0.0);
  gssymmetr(*c.m, c.rhs.data(), c.sol.data(), simplified);
  for (int l = L - 2; l >= 0; --l) {
    Level& v = hier.lev[l];
    interpol(l);
    double* x = l == 0 ? x0 : v.sol.data();
    const double* b = l == 0 ? b0 : v.rhs.data();
    for (long r = 0; r < v.m->rows; ++r) x[r] += v.res[r];
    smooth(*v.m, b, x, true, simplified);
  }
}

void mg_symmetr(const Cuts& cuts, const double* b, double* x) {
  v_cycle(cuts, b, x, false);
  v_cycle(cuts, b, x, false);
}

double dot(const std::vector<double>& u, const std::vector<double>& v) {
  double s = 0.0;
  for (std::size_t i = 0; i < u.size(); ++i) s += u[i] * v[i];
  return s;
}

// Method 0: V-cycles until the relative residual reaches the tolerance or stagnates.
double run_mg(const Matrix& a, const Cuts& cuts, const double* rhs, double* x, double tol, double bmax) {
  constexpr int max_cycles = 500;  // safety net; stagnation ends the iteration long before
  std::vector<double>& res = hier.lev[0].res;
  mg_resid(a, rhs, x, res.data());
  double rmax_prev = max_abs(res.data(), a.rows);
  double rel = rmax_prev / bmax;
  if (rel < tol) return rel;
  // Decades to gain; a residual in the decade of the tolerance still needs one cycle.
  const int ncyc = std::max(1, std::abs(static_cast<int>(std::trunc(std::log10(tol))) -
                                        static_cast<int>(std::trunc(std::log10(rel)))));
  bool simplified = false;
  for (int c = 1; c <= max_cycles; ++c) {
    v_cycle(cuts, rhs, x, simplified);
    hier.cycles = c;
    if (c < ncyc) continue;
    mg_resid(a, rhs, x, res.data());
    const double rmax = max_abs(res.data(), a.rows);
    const double conv = rmax / rmax_prev;
    rmax_prev = rmax;
    rel = rmax / bmax;
    if (rel <= tol || !std::isfinite(rel)) break;
    if (c >= 2 && !simplified && conv > 0.8) simplified = true;
    if (conv >= 0.99 && c >= 2) break;
  }
  return rel;
}

// Method 1: conjugate gradients preconditioned by two V-cycles.
double run_mgcg(const Matrix& a, const Cuts& cuts, const double* rhs, double* x, double tol, double bmax) {
  const long n = a.rows;
  for (auto* v : {&hier.cg_q, &hier.cg_r, &hier.cg_z, &hier.cg_p}) v->resize(n);
  auto &q = hier.cg_q, &res = hier.cg_r, &z = hier.cg_z, &p = hier.cg_p;
  mg_resid(a, rhs, x, res.data());
  double rmax = max_abs(res.data(), n), rel = rmax / bmax;
  if (rel > tol) {
    mg_symmetr(cuts, rhs, x);
    mg_resid(a, rhs, x, res.data());
    rmax = max_abs(res.data(), n);
    rel = rmax / bmax;
    double rho = 0.0;
    if (rel > tol) {
      std::fill(z.begin(), z.end(), 0.0);
      mg_symmetr(cuts, res.data(), z.data());
      p = z;
      rho = dot(res, z);
    }
    double ratio = 1.0;
    int step = 1;
    while (rel > tol && (step == 1 || ratio < 0.95)) {
      for (long r = 0; r < n; ++r) {
        double s = 0.0;
        for (long k = a.starts[r]; k < a.starts[r + 1]; ++k) s += a.values[k] * p[a.columns[k]];
        q[r] = s;
      }
      const double alpha = rho / dot(p, q);
      for (long r = 0; r < n; ++r) {
        x[r] += alpha * p[r];
        res[r] -= alpha * q[r];
      }
      double rmax_new = max_abs(res.data(), n);
      ratio = rmax_new / rmax;
      double rel_new = rmax_new / bmax;
      if (rel_new < tol && ratio < 0.7) {
        mg_resid(a, rhs, x, z.data());
        rmax_new = max_abs(z.data(), n);
        rel_new = rmax_new / bmax;
      }
      if (ratio < 0.7 && rel_new >= tol) {
        std::fill(z.begin(), z.end(), 0.0);
        mg_symmetr(cuts, res.data(), z.data());
        const double rho_new = dot(z, res);
        const double beta = rho_new / rho;
        for (long r = 0; r < n; ++r) p[r] = z[r] + beta * p[r];
        rho = rho_new;
      }
      ++step;
      if (step == 21 || !std::isfinite(rel_new)) break;
      rmax = rmax_new;
      rel = rmax / bmax;
    }
  }
  mg_resid(a, rhs, x, res.data());
  return max_abs(res.data(), n) / bmax;
}

}  // namespace

std::vector<std::array<std::vector<int>, 3>> mg_levels(const std::array<std::span<const double>, 3>& mesh) {
  std::vector<std::array<std::vector<int>, 3>> out;
  for (const Flags& f : coarsen(mesh)) {
    std::array<std::vector<int>, 3> lines;
    for (int ax = 0; ax < 3; ++ax)
      for (int i = 0; i < static_cast<int>(f[ax].size()); ++i)
        if (f[ax][i]) lines[ax].push_back(i);
    out.push_back(std::move(lines));
  }
  return out;
}

double solve_multigrid(const Matrix& a, const std::array<std::span<const double>, 3>& mesh,
                       const std::array<double, 3>& centre, const Cuts& cuts, const double* rhs, double* x,
                       double tol, double bmax, int method, int& levels) {
  build(a, mesh, centre, cuts);
  levels = hier.n;
  hier.cycles = 0;
  if (hier.n < 2) return solve_cg(a, rhs, x, tol, bmax);  // nothing to coarsen
  return method == 0 ? run_mg(a, cuts, rhs, x, tol, bmax) : run_mgcg(a, cuts, rhs, x, tol, bmax);
}

void release_multigrid() { hier = Hierarchy{}; }

}  // namespace kvora::spacecharge::poisson

namespace kvora::spacecharge {

int poisson_last_cycles() { return poisson::hier.cycles; }

}  // namespace kvora::spacecharge
