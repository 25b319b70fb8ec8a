// Field of the ring grid at one point: a cubic polynomial in z per radial node (built by
// the full calculation, stretched by the rescale), a cubic Hermite spline in r through
// four radial nodes built on the fly, mirror values at the axis, and a decaying two-point
// rule outside the spline region.  Called for every particle and Runge-Kutta stage: no
// allocation, no state besides the cached cells of the particle.

#include <cmath>

#include "tracking/core/particles.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/ring_grid.hpp"

namespace kvora::spacecharge {

namespace {

// Value between two nodes (a at the lower, b at the upper node, distance h) at the offset
// x from the lower node.  When the outer node holds the smaller magnitude of two values of
// the same sign the field decays along the hyperbola through both, whose pole then lies
// beyond the inner node; otherwise, and wherever the values change sign or vanish (the
// hyperbola would have its pole between the nodes), the straight line.
inline double two_point(double a, double b, double h, double x, bool lower_is_outer) {
  const double outer = lower_is_outer ? a : b;
  const double inner = lower_is_outer ? b : a;
  if (a * b > 0.0 && std::abs(outer) < std::abs(inner)) {
    const double c = b * h / (a - b);
    const double d = c + x;
    if (d * c > 0.0) return a * c / d;
  }
  return a + (b - a) * x / h;
}

// Cubic of cell j at radial node i, in Horner form.
inline double poly(const core::DArray3<double>& c, int i, int j, double z) {
  return ((c(4, i, j) * z + c(3, i, j)) * z + c(2, i, j)) * z + c(1, i, j);
}

// Node values of one component at the radial nodes i1-1 .. i1+2 (f[0..3]); at the axis the
// missing nodes are mirrored, with the sign flip of the odd components (E_r, B_phi).
template <class Value>
inline void radial_nodes(int i1, bool odd, Value value, double f[4]) {
  for (int k = 0; k < 4; ++k) {
    const int node = i1 - 1 + k;
    f[k] = node >= 1 ? value(node) : 0.0;
  }
  const double sign = odd ? -1.0 : 1.0;
  if (i1 == 0) {
    f[1] = sign * f[2];
    f[0] = sign * f[3];
  } else if (i1 == 1) {
    f[0] = sign * f[1];
  }
}

// Weights w[0..3] of the node values f0..f3 in the radial spline of cell i1 at r (the
// cubic Hermite curve through nodes i1 and i1+1 with the mean-chord slopes, as r_spline
// builds it): linear in the node values, so one set of weights serves every component.
inline void radial_weights(int i0, int i1, int i2, double r, double w[4]) {
  const auto& rb = spch.r_binc;
  const double h1 = rb(2, i1);
  const double t = (r - rb(1, i1)) / h1, t2 = t * t, t3 = t2 * t;
  const double h00 = 2.0 * t3 - 3.0 * t2 + 1.0, h01 = 3.0 * t2 - 2.0 * t3;
  const double a = 0.5 * (t3 - 2.0 * t2 + t), b = 0.5 * (t3 - t2);
  const double rho0 = h1 / rb(2, i0), rho2 = h1 / rb(2, i2);
  w[0] = -a * rho0;
  w[1] = h00 + a * rho0 - a - b;
  w[2] = h01 + a + b - b * rho2;
  w[3] = b * rho2;
}

inline double dot4(const double w[4], const double f[4]) { return w[0] * f[0] + w[1] * f[1] + w[2] * f[2] + w[3] * f[3]; }

}  // namespace

void r_spline(double& result, double f0, double f1, double f2, double f3, int i0, int i1, int i2, double r) {
  const auto& rb = spch.r_binc;
  const double h1 = rb(2, i1);
  const double s_l = 0.5 * ((f1 - f0) / rb(2, i0) + (f2 - f1) / h1);
  const double u = rb(1, i1);
  if (i1 == grid.NRAD + 1) {
    // Quadratic anchored at node i1 with the slope s_l, through node i1+1.
    const double A = (f2 - f1 - h1 * s_l) / (h1 * h1);
    const double c2 = s_l - 2.0 * A * u;
    const double c1 = f1 - s_l * u + A * u * u;
    result = (A * r + c2) * r + c1;
    return;
  }
  const double s_r = 0.5 * ((f3 - f2) / rb(2, i2) + (f2 - f1) / h1);
  const double c4 = (f2 - f1 - 0.5 * h1 * (s_l + s_r)) / rb(4, i1);
  const double c3 = (s_r - s_l) / (2.0 * h1) - 1.5 * c4 * rb(3, i1);
  const double c2 = s_l - 2.0 * c3 * u - 3.0 * c4 * rb(5, i1);
  const double c1 = f1 - s_l * u + c3 * rb(5, i1) + 2.0 * c4 * rb(6, i1);
  result = ((c4 * r + c3) * r + c2) * r + c1;
}

void z_spline(core::DArray3<double>& c, double fa, double fb, double fc, double fd, int i, int j) {
  const auto& zb = spch.z_binc;
  const double h = zb(2, j);
  const double s_l = 0.5 * ((fb - fa) / zb(2, j - 1) + (fc - fb) / h);
  const double s_r = 0.5 * ((fd - fc) / zb(2, j + 1) + (fc - fb) / h);
  const double u = zb(1, j);
  const double c4 = (fc - fb - 0.5 * h * (s_l + s_r)) / zb(6, j);
  const double c3 = (s_r - s_l) / (2.0 * h) - 1.5 * c4 * zb(3, j);
  c(4, i, j) = c4;
  c(3, i, j) = c3;
  c(2, i, j) = s_l - 2.0 * c3 * u - 3.0 * c4 * zb(4, j);
  c(1, i, j) = fb - s_l * u + c3 * zb(4, j) + 2.0 * c4 * zb(5, j);
}

void z_qspline(core::DArray3<double>& c, double fa, double fb, double fc, int i, int j) {
  const auto& zb = spch.z_binc;
  double A, s, u;
  if (j == -2) {
    // Anchored at node -1, through node -2.
    const double h_lo = zb(2, -2);
    s = 0.5 * ((fc - fb) / zb(2, -1) + (fb - fa) / h_lo);
    A = (fa - fb + h_lo * s) / (h_lo * h_lo);
    u = zb(1, -1);
  } else {
    // Anchored at node j, through node j+1.
    const double h = zb(2, j);
    s = 0.5 * ((fc - fb) / h + (fb - fa) / zb(2, j - 1));
    A = (fc - fb - h * s) / (h * h);
    u = zb(1, j);
  }
  c(4, i, j) = 0.0;
  c(3, i, j) = A;
  c(2, i, j) = s - 2.0 * A * u;
  c(1, i, j) = fb - s * u + A * u * u;
}

void ring_field_at(double z, double r, int& radial_cell, int& long_cell, int status, double& er, double& ez,
                   double& cbphi) {
  er = ez = cbphi = 0.0;
  const deck::Contrl& ctl = deck::contrl;
  if (ctl.l_no_field) return;
  const int nr = grid.NRAD;
  const int n = grid.nlong;
  const Spch& s = spch;
  const auto& rb = s.r_binc;
  const auto& zb = s.z_binc;
  const bool groups = ctl.l_velocity_groups && s.c_bfi.allocated();

  // Radial cell: node i1 <= r < node i1+1, or i1 = nr+1 beyond the last spline node.
  int i1 = radial_cell < nr + 1 ? radial_cell : nr + 1;
  if (i1 < 0) i1 = 0;
  if (r < rb(1, i1)) {
    while (i1 > 0 && r < rb(1, i1)) --i1;
  } else if (r > rb(1, i1 + 1) && radial_cell <= nr) {
    while (i1 <= nr && r >= rb(1, i1 + 1)) ++i1;
  }
  radial_cell = i1;

  // Longitudinal cell: node j <= z < node j+1, between the guard cells -2 and n+2.
  int j = long_cell > -2 ? long_cell : -2;
  if (j > n + 2) j = n + 2;
  const int j_start = j;
  if (j >= -1 && z < zb(1, j)) {
    while (j > -2 && z < zb(1, j)) --j;
  } else if (j_start <= n + 1 && z >= zb(1, j + 1)) {
    ++j;
    while (j < n + 2 && z > zb(1, j + 1)) ++j;
  }
  long_cell = j;

  double e_r = 0.0, e_z = 0.0, b_phi = 0.0;
  if (j >= -1 && j <= n + 1) {
    // Spline zone: the stored z polynomials of cell j.
    if (i1 <= nr) {
      double fr[4], fz[4];
      radial_nodes(i1, true, [&](int m) { return poly(s.c_er, m, j, z); }, fr);
      radial_nodes(i1, false, [&](int m) { return poly(s.c_ez, m, j, z); }, fz);
      double w[4];
      radial_weights(i1 <= 1 ? 1 : i1 - 1, i1, i1 + 1, r, w);
      e_r = dot4(w, fr);
      e_z = dot4(w, fz);
      if (groups) {
        double fb[4];
        radial_nodes(i1, true, [&](int m) { return poly(s.c_bfi, m, j, z); }, fb);
        b_phi = dot4(w, fb);
      }
    } else {
      if (status > 1) deck::contrl.l_rescale = true;
      const double h = rb(2, nr + 1), x = r - rb(1, nr + 1);
      e_r = two_point(poly(s.c_er, nr + 1, j, z), poly(s.c_er, nr + 2, j, z), h, x, false);
      e_z = two_point(poly(s.c_ez, nr + 1, j, z), poly(s.c_ez, nr + 2, j, z), h, x, false);
      if (groups) b_phi = two_point(poly(s.c_bfi, nr + 1, j, z), poly(s.c_bfi, nr + 2, j, z), h, x, false);
    }
  } else {
    // Guard cells behind and ahead of the grid: the two-point rule in z between the
    // node fields.
    if (status > 1) deck::contrl.l_rescale = true;
    const double hz = zb(2, j), xz = z - zb(1, j);
    const bool lower_outer = j <= 0;
    auto in_z = [&](const core::DArray2<double>& f, int m) {
      return two_point(f(m, j), f(m, j + 1), hz, xz, lower_outer);
    };
    if (i1 <= nr) {
      double fr[4], fz[4];
      radial_nodes(i1, true, [&](int m) { return in_z(s.er, m); }, fr);
      radial_nodes(i1, false, [&](int m) { return in_z(s.ez, m); }, fz);
      double w[4];
      radial_weights(i1 <= 1 ? 1 : i1, i1, i1 + 1, r, w);
      e_r = dot4(w, fr);
      e_z = dot4(w, fz);
      if (groups) {
        double fb[4];
        radial_nodes(i1, true, [&](int m) { return in_z(s.bfi, m); }, fb);
        b_phi = dot4(w, fb);
      }
    } else {
      const double h = rb(2, nr + 1), x = r - rb(1, nr + 1);
      e_r = two_point(in_z(s.er, nr + 1), in_z(s.er, nr + 2), h, x, false);
      e_z = two_point(in_z(s.ez, nr + 1), in_z(s.ez, nr + 2), h, x, false);
      if (groups) b_phi = two_point(in_z(s.bfi, nr + 1), in_z(s.bfi, nr + 2), h, x, false);
    }
  }

  er = e_r * s.er_scale;
  ez = e_z * s.ez_scale;
  cbphi = groups ? b_phi * s.er_scale : er * diagnostics::emitt.beta_sc;
}

void getsp_chn(double z, double r, double& er, double& ez, double& cbphi) {
  auto& rec = core::vector.iact_part;
  ring_field_at(z, r, rec(core::kRadialCell), rec(core::kLongCell), rec(core::kStatus), er, ez, cbphi);
}

}  // namespace kvora::spacecharge
