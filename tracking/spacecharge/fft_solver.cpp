// Three-dimensional space-charge field by fast Fourier transforms on a doubled grid with
// an integrated Green's function.  The bunch is taken into its rest frame (mean momentum
// of the charge) and turned onto its principal axes in the x-z and then the y-z plane,
// so that a box grid fits it tightly; the charge per cell convolved with the mean of
// 1/(4 pi r) over a cell gives the potential, its differences the rest-frame field, and
// the lookup matrices take that field back into the laboratory frame.
//
// Over several processes each one visits only its own block of the particles for every
// sum, extent and deposit, and these are combined; each process receives the summed
// charge of only the planes it transforms.  The table of the Green's function, the
// costliest part, is divided between the processes by rows at equal shares of its
// estimated time; the lines of the transforms are divided by planes and by columns, and
// between the two the processes exchange just the lines each needs (a transpose), so that
// no process ever holds the whole spectrum.  Each process then smooths and computes the
// node fields of its own slab of node planes, from the potential of that slab and the
// few planes beyond it that the smoothing along z and the differences need, and one join
// of the slabs leaves all with the same node fields and reference values.

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <span>
#include <vector>

#include "tracking/core/particles.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/field_check.hpp"
#include "tracking/spacecharge/green3d.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/grid3d_common.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "tracking/spacecharge/scaling.hpp"

namespace kvora::spacecharge {

namespace {

using cplx = std::complex<double>;

// A split of items 0 .. n-1 into consecutive blocks in rank order that carry about equal
// shares of the summed cost(t) of their items: block q holds items first[q] ..
// first[q+1] - 1.  The rounding of the sums is the same on every process, and so is the
// split.
template <class Cost>
std::vector<int> weighted_split(int n, Cost cost) {
  const int p = core::procs().size();
  std::vector<int> first(static_cast<std::size_t>(p) + 1, n);
  first[0] = 0;
  if (p == 1) return first;
  std::vector<double> before(static_cast<std::size_t>(n) + 1, 0.0);
  for (int t = 0; t < n; ++t) before[t + 1] = before[t] + cost(t);
  // Block q begins with the first item whose preceding cost reaches q / p of the whole.
  for (int q = 1; q < p; ++q)
    first[q] = static_cast<int>(std::lower_bound(before.begin(), before.end() - 1, before[n] * q / p) - before.begin());
  return first;
}

core::Block part(const std::vector<int>& first, int q) { return {first[q], first[q + 1] - 1}; }

// The values of each process's block of n items of `per_item` values (the even split).
std::vector<int> block_counts(int n, int per_item) {
  const int p = core::procs().size();
  std::vector<int> counts(p);
  for (int q = 0; q < p; ++q) counts[q] = core::block_of(n, p, q).size() * per_item;
  return counts;
}

// A rectangle of lines (k, y) of a three-dimensional array: k (planes) and y (rows or
// columns) in the blocks given.
struct Lines {
  core::Block k, y;
};

core::Block meet(const core::Block& a, const core::Block& b) { return {std::max(a.lo, b.lo), std::min(a.hi, b.hi)}; }

// Moves lines of `per_line` doubles between the processes, as a transpose of the array
// they belong to: held(q) are the lines process q has computed, wanted(q) those it needs
// next.  Each process receives from every other just the lines it wants of those the
// other holds; the lines it holds itself stay in place.  line(k, y) is where line (k, y)
// lies.  With one process nothing moves.
template <class Held, class Wanted, class Line>
void move_lines(std::size_t per_line, Held held, Wanted wanted, Line line) {
  auto& procs = core::procs();
  const int p = procs.size(), me = procs.rank();
  if (p == 1) return;
  auto count = [&](const Lines& a, const Lines& b) {
    return meet(a.k, b.k).size() * meet(a.y, b.y).size() * static_cast<long>(per_line);
  };
  auto each_line = [&](const Lines& a, const Lines& b, auto visit) {
    const core::Block k = meet(a.k, b.k), y = meet(a.y, b.y);
    for (int kk = k.lo; kk <= k.hi; ++kk)
      for (int yy = y.lo; yy <= y.hi; ++yy) visit(line(kk, yy));
  };
  const Lines mine = held(me), needed = wanted(me);
  std::vector<int> send_counts(p, 0), recv_counts(p, 0);
  for (int q = 0; q < p; ++q)
    if (q != me) {
      send_counts[q] = static_cast<int>(count(mine, wanted(q)));
      recv_counts[q] = static_cast<int>(count(held(q), needed));
    }
  procs.exchange(
      send_counts, recv_counts,
      [&](int q, double* to) {
        each_line(mine, wanted(q), [&](const double* from) { to = std::copy(from, from + per_line, to); });
      },
      [&](int q, const double* from) {
        each_line(held(q), needed, [&](double* to) {
          std::copy(from, from + per_line, to);
          from += per_line;
        });
      });
}

// FFTW plans of the transforms of the doubled grid, taken axis by axis as batches of
// lines so that lines known to be zero, or not needed, are left out: the charge fills
// cells below NXF, NYF, NZF only (the other seven eighths of the doubled grid are zero),
// and only the potential at nodes up to NXF+1, NYF+1, NZF+1 is used.  The charge is real,
// so its transform is taken real-to-complex along x (x frequencies 0 .. NXF kept), from
// the real parts of `rho` into `rhoxtr`; the product goes back complex-to-real into the
// real parts of `rho`.  The Green's function is real and even about the origin in each
// axis, so the transform of its doubled grid is real and even too: the cosine transform
// (DCT-I) of its (NXF+1) (NYF+1) (NZF+1) octant, in place in the storage of `grnxtr`.
//
// The lines are shared between the processes of the run: the x and y passes by planes of
// z, the z passes (and the product of the spectra between them) by columns of y
// frequency, with a transpose between them (move_lines).  Planned once per grid size,
// storage, share and reach of the smoothing (the run-time allocation keeps the arrays for
// the run; releasing them forgets the plans, forget_fft_tables).
struct DoubledGridPlans {
  int nx2 = 0, ny2 = 0, nz2 = 0, smooth_z = 0;
  const void *rho = nullptr, *rhoxtr = nullptr, *grnxtr = nullptr;
  int rank = -1, size = 0;  // the share the plans were made for
  // This process's share: planes z < NZF of the forward x and y passes; its slab of node
  // planes (0 .. NZF) and the planes of the potential it needs for them (the slab, one
  // more above, and as many more on both sides as there are smoothing passes along z),
  // those of the backward y and x passes; columns of y frequency of the z passes; planes
  // of the Green's function's x-y transform and the rows of its z transform that the
  // product in this process's columns reads (frequencies ky and ny2 - ky share a row).
  core::Block forward_planes, slab, potential_planes, columns, green_planes, green_rows;
  // Forward: x (rows y < NYF), y, z; back: z, y, x (rows y <= NYF); null: no line to do.
  fftw_plan x_forward = nullptr, y_forward = nullptr, z_forward = nullptr;
  fftw_plan z_back = nullptr, y_back = nullptr, x_back = nullptr;
  fftw_plan green_xy = nullptr, green_z = nullptr;

