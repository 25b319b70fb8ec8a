// Full calculation of the space-charge field on the cylindrically symmetric ring grid.
//
// The bunch is cut into NRAD rings (widths falling linearly from CELL_VAR times the outer
// width at the axis) and Nlong slices of equal length.  The macro charges are deposited
// into the ring cells; in the rest frame of the bunch (or of each velocity group) every
// charged cell is a uniformly filled ring of rectangular cross-section whose field is known
// in closed form (new_int_r_3).  Because the slices are equally long, the field of a cell
// at a node depends only on the source ring, the node ring and the slice offset: one table
// per source ring serves all its cells.  The laboratory field follows by the Lorentz
// transformation (E_r times gamma, E_z unchanged, c B_phi = beta gamma E_r').  With LMIRROR
// the cathode is a conducting plane: every cell has an image of opposite charge behind it.
//
// Over several processes each one visits only its own block of the particles (extent,
// velocity range, deposit and momentum sums); the few values that depend on all particles
// (counts, extents, charge and momentum sums, the ring charges and velocity maps) are
// combined, and then every process computes the whole field alike.

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "tracking/core/numerics.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/curved_cathode.hpp"
#include "tracking/spacecharge/field_check.hpp"
#include "tracking/spacecharge/process_sums.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "tracking/spacecharge/ring_kernels.hpp"
#include "tracking/spacecharge/ring_solver_detail.hpp"
#include "tracking/spacecharge/scaling.hpp"

#include <iostream>

namespace kvora::spacecharge {

namespace {

// Mirror field ratio at or below which the mirror charge is dropped for the rest of the
// run (the single-precision 0.001).
constexpr double mirror_off_ratio = static_cast<double>(0.001f);

// Corner primitives (n_int_ring) of the ring-cell fields: for every edge radius r_bin(e) of
// the grid seen from every ring node m, on the planes q = q_lo .. q_hi lying
// (q - 0.5) z2 + shift below the node.  A cell of ring h at the offset J has its inner and
// outer edges h and h+1 and its lower and upper faces on the planes J and J-1, so
// neighbouring rings share an edge and neighbouring offsets a plane: every primitive is
// evaluated once.
class EdgePlanes {
 public:
  // edges[e] != 0 for the edges wanted (index 1 .. NRAD+1).
  void build(const std::vector<char>& edges, double z2, double shift, int q_lo, int q_hi) {
    const Spch& s = spch;
    n_nodes_ = grid.NRAD + 2;
    q_lo_ = q_lo;
    nq_ = q_hi - q_lo + 1;
    const std::size_t size = static_cast<std::size_t>(grid.NRAD + 1) * n_nodes_ * nq_;
    if (fr_.size() < size) {
      fr_.resize(size);
      fz_.resize(size);
    }
    for (int e = 1; e <= grid.NRAD + 1; ++e) {
      if (!edges[e]) continue;
      const double re = s.r_bin(e);
      for (int m = 1; m <= n_nodes_; ++m) {
        const double rp = s.r_binc(1, m), rho = re / rp;
        double* fr = &fr_[index(e, m, q_lo)];
        double* fz = &fz_[index(e, m, q_lo)];
        for (int k = 0; k < nq_; ++k) {
          const double zeta = -((q_lo + k - 0.5) * z2 + shift) / rp;
          const double zeta2 = zeta * zeta;
          n_int_ring(rho, rho * rho, zeta, zeta2, std::sqrt(zeta2 + 1.0), fr[k], fz[k]);
        }
      }
    }
  }
  // Field per unit charge of the cell of ring h at node m and offset J; lambda =
  // r_m / (z2 (r2^2 - r1^2)).
  void cell(int h, int m, int J, double lambda, double& er, double& ez) const {
    const std::size_t in_lo = index(h, m, J), out_lo = index(h + 1, m, J);
    const std::size_t in_hi = in_lo - 1, out_hi = out_lo - 1;
    ez = (fz_[out_lo] + fz_[in_hi] - fz_[out_hi] - fz_[in_lo]) * lambda;
    er = (fr_[out_hi] - (fr_[out_lo] + fr_[in_hi]) + fr_[in_lo]) * lambda;
  }

