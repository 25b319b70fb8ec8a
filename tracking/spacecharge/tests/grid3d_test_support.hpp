// Test helpers of the three-dimensional space-charge solvers: synthetic bunches loaded
// into the particle tables with their per-step moments, grids of chosen size, and the
// analytic fields of uniformly charged ellipsoids and Gaussian bunches.
#pragma once

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/tests/particle_tables.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/alloc.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/grid3d_common.hpp"
#include "tracking/spacecharge/ring_grid.hpp"

namespace kvora::spacecharge::test3d {

constexpr double pi = 3.14159265358979323846;

struct Particle {
  double x, y, z;     // m
  double px, py, pz;  // beta*gamma
  double q;           // nC
  int status = 5;
};

// Loads the particles into slots 0.. and sets the per-step moments of `emitt` from the
// active ones (charge-weighted means and rms sizes, mean gamma and beta_z).
inline void load(const std::vector<Particle>& ps) {
  const int n = static_cast<int>(ps.size());
  kvora::test::make_tables(n);
  deck::input.n_particles = 0;
  for (int i = 0; i < n; ++i) {
    const Particle& p = ps[i];
    kvora::test::set_slot(i, p.x, p.y, p.z, p.px, p.py, p.pz, 0.0, p.q, core::kElectron, p.status);
  }
  double w = 0, q = 0, m[3] = {0, 0, 0}, m2[3] = {0, 0, 0}, pm[3] = {0, 0, 0};
  for (const Particle& p : ps) {
    if (p.status < 2) continue;
    const double a = std::abs(p.q);
    w += a, q += p.q;
    const double r[3] = {p.x, p.y, p.z}, u[3] = {p.px, p.py, p.pz};
    for (int k = 0; k < 3; ++k) m[k] += a * r[k], m2[k] += a * r[k] * r[k], pm[k] += a * u[k];
  }
  auto& em = diagnostics::emitt;
  for (int k = 0; k < 3; ++k) m[k] /= w, m2[k] = std::sqrt(std::max(0.0, m2[k] / w - m[k] * m[k])), pm[k] /= w;
  em.cen_x(0) = m[0], em.cen_y(0) = m[1], em.cen_z0 = m[2];
  em.rms_x(0) = m2[0], em.rms_y(0) = m2[1], em.rms_z(0) = m2[2];
  em.rms_r_sc = 0.5 * (m2[0] + m2[1]);
  em.q_total(0) = q;
  em.gamma_sc = std::sqrt(1.0 + pm[0] * pm[0] + pm[1] * pm[1] + pm[2] * pm[2]);
  em.beta_sc = pm[2] / em.gamma_sc;
  deck::alloc_values.n_points = n;
  deck::alloc(24);
  core::vector.iact_part(core::kStatus) = 5;
}

// FFT grid of nf nodes per axis with n0 empty spacings at each end; `beside_ring`
// keeps the ring grid (the arrays of the ring-to-3D transition).
inline void fft_grid(int nxf, int nyf, int nzf, int n0 = 2, bool beside_ring = false) {
  auto& s = spch3d;
  s.NXF = nxf, s.NYF = nyf, s.NZF = nzf;
  s.NX0 = s.NY0 = s.NZ0 = n0;
  s.nx2 = 2 * nxf, s.ny2 = 2 * nyf, s.nz2 = 2 * nzf;
  deck::alloc(beside_ring ? 15 : 12);
  deck::alloc(13);
}

// Particles filling an ellipsoid with semi-axes (a, b, c) uniformly (random, fixed seed),
// turned by `tilt` about y (x-z plane), moving with beta*gamma `bg` along z; the lab
// positions are the rest-frame ones shortened by gamma along z.  Total charge q_total.
inline std::vector<Particle> uniform_ellipsoid(double a, double b, double c, int n, double q_total,
                                               double tilt = 0.0, double bg = 0.0, unsigned seed = 7) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const double gamma = std::sqrt(1.0 + bg * bg);
  std::vector<Particle> ps;
  ps.reserve(n);
  while (static_cast<int>(ps.size()) < n) {
    const double x = u(gen), y = u(gen), z = u(gen);
    if (x * x + y * y + z * z > 1.0) continue;
    const double X = a * x, Y = b * y, Z = c * z;
    const double xr = X * std::cos(tilt) + Z * std::sin(tilt), zr = -X * std::sin(tilt) + Z * std::cos(tilt);
    ps.push_back({xr, Y, 0.01 + zr / gamma, 0.0, 0.0, bg, q_total / n});
  }
  return ps;
}

