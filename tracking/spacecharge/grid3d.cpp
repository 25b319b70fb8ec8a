/*
 * Holds the grid and field state of the 3D space-charge solvers in spch3d and mg_fields, and
 * supplies steps around a solve. Before it, box_spacings lays out the cells; after it, edge fields
 * are averaged onto nodes and reference values are stored. GridLookup::prepare then folds matrices
 * and scale factors into the map that scgridinterpolate evaluates, so a lookup reflects spch3d as
 * it stood when prepared.
 */
#include "tracking/spacecharge/grid3d.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "tracking/core/particle_messages.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/grid3d_common.hpp"
#include "tracking/spacecharge/grid3d_lookup.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "tracking/spacecharge/scaling.hpp"

namespace kvora::spacecharge {

Spch3d spch3d;
MgFields mg_fields;

void reset_grid3d() {
  spch3d = Spch3d{};
  mg_fields = MgFields{};
  forget_fft_tables();
}

void report_outside_grid(char axis) {
  core::particle_message(core::list_line({std::string("WARNING: particle outside grid in ") + axis}) + '\n',
                         core::MessageKind::warning);
  deck::contrl.l_rescale = true;
  grid.l_bunch_changed = true;
}

char first_axis_outside(double vx, double vy, int nxf, int nyf) {
  // The negated test makes a NaN coordinate count as outside. The open limits match those in
  // GridLookup::fields, which extrapolates between -1 and 0.
  if (!(vx > -1.0 && vx < nxf - 1)) return 'x';
  if (!(vy > -1.0 && vy < nyf - 1)) return 'y';
  return 'z';
}

void GridLookup::prepare() {
  const auto& s = spch3d;
  const auto& contrl = deck::contrl;
  off = contrl.l_no_field || s.l_empty || !s.sc3exg.allocated();
  silent = contrl.l_transition;
  // Everything below stays unset when off, so fields() must test off before using it.
  if (off) return;
  // Node coordinates v = g (b d - origin): m = g b, o = -g origin.
  const double origin[3] = {s.xgmi, s.ygmi, s.zgmi};
  for (int r = 0; r < 3; ++r) {
    o[r] = 0.0;
    for (int c = 0; c < 3; ++c) {
      m[r][c] = s.g_mat(r + 1, 1) * s.b_mat(1, c + 1) + s.g_mat(r + 1, 2) * s.b_mat(2, c + 1) +
                s.g_mat(r + 1, 3) * s.b_mat(3, c + 1);
      // With g = 1000 per m on the diagonal and origin x = -0.004 m, o[0] = 4: the bunch centre
      // lies on the fifth node.
      o[r] -= s.g_mat(r + 1, c + 1) * origin[c];
    }
  }
  const double scale[3] = {s.ex_scale, s.ey_scale, s.ez3_scale};
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 3; ++c) f[r][c] = s.field_mat(r + 1, c + 1) * scale[c];
  nxf = s.NXF, nyf = s.NYF, nzf = s.NZF;
  // Strides come from the allocated bounds because the arrays extend one node beyond NXF and NYF.
  sy = s.sc3exg.hi1() - s.sc3exg.lo1() + 1;
  sz = sy * (s.sc3exg.hi2() - s.sc3exg.lo2() + 1);
  ex = s.sc3exg.data(), ey = s.sc3eyg.data(), ez = s.sc3ezg.data();
}

void scgridinterpolate(double x, double y, double z, double& ex, double& ey, double& ez, double& bx, double& by,
                       double& bz) {
  GridLookup lookup;
  lookup.prepare();
  GridLanes<1> kept;
  kept.reset();
  const bool use[1] = {true};
  const double dx[1] = {x}, dy[1] = {y}, dz[1] = {z};
  const int status[1] = {core::vector.iact_part(core::kStatus)};
  double out[6][1];
  lookup.fields<1>(1, use, dx, dy, dz, status, kept, out);
  ex = out[0][0], ey = out[1][0], ez = out[2][0], bx = out[3][0], by = out[4][0], bz = out[5][0];
}

