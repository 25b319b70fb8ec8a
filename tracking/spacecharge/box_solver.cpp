// Three-dimensional space-charge field on a box mesh with per-face boundary conditions.
// The bunch is not rotated: the box works in the laboratory frame with its z axis
// stretched by the mean Lorentz factor, so that the Poisson problem solved is the
// rest-frame one of a bunch moving along z.  The mesh has NXF x NYF x NZF field nodes
// over the bunch and margins beyond them (with CELL_VAR = 2 of doubled spacing).
//
// Over several processes each one finds the extent of, and deposits, only its own block of
// the particles; the counts, extents and node charges are combined, and every process then
// solves the same Poisson problem on its own copy of the mesh.

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <new>
#include <span>
#include <vector>

#include "tracking/core/particles.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/input/setup.hpp"
#include "tracking/spacecharge/field_check.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/grid3d_common.hpp"
#include "tracking/spacecharge/poisson_box.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "tracking/spacecharge/scaling.hpp"

namespace kvora::spacecharge {

namespace {

// Mesh-line coordinates per axis, kept for the run by the solver entry.
std::vector<double> meshlines[3];

// Mesh lines beyond the field nodes on each side of an axis of nf nodes.  At least one,
// so that the node nf+1 that the field differences reach lies on the mesh.
int margin_lines(int nf) { return std::max(1, nf / 2 - 2); }

// Lines of one axis: nf field nodes from origin o with spacing h, m margin lines below
// and m-1 above node nf+1; with doubled spacing in the margins when `doubled`.
void fill_axis(double* lines, int nf, int m, double o, double h, bool doubled) {
  const int n = nf + 2 * m;
  for (int p = 0; p < n; ++p) {
    if (!doubled || (p >= m && p <= m + nf))
      lines[p] = o + (p - m) * h;
    else if (p < m)
      lines[p] = o - h - (2 * m - 2 - 2 * p) * h;
    else
      lines[p] = o + nf * h + 2 * (p - m - nf) * h;
  }
}

}  // namespace

int mginterface(int nx, int ny, int nz, const double* box_lines, const double* node_charge, double* node_potential,
                int solver_code, int xlo, int xup, int ylo, int yup, int zlo, int zup, double tolerance, double* rhs,
                double* solution, int& reset) {
  try {
    if (reset == 2)
      for (auto& m : meshlines) std::vector<double>().swap(m);
    meshlines[0].assign(box_lines, box_lines + nx);
    meshlines[1].assign(box_lines + nx, box_lines + nx + ny);
    meshlines[2].assign(box_lines + nx + ny, box_lines + nx + ny + nz);
  } catch (const std::bad_alloc&) {
    return poisson_no_storage;
  }
  PoissonCodes codes;
  codes.xlo = xlo, codes.ylo = ylo, codes.zlo = zlo;
  codes.xup = xup, codes.yup = yup, codes.zup = zup;
  codes.solver = solver_code;
  return multigridpoisson({nx, ny, nz}, {meshlines[0].data(), meshlines[1].data(), meshlines[2].data()}, node_charge,
                          node_potential, tolerance, codes, rhs, solution, reset);
}

void restart_box_solver() {
  auto& m = mg_fields;
  for (auto* a : {&m.box_lines, &m.node_potential, &m.node_charge, &m.solver_rhs, &m.solver_solution}) a->fill(0.0);
  deck::set_box_solver_codes();
}

void setup_3dfield_mg() {
  auto& s = spch3d;
  auto& m = mg_fields;
  auto& contrl = deck::contrl;
  const auto& em = diagnostics::emitt;
  const auto& v = core::vector;
  const int np = deck::input.n_particles;
  const double mean[3] = {em.cen_x(0), em.cen_y(0), em.cen_z0};
  const bool sharing = contrl.l_mixing;
  auto no_field = [&] {
    // The lookup geometry of the last field stays; the next check computes afresh.
    contrl.l_no_field = true;
    scalefac.gam0 = 0.0;
  };
  contrl.l_no_field = false;
  if (np <= 0) return no_field();

  // 2. Box of the particles that the grid takes; particles behind the transition plane
  // (or waiting at the cathode during emission) widen it transversely only.
  auto& procs = core::procs();
  const core::Block own = procs.block(np);
  double lo[3] = {mean[0], mean[1], mean[2]}, hi[3] = {mean[0], mean[1], mean[2]};
  int count = 0;
  for (int i = own.lo; i <= own.hi; ++i) {
    const int status = v.iparticles(core::kStatus, i);
    const double r[3] = {v.particles(core::kX, i), v.particles(core::kY, i), v.particles(core::kZ, i)};
    const bool behind = (sharing && r[2] <= grid.Z_TRANS) || status < 2;
    if (!behind) {
      ++count;
      for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], r[a]), hi[a] = std::max(hi[a], r[a]);
    } else if (contrl.l_emission && (status >= 2 || (status >= -3 && status <= -1))) {
      for (int a = 0; a < 2; ++a) lo[a] = std::min(lo[a], r[a]), hi[a] = std::max(hi[a], r[a]);
    }
  }
  procs.sum_all(count);
  procs.min_all(lo[0], lo[1], lo[2]);
  procs.max_all(hi[0], hi[1], hi[2]);
  // A length at the rounding level of the positions (all z alike, the mean rounded from
  // them) counts as none.
  if (!(hi[2] - lo[2] > rounding_extent(mean, 1.0)) || count < min_field_particles) return no_field();

  // 4. Box relative to the bunch mean.
  const int cells[3] = {s.NXF - 2 * s.NX0 - 1, s.NYF - 2 * s.NY0 - 1, s.NZF - 2 * s.NZ0 - 1};
  double rlo[3], rhi[3];
  for (int a = 0; a < 3; ++a) rlo[a] = lo[a] - mean[a], rhi[a] = hi[a] - mean[a];
  if (sharing) {
    // The ring grid holds the particles behind Z_TRANS: the box reaches back to the ring
    // grid's lower end with Z_TRANS on a mesh line, and out to the ring grid's radius.
    const double zt = grid.Z_TRANS - mean[2];
    const double h0 = (rhi[2] - grid.zmin) / cells[2];
    if (h0 > 0.0) {
      rlo[2] = grid.zmin - s.NZ0 * h0;
      const int k = static_cast<int>(std::lround((zt - rlo[2]) / h0));
      const int n = s.NZF - k - s.NZ0 - 1;
      if (n > 0) rlo[2] = rhi[2] - cells[2] * (rhi[2] - zt) / n;
    }
    for (int a = 0; a < 2; ++a) rlo[a] = std::min(rlo[a], -grid.rmax), rhi[a] = std::max(rhi[a], grid.rmax);
  }

  // 5. Spacings, none zero: a flat bunch gets cells across as thin as the finest of the
  // rest-frame spacings along it (the problem solved is the rest-frame one).
  const double gamma = em.gamma_sc;
  double h[3];
  const double middle[3] = {0.5 * (rlo[0] + rhi[0]), 0.5 * (rlo[1] + rhi[1]), 0.5 * (rlo[2] + rhi[2])};
  const std::array<bool, 3> thin = box_spacings(rlo, rhi, cells, gamma, h);
  const int n0[3] = {s.NX0, s.NY0, s.NZ0}, nf[3] = {s.NXF, s.NYF, s.NZF};
  double origin[3];
  for (int a = 0; a < 3; ++a) origin[a] = rlo[a] - n0[a] * h[a];
  int marg[3], lines[3];
  for (int a = 0; a < 3; ++a) marg[a] = margin_lines(nf[a]), lines[a] = nf[a] + 2 * marg[a];
  const long nx = lines[0], nxy = nx * lines[1];
  m.n_nodes = static_cast<int>(nxy * lines[2]);

  // 6. Charge per node of the particles ahead of the transition plane.
  std::fill(m.node_charge.data(), m.node_charge.data() + m.node_charge.size(), 0.0);
  // Field node (cell) along axis a that takes the charge at the laboratory coordinate r.
  auto node_cell = [&](int a, double r) {
    const int c = static_cast<int>((r - (mean[a] + origin[a])) * (1.0 / h[a]) + 2.0);
    return std::clamp(c, n0[a] + 2, nf[a] - n0[a]);
  };
  for (int i = own.lo; i <= own.hi; ++i) {
    if (!on_3d_grid(v.iparticles(core::kStatus, i), v.particles(core::kZ, i))) continue;
    const double r[3] = {v.particles(core::kX, i), v.particles(core::kY, i), v.particles(core::kZ, i)};
    long node[3];
    for (int a = 0; a < 3; ++a) node[a] = marg[a] + node_cell(a, r[a]) - 1;  // 0-based mesh line
    m.node_charge(1 + node[0] + nx * node[1] + nxy * node[2]) += v.particles(core::kCharge, i);
  }
  // The solver iterates to a tolerance: every process starts from process 0's charges, bit
  // for bit, so that all take the same iterations to the same potential.
  const std::span<double> charges(m.node_charge.data(), static_cast<std::size_t>(m.n_nodes));
  procs.sum(charges);
  procs.broadcast(charges, 0);

  // 7, 8. Rest-frame z spacing; a box much longer than wide gets Dirichlet faces.
  const double hz_rest = gamma * h[2];
  bool any_open = false;
  for (int f = 1; f <= 6; ++f) any_open = any_open || m.face_codes(f) > 0;
  if (hz_rest / h[0] >= 10.0 && any_open) {
    for (int f = 1; f <= 6; ++f) m.face_codes(f) = 0;
    std::cout << " Warning (Poisson Solver): conditions on all boundaries are changed to Dirichlet boundaries\n";
  }

  // 9. Mesh lines: x, then y, then z (rest-frame z).
  std::fill(m.box_lines.data(), m.box_lines.data() + m.box_lines.size(), 0.0);
  const bool doubled = grid.CELL_VAR == 2.0;
  double* bl = m.box_lines.data();
  fill_axis(bl, nf[0], marg[0], origin[0], h[0], doubled);
  fill_axis(bl + lines[0], nf[1], marg[1], origin[1], h[1], doubled);
  fill_axis(bl + lines[0] + lines[1], nf[2], marg[2], gamma * origin[2], hz_rest, doubled);

  // 11. Solve.  A solve that fails keeps the previous field (and its lookup geometry).
  const int result = mginterface(lines[0], lines[1], lines[2], bl, m.node_charge.data(), m.node_potential.data(),
                                 m.solver_code, m.face_codes(1), m.face_codes(2), m.face_codes(3), m.face_codes(4),
                                 m.face_codes(5), m.face_codes(6), m.MG_ERROR, m.solver_rhs.data(),
                                 m.solver_solution.data(), m.reset_flag);
  // A potential beyond the largest double is no field to keep: the run stops.
  FieldPeak potential;
  potential.add(std::span<const double>(m.node_potential.data(), static_cast<std::size_t>(m.n_nodes)));
  require_finite(potential, box_solver_name, "the potential");
  if (result != poisson_converged) {
    std::cout << core::list_line({std::string("WARNING: Poisson solver did not converge; the previous "
                                              "space-charge field is kept")})
              << '\n';
    ++deck::input.n_warnings;
    std::fill(m.solver_solution.data(), m.solver_solution.data() + m.solver_solution.size(), 0.0);
    if (scalefac.gam0 == 0.0) contrl.l_no_field = true;  // there is no previous field
    return;
  }

  // 12, 13. Node fields from the potential differences of the inner mesh.  The potential
  // of a bunch without extent across an axis is even about its sheet (or line); the mesh,
  // which has one line more on one side, the open faces and the iteration's residual are
  // not, and their odd part would push the particles off the sheet.  Across such an axis
  // the potential is taken as the mean over the sheet's mirror images that lie on the
  // field nodes, so that the field across the sheet vanishes on it.
  const double* phi = m.node_potential.data();
  auto raw = [&](int i, int j, int k) { return phi[(marg[0] + i - 1) + nx * (marg[1] + j - 1) + nxy * (marg[2] + k - 1)]; };
  int mirror_sum[3];  // twice the field node of the sheet; 0 across an axis with extent
  for (int a = 0; a < 3; ++a) mirror_sum[a] = thin[a] ? 2 * node_cell(a, middle[a] + mean[a]) : 0;
  // Mean over the mirror images across the axes a.. (pairs summed alike from either side,
  // so that mirror nodes get the same value bit for bit).
  auto even = [&](auto&& self, int a, int idx[3]) -> double {
    if (a == 3) return raw(idx[0], idx[1], idx[2]);
    const int own_node = idx[a], image = mirror_sum[a] - own_node;
    if (mirror_sum[a] == 0 || image == own_node || image < 1 || image > nf[a] + 1) return self(self, a + 1, idx);
    const double here = self(self, a + 1, idx);
    idx[a] = image;
    const double there = self(self, a + 1, idx);
    idx[a] = own_node;
    return 0.5 * (here + there);
  };
  auto pot = [&](int i, int j, int k) {
    int idx[3] = {i, j, k};
    return even(even, 0, idx);
  };
  for (int k = 1; k <= s.NZF + 1; ++k)
    for (int j = 1; j <= s.NYF + 1; ++j)
      for (int i = 1; i <= s.NXF + 1; ++i) {
        const double p0 = pot(i, j, k);
        if (i <= s.NXF) s.sc3exg(i, j, k) = (p0 - pot(i + 1, j, k)) * gamma * inv_eps0_nc * (1.0 / h[0]);
        if (j <= s.NYF) s.sc3eyg(i, j, k) = (p0 - pot(i, j + 1, k)) * gamma * inv_eps0_nc * (1.0 / h[1]);
        if (k <= s.NZF) s.sc3ezg(i, j, k) = (p0 - pot(i, j, k + 1)) * inv_eps0_nc * (1.0 / h[2]) / gamma;
      }
  average_field_to_nodes();
  check_3d_fields(box_solver_name);

  // Grid geometry and lookup matrices: laboratory offsets, c*B = beta z x E.
  s.grid3hx = h[0], s.grid3hy = h[1], s.grid3hz = hz_rest;
  s.grid3hxi = 1.0 / h[0], s.grid3hyi = 1.0 / h[1], s.grid3hzi = 1.0 / h[2];
  s.xgmi = origin[0], s.ygmi = origin[1], s.zgmi = origin[2];
  s.xgma = rhi[0] + s.NX0 * h[0], s.ygma = rhi[1] + s.NY0 * h[1], s.zgma = rhi[2] + s.NZ0 * h[2];
  const double beta = em.beta_sc;
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c) {
      s.b_mat(r, c) = r == c ? 1.0 : 0.0;
      s.g_mat(r, c) = r == c ? 1.0 / h[r - 1] : 0.0;
      s.field_mat(r, c) = r == c ? 1.0 : 0.0;
      s.field_mat(r + 3, c) = 0.0;
    }
  s.field_mat(4, 2) = -beta;
  s.field_mat(5, 1) = beta;

  // 15. Reference values of the rescale law.
  s.l_empty = false;
  store_reference_values_3d(gamma, beta, em.q_total(0));
}

}  // namespace kvora::spacecharge
