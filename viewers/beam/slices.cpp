#include "viewers/beam/slices.hpp"

#include <cmath>
#include <iostream>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "tracking/core/numerics.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/edit_particles.hpp"
#include "viewers/beam/plot_particles.hpp"

namespace kvora::beamview {

SPlot s_plot;
ComSlice com_slice;

namespace {

using diagnostics::emitt;

constexpr double tiny = 1.0e-17;      // stands in for a mean that is 0
constexpr int min_particles = 5;      // fewer particles make an empty slice

void say(std::string_view text) { std::cout << core::list_line({text}) << '\n'; }
void asterisks() { std::cout << core::fline("(/,5X,70('*'),/)") << '\n'; }

// sqrt of a variance or an emittance radicand; rounding below 0 gives 0.
double root(double v) { return v > 0.0 ? std::sqrt(v) : 0.0; }

// Running |q|-weighted sums of one slice, the positions and momenta taken about a shift
// (the first pass's means) so that the variances keep their digits.
struct Sums {
  double q = 0, x = 0, px = 0, xx = 0, xpx = 0, pxpx = 0;
  double y = 0, py = 0, yy = 0, ypy = 0, pypy = 0;
  double zz = 0, ee = 0, ez = 0;
  double xpy = 0, ypx = 0;
  int n = 0;
};

// Adds a particle of weight w with its offsets from the shift.
void add(Sums& s, double w, double x, double y, double px, double py, double dz, double de) {
  ++s.n;
  s.q += w;
  s.x += w * x;
  s.px += w * px;
  s.xx += w * x * x;
  s.xpx += w * x * px;
  s.pxpx += w * px * px;
  s.y += w * y;
  s.py += w * py;
  s.yy += w * y * y;
  s.ypy += w * y * py;
  s.pypy += w * py * py;
  s.zz += w * dz * dz;
  s.ee += w * de * de;
  s.ez += w * de * dz;
  s.xpy += w * x * py;
  s.ypx += w * y * px;
}

// Variance of u and covariance of u and v from the sums (means of the shifted values).
double variance(double suu, double su, double q) { return suu / q - (su / q) * (su / q); }
double covariance(double suv, double su, double sv, double q) { return suv / q - (su / q) * (sv / q); }

void empty_slice(int j) {
  auto& c = com_slice;
  c.S_CHARGE(j) = 0.0;
  c.S_ENERGY(j) = 0.0;
  for (int k = 1; k <= 5; ++k)
    c.S_EMIT(k, j) = c.S_MEAN(k, j) = c.S_RMS(k, j) = c.S_MEANP(k, j) = c.S_RMSP(k, j) = c.S_CORR(k, j) = 0.0;
  c.S_MEANP(pair::z_e, j) = tiny;
}

// Moments of slice j, whose particles (table indices) are `list`; b is c*Bz (V/m).
void calc_emit(std::span<const int> list, int j, double b) {
  // Pass 1: centroids, mean energy, mean longitudinal momentum and the mean rest energy.
  double q1 = 0, sz = 0, se = 0, sp = 0, sx = 0, sy = 0, spx = 0, spy = 0, se0 = 0;
  for (const int i : list) {
    const Particle p = particle(i);
    const double w = std::fabs(p.q);
    q1 += w;
    sz += w * p.z;
    se += w * (p.gamma - 1.0);
    sp += w * p.pz;
    sx += w * p.x;
    sy += w * p.y;
    spx += w * p.px;
    spy += w * p.py;
    se0 += w * core::konstanten(p.species, core::kRestEnergyEv);
  }
  if (static_cast<int>(list.size()) < min_particles || q1 == 0.0) {
    empty_slice(j);
    return;
  }
  const double Z = sz / q1, E = se / q1, X = sx / q1, Y = sy / q1, PX = spx / q1, PY = spy / q1;
  double P = sp / q1;
  const double e0_ev = se0 / q1, e0_kev = 1.0e-3 * e0_ev;

  // Pass 2: the rotation rate of the slice, K = (cov(x, py)/var(x) - cov(y, px)/var(y))/2;
  // a plane without width adds nothing.
  double K = 0.0;
  if (deck::contrl.LSUB_ROT) {
    Sums s;
    for (const int i : list) {
      const Particle p = particle(i);
      add(s, std::fabs(p.q), p.x - X, p.y - Y, p.px - PX, p.py - PY, 0.0, 0.0);
    }
    const double vx = variance(s.xx, s.x, s.q), vy = variance(s.yy, s.y, s.q);
    const double cxpy = covariance(s.xpy, s.x, s.py, s.q), cypx = covariance(s.ypx, s.y, s.px, s.q);
    K = 0.5 * ((vx > 0.0 ? cxpy / vx : 0.0) - (vy > 0.0 ? cypx / vy : 0.0));
  }

  // Pass 3: canonical momenta in the field (unless the beam is magnetized), the rotation
  // removed, then the sums.
  Sums s;
  for (const int i : list) {
    const Particle p = particle(i);
    const double w = std::fabs(p.q);
    double px = p.px, py = p.py;
    if (!deck::contrl.LMAGNETIZED) {
      const double ks = core::konstanten(p.species, core::kHalfChargeOverE0);
      px -= ks * b * p.y;
      py += ks * b * p.x;
    }
    if (deck::contrl.LSUB_ROT) {
      px += K * p.y;
      py -= K * p.x;
    }
    add(s, w, p.x - X, p.y - Y, px - PX, py - PY, p.z - Z, p.gamma - 1.0 - E);
  }

  auto& c = com_slice;
  const double Q = s.q;
  c.S_CHARGE(j) = Q;
  c.S_BG = slice_beta_gamma(E);
  if (P == 0.0) P = tiny;
  const double mx = s.x / Q, mpx = s.px / Q, my = s.y / Q, mpy = s.py / Q;
  const double vx = variance(s.xx, s.x, Q), vpx = variance(s.pxpx, s.px, Q), cxpx = covariance(s.xpx, s.x, s.px, Q);
  const double vy = variance(s.yy, s.y, Q), vpy = variance(s.pypy, s.py, Q), cypy = covariance(s.ypy, s.y, s.py, Q);
  const double c3 = covariance(s.xpy, s.x, s.py, Q);
  const double c4 = -covariance(s.ypx, s.y, s.px, Q);
  const double vz = s.zz / Q, ve = std::max(0.0, s.ee / Q), cze = s.ez / Q;
  const double sig_x = root(vx), sig_y = root(vy), sig_z = root(vz);

  c.S_EMIT(pair::x_px, j) = root(vx * vpx - cxpx * cxpx) * 1e6;
  c.S_EMIT(pair::y_py, j) = root(vy * vpy - cypy * cypy) * 1e6;
  c.S_EMIT(pair::x_py, j) = root(vx * vpy - c3 * c3) * 1e6;
  c.S_EMIT(pair::y_px, j) = root(vy * vpx - c4 * c4) * 1e6;
  c.S_EMIT(pair::z_e, j) = e0_ev * root(vz * ve - cze * cze);

  // Slope of a plane: covariance over the rms size; a plane without width has none.
  auto slope = [](double cov, double sig) { return sig > 0.0 ? cov / sig : 0.0; };
  c.S_MEAN(pair::x_px, j) = (X + mx) * 1000.0;
  c.S_RMS(pair::x_px, j) = sig_x * 1000.0;
  c.S_MEANP(pair::x_px, j) = (PX + mpx) / P * 1000.0;
  c.S_RMSP(pair::x_px, j) = root(vpx) / P * 1000.0;
  c.S_CORR(pair::x_px, j) = slope(cxpx, sig_x) / P * 1000.0;
  c.S_MEAN(pair::y_py, j) = (Y + my) * 1000.0;
  c.S_RMS(pair::y_py, j) = sig_y * 1000.0;
  c.S_MEANP(pair::y_py, j) = (PY + mpy) / P * 1000.0;
  c.S_RMSP(pair::y_py, j) = root(vpy) / P * 1000.0;
  c.S_CORR(pair::y_py, j) = slope(cypy, sig_y) / P * 1000.0;
  // Pairs 3 and 4 share the statistics of their coordinates with pairs 1 and 2.
  c.S_MEAN(pair::x_py, j) = c.S_MEAN(pair::x_px, j);
  c.S_RMS(pair::x_py, j) = c.S_RMS(pair::x_px, j);
  c.S_MEANP(pair::x_py, j) = c.S_MEANP(pair::y_py, j);
  c.S_RMSP(pair::x_py, j) = c.S_RMSP(pair::y_py, j);
  c.S_CORR(pair::x_py, j) = slope(c3, sig_x) / P * 1000.0;
  c.S_MEAN(pair::y_px, j) = c.S_MEAN(pair::y_py, j);
  c.S_RMS(pair::y_px, j) = c.S_RMS(pair::y_py, j);
  c.S_MEANP(pair::y_px, j) = c.S_MEANP(pair::x_px, j);
  c.S_RMSP(pair::y_px, j) = c.S_RMSP(pair::x_px, j);
  c.S_CORR(pair::y_px, j) = slope(c4, sig_y) / P * 1000.0;
  c.S_MEAN(pair::z_e, j) = (Z - emitt.cen_z) * 1000.0;
  c.S_RMS(pair::z_e, j) = sig_z * 1000.0;
  c.S_MEANP(pair::z_e, j) = E;
  c.S_RMSP(pair::z_e, j) = root(ve) * e0_kev;
  c.S_CORR(pair::z_e, j) = e0_kev * slope(cze, sig_z);
  c.S_ENERGY(j) = (E - emitt.g_mean) * e0_kev;
}

// Twiss beta (m) and alpha of a plane from its rms size (mm), correlation (mrad),
// normalised emittance (pi mrad mm) and beta*gamma.
void twiss(double rms, double corr, double emit, double bg, double& beta, double& alpha) {
  beta = rms * rms * bg / emit;
  alpha = rms > 0.0 ? -(corr / rms) * beta : 0.0;
}

}  // namespace

void reset_slice_records() {
  s_plot = SPlot{};
  com_slice = ComSlice{};
}

double slice_beta_gamma(double g) {
  const double bg = root((1.0 + g) * (1.0 + g) - 1.0);
  return bg > 0.0 ? bg : tiny;
}

double mismatch(double beta, double alpha, double beta0, double alpha0) {
  const double gamma = (1.0 + alpha * alpha) / beta, gamma0 = (1.0 + alpha0 * alpha0) / beta0;
  return 0.5 * (gamma * beta0 - 2.0 * alpha * alpha0 + beta * gamma0);
}

bool calc_slice_emittance() {
  if (emitt.emit_x(1) == 0.0 || emitt.emit_y(1) == 0.0) {
    asterisks();
    say("No calculation of Slice emittance for zero emittance beam");
    asterisks();
    return true;
  }

  // The selected particles ordered by their offset from the bunch's mean position or mean
  // energy (the order of z or of energy whatever their charges).
  const int n_part = deck::input.n_particles;
  std::vector<int> index;
  std::vector<double> key;
  for (int i = 0; i < n_part; ++i) {
    const Particle p = particle(i);
    if (!tool_selected(p.status)) continue;
    index.push_back(i);
    key.push_back(s_plot.mode == slice_mode::energy ? p.gamma - 1.0 - emitt.g_mean : p.z - emitt.cen_z);
  }
  const int J = static_cast<int>(index.size());
  std::vector<int> order(J);
  std::iota(order.begin(), order.end(), 1);
  core::indexx(J, key, order);
  std::vector<int> list(J);
  for (int k = 0; k < J; ++k) list[k] = index[order[k] - 1];

  const int n = s_plot.n;
  const int nslice = n > 0 ? J / n : 0;
  asterisks();
  if (nslice == 0) {
    say("No active particles");
    return true;
  }
  std::cout << core::list_line({nslice, "  particles per slice "}) << '\n';

  auto& c = com_slice;
  const double b = run_log_c_b();
  double qt = 0.0, ax = 0.0, ay = 0.0, az = 0.0;
  for (int j = 1; j <= n; ++j) {
    calc_emit(std::span<const int>(list).subspan(static_cast<std::size_t>(j - 1) * nslice, nslice), j, b);
    qt += c.S_CHARGE(j);
    ax += c.S_CHARGE(j) * c.S_EMIT(pair::x_px, j);
    ay += c.S_CHARGE(j) * c.S_EMIT(pair::y_py, j);
    az += c.S_CHARGE(j) * c.S_EMIT(pair::z_e, j);
    if (c.S_EMIT(pair::x_px, j) == 0.0 || c.S_EMIT(pair::y_py, j) == 0.0) {
      c.S_BETAX(j) = c.S_ALPHAX(j) = c.S_BETAY(j) = c.S_ALPHAY(j) = 0.0;
    } else {
      const double bg = slice_beta_gamma(c.S_MEANP(pair::z_e, j));
      twiss(c.S_RMS(pair::x_px, j), c.S_CORR(pair::x_px, j), c.S_EMIT(pair::x_px, j), bg, c.S_BETAX(j), c.S_ALPHAX(j));
      twiss(c.S_RMS(pair::y_py, j), c.S_CORR(pair::y_py, j), c.S_EMIT(pair::y_py, j), bg, c.S_BETAY(j), c.S_ALPHAY(j));
    }
  }
  c.AV_EMITX = qt > 0.0 ? ax / qt : 0.0;
  c.AV_EMITY = qt > 0.0 ? ay / qt : 0.0;
  c.AV_EMITZ = qt > 0.0 ? az / qt : 0.0;

  // The ellipse of the whole bunch from its moments.
  double beta_px = 0, alpha_px = 0, beta_py = 0, alpha_py = 0;
  twiss(emitt.out_x_rms, emitt.out_x_cor, emitt.emit_x(1), emitt.bg_mean, beta_px, alpha_px);
  twiss(emitt.out_y_rms, emitt.out_y_cor, emitt.emit_y(1), emitt.bg_mean, beta_py, alpha_py);
  for (int j = 1; j <= n; ++j) {
    if (c.S_BETAX(j) <= 0.0 || c.S_BETAY(j) <= 0.0 || beta_px <= 0.0 || beta_py <= 0.0) {
      c.S_ZETAX(j) = c.S_ZETAY(j) = 1.0;
    } else {
      c.S_ZETAX(j) = mismatch(c.S_BETAX(j), c.S_ALPHAX(j), beta_px, alpha_px);
      c.S_ZETAY(j) = mismatch(c.S_BETAY(j), c.S_ALPHAY(j), beta_py, alpha_py);
    }
  }
  return false;
}

}  // namespace kvora::beamview
