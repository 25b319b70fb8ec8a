// Charge-weighted moments of the selected particles: centroids, rms sizes, correlations,
// normalised rms emittances in x, y and z, mean energy and energy spread, and, with
// LSUB_COR, two more passes that remove the z- and energy-dependent focusing and the
// energy-z curvature by least-squares fits.
//
// Every loop is one sweep over the particle table; the sums are weighted by |q|.  Second
// moments are summed about the first selected particle of the loop, which gives the same
// variances as the plain sums but keeps their precision for a beam far from the axis or
// far down the beam line.

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "tracking/core/numerics.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/beam_sample.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/elements/solenoid.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::diagnostics {

namespace {

using detail::Corrections;
using detail::Sample;
using deck::contrl;

// Table units of the emittance tables.
constexpr int unit_xemit = 10, unit_yemit = 11, unit_zemit = 12;
constexpr int unit_larmor = 26, unit_sigma = 29;
constexpr int unit_xemit2 = 24, unit_yemit2 = 25, unit_zemit2 = 35;

constexpr double tiny_momentum = 1.0e-17;  // floor of bg_mean, pz_mean and g_mean
constexpr double coherence_constant = 380.0;  // nm per (m / pi mrad mm)
constexpr double pivot_tolerance = 1.0e-12;   // a pivot below this share of its diagonal is 0

// State kept between the loops of one call and between calls.
struct MonitorState {
  int PASS = 1;                       // pass being run, 1 between calls
  double SUMQ = 0.0;                  // nC, sum |q| of the last loop
  core::FArray2<double, 1, 6, 1, 6> SIG;  // |q|-weighted products of (x, px, y, py, d, eps), pass 1
  core::FArray<double, 1, 6> SIG_MEAN;    // |q|-weighted sums of the same six coordinates
  core::FArray<double, 1, 6> SIG_SHIFT;   // the values the six sums are taken about
  double Z_OUT = 0.0;                 // m, first column of the tables
  double BZ = 0.0;                    // V/m, c*Bz on the axis at the beam centre
  double CPHI = 1.0, SPHI = 0.0;      // decoupling rotation
  double mean_ed = 0.0;               // mean of eps d of the last moment pass
};
MonitorState st;

bool enough(int n, double q) { return n >= 5 && q > 0.0; }

// ---------------------------------------------------------------------------------------
// Centroid pass: means of x, y, z, pz and gamma - 1, and the rest energies that turn
// gamma - 1 into kinetic energy, its spread and the momentum.

void centroid_pass(int row) {
  Emitt& e = emitt;
  const core::Block b = detail::own_block();
  Sample s;
  // gamma - 1 and E0 (gamma - 1) are summed about the first particle of the bunch.
  Sample first;
  double g0 = 0, h0 = 0;
  int first_species = 0;
  if (detail::first_of_bunch(b, first, [&](int i, Sample& v) { return detail::take_sample(i, row, v); })) {
    g0 = first.gamma - 1.0;
    h0 = core::konstanten(first.species, core::kRestEnergyEv) * g0;
    first_species = first.species;
  }
  double n = 0;
  double qw = 0, sx = 0, sy = 0, sz = 0, spz = 0, sg = 0, seg = 0, sep = 0;
  double sdg = 0, sdg2 = 0, sdh = 0, sdh2 = 0;
  // Charged particles of the first particle's species, and of any other species.
  double own_species = 0, other_species = 0;
  for (int i = b.lo; i <= b.hi; ++i) {
    if (!detail::take_sample(i, row, s)) continue;
    const double w = std::fabs(s.q);
    const double g = s.gamma - 1.0;
    const double e0 = core::konstanten(s.species, core::kRestEnergyEv);
    const double h = e0 * g;
    ++n;
    qw += w;
    sx += w * s.x;
    sy += w * s.y;
    sz += w * s.z;
    spz += w * s.pz;
    sg += w * g;
    seg += w * h;
    sep += w * e0 * s.pz;
    sdg += w * (g - g0);
    sdg2 += w * (g - g0) * (g - g0);
    sdh += w * (h - h0);
    sdh2 += w * (h - h0) * (h - h0);
    if (w > 0.0) (s.species == first_species ? own_species : other_species) = 1;
  }
  detail::sum_over_processes({&n, &qw, &sx, &sy, &sz, &spz, &sg, &seg, &sep, &sdg, &sdg2, &sdh, &sdh2,
                              &own_species, &other_species});
  e.n_emit = static_cast<int>(n);
  st.SUMQ = qw;
  if (!enough(e.n_emit, qw)) return;
  e.cen_x(1) = sx / qw;
  e.cen_y(1) = sy / qw;
  e.cen_z = sz / qw;
  e.pz_mean = spz / qw;
  e.g_mean = sg / qw;
  e.e0_mean = e.e0_spread = e.e0_mom = 0.0;
  if (sg == 0.0) return;
  e.e0_mean = seg / sg;
  e.e0_mom = spz != 0.0 ? sep / spz : sep;
  // Effective rest energy of the spread: rms of E0 (gamma - 1) over rms of gamma - 1,
  // from normalised moments.  One species: its rest energy.  No spread in gamma: the
  // mean rest energy (the spread itself is then 0).
  if (own_species != 0 && other_species == 0) {
    e.e0_mean = e.e0_spread = e.e0_mom = core::konstanten(first_species, core::kRestEnergyEv);
  } else {
    const double var_g = sdg2 / qw - (sdg / qw) * (sdg / qw);
    const double var_h = sdh2 / qw - (sdh / qw) * (sdh / qw);
    e.e0_spread = (var_g > 0.0 && var_h >= 0.0) ? std::sqrt(var_h / var_g) : e.e0_mean;
  }
}

// ---------------------------------------------------------------------------------------
// Transverse means and second moments after the given corrections (the loops of the
// decoupling angle and of the rotation rate).

struct Transverse {
  int n = 0;
  double q = 0;
  double mx = 0, my = 0, mpx = 0, mpy = 0;  // means
  double vxx = 0, vyy = 0, vxy = 0;         // variances and covariance of x, y
  double cxpy = 0, cypx = 0;                // cov(x, py), cov(y, px)
};

Transverse transverse_moments(int row, const Corrections& k) {
  const core::Block b = detail::own_block();
  Transverse t;
  auto take = [&](int i, Sample& v) {
    if (!detail::take_sample(i, row, v)) return false;
    detail::correct(k, v);
    return true;
  };
  // Sums about the first particle of the bunch.
  Sample s;
  double x0 = 0, y0 = 0, px0 = 0, py0 = 0;
  if (detail::first_of_bunch(b, s, take)) {
    x0 = s.x;
    y0 = s.y;
    px0 = s.px;
    py0 = s.py;
  }
  double n = 0;
  double sx = 0, sy = 0, spx = 0, spy = 0, sxx = 0, syy = 0, sxy = 0, sxpy = 0, sypx = 0;
  for (int i = b.lo; i <= b.hi; ++i) {
    if (!take(i, s)) continue;
    ++n;
    const double w = std::fabs(s.q);
    const double x = s.x - x0, y = s.y - y0, px = s.px - px0, py = s.py - py0;
    t.q += w;
    sx += w * x;
    sy += w * y;
    spx += w * px;
    spy += w * py;
    sxx += w * x * x;
    syy += w * y * y;
    sxy += w * x * y;
    sxpy += w * x * py;
    sypx += w * y * px;
  }
  detail::sum_over_processes({&n, &t.q, &sx, &sy, &spx, &spy, &sxx, &syy, &sxy, &sxpy, &sypx});
  t.n = static_cast<int>(n);
  emitt.n_emit = t.n;
  st.SUMQ = t.q;
  if (!enough(t.n, t.q)) return t;
  const double q = t.q;
  const double ax = sx / q, ay = sy / q, apx = spx / q, apy = spy / q;
  t.mx = x0 + ax;
  t.my = y0 + ay;
  t.mpx = px0 + apx;
  t.mpy = py0 + apy;
  t.vxx = sxx / q - ax * ax;
  t.vyy = syy / q - ay * ay;
  t.vxy = sxy / q - ax * ay;
  t.cxpy = sxpy / q - ax * apy;
  t.cypx = sypx / q - ay * apx;
  return t;
}

Corrections projection_only() {
  Corrections k;
  k.project = contrl.LPROJECT_EMIT;
  k.cen_z = emitt.cen_z;
  return k;
}

// The corrections of the moment and fit loops in the axial field bz (c*Bz, V/m): canonical
// momenta, rotation removal and drift projection as the switches ask; the decoupling
// rotation (cosine c, sine s) only with `decouple` and LSUB_COUP.
Corrections moment_corrections(double bz, bool decouple, double c, double s) {
  Corrections k = projection_only();
  k.canonical = !contrl.LMAGNETIZED;
  k.bz = bz;
  k.sub_rot = contrl.LSUB_ROT;
  k.rot_rate = emitt.rot_rate;
  k.decouple = decouple && contrl.LSUB_COUP;
  k.c = c;
  k.s = s;
  return k;
}

// Rotation in x-y that removes the x-y correlation (LSUB_COUP): the fixed angle of the
// deck, the mean Larmor angle, or the angle found from the second moments.
void decoupling_rotation(int row) {
  Emitt& e = emitt;
  if (contrl.l_rot_ang) {
    st.CPHI = std::cos(e.ROT_ANG);
    st.SPHI = std::sin(e.ROT_ANG);
    return;
  }
  if (!contrl.LSUB_LARMOR) {
    const Transverse t = transverse_moments(row, projection_only());
    if (!enough(t.n, t.q)) {
      st.CPHI = 1.0;
      st.SPHI = 0.0;
      return;
    }
    e.cen_x(1) = t.mx;
    e.cen_y(1) = t.my;
    e.rms_x(1) = t.vxx;
    e.rms_y(1) = t.vyy;
    const double dv = t.vyy - t.vxx;
    if (dv != 0.0) {
      const double phi = 0.5 * std::atan(-2.0 * t.vxy / dv);
      st.CPHI = std::cos(phi);
      st.SPHI = std::sin(phi);
      e.ROT_ANG = phi;
    } else {
      st.CPHI = 1.0;
      st.SPHI = 0.0;
      e.ROT_ANG = 0.0;
    }
    return;
  }
  // Mean Larmor angle: turning back by it undoes the rotation the solenoids gave.
  const core::Block b = detail::own_block();
  double n = 0;
  double qw = 0, sth = 0;
  Sample s;
  for (int i = b.lo; i <= b.hi; ++i) {
    if (!detail::take_sample(i, row, s)) continue;
    ++n;
    const double w = std::fabs(s.q);
    qw += w;
    sth += w * s.larmor;
  }
  detail::sum_over_processes({&n, &qw, &sth});
  e.n_emit = static_cast<int>(n);
  st.SUMQ = qw;
  if (enough(e.n_emit, qw)) {
    const double theta = sth / qw;
    e.larmor_mean = theta;
    st.CPHI = std::cos(theta);
    st.SPHI = -std::sin(theta);
    e.ROT_ANG = -theta;
  } else {
    st.CPHI = 1.0;
    st.SPHI = 0.0;
    e.ROT_ANG = 0.0;
  }
}

// Rate of a rigid rotation of the beam about its centre (LSUB_ROT): the mean of
// cov(x, py)/var x and -cov(y, px)/var y (a plane without extent gives no rate).
void rotation_rate(int row) {
  Emitt& e = emitt;
  e.rot_rate = 0.0;
  const Transverse t = transverse_moments(row, projection_only());
  if (!enough(t.n, t.q)) return;
  e.cen_x(1) = t.mx;
  e.cen_y(1) = t.my;
  e.cen_px(1) = t.mpx;
  e.cen_py(1) = t.mpy;
  e.rms_x(1) = t.vxx;
  e.rms_y(1) = t.vyy;
  int planes = 0;
  double rate = 0.0;
  if (t.vxx > 0.0) {
    rate += t.cxpy / t.vxx;
    ++planes;
  }
  if (t.vyy > 0.0) {
    rate -= t.cypx / t.vyy;
    ++planes;
  }
  if (planes > 0) e.rot_rate = rate / planes;
}

// ---------------------------------------------------------------------------------------
// Least-squares fits of the correlation passes.

// Solves the normal equations a c = r (symmetric, n x n) by Gaussian elimination in the
// order of the unknowns, without pivoting.  A pivot that is 0, or that rounding alone
// leaves of its diagonal entry (no independent information in that basis function),
// makes the fit fail.  `scale` is the uncentred sum of squares of each basis function.
template <int N>
bool solve_normal(double (&a)[N][N], double (&r)[N], const double (&scale)[N], double (&c)[N]) {
  for (int k = 0; k < N; ++k) {
    const double p = a[k][k];
    if (p == 0.0 || !(std::fabs(p) > pivot_tolerance * std::fabs(scale[k]))) return false;
    for (int i = k + 1; i < N; ++i) {
      const double f = a[i][k] / p;
      for (int j = k; j < N; ++j) a[i][j] -= f * a[k][j];
      r[i] -= f * r[k];
    }
  }
  for (int k = N - 1; k >= 0; --k) {
    double v = r[k];
    for (int j = k + 1; j < N; ++j) v -= a[k][j] * c[j];
    c[k] = v / a[k][k];
  }
  return true;
}

// Sums of one transverse plane for the fit p = a0 + (a1 + a2 w + a3 w^2) u.
struct PlaneSums {
  double u = 0, uu = 0, p = 0, up = 0, uw = 0, uuw = 0, uuw2 = 0, upw = 0, uw2 = 0, uuw3 = 0, uuw4 = 0, upw2 = 0;
  void add_sums_to(std::vector<double*>& list) {
    list.insert(list.end(), {&u, &uu, &p, &up, &uw, &uuw, &uuw2, &upw, &uw2, &uuw3, &uuw4, &upw2});
  }
  void add(double wq, double u_, double p_, double w) {
    const double w2 = w * w;
    u += wq * u_;
    uu += wq * u_ * u_;
    p += wq * p_;
    up += wq * u_ * p_;
    uw += wq * u_ * w;
    uuw += wq * u_ * u_ * w;
    uuw2 += wq * u_ * u_ * w2;
    upw += wq * u_ * p_ * w;
    uw2 += wq * u_ * w2;
    uuw3 += wq * u_ * u_ * w2 * w;
    uuw4 += wq * u_ * u_ * w2 * w2;
    upw2 += wq * u_ * p_ * w2;
  }
};

// Fits the plane's momentum; the coefficients keep their values when the fit fails.
void fit_plane(const PlaneSums& s, double q, core::FArray<double, 0, 3>& coef) {
  double a[3][3] = {{s.uu - s.u * s.u / q, s.uuw - s.u * s.uw / q, s.uuw2 - s.u * s.uw2 / q},
                    {0, s.uuw2 - s.uw * s.uw / q, s.uuw3 - s.uw * s.uw2 / q},
                    {0, 0, s.uuw4 - s.uw2 * s.uw2 / q}};
  a[1][0] = a[0][1];
  a[2][0] = a[0][2];
  a[2][1] = a[1][2];
  double r[3] = {s.up - s.u * s.p / q, s.upw - s.uw * s.p / q, s.upw2 - s.uw2 * s.p / q};
  const double scale[3] = {s.uu, s.uuw2, s.uuw4};
  double c[3];
  if (!solve_normal(a, r, scale, c)) return;
  coef(1) = c[0];
  coef(2) = c[1];
  coef(3) = c[2];
  coef(0) = (s.p - c[0] * s.u - c[1] * s.uw - c[2] * s.uw2) / q;
}

// Fit pass of pass 2 (w = d) or 3 (w = energy deviation).
void fit_pass(int pass, int row) {
  Emitt& e = emitt;
  if (pass == 2) {
    e.fit_px_z.fill(0.0);
    e.fit_py_z.fill(0.0);
    e.fit_px_e.fill(0.0);
    e.fit_py_e.fill(0.0);
    e.fit_e_z.fill(0.0);
  }
  e.q_total(pass) = 0.0;
  const Corrections k = moment_corrections(st.BZ, false, 1.0, 0.0);
  const core::Block b = detail::own_block();
  double n = 0;
  double qw = 0;
  PlaneSums xs, ys;
  double dpow[7] = {};    // sums of |q| d^k, k = 0..6
  double edpow[4] = {};   // sums of |q| eps d^k, k = 0..3
  Sample s;
  for (int i = b.lo; i <= b.hi; ++i) {
    if (!detail::take_sample(i, row, s)) continue;
    detail::correct(k, s);
    const double d = s.z - e.cen_z;
    const double eps = (s.gamma - 1.0) - e.g_mean;
    if (pass == 3) {
      s.px -= e.fit_px_z(0) + (e.fit_px_z(1) + e.fit_px_z(2) * d + e.fit_px_z(3) * d * d) * s.x;
      s.py -= e.fit_py_z(0) + (e.fit_py_z(1) + e.fit_py_z(2) * d + e.fit_py_z(3) * d * d) * s.y;
    }
    const double w = pass == 2 ? d : eps;
    ++n;
    const double wq = std::fabs(s.q);
    qw += wq;
    xs.add(wq, s.x, s.px, w);
    ys.add(wq, s.y, s.py, w);
    double dk = wq;
    for (int p = 0; p <= 6; ++p) {
      dpow[p] += dk;
      if (p <= 3) edpow[p] += dk * eps;
      dk *= d;
    }
  }
  std::vector<double*> sums{&n, &qw};
  xs.add_sums_to(sums);
  ys.add_sums_to(sums);
  for (double& v : dpow) sums.push_back(&v);
  for (double& v : edpow) sums.push_back(&v);
  detail::sum_over_processes(sums);
  e.n_emit = static_cast<int>(n);
  st.SUMQ = qw;
  if (!enough(e.n_emit, qw)) return;
  const double q = qw;
  fit_plane(xs, q, pass == 2 ? e.fit_px_z : e.fit_px_e);
  // Energy-z curve: quadratic in pass 2, cubic in pass 3.
  auto centred = [&](int i, int j) { return dpow[i + j] - dpow[i] * dpow[j] / q; };
  auto centred_e = [&](int i) { return edpow[i] - edpow[0] * dpow[i] / q; };
  const double var_d = centred(1, 1);
  if (pass == 2) {
    double a[2][2] = {{var_d, centred(1, 2)}, {centred(2, 1), centred(2, 2)}};
    double r[2] = {centred_e(1), centred_e(2)};
    const double scale[2] = {dpow[2], dpow[4]};
    double c[2];
    if (solve_normal(a, r, scale, c)) {
      e.fit_e_z(1) = c[0];
      e.fit_e_z(2) = c[1];
      e.fit_e_z(3) = 0.0;
      e.fit_e_z(0) = (edpow[0] - c[0] * dpow[1] - c[1] * dpow[2]) / q;
    }
  } else if (var_d > 0.0) {
    double a[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) a[i][j] = centred(i + 1, j + 1);
    double r[3] = {centred_e(1), centred_e(2), centred_e(3)};
    const double scale[3] = {dpow[2], dpow[4], dpow[6]};
    double c[3];
    if (solve_normal(a, r, scale, c)) {
      e.fit_e_z(1) = c[0];
      e.fit_e_z(2) = c[1];
      e.fit_e_z(3) = c[2];
      e.fit_e_z(0) = (edpow[0] - c[0] * dpow[1] - c[1] * dpow[2] - c[2] * dpow[3]) / q;
    }
  }
  fit_plane(ys, q, pass == 2 ? e.fit_py_z : e.fit_py_e);
}

// ---------------------------------------------------------------------------------------
// Moment pass.

void moment_pass(int pass, int row, bool lwrite) {
  Emitt& e = emitt;
  const Corrections k = moment_corrections(st.BZ, true, st.CPHI, st.SPHI);
  const bool sigma = pass == 1 && contrl.SIGMAS && lwrite;
  const bool larmor = pass == 1 && contrl.l_larmor;
  const auto& fz_x = e.fit_px_z;
  const auto& fz_y = e.fit_py_z;
  const auto& fe_x = e.fit_px_e;
  const auto& fe_y = e.fit_py_e;
  const auto& fez = e.fit_e_z;
  if (sigma) {
    st.SIG.fill(0.0);
    st.SIG_MEAN.fill(0.0);
    st.SIG_SHIFT.fill(0.0);
  }
  e.q_total(pass) = 0.0;

  // One particle after the corrections of this pass, with its longitudinal deviations.
  struct Point {
    Sample s;
    double d, eps;  // m, z - mean z; energy deviation (gamma - 1 about its mean)
  };
  auto take = [&](int i, Point& p) {
    Sample& s = p.s;
    if (!detail::take_sample(i, row, s)) return false;
    detail::correct(k, s);
    const double d = s.z - e.cen_z;
    double eps = (s.gamma - 1.0) - e.g_mean;
    if (pass >= 2) {
      s.px -= fz_x(0) + (fz_x(1) + fz_x(2) * d + fz_x(3) * d * d) * s.x;
      s.py -= fz_y(0) + (fz_y(1) + fz_y(2) * d + fz_y(3) * d * d) * s.y;
      eps -= fez(0) + fez(1) * d + fez(2) * d * d;
      if (pass == 3) {
        s.px -= fe_x(0) + (fe_x(1) + fe_x(2) * eps + fe_x(3) * eps * eps) * s.x;
        s.py -= fe_y(0) + (fe_y(1) + fe_y(2) * eps + fe_y(3) * eps * eps) * s.y;
        eps -= fez(3) * d * d * d;
      }
    }
    p.d = d;
    p.eps = eps;
    return true;
  };

  const core::Block b = detail::own_block();
  detail::PairSums xs, ys, ls;  // (x, px), (y, py), (d, eps), about the first particle of the bunch
  double th0 = 0;
  Point p;
  if (detail::first_of_bunch(b, p, take)) {
    xs.start_at(p.s.x, p.s.px);
    ys.start_at(p.s.y, p.s.py);
    ls.start_at(p.d, p.eps);
    th0 = p.s.larmor;
    if (sigma) {
      st.SIG_SHIFT(1) = xs.u0;
      st.SIG_SHIFT(2) = xs.v0;
      st.SIG_SHIFT(3) = ys.u0;
      st.SIG_SHIFT(4) = ys.v0;
    }
  }
  double n = 0;
  double qw = 0, qsum = 0;
  double sth = 0, sthth = 0;
  for (int i = b.lo; i <= b.hi; ++i) {
    if (!take(i, p)) continue;
    const Sample& s = p.s;
    const double d = p.d, eps = p.eps;
    const double w = std::fabs(s.q);
    xs.add(w, s.x, s.px);
    ys.add(w, s.y, s.py);
    ls.add(w, d, eps);
    ++n;
    qw += w;
    qsum += s.q;
    if (sigma) {
      const double u[6] = {s.x - xs.u0, s.px - xs.v0, s.y - ys.u0, s.py - ys.v0, d, eps};
      for (int a = 0; a < 6; ++a) {
        st.SIG_MEAN(a + 1) += w * u[a];
        for (int c = a; c < 6; ++c) st.SIG(a + 1, c + 1) += w * u[a] * u[c];
      }
    }
    if (larmor) {
      const double th = s.larmor - th0;
      sth += w * th;
      sthth += w * th * th;
    }
  }
  std::vector<double*> sums{&n, &qw, &qsum, &sth, &sthth};
  xs.add_sums_to(sums);
  ys.add_sums_to(sums);
  ls.add_sums_to(sums);
  if (sigma) {
    for (int a = 1; a <= 6; ++a) {
      sums.push_back(&st.SIG_MEAN(a));
      for (int c = a; c <= 6; ++c) sums.push_back(&st.SIG(a, c));
    }
  }
  detail::sum_over_processes(sums);
  e.n_emit = static_cast<int>(n);
  st.SUMQ = qw;
  e.q_total(pass) = qsum;

  st.mean_ed = 0.0;
  if (!enough(e.n_emit, qw)) {
    // Zero rule: no moments from fewer than five particles or no charge.
    e.rms_x(pass) = e.cen_px(pass) = e.rms_y(pass) = e.cen_py(pass) = e.rms_z(pass) = 0.0;
    e.emit_x(pass) = e.emit_y(pass) = e.emit_z(pass) = 0.0;
    e.rms_px = e.cov_xpx = e.rms_py = e.cov_ypy = e.g_rms = e.out_e_cor = 0.0;
    e.g_mean = e.bg_mean = tiny_momentum;
    return;
  }
  const double q = qw;
  // d and eps are deviations from the means of this selection, so their plain second
  // moments are their variances; taken about the first particle, a beam without spread
  // gives exactly 0.
  const auto mx = xs.moments(q), my = ys.moments(q), ml = ls.moments(q);
  const double dd = ml.var_u, ee = ml.var_v, ed = ml.cov;
  e.bg_mean = core::srt((e.g_mean + 1.0) * (e.g_mean + 1.0) - 1.0, "emit 1");
  if (!(e.bg_mean > 0.0)) e.bg_mean = tiny_momentum;
  e.g_rms = ee > 0.0 ? ee : 0.0;
  if (!(e.pz_mean > 0.0)) e.pz_mean = tiny_momentum;
  e.cen_x(pass) = mx.mean_u;
  e.cen_px(pass) = mx.mean_v;
  e.cen_y(pass) = my.mean_u;
  e.cen_py(pass) = my.mean_v;
  const double var_x = mx.var_u;
  const double var_y = my.var_u;
  e.rms_px = mx.var_v;
  e.cov_xpx = mx.cov;
  e.rms_py = my.var_v;
  e.cov_ypy = my.cov;
  if (larmor) {
    const double m = sth / q;
    e.larmor_mean = th0 + m;
    e.larmor_rms = core::srt(sthth / q - m * m, "emit Larmor");
  }
  e.emit_x(pass) = 1.0e6 * core::srt(var_x * e.rms_px - e.cov_xpx * e.cov_xpx, "emit 2");
  e.emit_y(pass) = 1.0e6 * core::srt(var_y * e.rms_py - e.cov_ypy * e.cov_ypy, "emit 3");
  e.emit_z(pass) = core::srt(dd * ee - ed * ed, "emit 4") * e.e0_mean;
  if (e.emit_y(pass) != 0.0) e.emit_ratio(pass) = e.emit_x(pass) / e.emit_y(pass);
  e.rms_x(pass) = core::srt(var_x, "emit 5");
  e.rms_y(pass) = core::srt(var_y, "emit 7");
  e.rms_z(pass) = core::srt(dd, "emit 9");
  st.mean_ed = ed;
}

// Values of the tables and the summary in their units (pass 1).
void output_values(bool formed) {
  Emitt& e = emitt;
  const double per_pz = e.pz_mean != 0.0 ? 1000.0 / e.pz_mean : 0.0;  // mrad per unit slope
  const double rx = e.rms_x(1), ry = e.rms_y(1), rz = e.rms_z(1);
  e.out_x_mean = 1000.0 * e.cen_x(1);
  e.out_x_rms = 1000.0 * rx;
  e.out_xp_mean = e.cen_px(1) * per_pz;
  e.rms_px = core::srt(e.rms_px, "emit 6");
  e.out_xp_rms = e.rms_px * per_pz;
  e.out_x_cor = rx != 0.0 ? e.cov_xpx / rx * per_pz : 0.0;
  e.out_y_mean = 1000.0 * e.cen_y(1);
  e.out_y_rms = 1000.0 * ry;
  e.out_yp_mean = e.cen_py(1) * per_pz;
  e.rms_py = core::srt(e.rms_py, "emit 8");
  e.out_yp_rms = e.rms_py * per_pz;
  e.out_y_cor = ry != 0.0 ? e.cov_ypy / ry * per_pz : 0.0;
  e.out_z_rms = 1000.0 * rz;
  // Without moments the energy and momentum are 0, not the floor of gamma - 1.
  e.out_e_kin = formed ? e.g_mean * 1.0e-6 * e.e0_mean : 0.0;
  e.out_p_mean = formed ? e.bg_mean * 1.0e-6 * e.e0_mom : 0.0;
  e.out_e_cor = rz != 0.0 ? st.mean_ed * 0.001 * e.e0_mean / rz : 0.0;
  e.g_rms = core::srt(e.g_rms, "emit 10");
  e.out_e_spread = e.g_rms * 0.001 * e.e0_spread;
}

// ---------------------------------------------------------------------------------------
// Table lines.

// Writes one line; false when the stream failed.
bool put_line(int unit_no, const std::string& line) {
  std::ostream& os = core::unit(unit_no);
  os << line << '\n';
  os.flush();
  return static_cast<bool>(os);
}

void report_write_error(const char* message) {
  core::stop_on_failed_write();  // a file that took no more data stops the run at once
  std::cout << "\n          " << message << "\n          Program stops\n\n";
  std::cout.flush();
  contrl.l_stop = true;
}

// Lines of .Xemit, .Yemit, .Zemit, then .Larmor and .Sigma.  False after a failed write
// of the first three (the run is then stopping).
bool write_emittance_tables() {
  static const core::Layout seven("(1P,7E12.4)");
  static const core::Layout four("(1P,4E12.4)");
  static const core::Layout sigma("(1P,23E17.9)");
  const Emitt& e = emitt;
  const double t = core::vector.t;
  const double z = st.Z_OUT;
  if (!put_line(unit_xemit, seven(z, t, e.out_x_mean, e.out_x_rms, e.out_xp_rms, e.emit_x(1), e.out_x_cor)) ||
      !put_line(unit_yemit, seven(z, t, e.out_y_mean, e.out_y_rms, e.out_yp_rms, e.emit_y(1), e.out_y_cor)) ||
      !put_line(unit_zemit, seven(z, t, e.out_e_kin, e.out_z_rms, e.out_e_spread, e.emit_z(1), e.out_e_cor))) {
    report_write_error("Error writing emittance data");
    return false;
  }
  if (contrl.LARMORS) detail::write_table_line(unit_larmor, four(z, t, e.larmor_mean, e.larmor_rms));
  if (contrl.SIGMAS) {
    // Second moments of (x, px, y, py, d, eps): transverse pairs as covariances, pairs
    // with d or eps as plain means of the products (both are deviations already).
    const double q = st.SUMQ;
    auto mean = [&](int a) { return st.SIG_MEAN(a) / q; };
    auto cov = [&](int a, int b) { return st.SIG(a, b) / q - mean(a) * mean(b); };
    auto raw = [&](int a, int b) { return st.SIG(a, b) / q + st.SIG_SHIFT(a) * mean(b); };
    const double rx = e.rms_x(1), ry = e.rms_y(1), rz = e.rms_z(1);
    const std::string line = sigma(
        z, e.out_e_kin,
        rx * rx, e.cov_xpx, cov(1, 3), cov(1, 4), raw(1, 5), raw(1, 6),
        e.rms_px * e.rms_px, cov(2, 3), cov(2, 4), raw(2, 5), raw(2, 6),
        ry * ry, e.cov_ypy, raw(3, 5), raw(3, 6),
        e.rms_py * e.rms_py, raw(4, 5), raw(4, 6),
        rz * rz, st.mean_ed,
        e.g_rms * e.g_rms);
    detail::write_table_line(unit_sigma, line);
  }
  return true;
}

// Lines of .Xemit2, .Yemit2, .Zemit2 after the correlation passes.  The energy columns
// take G, the mean square energy deviation left after pass 3, as it stands in g_rms.
bool write_correlation_tables() {
  static const core::Layout seven("(1P,7E12.4 )");
  const Emitt& e = emitt;
  const double z = st.Z_OUT;
  const double rx = e.rms_x(1), ry = e.rms_y(1), rz = e.rms_z(1);
  const double G = e.g_rms;
  const auto& ax = e.fit_px_z;
  const auto& bx = e.fit_px_e;
  const auto& ay = e.fit_py_z;
  const auto& by = e.fit_py_e;
  const auto& c = e.fit_e_z;
  if (!put_line(unit_xemit2, seven(z, 0.5 * ax(2) * rx * rx * rz, 0.5 * ax(3) * (rx * rz) * (rx * rz), e.emit_x(2),
                                   0.5 * bx(2) * G * rx * rx, 0.5 * bx(3) * (rx * G) * (rx * G), e.emit_x(3))) ||
      !put_line(unit_yemit2, seven(z, 0.5 * ay(2) * ry * ry * rz, 0.5 * ay(3) * (ry * rz) * (ry * rz), e.emit_y(2),
                                   0.5 * by(2) * G * ry * ry, 0.5 * by(3) * (ry * G) * (ry * G), e.emit_y(3)))) {
    report_write_error("Error writing correlation data");
    return false;
  }
  detail::write_table_line(unit_zemit2, seven(z, c(0), c(1) * rz, c(2) * rz * rz, e.emit_z(2), c(3) * rz * rz * rz,
                                              e.emit_z(3)));
  return true;
}

// ---------------------------------------------------------------------------------------

void run_monitor(bool lwrite, int row, bool have_bz, double bz_given) {
  Emitt& e = emitt;
  st.PASS = 1;
  centroid_pass(row);

  st.Z_OUT = contrl.LOCAL_EMIT ? deck::zdump.z_target : e.cen_z;
  st.BZ = 0.0;
  if (contrl.LBFIELD) {
    if (have_bz) {
      st.BZ = bz_given;
    } else {
      double bx = 0.0, by = 0.0, bz = 0.0;
      int j = 0;
      const double z_ref = contrl.LOCAL_EMIT ? deck::zdump.z_target : e.cen_z;
      elements::getb(e.cen_x(1), e.cen_y(1), z_ref, bx, by, bz, j);
      if (j > 0) st.BZ = bz;
    }
  }
  e.q_total(1) = 0.0;
  st.SIG.fill(0.0);

  if (contrl.LSUB_COUP) decoupling_rotation(row);
  if (contrl.LSUB_ROT) rotation_rate(row);

  moment_pass(1, row, lwrite);
  const int n = e.n_emit;
  const bool formed = enough(n, st.SUMQ);
  output_values(formed);
  if (formed && e.n_emit >= 6) {
    const double rx = e.rms_x(1), ry = e.rms_y(1);
    if (e.emit_x(1) > 0.0) e.coh_x = coherence_constant * rx / e.emit_x(1);
    if (e.emit_y(1) > 0.0) e.coh_y = coherence_constant * ry / e.emit_y(1);
  }
  if (n >= 6) {
    if (lwrite) {
      // A failed write on the process that writes ends the call on every process, so
      // that all go on alike.
      bool failed = !write_emittance_tables();
      core::procs().max_all(failed);
      if (failed) {
        contrl.l_stop = true;
        return;
      }
    }
    if (contrl.l_trace_emit) tr_sp_emit(row, st.BZ, lwrite);
    if (contrl.l_core_emit) core_emit(row, st.BZ, lwrite);
    if (contrl.l_sub_emit) sub_en_emit(row, st.BZ, lwrite);
  }

  if (!contrl.LSUB_COR) return;
  for (int pass = 2; pass <= 3; ++pass) {
    st.PASS = pass;
    fit_pass(pass, row);
    moment_pass(pass, row, lwrite);
  }
  st.PASS = 1;
  if (e.n_emit >= 6 && lwrite && contrl.l_emit2) write_correlation_tables();
}

}  // namespace

void emittance_monitor(bool lwrite, int row) { run_monitor(lwrite, row, false, 0.0); }

namespace detail {

void emittance_monitor_in_field(bool lwrite, int row, double bz) { run_monitor(lwrite, row, true, bz); }

Corrections pass_one_corrections(double bz) {
  return moment_corrections(bz, true, std::cos(emitt.ROT_ANG), std::sin(emitt.ROT_ANG));
}

void write_table_line(int unit_no, const std::string& line) {
  if (put_line(unit_no, line)) return;
  core::stop_on_failed_write();
  ::kvora::core::fatal({"", "          Error writing to file: " + core::unit_path(unit_no), "          Program stops", ""});
}

}  // namespace detail

}  // namespace kvora::diagnostics