  void destroy() {
    for (fftw_plan* p : {&x_forward, &y_forward, &z_forward, &z_back, &y_back, &x_back, &green_xy, &green_z})
      if (*p) {
        fftw_destroy_plan(*p);
        *p = nullptr;
      }
    size = 0;  // nothing planned
  }
  ~DoubledGridPlans() { destroy(); }

  static void run(fftw_plan p) {
    if (p) fftw_execute(p);
  }

  // Plans (again) when the sizes, the storage, the share or the smoothing changed; true
  // when it did.  Planning may overwrite the arrays, so it comes before anything is
  // stored in them.
  bool prepare(Spch3d& s) {
    const auto& procs = core::procs();
    if (size > 0 && nx2 == s.nx2 && ny2 == s.ny2 && nz2 == s.nz2 && smooth_z == s.SMOOTH_Z && rho == s.rho.data() &&
        rhoxtr == s.rhoxtr.data() && grnxtr == s.grnxtr.data() && rank == procs.rank() && size == procs.size())
      return false;
    destroy();
    nx2 = s.nx2, ny2 = s.ny2, nz2 = s.nz2, smooth_z = s.SMOOTH_Z;
    rho = s.rho.data(), rhoxtr = s.rhoxtr.data(), grnxtr = s.grnxtr.data();
    rank = procs.rank(), size = procs.size();
    auto* r = reinterpret_cast<double*>(s.rho.data());  // real parts at every second place
    auto* c = reinterpret_cast<fftw_complex*>(s.rhoxtr.data());
    auto* g = reinterpret_cast<double*>(s.grnxtr.data());
    // Strides: rho (in doubles) 2, 2 nx2, 2 nx2 ny2; the spectrum (complex, x frequencies
    // fastest) 1, hx, hx ny2.  Estimated plans: the same plan, and so the same rounding,
    // in every run.
    const int hx = nx2 / 2 + 1, nxf = nx2 / 2, nyf = ny2 / 2, nzf = nz2 / 2;
    const int ry = 2 * nx2, rz = 2 * nx2 * ny2, cy = hx, cz = hx * ny2;
    forward_planes = procs.block(nzf);
    slab = procs.block(nzf + 1);
    potential_planes = planes_needed(rank);
    columns = procs.block(ny2);
    green_planes = procs.block(nzf + 1);
    green_rows = rows_of(columns);
    const unsigned flags = FFTW_ESTIMATE | FFTW_DESTROY_INPUT;
    // Lines of length n (strides is, os) over a block of the outer dimension b.
    auto lines = [&](int n, int is, int os, fftw_iodim a, fftw_iodim b, auto plan) -> fftw_plan {
      if (b.n == 0) return nullptr;
      const fftw_iodim line{n, is, os};
      const fftw_iodim many[2] = {a, b};
      return plan(&line, many);
    };
    const int f0 = forward_planes.lo, nf = forward_planes.size();
    const int b0 = potential_planes.lo, nb = potential_planes.size();
    const int y0 = columns.lo, ny = columns.size();
    auto r2c = [&](const fftw_iodim* l, const fftw_iodim* m) {
      return fftw_plan_guru_dft_r2c(1, l, 2, m, r + long(rz) * f0, c + long(cz) * f0, flags);
    };
    auto c2r = [&](const fftw_iodim* l, const fftw_iodim* m) {
      return fftw_plan_guru_dft_c2r(1, l, 2, m, c + long(cz) * b0, r + long(rz) * b0, flags);
    };
    auto c2c = [&](int sign, fftw_complex* at) {
      return [=](const fftw_iodim* l, const fftw_iodim* m) { return fftw_plan_guru_dft(1, l, 2, m, at, at, sign, flags); };
    };
    x_forward = lines(nx2, 2, 1, {nyf, ry, cy}, {nf, rz, cz}, r2c);
    y_forward = lines(ny2, cy, cy, {hx, 1, 1}, {nf, cz, cz}, c2c(FFTW_FORWARD, c + long(cz) * f0));
    z_forward = lines(nz2, cz, cz, {hx, 1, 1}, {ny, cy, cy}, c2c(FFTW_FORWARD, c + long(cy) * y0));
    z_back = lines(nz2, cz, cz, {hx, 1, 1}, {ny, cy, cy}, c2c(FFTW_BACKWARD, c + long(cy) * y0));
    y_back = lines(ny2, cy, cy, {hx, 1, 1}, {nb, cz, cz}, c2c(FFTW_BACKWARD, c + long(cz) * b0));
    x_back = lines(nx2, 1, 2, {nyf + 1, cy, ry}, {nb, cz, rz}, c2r);
    // The Green's octant: x and y within each plane of z, then z along each row.
    const int gx = nxf + 1, gy = nyf + 1, gz = nzf + 1, plane = gx * gy;
    const fftw_r2r_kind dct[2] = {FFTW_REDFT00, FFTW_REDFT00};
    if (green_planes.size() > 0) {
      const int n[2] = {gy, gx};
      double* at = g + long(plane) * green_planes.lo;
      green_xy = fftw_plan_many_r2r(2, n, green_planes.size(), at, nullptr, 1, plane, at, nullptr, 1, plane, dct,
                                    FFTW_ESTIMATE);
    }
    if (green_rows.size() > 0) {
      const fftw_iodim line{gz, plane, plane};
      const fftw_iodim many[2] = {{gx, 1, 1}, {green_rows.size(), gx, gx}};
      double* at = g + long(gx) * green_rows.lo;
      green_z = fftw_plan_guru_r2r(1, &line, 2, many, at, at, dct, FFTW_ESTIMATE);
    }
    return true;
  }