inline std::vector<Particle> gaussian_bunch(double sx, double sy, double sz, int n, double q_total, double bg = 0.0,
                                            unsigned seed = 11) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  const double gamma = std::sqrt(1.0 + bg * bg);
  std::vector<Particle> ps;
  for (int i = 0; i < n; ++i) ps.push_back({sx * g(gen), sy * g(gen), 0.02 + sz / gamma * g(gen), 0.0, 0.0, bg, q_total / n});
  return ps;
}

// Simpson's rule on [lo, hi] with n (even) intervals.
inline double simpson(const std::function<double(double)>& f, double lo, double hi, int n = 4000) {
  const double h = (hi - lo) / n;
  double s = f(lo) + f(hi);
  for (int i = 1; i < n; ++i) s += f(lo + i * h) * (i % 2 ? 4.0 : 2.0);
  return s * h / 3.0;
}

// Depolarisation factors of an ellipsoid with semi-axes a[0..2]: the interior field of a
// uniform charge density rho is E_i = rho/eps0 N_i x_i.
inline std::array<double, 3> depolarisation(const std::array<double, 3>& a) {
  std::array<double, 3> n{};
  for (int i = 0; i < 3; ++i) {
    // s = t^2/(1-t)^2 maps [0,1) onto [0, inf) and tames the slow tail.
    n[i] = 0.5 * a[0] * a[1] * a[2] *
           simpson(
               [&](double t) {
                 if (t >= 1.0) return 0.0;
                 const double s = (t / (1 - t)) * (t / (1 - t)) * a[0] * a[0];
                 const double ds = 2 * t / std::pow(1 - t, 3) * a[0] * a[0];
                 return ds / ((a[i] * a[i] + s) * std::sqrt((a[0] * a[0] + s) * (a[1] * a[1] + s) * (a[2] * a[2] + s)));
               },
               0.0, 1.0, 20000);
  }
  return n;
}

// Rest-frame field (V/m) of a Gaussian charge Q (nC) with rms sizes s at the offset r:
//   E_i = Q/(4 pi eps0) (2/sqrt(pi)) int_0^inf 2 x_i q^2/(1 + 2 s_i^2 q^2)
//         prod_k exp(-x_k^2 q^2/(1 + 2 s_k^2 q^2)) / sqrt(1 + 2 s_k^2 q^2) dq.
// A size of 0 gives the field of a charged sheet (or line) with the Gaussian profile of the
// other sizes.
inline std::array<double, 3> gaussian_field(double Q, const std::array<double, 3>& s, const std::array<double, 3>& r) {
  std::array<double, 3> e{};
  double smin = HUGE_VAL;  // the smallest size that is not 0 sets the scale of the quadrature
  for (double sk : s)
    if (sk > 0.0) smin = std::min(smin, sk);
  for (int i = 0; i < 3; ++i) {
    auto f = [&](double t) {  // q = t/(1-t) / smin
      if (t >= 1.0) return 0.0;
      const double q = t / (1 - t) / smin, dq = 1.0 / ((1 - t) * (1 - t)) / smin;
      double prod = 1.0;
      for (int k = 0; k < 3; ++k) {
        const double d = 1 + 2 * s[k] * s[k] * q * q;
        prod *= std::exp(-r[k] * r[k] * q * q / d) / std::sqrt(d);
      }
      return 2 * r[i] * q * q / (1 + 2 * s[i] * s[i] * q * q) * prod * dq;
    };
    e[i] = Q * inv_eps0_nc / (4 * pi) * 2 / std::sqrt(pi) * simpson(f, 0.0, 1.0, 4000);
  }
  return e;
}

