// Transition from the ring grid to a three-dimensional grid at Z_TRANS.  While the bunch
// straddles the plane, the ring grid holds the particles behind it and the 3D grid those
// ahead of it; each grid receives the other's field at its own nodes, so that every
// particle sees the field of the whole bunch from the grid on its side of the plane.

#include <cmath>

#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/field_check.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/grid3d_common.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "tracking/spacecharge/ring_solver_detail.hpp"

namespace kvora::spacecharge {

namespace {

constexpr double inv_sqrt2 = 0.7071067811865475;

// Fraction of a node spacing within which a 3D node counts as on the transition plane.
constexpr double on_plane_fraction = 1e-9;

}  // namespace

void add_fields_a() {
  auto& ctl = deck::contrl;
  Spch& rg = spch;
  const Grid& g = grid;
  Spch3d& s = spch3d;
  const int nr = g.NRAD, n = g.nlong;

  // 1. The 3D field of the particles ahead of the plane.  Without one (too few of them
  // yet) the ring field stays as it is and the 3D lookups give nothing.
  const bool ring_no_field = ctl.l_no_field;
  if (ctl.L2D_3D)
    setup_3dfield();
  else
    setup_3dfield_mg();
  const bool no_3d = ctl.l_no_field;
  ctl.l_no_field = ring_no_field;
  s.l_empty = no_3d;
  if (no_3d) return;

  // 2. 3D field at the ring nodes, sampled at 45 degrees, added to the ring field.
  for (int j = -2; j <= n + 2; ++j)
    for (int i = 1; i <= nr + 2; ++i) {
      const double r = rg.r_binc(1, i) * inv_sqrt2;
      double ex, ey, ez, bx, by, bz;
      scgridinterpolate(r, r, rg.z_binc(1, j), ex, ey, ez, bx, by, bz);
      rg.er_gen(i, j) = rg.er(i, j) + (ex + ey) * inv_sqrt2;
      rg.ez_gen(i, j) = rg.ez(i, j) + ez;
    }

  // 3. Coefficients of every cell from the ring-only node fields, for the ring lookups of
  // step 4 (the ring grid spans the whole bunch, so the 3D nodes ahead of the plane lie in
  // any of its cells ahead of the plane).
  detail::build_z_coefficients(n);

  // 4. Ring field at the 3D nodes ahead of the plane.  A node's laboratory offset from
  // the bunch centre follows from the lookup matrices (grid frame -> laboratory), and
  // the laboratory ring field goes into the frame of the node fields (which the lookup
  // turns back into laboratory E and c*B), so that nothing is boosted twice.
  rg.er_scale = 1.0;
  rg.ez_scale = 1.0;
  double gm[3][3], bm[3][3], fm[3][3], gi[3][3], bi[3][3], fi[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      gm[r][c] = s.g_mat(r + 1, c + 1);
      bm[r][c] = s.b_mat(r + 1, c + 1);
      fm[r][c] = s.field_mat(r + 1, c + 1);
    }
  invert3(gm, gi);
  invert3(bm, bi);
  invert3(fm, fi);
  const double plane = g.Z_TRANS - diagnostics::emitt.cen_z0;
  const double origin[3] = {s.xgmi, s.ygmi, s.zgmi};
  // The box grid lays a node plane on the transition plane.  That plane takes the ring
  // field too: a particle just ahead of the transition plane interpolates between it and
  // the next, and sees the field of the whole bunch only if both hold the ring part.  Its
  // offset and the plane's agree only to rounding (both come from sums over the bunch),
  // so a node within a small fraction of a node spacing of the plane counts as on it;
  // otherwise the last bits of the bunch centre would decide whether a whole node plane
  // gets the ring field, and runs that differ only in the order of their sums (kvora and
  // kvora_mpi) would part by far more than rounding.
  double dz_node = 0.0;  // m, laboratory z from one node plane to the next
  for (int r = 0; r < 3; ++r) dz_node += bi[2][r] * gi[r][2];
  const double ahead_of = plane - on_plane_fraction * std::abs(dz_node);
  int cell_r = 0, cell_z = 0;
  for (int k = 1; k <= s.NZF; ++k)
    for (int m = 1; m <= s.NYF; ++m)
      for (int nn = 1; nn <= s.NXF; ++nn) {
        const double v[3] = {double(nn - 1), double(m - 1), double(k - 1)};
        double p[3], d[3];
        for (int r = 0; r < 3; ++r) p[r] = origin[r] + gi[r][0] * v[0] + gi[r][1] * v[1] + gi[r][2] * v[2];
        for (int r = 0; r < 3; ++r) d[r] = bi[r][0] * p[0] + bi[r][1] * p[1] + bi[r][2] * p[2];
        if (!(d[2] > ahead_of)) continue;
        const double rho = std::sqrt(d[0] * d[0] + d[1] * d[1]);
        double er, ez, cbphi;
        ring_field_at(d[2], rho, cell_r, cell_z, 1, er, ez, cbphi);
        const double lab[3] = {rho > 0.0 ? er * d[0] / rho : 0.0, rho > 0.0 ? er * d[1] / rho : 0.0, ez};
        double e[3];
        for (int r = 0; r < 3; ++r) e[r] = fi[r][0] * lab[0] + fi[r][1] * lab[1] + fi[r][2] * lab[2];
        s.sc3exg(nn, m, k) += e[0];
        s.sc3eyg(nn, m, k) += e[1];
        s.sc3ezg(nn, m, k) += e[2];
      }
  check_3d_fields(ctl.L2D_3D ? fft_solver_name : box_solver_name);

  // 5. The sums become the ring node fields; the ring solver builds its coefficients.
  for (int j = -2; j <= n + 2; ++j)
    for (int i = 1; i <= nr + 2; ++i) {
      rg.er(i, j) = rg.er_gen(i, j);
      rg.ez(i, j) = rg.ez_gen(i, j);
    }
}

}  // namespace kvora::spacecharge