 private:
  std::size_t index(int e, int m, int q) const {
    return (static_cast<std::size_t>(e - 1) * n_nodes_ + (m - 1)) * nq_ + (q - q_lo_);
  }
  std::vector<double> fr_, fz_;
  int n_nodes_ = 0, q_lo_ = 0, nq_ = 0;
};

// Work storage of the full calculation, kept between calls (sized on demand).
struct SolverWork {
  std::vector<double> r2;  // m^2, squared distance of each slot from the bunch axis
  EdgePlanes near;         // planes of the ordinary tables (and of the image while emitting)
  EdgePlanes far;          // planes of the image beyond the ordinary tables
  EdgePlanes cathode;      // planes seen from the cathode plane
  int far_first = 0;       // first mirror offset taken from `far`
  std::vector<char> edges; // edges of the rings whose tables are built
};
SolverWork work;

double cell_lambda(int h, int m, double z2) {
  const double r1 = spch.r_bin(h), r2 = spch.r_bin(h + 1);
  return spch.r_binc(1, m) / (z2 * (r2 * r2 - r1 * r1));
}

// The distance z_mir of the mirror image in slices of length z2, truncated.  Every offset
// beyond the mirror tables (2 nlong + 3 slices) is taken from the far planes, so the count
// is cut there: a cathode far behind the bunch gives no count beyond the integers.
int mirror_offset_cells(double z_mir, double z2, int nlong) {
  const double cells = z_mir / z2;
  const double most = 2.0 * nlong + 4.0;
  if (!(cells < most)) return static_cast<int>(most);
  return static_cast<int>(std::max(cells, -most));
}

}  // namespace

namespace detail {

void prepare_ring_tables(const std::vector<char>& rings, int nlong, double z2, double z_mir, bool mirror,
                         bool emitting) {
  const int nr = grid.NRAD;
  work.edges.assign(nr + 2, 0);
  for (int h = 1; h <= nr; ++h)
    if (rings[h]) work.edges[h] = work.edges[h + 1] = 1;
  // Ordinary offsets 1 .. nlong+3 use the planes 0 .. nlong+3; while emitting the image
  // continues the same table up to 2 nlong + 3.
  work.near.build(work.edges, z2, 0.0, 0, mirror && emitting ? 2 * nlong + 3 : nlong + 3);
  work.far_first = 2 * nlong + 4;
  if (mirror && !emitting) {
    const int n = mirror_offset_cells(z_mir, z2, nlong);
    work.far_first = std::max(-1, nlong + 3 - n);
    if (work.far_first <= 2 * nlong + 3) work.far.build(work.edges, z2, z_mir, work.far_first - 1, 2 * nlong + 3);
  }
}

void build_ring_tables(int h, int nlong, double z2, double z_mir, bool mirror, bool emitting) {
  Spch& s = spch;
  const int nr = grid.NRAD;
  const double r1 = s.r_bin(h), r2 = s.r_bin(h + 1);
  const int n_long = nlong + 3;
  const int j_last = 2 * nlong + 3;
  for (int m = 1; m <= nr + 2; ++m) {
    const double lambda = cell_lambda(h, m, z2);
    // Offset 1: the node in the cell's own slice.  In its own ring the lower half of the
    // cell is taken at its upper face, which by symmetry is the whole cell at its centre.
    if (m == h) {
      double er1, ez1;
      new_int_r_3(r1, r2, 0.0, 0.5 * z2, s.r_binc(1, m), 0.5 * z2, er1, ez1);
      s.er_gen(m, 1) = er1;
      s.ez_gen(m, 1) = 0.0;
    } else {
      work.near.cell(h, m, 1, lambda, s.er_gen(m, 1), s.ez_gen(m, 1));
    }
    for (int J = 2; J <= n_long; ++J) work.near.cell(h, m, J, lambda, s.er_gen(m, J), s.ez_gen(m, J));
    if (!mirror) continue;

    if (emitting) {
      // The image touches the grid: the ordinary table continues beyond its end.
      for (int J = -1; J <= 0; ++J) {
        s.mer_gen(m, J) = s.er_gen(m, 1);
        s.mez_gen(m, J) = -s.ez_gen(m, 1);
      }
      for (int J = 1; J <= n_long; ++J) {
        s.mer_gen(m, J) = s.er_gen(m, J);
        s.mez_gen(m, J) = s.ez_gen(m, J);
      }
      for (int J = n_long + 1; J <= j_last; ++J) work.near.cell(h, m, J, lambda, s.mer_gen(m, J), s.mez_gen(m, J));
    } else {
      // Interpolated in the ordinary table while the image distance lies within it,
      // computed beyond.
      const double offset = z_mir / z2;
      const int n = mirror_offset_cells(z_mir, z2, nlong);
      for (int J = -1; J < std::min(work.far_first, j_last + 1); ++J) {
        const int C = J + n;
        const int c_lo = std::max(C, 1);
        const int c_hi = std::max(C + 1, 1);
        const double f = J + offset - c_lo;
        s.mer_gen(m, J) = f * s.er_gen(m, c_hi) + (1.0 - f) * s.er_gen(m, c_lo);
        s.mez_gen(m, J) = f * s.ez_gen(m, c_hi) + (1.0 - f) * s.ez_gen(m, c_lo);
      }
      for (int J = work.far_first; J <= j_last; ++J) work.far.cell(h, m, J, lambda, s.mer_gen(m, J), s.mez_gen(m, J));
    }
  }
}

namespace {

// Adds the fields of the charged cells of ring h (tables just built) to the node fields.
void add_ring_fields(int h, int nlong, double gamma, double pz, bool mirror, bool groups) {
  Spch& s = spch;
  const int n_nodes = grid.NRAD + 2;
  for (int k = 1; k <= nlong; ++k) {
    const double q = s.s_charge(h, k);
    if (q == 0.0) continue;
    const double a = coulomb_v_m_per_nc * q;
    const double a_r = a * gamma;
    const double a_b = a * pz;
    for (int j = -2; j <= nlong + 3; ++j) {
      const int d1 = std::abs(j - k) + 1;
      const double sign = j > k ? 1.0 : (j < k ? -1.0 : 0.0);
      double* er = &s.er(1, j);
      double* ez = &s.ez(1, j);
      const double* g_r = &s.er_gen(1, d1);
      const double* g_z = &s.ez_gen(1, d1);
      double* bf = groups ? &s.bfi(1, j) : nullptr;
      if (mirror) {
        const double* m_r = &s.mer_gen(1, j + k);
        const double* m_z = &s.mez_gen(1, j + k);
        for (int m = 0; m < n_nodes; ++m) {
          const double dr = g_r[m] - m_r[m];
          er[m] += a_r * dr;
          ez[m] += a * (sign * g_z[m] - m_z[m]);
          if (bf) bf[m] += a_b * dr;
        }
      } else {
        for (int m = 0; m < n_nodes; ++m) {
          er[m] += a_r * g_r[m];
          ez[m] += a * sign * g_z[m];
          if (bf) bf[m] += a_b * g_r[m];
        }
      }
    }
  }
}

bool ring_has_charge(int h, int nlong) {
  for (int k = 1; k <= nlong; ++k)
    if (spch.s_charge(h, k) != 0.0) return true;
  return false;
}

// E_z at the cathode plane, summed over the charged cells of the group, at every ring node
// (rest-frame cell length z2, the cathode gamma*t below the grid's lower end).  Cell k is
// seen from the plane (1 - k) z2 - gamma t above its lower face: offset J = 1 - k with
// the shift z2/2 - gamma t, on the planes -nlong .. 0.
void cathode_plane_ez(int nlong, double z2, double gamma_t, std::vector<double>& ez_plane) {
  Spch& s = spch;
  const int nr = grid.NRAD;
  ez_plane.assign(nr + 3, 0.0);
  std::vector<char> rings(nr + 2, 0);
  std::vector<char> edges(nr + 2, 0);
  for (int h = 1; h <= nr; ++h)
    if (ring_has_charge(h, nlong)) rings[h] = edges[h] = edges[h + 1] = 1;
  work.cathode.build(edges, z2, 0.5 * z2 - gamma_t, -nlong, 0);
  for (int h = 1; h <= nr; ++h) {
    if (!rings[h]) continue;
    for (int m = 1; m <= nr + 2; ++m) {
      const double lambda = cell_lambda(h, m, z2);
      double sum = 0.0;
      for (int k = 1; k <= nlong; ++k) {
        const double q = s.s_charge(h, k);
        if (q == 0.0) continue;
        double er, ez;
        work.cathode.cell(h, m, 1 - k, lambda, er, ez);
        sum += coulomb_v_m_per_nc * q * ez;
      }
      ez_plane[m] += sum;
    }
  }
}

}  // namespace

double sum_group_fields(const GroupFrame& frame, int nlong) {
  deck::Contrl& ctl = deck::contrl;
  Spch& s = spch;
  const int nr = grid.NRAD;
  const bool mirror = ctl.LMIRROR;
  const bool emitting = ctl.l_emission;
  const bool groups = ctl.l_velocity_groups;
  const double z2 = frame.gamma * frame.delta_z;
  const double z_mir = emitting ? 0.0 : 2.0 * frame.gamma * frame.t_cathode;

  // Rings whose tables are needed: the charged ones, and ring 1 for the mirror ratio.
  std::vector<char> rings(nr + 2, 0);
  for (int h = 1; h <= nr; ++h) rings[h] = ring_has_charge(h, nlong) || (h == 1 && mirror && !emitting);
  prepare_ring_tables(rings, nlong, z2, z_mir, mirror, emitting);
  for (int h = 1; h <= nr; ++h) {
    if (!rings[h]) continue;
    const bool want_ratio = h == 1 && mirror && !emitting;
    build_ring_tables(h, nlong, z2, z_mir, mirror, emitting);
    add_ring_fields(h, nlong, frame.gamma, frame.pz, mirror, groups);
    if (want_ratio) {
      const int mid = static_cast<int>(std::lround(0.5 * nlong));
      if (s.ez_gen(1, 2) != 0.0 && s.ez_gen(1, mid) != 0.0)
        scalefac.field_ratio = std::max(s.mez_gen(1, 3) / s.ez_gen(1, 2), s.mez_gen(1, mid + 3) / s.ez_gen(1, mid));
    }
  }

  // Guard nodes at the cathode.
  const double t = frame.t_cathode;
  const double dz = frame.delta_z;
  if (t >= 0.5 * dz) {
    ctl.l_cathode = false;
    return 0.0;
  }
  if (!ctl.l_cathode) return 0.0;
  // Guard node 0 onto the cathode plane, nodes -1 and -2 one slice apart below it.
  const double shift = dz - 2.0 * t;
  s.z_bin(-2) += shift;
  s.z_bin(0) += shift;
  if (!mirror) {
    for (int j = -2; j <= 0; ++j)
      for (int m = 1; m <= nr + 2; ++m) s.er(m, j) = s.ez(m, j) = 0.0;
    return shift;
  }
  // The cathode plane sees the bunch's E_z doubled by the image; E_r vanishes on it and
  // is odd about it.
  std::vector<double> ez_plane;
  cathode_plane_ez(nlong, z2, frame.gamma * t, ez_plane);
  for (int m = 1; m <= nr + 2; ++m) {
    if (groups) {
      s.mel_mirror(m) += 2.0 * ez_plane[m];
      s.ez(m, 0) = ez_plane[m];
    } else {
      const double e0 = 2.0 * ez_plane[m];
      s.ez(m, 0) = s.ez(m, -1) = s.ez(m, -2) = e0;
      s.er(m, 0) = 0.0;
      s.er(m, -1) = -s.er(m, 1);
      s.er(m, -2) = -s.er(m, 2);
    }
  }
  return shift;
}

void cathode_guards_from_groups() {
  Spch& s = spch;
  for (int m = 1; m <= grid.NRAD + 2; ++m) {
    s.ez(m, 0) = s.ez(m, -1) = s.ez(m, -2) = s.mel_mirror(m);
    s.er(m, 0) = 0.0;
    s.er(m, -1) = -s.er(m, 1);
    s.er(m, -2) = -s.er(m, 2);
  }
}

void merge_block_average(int nlong) {
  Spch& s = spch;
  const Grid& g = grid;
  const bool groups = deck::contrl.l_velocity_groups;
  s.msk.fill(1);
  for (int t = 1; t <= g.n_merge; ++t) {
    const int a = g.merge(1, t), w = g.merge(2, t), n_blocks = g.merge(3, t) + 1;
    for (int p = 0; p < n_blocks; ++p) {
      // Slices count from the head end: with fewer slices than NLONG_IN the blocks move
      // down.  Only slices from 1 up take part; the first of them heads the block.
      const int j0 = a + p * w + (nlong - g.NLONG_IN);
      const int first = std::max(j0, 1);
      const int last = std::min(j0 + w - 1, nlong);
      if (last < first) continue;
      const int v = last - first + 1;
      for (int i = 1; i <= g.NRAD; ++i) {
        auto share = [&](core::DArray2<double>& f) {
          double sum = 0.0;
          for (int j = first; j <= last; ++j) sum += f(i, j);
          if (v >= 2) sum /= v;
          for (int j = first; j <= last; ++j) f(i, j) = sum;
        };
        share(s.s_charge);
        if (groups) {
          share(s.as_charge);
          share(s.beta_z);
          share(s.beta_r);
          share(s.beta_fi);
        }
      }
      for (int j = first + 1; j <= last; ++j) s.msk(j) = 0;
    }
  }
}

int merge_compact(int nlong) {
  Spch& s = spch;
  const int n_nodes = grid.NRAD + 2;
  const bool groups = deck::contrl.l_velocity_groups && s.bfi.allocated();
  int L = 1;
  int merged = 0;
  int j = 1;
  while (j <= nlong + 3) {
    if (s.msk(j)) {
      s.z_bin(L) = s.z_bin(j);
      for (int m = 1; m <= n_nodes; ++m) {
        s.er(m, L) = s.er(m, j);
        s.ez(m, L) = s.ez(m, j);
        if (groups) s.bfi(m, L) = s.bfi(m, j);
      }
      if (j <= nlong)
        for (int i = 1; i <= grid.NRAD; ++i) s.s_charge(i, L) = s.s_charge(i, j);
      ++L;
      ++j;
      continue;
    }
    // A run of K merged slices j .. j+K-1 belongs to the block headed by slice j-1 (now at
    // L-1); the block's node takes the field at the block centre.
    int K = 0;
    while (j + K <= nlong + 3 && !s.msk(j + K)) ++K;
    const int head = L - 1;
    auto centre = [&](core::DArray2<double>& f, int m) {
      if (K % 2 == 1) {
        const int c = j - 1 + (K - 1) / 2;
        return 0.5 * (f(m, c) + f(m, c + 1));
      }
      return f(m, j - 1 + K / 2);
    };
    for (int m = 1; m <= n_nodes; ++m) {
      const double er = centre(s.er, m), ez = centre(s.ez, m);
      const double bf = groups ? centre(s.bfi, m) : 0.0;
      s.er(m, head) = er;
      s.ez(m, head) = ez;
      if (groups) s.bfi(m, head) = bf;
    }
    for (int i = 1; i <= grid.NRAD; ++i) s.s_charge(i, head) = (K + 1) * s.s_charge(i, j - 1 + K / 2);
    merged += K;
    j += K;
  }
  return nlong - merged;
}

void build_z_node_terms(int nlong) {
  Spch& s = spch;
  auto centre = [&](int j) { return 0.5 * (s.z_bin(j) + s.z_bin(j + 1)); };
  auto set_terms = [&](int j, double e, double h) {
    s.z_binc(1, j) = e;
    s.z_binc(2, j) = h;
    s.z_binc(3, j) = 2.0 * e + h;
    s.z_binc(4, j) = e * e;
    s.z_binc(5, j) = e * e * e;
    s.z_binc(6, j) = -0.5 * h * h * h;
  };
  for (int j = -2; j <= nlong + 1; ++j) {
    const double e = centre(j), e_next = centre(j + 1);
    set_terms(j, e, e_next - e);
  }
  const double h = s.z_binc(2, nlong + 1);
  const double e = centre(nlong + 2);
  set_terms(nlong + 2, e, h);
  s.z_binc(1, nlong + 3) = e + h;
}

void build_z_coefficients(int nlong) {
  Spch& s = spch;
  const bool groups = deck::contrl.l_velocity_groups && s.c_bfi.allocated();
  auto one = [&](core::DArray2<double>& f, core::DArray3<double>& c, int i) {
    z_qspline(c, f(i, -2), f(i, -1), f(i, 0), i, -2);
    z_qspline(c, f(i, nlong + 1), f(i, nlong + 2), f(i, nlong + 3), i, nlong + 2);
    for (int j = -1; j <= nlong + 1; ++j) z_spline(c, f(i, j - 1), f(i, j), f(i, j + 1), f(i, j + 2), i, j);
  };
  for (int i = 1; i <= grid.NRAD + 2; ++i) {
    one(s.er, s.c_er, i);
    one(s.ez, s.c_ez, i);
    if (groups) one(s.bfi, s.c_bfi, i);
  }
}

}  // namespace detail

void check_ring_grid_settings() {
  const Grid& g = grid;
  if (g.NLONG_IN < 3)
    core::fatal({" ERROR: NLONG_IN must be at least 3, it is " + core::fmt_i(g.NLONG_IN, 0), " Program stops"});
  if (!(g.CELL_VAR > 0.0))
    core::fatal({" ERROR: CELL_VAR must be positive, it is " + core::fmt_g(g.CELL_VAR, 12, 4, 1), " Program stops"});
  // A width of the velocity groups (D_BETA below 1 groups by beta_z) must be positive.
  if (!(g.D_BETA > 0.0))
    core::fatal({" ERROR: D_BETA must be positive, it is " + core::fmt_g(g.D_BETA, 12, 4, 1), " Program stops"});
}

void setup_field() {
  using core::kCharge, core::kGamma, core::kPx, core::kPy, core::kPz, core::kX, core::kY, core::kZ;
  deck::Contrl& ctl = deck::contrl;
  Grid& g = grid;
  Spch& s = spch;
  Scalefac& sf = scalefac;
  diagnostics::Emitt& em = diagnostics::emitt;
  const auto& part = core::vector.particles;
  auto& ipart = core::vector.iparticles;
  const int nr = g.NRAD;

  // 1. Entry.
  if (ctl.l_velocity_groups && s.mel_mirror.allocated()) s.mel_mirror.fill(0.0);
  const double zm = em.cen_z0, xm = em.cen_x(0), ym = em.cen_y(0);
  if (ctl.LMIRROR && sf.field_ratio <= mirror_off_ratio) {
    ctl.LMIRROR = false;
    ctl.L_CURVED_CATHODE = false;
    std::cout << core::fline("(5x,'mirror charge switched off at:        ',1PG12.4,' m')", zm) << '\n';
  }
  ctl.l_no_field = false;
  const double saved_q = em.q_total(0), saved_gamma = em.gamma_sc, saved_beta = em.beta_sc;

  // 2. Extent of the bunch, over this process's particles, then over all.
  auto& procs = core::procs();
  const int n_slots = deck::input.n_particles;
  const core::Block own = procs.block(n_slots);
  if (static_cast<int>(work.r2.size()) < n_slots) work.r2.resize(n_slots);
  double z_hi = zm, z_lo = zm, r2_max = 0.0;
  double b_min = std::numeric_limits<double>::max(), b_max = -std::numeric_limits<double>::max();
  int n_active = 0;
  const bool armed = ctl.l_transition;
  const double z_trans = g.Z_TRANS;
  for (int i = own.lo; i <= own.hi; ++i) {
    const int status = ipart(core::kStatus, i);
    const double dx = part(kX, i) - xm, dy = part(kY, i) - ym;
    if (status > 1) {
      ++n_active;
      const double r2 = dx * dx + dy * dy;
      work.r2[i] = r2;
      const double z = part(kZ, i);
      r2_max = std::max(r2_max, r2);
      z_hi = std::max(z_hi, z);
      z_lo = std::min(z_lo, z);
      const double bz = part(kPz, i) / part(kGamma, i);
      b_min = std::min(b_min, bz);
      b_max = std::max(b_max, bz);
    } else if (ctl.l_emission && status >= -3 && status <= -1) {
      const double r2 = dx * dx + dy * dy;
      work.r2[i] = r2;
      r2_max = std::max(r2_max, r2);
    }
  }
  procs.sum_all(n_active);
  procs.min_all(z_lo, b_min);
  procs.max_all(z_hi, r2_max, b_max);

  // 3. Velocity groups by beta_z.  A group needs at least one particle: more groups than
  // particles would only repeat empty summations (and a tiny D_BETA would run for ever).
  if (ctl.l_beta_groups && n_active > 0) {
    const double spread_in_groups = std::min((b_max - b_min) / g.D_BETA, static_cast<double>(n_active - 1));
    ctl.MELANGE = static_cast<int>(std::lround(spread_in_groups)) + 1;
  }

  // 4. Ends of the grid.
  const double z_cath = deck::zdump.Z_CATHODE;
  // Charge behind the cathode plane (a particle pushed back past it) counts as at the
  // cathode: with the mirror charge the grid then starts at the plane, as during emission,
  // and that charge goes into the first slice.  The image plane stays the cathode's: a
  // negative distance would put the image into the bunch, and a grid reaching behind the
  // plane would mirror the whole bunch about the stray particle instead.
  const bool from_cathode = ctl.l_emission || (ctl.LMIRROR && z_lo < z_cath && z_cath < z_hi);
  const double t_cathode = from_cathode ? 0.0 : std::max(z_lo - z_cath, 0.0);
  g.zmax = z_hi - zm;
  g.zmin = (from_cathode ? z_cath : z_lo) - zm;
  g.rmax = core::srt(r2_max, "charge 2");

  // 5. Hand-over to the 3D solver at Z_TRANS.  While the bunch straddles the plane the
  // ring grid still covers the whole bunch, head included, but takes the charge behind the
  // plane only (the 3D grid holds the rest).  Its nodes ahead of the plane then carry the
  // closed-form field of that charge, which the 3D nodes there take over by interpolation.
  // A grid cut at the plane would shrink with the part behind it, to nanometres as the
  // tail crosses, and the 3D nodes would get its field extrapolated over millions of its
  // slices.
  if (armed && g.zmax > z_trans - zm) {
    ctl.l_mixing = true;
    const double rear_length = (z_trans - zm) - g.zmin;
    if (g.MIN_GRID_TRANS > rear_length) {
      // The 3D grid takes the whole bunch from its first calculation on.
      ctl.l_mixing = false;
      ctl.l_transition = false;
      sf.gam0 = 0.0;
      if (ctl.L2D_3D) {
        ctl.LSPCH3D = true;
        ctl.L2D_3D = false;
        ctl.l_trans_done = true;
        set_scale3d();
      } else if (ctl.L2D_3DMG) {
        ctl.LSPCH3DMG = true;
        ctl.L2D_3DMG = false;
        ctl.l_trans_done_mg = true;
        set_scale3d_mg();
      }
      ctl.l_mixing = false;
      return;
    }
  }

  // 6. No field: too few particles, or a bunch without length, radius or rms size (sizes
  // at the rounding level of the positions count as none).
  const double size_floor = degenerate_size_fraction * (std::abs(xm) + std::abs(ym) + std::abs(zm) +
                                                        (g.zmax - g.zmin) + g.rmax);
  if (n_active < min_field_particles || !(g.zmax - g.zmin > size_floor) || !(g.rmax > size_floor) ||
      !(em.rms_r_sc > size_floor) || !(em.rms_z(0) > size_floor)) {
    // The stored field no longer belongs to the bunch: the next check computes anew.
    ctl.l_no_field = true;
    sf.gam0 = 0.0;
    return;
  }

  // 7. Radial grid: widths falling linearly from CELL_VAR w at the axis to w at the edge,
  // rings 1..NRAD filling 0..rmax; two guard rings as wide as ring 1.  A single ring is the
  // whole radius.
  const double v = g.CELL_VAR;
  const double w = nr == 1 ? g.rmax / v : 2.0 * g.rmax / ((1.0 + v) * nr);
  auto width = [&](int i) {
    if (i == 1 || i > nr) return v * w;
    return w * (1.0 + (nr - i) * (v - 1.0) / (nr - 1));
  };
  s.r_bin(1) = 0.0;
  for (int i = 1; i <= nr + 1; ++i) s.r_bin(i + 1) = s.r_bin(i) + width(i);

  // 8. Slices.
  int nlong = g.NLONG_IN;
  const double length = g.zmax - g.zmin;
  double delta_z = length / nlong;
  // Slice counts beyond NLONG_IN are cut to it below; the quotients are bounded first, so
  // that a bunch far longer than MIN_GRID gives no count beyond the integers.
  const double most = g.NLONG_IN;
  if (g.MIN_GRID > 3.0 * delta_z) {
    nlong = static_cast<int>(std::min(length / g.MIN_GRID, most)) + 3;
    delta_z = length / nlong;
  }
  if (armed && !ctl.l_emission && delta_z < g.MIN_GRID_TRANS && g.MIN_GRID_TRANS != 0.0) {
    nlong = static_cast<int>(std::min(length / g.MIN_GRID_TRANS, most)) + 1;
    delta_z = length / nlong;
  }
  nlong = std::clamp(nlong, 1, g.NLONG_IN);
  delta_z = length / nlong;
  for (int j = -2; j <= nlong + 3; ++j) s.z_bin(j) = g.zmin + (j - 1) * delta_z;
  g.nlong = nlong;

  // 9. Radial node terms at the ring centres; node 0 mirrors node 1 through the axis.
  auto ring_centre = [&](int i) {
    if (i == 0) return -0.5 * width(1);
    if (i == nr + 2) return s.r_bin(nr + 2) + 0.5 * width(nr + 2);
    return 0.5 * (s.r_bin(i) + s.r_bin(i + 1));
  };
  for (int i = 0; i <= nr + 1; ++i) {
    const double c = ring_centre(i), c_next = ring_centre(i + 1), h = c_next - c;
    s.r_binc(1, i) = c;
    s.r_binc(2, i) = h;
    s.r_binc(3, i) = c_next + c;
    s.r_binc(4, i) = -0.5 * h * h * h;
    s.r_binc(5, i) = c * c;
    s.r_binc(6, i) = c * c * c;
  }
  s.r_binc(1, nr + 2) = ring_centre(nr + 2);

  // 10, 11. Velocity groups, one after the other, each in its own rest frame.
  const bool groups = ctl.l_velocity_groups;
  const int n_groups = groups ? std::max(ctl.MELANGE, 1) : 1;
  const bool mixing = ctl.l_mixing;
  const double b_spread = b_max - b_min;
  auto member = [&](int i, int group) {
    int status = ipart(core::kStatus, i);
    if (mixing && part(kZ, i) > z_trans) status = 0;
    if (!groups) return status > 1;
    if (ctl.l_beta_groups) {
      if (status <= 1) return false;
      const float f1 = static_cast<float>(group - 1) / static_cast<float>(n_groups);
      const double bz = part(kPz, i) / part(kGamma, i);
      if (!(b_min + f1 * b_spread <= bz)) return false;
      // The last group is open upwards: it holds the fastest particle, also when all
      // particles move with one beta_z (no spread).
      if (group == n_groups) return true;
      const float f2 = static_cast<float>(group) / static_cast<float>(n_groups);
      return bz < b_min + f2 * b_spread;
    }
    if (group == 1) return status == 3 || status == 5;
    return status == 3 * group + 1;
  };

  detail::GroupFrame frame;
  double charge_of_group = 0.0;  // nC, signed charge of the last group deposited
  frame.delta_z = delta_z;
  frame.t_cathode = t_cathode;
  double cathode_shift = 0.0;
  for (int group = 1; group <= n_groups; ++group) {
    // 11.1
    s.s_charge.fill(0.0);
    // The mean velocities of the cells are taken over the particles of every group.
    if (groups && group == 1) {
      for (auto* f : {&s.as_charge, &s.beta_z, &s.beta_r, &s.beta_fi}) f->fill(0.0);
    }
    // The group's own charge: the whole bunch's charge stays in em.q_total(0) for what
    // reports the bunch (a field check's stop among them), also during the hand-over,
    // when the group is the part behind Z_TRANS.
    double q_group = 0.0;
    // 11.2 Deposition.
    double sum_abs = 0.0, sum_px = 0.0, sum_py = 0.0, sum_pz = 0.0;
    for (int i = own.lo; i <= own.hi; ++i) {
      if (!member(i, group)) continue;
      const double r = core::srt(work.r2[i], "charge 4");
      int ir = std::clamp(ipart(core::kRadialCell, i), 1, nr);
      while (ir > 1 && r < s.r_bin(ir)) --ir;
      while (ir < nr && r >= s.r_bin(ir + 1)) ++ir;
      const double z = part(kZ, i) - zm;
      int jz = std::clamp(ipart(core::kLongCell, i), 1, nlong);
      while (jz > 1 && z < s.z_bin(jz)) --jz;
      while (jz < nlong && z >= s.z_bin(jz + 1)) ++jz;
      ipart(core::kRadialCell, i) = ir;
      ipart(core::kLongCell, i) = jz;
      const double q = part(kCharge, i), aq = std::abs(q);
      const double px = part(kPx, i), py = part(kPy, i), pz = part(kPz, i);
      q_group += q;
      s.s_charge(ir, jz) += q;
      sum_abs += aq;
      sum_px += px * aq;
      sum_py += py * aq;
      sum_pz += pz * aq;
      if (groups) {
        const double gam = part(kGamma, i);
        s.as_charge(ir, jz) += aq;
        s.beta_z(ir, jz) += pz * aq / gam;
        if (r > 0.0) {
          const double dx = part(kX, i) - xm, dy = part(kY, i) - ym;
          s.beta_r(ir, jz) += (px * dx + py * dy) * aq / (gam * r);
          s.beta_fi(ir, jz) += (py * dx - px * dy) * aq / (gam * r);
        }
      }
    }
    procs.sum_all(sum_px, sum_py, sum_pz, q_group, sum_abs);
    charge_of_group = q_group;
    sum_over_processes(s.s_charge);
    if (groups)
      for (auto* f : {&s.as_charge, &s.beta_z, &s.beta_r, &s.beta_fi}) sum_over_processes(*f);
    // 11.3 Rest frame of the group.
    if (sum_abs > 0.0) {
      const double px = sum_px / sum_abs, py = sum_py / sum_abs, pz = sum_pz / sum_abs;
      frame.gamma = std::sqrt(1.0 + px * px + py * py + pz * pz);
      frame.pz = pz;
    } else {
      frame.gamma = 1.0;
      frame.pz = 0.0;
    }
    em.gamma_sc = frame.gamma;
    em.beta_sc = frame.pz / frame.gamma;
    // 11.4, 11.5
    if (ctl.l_merge) detail::merge_block_average(nlong);
    // 11.6
    if (group == 1) {
      s.er.fill(0.0);
      s.ez.fill(0.0);
      if (groups && s.bfi.allocated()) s.bfi.fill(0.0);
    }
    // 11.7 Field summation and the cathode guard nodes.
    if (cathode_shift != 0.0) {
      // Back to the regular grid before the next group moves the guards again.
      s.z_bin(-2) = g.zmin - 3.0 * delta_z;
      s.z_bin(0) = g.zmin - delta_z;
    }
    cathode_shift = detail::sum_group_fields(frame, nlong);
  }
  if (groups && ctl.LMIRROR && ctl.l_cathode) detail::cathode_guards_from_groups();
  if (groups) {
    for (int j = 1; j <= nlong; ++j)
      for (int i = 1; i <= nr; ++i) {
        const double a = s.as_charge(i, j);
        if (a != 0.0) {
          s.beta_z(i, j) /= a;
          s.beta_r(i, j) /= a;
          s.beta_fi(i, j) /= a;
        }
      }
  }

  // 12. Finish: compaction, node terms, coefficients, curved cathode.
  if (ctl.l_merge) {
    nlong = detail::merge_compact(nlong);
    g.nlong = nlong;
  }
  detail::build_z_node_terms(nlong);
  if (cathode_shift != 0.0) {
    s.z_bin(-2) = g.zmin - 3.0 * delta_z;
    s.z_bin(0) = g.zmin - delta_z;
  }
  if (ctl.l_mixing) add_fields_a();
  detail::build_z_coefficients(nlong);
  if (ctl.L_CURVED_CATHODE) {
    s.er_scale = 1.0;
    s.ez_scale = 1.0;
    correct_cathode();
    detail::build_z_coefficients(nlong);
  }
  check_ring_fields(nlong);

  // 13. Reference values of the rescale law.
  double gamma = frame.gamma, beta = frame.pz / frame.gamma, charge = charge_of_group;
  if (groups) {
    charge = saved_q;
    em.gamma_sc = gamma = saved_gamma;
    em.beta_sc = beta = saved_beta;
  } else if (!mixing) {
    em.q_total(0) = charge;  // the one group is the whole bunch
  }
  store_reference_values(gamma, beta, charge, em.rms_z(0), em.rms_r_sc, !ctl.l_emission);

  // 14.
  s.er_scale = 1.0;
  s.ez_scale = 1.0;
  s.scale_time = core::vector.t;
}

}  // namespace kvora::spacecharge