  // The rows 0 .. NYF of the Green's spectrum that the y frequencies in `ky` read: ky and
  // ny2 - ky share one.  Consecutive, since the frequencies are.
  core::Block rows_of(const core::Block& ky) const {
    if (ky.size() == 0) return ky;
    auto row = [&](int f) { return std::min(f, ny2 - f); };
    const int lo = std::min(row(ky.lo), row(ky.hi));
    return {lo, ky.holds(ny2 / 2) ? ny2 / 2 : std::max(row(ky.lo), row(ky.hi))};
  }

  // The planes of the potential (0 .. NZF) process q needs for the node fields of its slab.
  core::Block planes_needed(int q) const {
    const int nzf = nz2 / 2;
    const core::Block b = core::block_of(nzf + 1, size, q);
    if (b.size() == 0) return b;
    return {std::max(0, b.lo - smooth_z), std::min(nzf, b.hi + 1 + smooth_z)};
  }

  // The spectrum of the charge in the real parts of `rho` (cells below NXF, NYF, NZF, the
  // planes of this process) into `rhoxtr`, in this process's columns.
  void charge_spectrum(Spch3d& s) const {
    cplx* c = s.rhoxtr.data();
    const long hx = nx2 / 2 + 1, nyf = ny2 / 2, nzf = nz2 / 2, cz = hx * ny2;
    // This process's planes along x, then y; rows the x transform does not fill hold zeros.
    run(x_forward);
    for (long k = forward_planes.lo; k <= forward_planes.hi; ++k)
      std::fill(c + hx * (nyf + ny2 * k), c + cz * (k + 1), cplx(0.0, 0.0));
    run(y_forward);
    // Planes to columns.
    const int p = size;
    move_lines(
        2 * hx, [&](int q) { return Lines{core::block_of(static_cast<int>(nzf), p, q), {0, ny2 - 1}}; },
        [&](int q) { return Lines{{0, static_cast<int>(nzf) - 1}, core::block_of(ny2, p, q)}; },
        [&](int k, int ky) { return reinterpret_cast<double*>(c + cz * k + hx * ky); });
    // This process's columns along z; the planes above NZF hold zeros.
    for (long k = nzf; k < nz2; ++k) std::fill(c + cz * k + hx * columns.lo, c + cz * k + hx * (columns.hi + 1), cplx(0.0, 0.0));
    run(z_forward);
  }

