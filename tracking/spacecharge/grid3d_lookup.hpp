// The field lookup of the three-dimensional grids in the form the pusher evaluates it for
// every particle and Runge-Kutta stage.  The matrices of `spch3d` are folded once per push
// into one affine map from the offset to the bunch centre to fractional node coordinates
// and one 6x3 matrix from the node field to the laboratory E and c*B with the rescale
// factors in it.  The lookup works on W points at once (the lanes of a push): the node
// values of each point's cell are kept from one stage to the next, since a particle
// rarely leaves its cell within a step, and the interpolation runs as loops over the
// points, which the compiler turns into vector instructions.
#pragma once

#include <algorithm>

#include "tracking/core/farray.hpp"
#include "tracking/spacecharge/grid3d.hpp"

namespace kvora::spacecharge {

// What the points of a push keep of the grid between the Runge-Kutta stages.
template <int W>
struct GridLanes {
  long node[W];       // storage index of the lowest node of the cell kept; -1: none
  double e[3][8][W];  // V/m, E_x, E_y, E_z at the cell's eight corners (x fastest, then
                      // y, then z); zero for a point without a cell

  // Nothing kept (before the first stage of a push).
  void reset() {
    for (int i = 0; i < W; ++i) {
      node[i] = -1;
      for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 8; ++k) e[c][k][i] = 0.0;
    }
  }
};

// A point outside the grid: the warning for an active particle (status code 2 or more)
// outside a transition, which asks for a full calculation at the next check.
void report_outside_grid(char axis);

// The first axis, in the order x, y, z, along which node coordinates (vx, vy, vz) lie
// outside a grid of nxf, nyf nodes across (z when x and y are inside).
char first_axis_outside(double vx, double vy, int nxf, int nyf);

// Only `off` is preset: the rest is set by prepare() where there is a field.
struct GridLookup {
  bool off = true;          // no field: every point gives zero
  bool silent = false;      // ring-to-3D transition under way: points outside are not reported
  double m[3][3];           // 1/m, laboratory offset from the bunch centre -> node coordinates
  double o[3];              // node coordinates of the bunch centre
  double f[6][3];           // node field -> laboratory E (rows 0-2) and c*B (rows 3-5), rescaled
  int nxf = 0, nyf = 0, nzf = 0;  // field nodes along x, y, z
  long sy = 0, sz = 0;      // storage strides of the node arrays along y and z
  const double* ex = nullptr;  // V/m, node fields, node (1,1,1) first, x fastest
  const double* ey = nullptr;
  const double* ez = nullptr;

  // From `spch3d` and the run flags as they stand.
  void prepare();

  // Laboratory E and c*B (V/m) at the offsets (dx, dy, dz) (m) from the bunch centre of
  // the points i < n with use[i], by trilinear interpolation; zero without a field, outside
  // the grid and for the other points.  status: of each point's particle, for the warning.
  template <int W>
  [[gnu::always_inline]] inline void fields(int n, const bool (&use)[W], const double (&dx)[W],
                                            const double (&dy)[W], const double (&dz)[W],
                                            const int (&status)[W], GridLanes<W>& kept,
                                            double (&out)[6][W]) const {
    if (off) {
      for (int r = 0; r < 6; ++r)
        for (int i = 0; i < W; ++i) out[r][i] = 0.0;
      return;
    }
    double v[3][W];
    for (int r = 0; r < 3; ++r)
      for (int i = 0; i < W; ++i) v[r][i] = m[r][0] * dx[i] + m[r][1] * dy[i] + m[r][2] * dz[i] + o[r];
    // Per point: inside the grid or not, its cell and the fractions a = v - (node + 1)
    // (each between -1 and 0 inside); a point outside or not asked gets a zero weight.
    // The cell is the integer part: a point just below the first node (-1 < v < 0) is
    // extrapolated from the first cell.
    double a[3][W], inside[W];
    long node[W];
    const double top[3] = {nxf - 2.0, nyf - 2.0, nzf - 2.0};
    for (int i = 0; i < W; ++i) {
      const bool in = (v[0][i] > -1.0) & (v[0][i] < nxf - 1) & (v[1][i] > -1.0) & (v[1][i] < nyf - 1) &
                      (v[2][i] > -1.0) & (v[2][i] < nzf - 1) & (i < n);
      inside[i] = in ? 1.0 : 0.0;
      // The cell from the coordinates clamped into the grid (also for a point that is no
      // number), the fractions from those clamped to the extrapolated first cell: both
      // are the coordinates themselves inside.
      int c[3];
      for (int r = 0; r < 3; ++r) {
        c[r] = static_cast<int>(std::min(std::max(0.0, v[r][i]), top[r]));
        a[r][i] = (std::min(std::max(-1.0, v[r][i]), top[r] + 1.0) - (c[r] + 1)) * inside[i];
      }
      node[i] = c[0] + sy * c[1] + sz * c[2];
    }
    for (int i = 0; i < n; ++i)
      if (!use[i]) inside[i] = 0.0, a[0][i] = a[1][i] = a[2][i] = 0.0;
    // The node values of a cell the point has just entered; the warning for a point outside.
    for (int i = 0; i < n; ++i) {
      if (!use[i]) continue;
      if (inside[i] == 0.0) {
        if (status[i] >= 2 && !silent) report_outside_grid(first_axis_outside(v[0][i], v[1][i], nxf, nyf));
        continue;
      }
      if (node[i] == kept.node[i]) continue;
      kept.node[i] = node[i];
      for (int c = 0; c < 2; ++c)
        for (int b = 0; b < 2; ++b)
          for (int aa = 0; aa < 2; ++aa) {
            const long q = node[i] + aa + sy * b + sz * c;
            KVORA_CHECK_INDEX(q, 0, sz * nzf - 1);
            const int corner = aa + 2 * b + 4 * c;
            kept.e[0][corner][i] = ex[q];
            kept.e[1][corner][i] = ey[q];
            kept.e[2][corner][i] = ez[q];
          }
    }
    // Node i+1 gets the weight -a, node i+2 the weight 1 + a, likewise y and z.
    double e[3][W];
    for (int i = 0; i < W; ++i) {
      const double wx[2] = {-a[0][i], 1.0 + a[0][i]}, wy[2] = {-a[1][i], 1.0 + a[1][i]},
                   wz[2] = {-a[2][i], 1.0 + a[2][i]};
      double s0 = 0.0, s1 = 0.0, s2 = 0.0;
      for (int c = 0; c < 2; ++c)
        for (int b = 0; b < 2; ++b) {
          const double w_yz = wy[b] * wz[c];
          for (int aa = 0; aa < 2; ++aa) {
            const double w = wx[aa] * w_yz;
            const int corner = aa + 2 * b + 4 * c;
            s0 += w * kept.e[0][corner][i];
            s1 += w * kept.e[1][corner][i];
            s2 += w * kept.e[2][corner][i];
          }
        }
      // Times 1 inside, 0 outside; adding +0 turns a -0 into +0.
      e[0][i] = s0 * inside[i] + 0.0, e[1][i] = s1 * inside[i] + 0.0, e[2][i] = s2 * inside[i] + 0.0;
    }
    for (int r = 0; r < 6; ++r)
      for (int i = 0; i < W; ++i) out[r][i] = f[r][0] * e[0][i] + f[r][1] * e[1][i] + f[r][2] * e[2][i];
  }
};

}  // namespace kvora::spacecharge