struct Field6 {
  double e[3], cb[3];
};

inline Field6 lookup(double x, double y, double z) {
  Field6 f;
  scgridinterpolate(x, y, z, f.e[0], f.e[1], f.e[2], f.cb[0], f.cb[1], f.cb[2]);
  return f;
}

// The field of a bunch of 1 nC at rest without extent across axis `flat` (size s[flat] = 0,
// loaded with its centre at z = 0.02 m) against that of its Gaussian sheet: off the sheet,
// from one and a half grid spacings h across it outwards, within 5 % of the peak normal
// field sigma/(2 eps0) of the sheet on either side alike; on the sheet, no normal
// component at all, and the field along it that of the sheet spread over the cell one
// spacing thick that holds its charge (within 30 %: that cell is as thick as the sheet's
// in-plane cells are wide, and the particles sample it: 2 % of the peak).
inline void sheet_field_checks(const std::array<double, 3>& s, int flat, double h) {
  const double q = 1.0;
  double area = 1.0;
  for (int a = 0; a < 3; ++a)
    if (a != flat) area *= s[a];
  const double peak = q * inv_eps0_nc / (2 * pi * area) / 2;  // V/m
  const auto& em = diagnostics::emitt;
  auto field = [&](const std::array<double, 3>& r) {
    return lookup(r[0] - em.cen_x(0), r[1] - em.cen_y(0), r[2] + 0.02 - em.cen_z0);
  };
  // Points in the plane of the sheet, as offsets along the two other axes.
  const std::array<std::array<double, 2>, 4> in_plane{{{0.5, 0.25}, {-1.2, 0.5}, {0.3, -0.5}, {0.0, 0.0}}};
  for (const auto& u : in_plane)
    for (double d : {-2.0, -1.5, 1.5, 2.0, 5.0}) {
      std::array<double, 3> r{};
      int k = 0;
      for (int a = 0; a < 3; ++a) r[a] = a == flat ? d * h : u[k++] * s[a];
      SCOPED_TRACE(std::to_string(r[0]) + " " + std::to_string(r[1]) + " " + std::to_string(r[2]));
      const auto e = gaussian_field(q, s, r);
      const Field6 g = field(r);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(g.e[i], e[i], 0.05 * peak) << i;
    }
  for (const auto& u : in_plane) {
    std::array<double, 3> r{};
    int k = 0;
    for (int a = 0; a < 3; ++a) r[a] = a == flat ? 0.0 : u[k++] * s[a];
    const Field6 g = field(r);
    EXPECT_NEAR(g.e[flat], 0.0, 1e-3 * peak);  // the iterative solvers leave a residual
    const auto e = gaussian_field(q, s, r);
    for (int i = 0; i < 3; ++i)
      if (i != flat) EXPECT_NEAR(g.e[i], e[i], 0.3 * std::abs(e[i]) + 0.02 * peak) << i;
  }
  // Just off the sheet the normal field is nearly the full sheet field.
  std::array<double, 3> near{};
  near[flat] = 0.1 * s[(flat + 1) % 3];
  EXPECT_GT(std::abs(gaussian_field(q, s, near)[flat]), 0.8 * peak);
}

// A moving bunch of charge q (nC) without width: n particles on the axis, spread evenly
// over `length` (m) about z0, with beta gamma bg and a slight energy chirp, and with the
// widths of 1e-27 m that the rounding of the first pushes leaves it.
inline std::vector<Particle> line_bunch(double length, double z0, double bg, double q, int n = 2001) {
  std::vector<Particle> ps;
  for (int i = 0; i < n; ++i) {
    const double u = static_cast<double>(i) / (n - 1) - 0.5;
    const double noise = 1e-27 * ((i % 3) - 1.0);  // m
    ps.push_back({noise, -2.0 * noise, z0 + u * length, 0.0, 0.0, bg * (1.0 + 1e-3 * u), q / n});
  }
  return ps;
}