std::array<bool, 3> box_spacings(double lo[3], double hi[3], const int cells[3], double z_scale, double h[3]) {
  const double scale[3] = {1.0, 1.0, z_scale};
  double solved[3];  // m, the spacings in the frame of the solve
  for (int a = 0; a < 3; ++a) h[a] = (hi[a] - lo[a]) / cells[a], solved[a] = h[a] * scale[a];
  const double largest = std::max({solved[0], solved[1], solved[2]});
  // An extent at the rounding level of the positions counts as none, and no thin axis
  // takes its spacing from another thin one: a bunch on the axis (a line) keeps x and y
  // extents of about 1e-27 m from the rounding of its pushes.
  std::array<bool, 3> thin;
  // Written as a negation so that a zero extent still counts as thin when largest is zero too.
  for (int a = 0; a < 3; ++a) thin[a] = !(solved[a] > 1.0e-9 * largest);
  for (int a = 0; a < 3; ++a)
    if (thin[a]) {
      double f = largest;
      for (int b = 0; b < 3; ++b)
        if (b != a && !thin[b]) f = std::min(f, solved[b]);
      // Back to the frame of lo and hi: with z thin, x and y spacings of 1e-4 m and z_scale 100,
      // h[2] becomes 1e-6 m.
      h[a] = f / scale[a];
      const double sheet = 0.5 * (lo[a] + hi[a]);
      // For 8 cells of width 1 and a sheet at 0 the box runs from -4.5 to 3.5, and cell 4 spans
      // -0.5 to 0.5.
      lo[a] = sheet - (cells[a] / 2 + 0.5) * h[a];
      hi[a] = lo[a] + cells[a] * h[a];
    }
  return thin;
}

void average_field_to_nodes() { average_field_to_nodes(1, spch3d.NZF); }

void average_field_to_nodes(int k_first, int k_last) {
  auto& s = spch3d;
  for (int k = k_first; k <= k_last; ++k)
    for (int j = 1; j <= s.NYF; ++j)
      for (int i = 1; i <= s.NXF; ++i) {
        // Increasing order matters: the neighbours read at +1 must still hold edge values when
        // this node is overwritten. A second pass over the same planes would average them again,
        // and plane k_last + 1 must not have been averaged yet.
        s.sc3exg(i, j, k) = 0.25 * (s.sc3exg(i, j, k) + s.sc3exg(i, j + 1, k) + s.sc3exg(i, j, k + 1) + s.sc3exg(i, j + 1, k + 1));
        s.sc3eyg(i, j, k) = 0.25 * (s.sc3eyg(i, j, k) + s.sc3eyg(i + 1, j, k) + s.sc3eyg(i, j, k + 1) + s.sc3eyg(i + 1, j, k + 1));
        s.sc3ezg(i, j, k) = 0.25 * (s.sc3ezg(i, j, k) + s.sc3ezg(i + 1, j, k) + s.sc3ezg(i, j + 1, k) + s.sc3ezg(i + 1, j + 1, k));
      }
}

void invert3(const double a[3][3], double inv[3][3]) {
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // Cyclic indices carry the cofactor sign, and swapping r and c transposes: inv[0][1] is
      // (a[2][1] a[0][2] - a[2][2] a[0][1]) / det. Since a is read while inv is written, the two
      // must not share storage.
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inv[r][c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
    }
}

void store_reference_values_3d(double gamma, double beta, double q) {
  const auto& em = diagnostics::emitt;
  auto& f = scalefac;
  f.gam0 = gamma;
  f.bet0 = beta;
  f.q0 = q;
  f.sigz0 = em.rms_z(0);
  f.sigx0 = em.rms_x(0);
  f.sigy0 = em.rms_y(0);
  // The length is multiplied by gamma, so the aspect ratio is that of the rest frame.
  double a = em.rms_z(0) * gamma / em.rms_r_sc;
  if (std::isnan(a)) a = 1.0;  // no size at all: a round bunch
  fit_rescale_exponents(a);
  auto& s = spch3d;
  // GridLookup::prepare multiplies the node field by these, so 1 returns the field just calculated
  // without rescaling.
  s.ex_scale = s.ey_scale = s.ez3_scale = 1.0;
  s.scale3_time = core::vector.t;
}

}  // namespace kvora::spacecharge