  // The potential at the nodes up to NXF+1, NYF+1 (real parts of `rho`) in this process's
  // planes of the potential, from the product spectrum of this process's columns in
  // `rhoxtr`.
  void potential(Spch3d& s) const {
    cplx* c = s.rhoxtr.data();
    const long hx = nx2 / 2 + 1, nzf = nz2 / 2, cz = hx * ny2;
    run(z_back);
    // Columns (planes z <= NZF of them) to planes.
    const int p = size;
    move_lines(
        2 * hx, [&](int q) { return Lines{{0, static_cast<int>(nzf)}, core::block_of(ny2, p, q)}; },
        [&](int q) { return Lines{planes_needed(q), {0, ny2 - 1}}; },
        [&](int k, int ky) { return reinterpret_cast<double*>(c + cz * k + hx * ky); });
    run(y_back);
    run(x_back);
  }

  // The cosine transform of the Green's octant (in the storage of `grnxtr`) in the rows
  // this process's columns read, from the table's rows (numbered j + (NYF+1) k) that each
  // process filled, its part of the split `table_rows`.
  void green_spectrum(Spch3d& s, const std::vector<int>& table_rows) const {
    double* g = reinterpret_cast<double*>(s.grnxtr.data());
    const int gx = nx2 / 2 + 1, gy = ny2 / 2 + 1, gz = nz2 / 2 + 1;
    const long plane = long(gx) * gy;
    const int p = size;
    // Table rows to whole planes; the x-y transform of this process's planes; then to the
    // rows of the z transform.
    move_lines(
        gx,
        [&](int q) { return Lines{part(table_rows, q), {0, 0}}; },
        [&](int q) {
          const core::Block b = core::block_of(gz, p, q);
          return Lines{b.size() == 0 ? b : core::Block{b.lo * gy, b.hi * gy + gy - 1}, {0, 0}};
        },
        [&](int r, int) { return g + long(gx) * r; });
    run(green_xy);
    move_lines(
        gx, [&](int q) { return Lines{core::block_of(gz, p, q), {0, gy - 1}}; },
        [&](int q) { return Lines{{0, gz - 1}, rows_of(core::block_of(ny2, p, q))}; },
        [&](int k, int j) { return g + plane * k + long(gx) * j; });
    run(green_z);
  }
};
DoubledGridPlans plans;

GreenOctant green_octant;
std::vector<double> charge_cells;  // nC, (NXF, NYF, NZF) cell charges of a calculation

struct Rotation {
  double s1 = 0.0, c1 = 1.0, s2 = 0.0, c2 = 1.0;
  // Rotated coordinates of a rest-frame position.
  void apply(double& x, double& y, double& z) const {
    const double x1 = x * c1 - z * s1, t = x * s1 + z * c1;
    const double y1 = y * c2 - t * s2, z1 = y * s2 + t * c2;
    x = x1, y = y1, z = z1;
  }
  // Row r, column c of the rotation matrix.
  double m(int r, int c) const {
    const double rows[3][3] = {{c1, 0.0, -s1}, {-s2 * s1, c2, -s2 * c1}, {c2 * s1, s2, c2 * c1}};
    return rows[r][c];
  }
};

// Half the angle of the principal axis of a 2x2 covariance: the rotated "z" axis is the
// major axis; without correlation the axes are principal already and nothing turns.
double principal_angle(double cov, double v_z, double v_other) {
  if (cov == 0.0) return 0.0;
  return 0.5 * std::atan2(2.0 * cov, v_z - v_other);
}

// Smooths the real parts of the potential along x (axis 0) or y (axis 1) with weights
// 1/4, 1/2, 1/4, keeping the end nodes of every line, in the node planes k_first ..
// k_last.  `line` buffers the values before the pass.
void smooth_across(Spch3d& s, int axis, double* line, int k_first, int k_last) {
  const int n = axis == 0 ? s.NXF + 1 : s.NYF + 1, other = axis == 0 ? s.NYF + 1 : s.NXF + 1;
  for (int k = k_first; k <= k_last; ++k)
    for (int m = 1; m <= other; ++m) {
      auto phi = [&](int a) -> cplx& { return axis == 0 ? s.rho(a, m, k) : s.rho(m, a, k); };
      for (int a = 1; a <= n; ++a) line[a] = phi(a).real();
      for (int a = 2; a < n; ++a) phi(a) = cplx(0.25 * line[a - 1] + 0.5 * line[a] + 0.25 * line[a + 1], 0.0);
    }
}

// Node planes before a smoothing pass along z, as whole planes of (NXF+1, NYF+1) values.
std::vector<double> plane_before, plane_now;

// `passes` smoothing passes of the potential along z (weights 1/4, 1/2, 1/4, end planes
// kept), exact in the node planes k_first .. k_last: a pass is done in as many planes
// beyond them on either side as passes follow it, so that each plane reads its
// neighbours as the previous pass left them; planes further out are left part-way.
void smooth_along_z(Spch3d& s, int passes, int k_first, int k_last) {
  const int nx = s.NXF + 1, ny = s.NYF + 1;
  plane_before.resize(static_cast<std::size_t>(nx) * ny);
  plane_now.resize(plane_before.size());
  auto keep = [&](int k, std::vector<double>& plane) {
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) plane[(i - 1) + nx * (j - 1)] = s.rho(i, j, k).real();
  };
  for (int p = 1; p <= passes; ++p) {
    const int lo = std::max(2, k_first - (passes - p)), hi = std::min(s.NZF, k_last + (passes - p));
    if (lo > hi) continue;
    keep(lo - 1, plane_before);
    for (int k = lo; k <= hi; ++k) {
      keep(k, plane_now);
      for (int j = 1; j <= ny; ++j) {
        const double* below = &plane_before[nx * (j - 1)];
        const double* here = &plane_now[nx * (j - 1)];
        cplx* row = &s.rho(1, j, k);
        const cplx* above = &s.rho(1, j, k + 1);  // not yet smoothed in this pass
        for (int i = 0; i < nx; ++i) row[i] = cplx(0.25 * below[i] + 0.5 * here[i] + 0.25 * above[i].real(), 0.0);
      }
      std::swap(plane_before, plane_now);
    }
  }
}

}  // namespace