// The field of the line bunch across it, 3 and 5 spacings h (m) off its middle along x and
// along y, against that of the charged line: in the rest frame (length gamma L)
// E_r = lambda/(2 pi eps0 r) (gamma L/2)/sqrt((gamma L/2)^2 + r^2), gamma times that in the
// laboratory; within 5 %.
inline void line_field_checks(double length, double bg, double q, double h) {
  const double gamma = std::sqrt(1.0 + bg * bg), half = 0.5 * gamma * length;
  for (double r_cells : {3.0, 5.0}) {
    const double r = r_cells * h;  // m, across the line (the widths keep their lab size)
    const double e_rest = q / (gamma * length) * inv_eps0_nc / (2 * pi * r) * half / std::hypot(half, r);
    const Field6 fx = lookup(r, 0.0, 0.0), fy = lookup(0.0, -r, 0.0);
    EXPECT_NEAR(fx.e[0], gamma * e_rest, 0.05 * gamma * e_rest) << r_cells;
    EXPECT_NEAR(fy.e[1], -gamma * e_rest, 0.05 * gamma * e_rest) << r_cells;
  }
}

}  // namespace kvora::spacecharge::test3d

namespace kvora::spacecharge::test3d {

// Box-solver grid of nf nodes per axis, all faces open, method `solver`.
inline void box_grid(int nxf, int nyf, int nzf, int n0 = 2, int solver = 0, double cell_var = 1.0,
                     bool beside_ring = false) {
  auto& s = spch3d;
  auto& m = mg_fields;
  s.NXF = nxf, s.NYF = nyf, s.NZF = nzf;
  s.NX0 = s.NY0 = s.NZ0 = n0;
  m.n_nodes = (2 * nxf + 1) * (2 * nyf + 1) * (2 * nzf + 1);
  m.n_lines = 2 * (nxf + nyf + nzf) + 3;
  deck::alloc(beside_ring ? 15 : 12);
  deck::alloc(14);
  for (int f = 1; f <= 6; ++f) m.face_codes(f) = 1;
  m.solver_code = solver;
  m.MG_ERROR = 1e-4;
  m.reset_flag = 0;
  grid.CELL_VAR = cell_var;
}


// Least-squares slopes dE_i/dx_j of the lookup field over points inside a fraction of the
// ellipsoid, offsets relative to the bunch centre in the laboratory frame.
inline std::array<std::array<double, 3>, 3> fitted_slopes(double a, double b, double c, double tilt, double gamma,
                                                   double frac) {
  // Normal equations of E_i = sum_j G_ij x_j (no constant: the centre field is zero).
  double A[3][3] = {}, B[3][3] = {};
  std::mt19937 gen(99);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int n = 0;
  while (n < 400) {
    const double x = u(gen), y = u(gen), z = u(gen);
    if (x * x + y * y + z * z > frac * frac) continue;
    ++n;
    const double X = a * x, Y = b * y, Z = c * z;
    const double d[3] = {X * std::cos(tilt) + Z * std::sin(tilt), Y, (-X * std::sin(tilt) + Z * std::cos(tilt)) / gamma};
    const Field6 f = lookup(d[0], d[1], d[2]);
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) A[j][k] += d[j] * d[k];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) B[i][j] += f.e[i] * d[j];
  }
  // Solve G A = B (A symmetric) by Cramer's rule on the 3x3 system.
  auto det = [](double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  std::array<std::array<double, 3>, 3> g{};
  const double d0 = det(A);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double m[3][3];
      for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) m[r][k] = A[r][k];
      for (int k = 0; k < 3; ++k) m[j][k] = B[i][k];  // row j replaced (A symmetric)
      g[i][j] = det(m) / d0;
    }
  return g;
}

}  // namespace kvora::spacecharge::test3d
