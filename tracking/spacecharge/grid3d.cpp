#include "tracking/spacecharge/grid3d.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "tracking/core/particles.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/grid3d_common.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "tracking/spacecharge/scaling.hpp"

namespace kvora::spacecharge {

Spch3d spch3d;
MgFields mg_fields;

void reset_grid3d() {
  spch3d = Spch3d{};
  mg_fields = MgFields{};
}

void scgridinterpolate(double x, double y, double z, double& ex, double& ey, double& ez, double& bx, double& by,
                       double& bz) {
  ex = ey = ez = bx = by = bz = 0.0;
  auto& contrl = deck::contrl;
  const auto& s = spch3d;
  if (contrl.l_no_field || s.l_empty) return;
  const double u0 = s.b_mat(1, 1) * x + s.b_mat(1, 2) * y + s.b_mat(1, 3) * z - s.xgmi;
  const double u1 = s.b_mat(2, 1) * x + s.b_mat(2, 2) * y + s.b_mat(2, 3) * z - s.ygmi;
  const double u2 = s.b_mat(3, 1) * x + s.b_mat(3, 2) * y + s.b_mat(3, 3) * z - s.zgmi;
  const double vx = s.g_mat(1, 1) * u0 + s.g_mat(1, 2) * u1 + s.g_mat(1, 3) * u2;
  const double vy = s.g_mat(2, 1) * u0 + s.g_mat(2, 2) * u1 + s.g_mat(2, 3) * u2;
  const double vz = s.g_mat(3, 1) * u0 + s.g_mat(3, 2) * u1 + s.g_mat(3, 3) * u2;
  // Cell by truncation toward zero: a point just below the first node (-1 < v < 0)
  // is extrapolated from the first cell.  Out-of-range coordinates are tested before
  // the conversion so that no huge value is turned into an integer.
  const char* outside = nullptr;
  if (!(vx > -1.0 && vx < s.NXF - 1)) outside = "x";
  else if (!(vy > -1.0 && vy < s.NYF - 1)) outside = "y";
  else if (!(vz > -1.0 && vz < s.NZF - 1)) outside = "z";
  const int i = outside ? 0 : static_cast<int>(vx), j = outside ? 0 : static_cast<int>(vy),
            k = outside ? 0 : static_cast<int>(vz);
  if (!outside) {
    if (!(i + 1 < s.NXF)) outside = "x";
    else if (!(j + 1 < s.NYF)) outside = "y";
    else if (!(k + 1 < s.NZF)) outside = "z";
  }
  if (outside) {
    if (core::vector.iact_part(core::kStatus) < 2 || contrl.l_transition) return;
    std::cout << core::list_line({std::string("WARNING: particle outside grid in ") + outside}) << '\n';
    ++deck::input.n_warnings;
    contrl.l_rescale = true;
    grid.l_bunch_changed = true;
    return;
  }
  // Weights of the nodes i+1 and i+2 (grid coordinates i and i+1), likewise y and z.
  const double a = vx - (i + 1), b = vy - (j + 1), t = vz - (k + 1);
  const double wx[2] = {-a, 1.0 + a}, wy[2] = {-b, 1.0 + b}, wz[2] = {-t, 1.0 + t};
  double e[3] = {0.0, 0.0, 0.0};
  for (int c = 0; c < 2; ++c)
    for (int bb = 0; bb < 2; ++bb) {
      const double w_yz = wy[bb] * wz[c];
      for (int aa = 0; aa < 2; ++aa) {
        const double w = wx[aa] * w_yz;
        e[0] += w * s.sc3exg(i + 1 + aa, j + 1 + bb, k + 1 + c);
        e[1] += w * s.sc3eyg(i + 1 + aa, j + 1 + bb, k + 1 + c);
        e[2] += w * s.sc3ezg(i + 1 + aa, j + 1 + bb, k + 1 + c);
      }
    }
  e[0] *= s.ex_scale;
  e[1] *= s.ey_scale;
  e[2] *= s.ez3_scale;
  double out[6];
  for (int r = 0; r < 6; ++r) out[r] = s.field_mat(r + 1, 1) * e[0] + s.field_mat(r + 1, 2) * e[1] + s.field_mat(r + 1, 3) * e[2];
  ex = out[0], ey = out[1], ez = out[2], bx = out[3], by = out[4], bz = out[5];
}

void box_spacings(double lo[3], double hi[3], const int cells[3], double h[3]) {
  for (int a = 0; a < 3; ++a) h[a] = (hi[a] - lo[a]) / cells[a];
  const double largest = std::max({h[0], h[1], h[2]});
  for (int a = 0; a < 3; ++a)
    if (!(h[a] > 1.0e-9 * largest)) {
      double f = h[2];
      for (int b = 0; b < 3; ++b)
        if (b != a && h[b] > 0.0) f = std::min(f, h[b]);
      h[a] = f;
      const double sheet = 0.5 * (lo[a] + hi[a]);
      lo[a] = sheet - (cells[a] / 2 + 0.5) * h[a];
      hi[a] = lo[a] + cells[a] * h[a];
    }
}

void average_field_to_nodes() {
  auto& s = spch3d;
  for (int k = 1; k <= s.NZF; ++k)
    for (int j = 1; j <= s.NYF; ++j)
      for (int i = 1; i <= s.NXF; ++i) {
        s.sc3exg(i, j, k) = 0.25 * (s.sc3exg(i, j, k) + s.sc3exg(i, j + 1, k) + s.sc3exg(i, j, k + 1) + s.sc3exg(i, j + 1, k + 1));
        s.sc3eyg(i, j, k) = 0.25 * (s.sc3eyg(i, j, k) + s.sc3eyg(i + 1, j, k) + s.sc3eyg(i, j, k + 1) + s.sc3eyg(i + 1, j, k + 1));
        s.sc3ezg(i, j, k) = 0.25 * (s.sc3ezg(i, j, k) + s.sc3ezg(i + 1, j, k) + s.sc3ezg(i, j + 1, k) + s.sc3ezg(i + 1, j + 1, k));
      }
}

bool on_3d_grid(int status, double z) {
  return status > 1 && (!deck::contrl.l_mixing || z > grid.Z_TRANS);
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
  double a = em.rms_z(0) * gamma / em.rms_r_sc;
  if (std::isnan(a)) a = 1.0;  // no size at all: a round bunch
  fit_rescale_exponents(a);
  auto& s = spch3d;
  s.ex_scale = s.ey_scale = s.ez3_scale = 1.0;
  s.scale3_time = core::vector.t;
}

}  // namespace kvora::spacecharge