namespace {

// The rows of the Green's function's table that fall to this process, filled in the
// storage of `grnxtr`; the split of the rows between the processes.  Rows of fixed offsets
// (j, k) are numbered j + (NYF+1) k.  The rows near the field point cost many times more
// than the others: the blocks are cut at equal shares of the estimated time, not of the
// rows.
std::vector<int> fill_green_rows(Spch3d& s, const double h[3]) {
  for (double& spacing : s.green_h) spacing = 0.0;  // the storage no longer holds a spectrum
  auto* g = reinterpret_cast<double*>(s.grnxtr.data());
  green_octant.prepare(s.NXF, s.NYF, s.NZF, h[0], h[1], h[2]);
  const int nj = s.NYF + 1, rows = nj * (s.NZF + 1);
  const long row = s.NXF + 1;
  std::vector<int> split = weighted_split(rows, [&](int r) { return green_octant.row_cost(r % nj, r / nj); });
  const core::Block mine = part(split, core::procs().rank());
  for (int r = mine.lo; r <= mine.hi; ++r) green_octant.fill_row(r % nj, r / nj, g + row * r);
  return split;
}

}  // namespace

void green_table(Spch3d& s, const double h[3]) {
  const std::vector<int> split = fill_green_rows(s, h);
  auto& procs = core::procs();
  if (procs.size() == 1) return;
  // The rows lie one after the other: each process's block joins in place.
  const int row = s.NXF + 1, rows = (s.NYF + 1) * (s.NZF + 1);
  std::vector<int> counts(procs.size());
  for (int q = 0; q < procs.size(); ++q) counts[q] = part(split, q).size() * row;
  procs.join_parts(std::span<double>(reinterpret_cast<double*>(s.grnxtr.data()), static_cast<std::size_t>(row) * rows), counts);
}

namespace {

// The transform of the Green's function of the doubled grid into `grnxtr`: the table of
// its octant, then its cosine transform, in the rows this process's product reads.  Kept
// while the spacings stay.
void green_transform(Spch3d& s, const double h[3]) {
  if (s.green_h[0] == h[0] && s.green_h[1] == h[1] && s.green_h[2] == h[2]) return;
  plans.green_spectrum(s, fill_green_rows(s, h));
  for (int a = 0; a < 3; ++a) s.green_h[a] = h[a];
}

// The charge spectrum times the Green's function spectrum, normalised by the cells of the
// doubled grid, in the columns of y frequency given.  The Green's spectrum is even:
// frequency k and nx2 - k share an entry.
void multiply_spectra(Spch3d& s, const core::Block& columns) {
  const int hx = s.nx2 / 2 + 1;
  const double norm = 1.0 / (static_cast<double>(s.nx2) * s.ny2 * s.nz2);
  cplx* rt = s.rhoxtr.data();
  const double* g = reinterpret_cast<const double*>(s.grnxtr.data());
  for (int kz = 0; kz < s.nz2; ++kz) {
    const int gz = std::min(kz, s.nz2 - kz);
    for (int ky = columns.lo; ky <= columns.hi; ++ky) {
      const int gy = std::min(ky, s.ny2 - ky);
      cplx* r = rt + hx * (ky + static_cast<long>(s.ny2) * kz);
      const double* gr = g + hx * (gy + (s.NYF + 1L) * gz);
      for (int kx = 0; kx < hx; ++kx) r[kx] *= gr[kx] * norm;
    }
  }
}

}  // namespace

void fft_node_fields(Spch3d& s, const double h[3], const double turn[4], int k_first, int k_last) {
  if (k_first > k_last) return;
  // The potential is needed smoothed in these planes and the one above (the z edges).
  const int k_edge = std::min(k_last + 1, s.NZF + 1);
  // 11. Smoothing passes: along z, then x, then y.
  double* line = s.rtmp.data() - 1;  // line[1..]
  smooth_along_z(s, s.SMOOTH_Z, k_first, k_edge);
  for (int p = 0; p < s.SMOOTH_X; ++p) smooth_across(s, 0, line, k_first, k_edge);
  for (int p = 0; p < s.SMOOTH_Y; ++p) smooth_across(s, 1, line, k_first, k_edge);

  // 12. Field on the grid edges from potential differences, then onto the nodes.
  auto phi_at = [&](int i, int j, int k) { return s.rho(i, j, k).real(); };
  for (int k = k_first; k <= k_edge; ++k)
    for (int j = 1; j <= s.NYF + 1; ++j)
      for (int i = 1; i <= s.NXF + 1; ++i) {
        if (i <= s.NXF) s.sc3exg(i, j, k) = (phi_at(i, j, k) - phi_at(i + 1, j, k)) * inv_eps0_nc * (1.0 / h[0]);
        if (j <= s.NYF) s.sc3eyg(i, j, k) = (phi_at(i, j, k) - phi_at(i, j + 1, k)) * inv_eps0_nc * (1.0 / h[1]);
        if (k <= std::min(k_last, s.NZF))
          s.sc3ezg(i, j, k) = (phi_at(i, j, k) - phi_at(i, j, k + 1)) * inv_eps0_nc * (1.0 / h[2]);
      }
  const int k_nodes = std::min(k_last, s.NZF);
  average_field_to_nodes(k_first, k_nodes);

  // 13. Field vectors turned back onto the unrotated rest-frame axes.
  const double s1 = turn[0], c1 = turn[1], s2 = turn[2], c2 = turn[3];
  for (int k = k_first; k <= k_nodes; ++k)
    for (int j = 1; j <= s.NYF; ++j)
      for (int i = 1; i <= s.NXF; ++i) {
        const double ex = s.sc3exg(i, j, k), ey = s.sc3eyg(i, j, k), ez = s.sc3ezg(i, j, k);
        const double ey_r = s2 * ez + c2 * ey;
        const double t = c2 * ez - s2 * ey;
        s.sc3eyg(i, j, k) = ey_r;
        s.sc3exg(i, j, k) = s1 * t + c1 * ex;
        s.sc3ezg(i, j, k) = c1 * t - s1 * ex;
      }
}

void forget_fft_tables() {
  plans.destroy();
  for (double& h : spch3d.green_h) h = 0.0;
}

void setup_3dfield() {
  auto& s = spch3d;
  auto& em = diagnostics::emitt;
  auto& contrl = deck::contrl;
  const auto& v = core::vector;
  auto& procs = core::procs();
  const core::Block own = procs.block(deck::input.n_particles);
  const double mx = em.cen_x(0), my = em.cen_y(0), mz = em.cen_z0;

  // 1. Charge, charge-weighted momentum and laboratory extent of the particles taken.
  double q = 0.0, w_sum = 0.0, wpx = 0.0, wpy = 0.0, wpz = 0.0;
  double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {0.0, 0.0, 0.0};
  for (int i = own.lo; i <= own.hi; ++i) {
    if (!on_3d_grid(v.iparticles(core::kStatus, i), v.particles(core::kZ, i))) continue;
    const double qi = v.particles(core::kCharge, i), w = std::abs(qi);
    q += qi;
    w_sum += w;
    wpx += w * v.particles(core::kPx, i);
    wpy += w * v.particles(core::kPy, i);
    wpz += w * v.particles(core::kPz, i);
    const double d[3] = {v.particles(core::kX, i) - mx, v.particles(core::kY, i) - my, v.particles(core::kZ, i) - mz};
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], d[a]);
      hi[a] = std::max(hi[a], d[a]);
    }
  }
  procs.sum_all(w_sum, wpx, wpy, wpz, q);
  procs.min_all(lo[0], lo[1], lo[2]);
  procs.max_all(hi[0], hi[1], hi[2]);
  const int inner[3] = {s.NXF - 2 * s.NX0 - 1, s.NYF - 2 * s.NY0 - 1, s.NZF - 2 * s.NZ0 - 1};
  // Without charge the rest frame is undefined; the previous field stays, unused.
  if (!(w_sum > 0.0)) {
    contrl.l_no_field = true;
    scalefac.gam0 = 0.0;
    return;
  }
  // While the ring grid shares the bunch, this grid holds only the particles ahead of
  // Z_TRANS: the charge and gamma of the whole bunch in `emitt` stay as they are.
  const bool sharing = contrl.l_mixing;
  if (!sharing) em.q_total(0) = q;

  // 2. Rest frame of the mean momentum u (beta*gamma).
  const double u[3] = {wpx / w_sum, wpy / w_sum, wpz / w_sum};
  const double u2 = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
  const double gamma = std::sqrt(1.0 + u2);
  if (!sharing) em.gamma_sc = gamma;
  const double kappa = u2 > 0.0 ? (gamma - 1.0) / u2 : 0.0;
  double bm[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) bm[r][c] = (r == c ? 1.0 : 0.0) + kappa * u[r] * u[c];
  // 3. Principal axes: first in the x-z plane, then between y and the turned z; the
  // sums over the rest-frame positions as they are formed.
  double W = 0, sx = 0, sy = 0, sz = 0, sxx = 0, syy = 0, szz = 0, sxy = 0, sxz = 0, syz = 0;
  for (int i = own.lo; i <= own.hi; ++i) {
    const double d[3] = {v.particles(core::kX, i) - mx, v.particles(core::kY, i) - my, v.particles(core::kZ, i) - mz};
    for (int r = 0; r < 3; ++r) s.r_part(r + 1, i) = bm[r][0] * d[0] + bm[r][1] * d[1] + bm[r][2] * d[2];
    if (!on_3d_grid(v.iparticles(core::kStatus, i), v.particles(core::kZ, i))) continue;
    const double w = std::abs(v.particles(core::kCharge, i));
    const double x = s.r_part(1, i), y = s.r_part(2, i), z = s.r_part(3, i);
    W += w, sx += w * x, sy += w * y, sz += w * z;
    sxx += w * x * x, syy += w * y * y, szz += w * z * z;
    sxy += w * x * y, sxz += w * x * z, syz += w * y * z;
  }
  procs.sum_all(W, sx, sy, sz, sxx, syy, szz, sxy, sxz, syz);
  const double c_xz = sxz - sz * sx / W, v_zz = szz - sz * sz / W, v_xx = sxx - sx * sx / W;
  Rotation rot;
  const double phi = principal_angle(c_xz, v_zz, v_xx);
  rot.s1 = std::sin(phi), rot.c1 = std::cos(phi);
  // Variance along the turned z axis t = x s1 + z c1, and its covariance with y.
  const double v_t = v_zz * rot.c1 * rot.c1 + v_xx * rot.s1 * rot.s1 + 2.0 * c_xz * rot.s1 * rot.c1;
  const double c_yt = (sxy * rot.s1 + syz * rot.c1) - (sy / W) * (sx * rot.s1 + sz * rot.c1);
  const double v_yy = syy - sy * sy / W;
  const double psi = principal_angle(c_yt, v_t, v_yy);
  rot.s2 = std::sin(psi), rot.c2 = std::cos(psi);
  // Sums beyond the largest double (a charge near it) would turn the axes into NaN, and
  // the grid over the turned positions would have no extent.
  require_finite_layout({w_sum, q, gamma, v_xx, v_yy, v_zz, c_xz, v_t, c_yt}, fft_solver_name);

  // 4. Grid over the turned positions of the particles taken.
  double rlo[3] = {0.0, 0.0, 0.0}, rhi[3] = {0.0, 0.0, 0.0};
  int count = 0;
  for (int i = own.lo; i <= own.hi; ++i) {
    double x = s.r_part(1, i), y = s.r_part(2, i), z = s.r_part(3, i);
    rot.apply(x, y, z);
    s.r_part(1, i) = x, s.r_part(2, i) = y, s.r_part(3, i) = z;
    if (!on_3d_grid(v.iparticles(core::kStatus, i), v.particles(core::kZ, i))) continue;
    ++count;
    const double p[3] = {x, y, z};
    for (int a = 0; a < 3; ++a) {
      rlo[a] = std::min(rlo[a], p[a]);
      rhi[a] = std::max(rhi[a], p[a]);
    }
  }
  procs.sum_all(count);
  procs.min_all(rlo[0], rlo[1], rlo[2]);
  procs.max_all(rhi[0], rhi[1], rhi[2]);
  if (sharing && count > 0) {
    // While the ring grid holds the particles behind Z_TRANS, the grid also covers the
    // ring grid (back to its lower end, out to its radius), so that every ring node
    // receives the field of the particles ahead.
    const double zr[2] = {grid.zmin, grid.Z_TRANS - mz}, rr = grid.rmax;
    for (double zl : zr)
      for (double xl : {-rr, rr})
        for (double yl : {-rr, rr}) {
          double p[3];
          for (int r = 0; r < 3; ++r) p[r] = bm[r][0] * xl + bm[r][1] * yl + bm[r][2] * zl;
          rot.apply(p[0], p[1], p[2]);
          for (int a = 0; a < 3; ++a) rlo[a] = std::min(rlo[a], p[a]), rhi[a] = std::max(rhi[a], p[a]);
        }
  }
  // A length at the rounding level of the positions (all z alike) counts as none.
  const double mean[3] = {mx, my, mz};
  if (!(rhi[2] - rlo[2] > rounding_extent(mean, gamma)) || count < min_field_particles) {
    // No field for this bunch: the lookup geometry of the last field stays as it was,
    // and the next check makes a full calculation again.
    contrl.l_no_field = true;
    scalefac.gam0 = 0.0;
    return;
  }
  contrl.l_no_field = false;
  // Spacings, none zero (a flat bunch gets thin cells across).
  double h[3];
  box_spacings(rlo, rhi, inner, 1.0, h);
  const int margin[3] = {s.NX0, s.NY0, s.NZ0};
  double gmin[3];
  for (int a = 0; a < 3; ++a) gmin[a] = rlo[a] - margin[a] * h[a];
  s.xgma = rhi[0] + s.NX0 * h[0], s.ygma = rhi[1] + s.NY0 * h[1], s.zgma = rhi[2] + s.NZ0 * h[2];
  s.grid3hxi = 1.0 / h[0], s.grid3hyi = 1.0 / h[1], s.grid3hzi = 1.0 / h[2];

  if (plans.prepare(s))
    for (double& g : s.green_h) g = 0.0;

  // 5. Whole charge of a particle into its cell; cells NX0+2 .. NXF-NX0 hold the bunch.
  // The charges of the cells below NXF, NYF, NZF, summed over the processes, go into the
  // real parts of `rho` (the planes this process transforms), whose transform reads the
  // rows of cells below NYF and NZF, the doubled grid along x.
  const int nf[3] = {s.NXF, s.NYF, s.NZF};
  const double inv_h[3] = {1.0 / h[0], 1.0 / h[1], 1.0 / h[2]};
  std::vector<double>& cells = charge_cells;
  cells.assign(static_cast<std::size_t>(s.NXF) * s.NYF * s.NZF, 0.0);
  for (int i = own.lo; i <= own.hi; ++i) {
    if (!on_3d_grid(v.iparticles(core::kStatus, i), v.particles(core::kZ, i))) continue;
    int c[3];
    for (int a = 0; a < 3; ++a) {
      c[a] = static_cast<int>((s.r_part(a + 1, i) - gmin[a]) * inv_h[a] + 2.0);
      c[a] = std::clamp(c[a], margin[a] + 2, nf[a] - margin[a]);
    }
    cells[(c[0] - 1) + s.NXF * ((c[1] - 1) + static_cast<std::size_t>(s.NYF) * (c[2] - 1))] += v.particles(core::kCharge, i);
  }
  // Each process needs the summed charge of only the planes it transforms along x.
  procs.sum_part(cells, block_counts(s.NZF, s.NXF * s.NYF));
  for (int k = plans.forward_planes.lo + 1; k <= plans.forward_planes.hi + 1; ++k)
    for (int j = 1; j <= s.NYF; ++j) {
      cplx* row = &s.rho(1, j, k);
      const double* q_row = &cells[s.NXF * ((j - 1) + static_cast<std::size_t>(s.NYF) * (k - 1))];
      for (int i = 0; i < s.NXF; ++i) row[i] = cplx(q_row[i], 0.0);
      std::fill(row + s.NXF, row + s.nx2, cplx(0.0, 0.0));
    }

  // 6-10. Potential = charge convolved with the Green's function on the doubled grid.
  plans.charge_spectrum(s);
  green_transform(s, h);
  multiply_spectra(s, plans.columns);
  plans.potential(s);

  // 11-13. Smoothing and node fields, each process its slab of node planes, then joined.
  const double turn[4] = {rot.s1, rot.c1, rot.s2, rot.c2};
  fft_node_fields(s, h, turn, plans.slab.lo + 1, plans.slab.hi + 1);
  // The slabs are whole planes of nodes, consecutive in each array: joined in place.
  if (procs.size() > 1) {
    const int plane = (s.NXF + 1) * (s.NYF + 1);
    const std::vector<int> counts = block_counts(s.NZF + 1, plane);
    for (auto* f : {&s.sc3exg, &s.sc3eyg, &s.sc3ezg})
      procs.join_parts(std::span<double>(&(*f)(1, 1, 1), static_cast<std::size_t>(plane) * (s.NZF + 1)), counts);
  }
  check_3d_fields(fft_solver_name);

  // 14. Lookup: laboratory offset -> rest frame (b_mat) -> node coordinates (g_mat, about
  // the origin node given in the unrotated rest frame) -> laboratory E and c*B (field_mat).
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      s.b_mat(r + 1, c + 1) = bm[r][c];
      s.g_mat(r + 1, c + 1) = rot.m(r, c) / h[r];
      s.field_mat(r + 1, c + 1) = (r == c ? gamma : 0.0) - u[r] * u[c] / (gamma + 1.0);
    }
  const double cross[3][3] = {{0.0, -u[2], u[1]}, {u[2], 0.0, -u[0]}, {-u[1], u[0], 0.0}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) s.field_mat(r + 4, c + 1) = cross[r][c];
  // Origin node back in the unrotated frame: the transpose of the rotation.
  double o[3];
  for (int c = 0; c < 3; ++c) o[c] = rot.m(0, c) * gmin[0] + rot.m(1, c) * gmin[1] + rot.m(2, c) * gmin[2];
  s.xgmi = o[0], s.ygmi = o[1], s.zgmi = o[2];

  // 15. Reference values; the box estimates of the laboratory extent as spacings.
  s.l_empty = false;
  store_reference_values_3d(gamma, em.beta_sc, q);
  s.grid3hx = (hi[0] - lo[0]) / inner[0];
  s.grid3hy = (hi[1] - lo[1]) / inner[1];
  s.grid3hz = (hi[2] - lo[2]) / inner[2];
}

}  // namespace kvora::spacecharge
