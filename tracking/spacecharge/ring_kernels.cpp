#include "tracking/spacecharge/ring_kernels.hpp"

#include <cmath>

namespace kvora::spacecharge {

namespace {
// The AGM converges quadratically: a few steps for any parameter above the underflow
// limit.  The cap only keeps a degenerate parameter (M = 0: observation point on a ring)
// from looping for ever.
constexpr int agm_step_cap = 64;
}  // namespace

void k_e(double M, double& a, double& S) {
  const double b0 = std::sqrt(M);
  double an = 0.5 * (1.0 + b0);
  double bn = std::sqrt(b0);
  S = an * an - 0.5 * (an - bn) * (an - bn);
  double w = 0.5;
  int steps = 0;
  // The weights of the subtracted squares double from step to step.
  do {
    const double a_next = 0.5 * (an + bn);
    bn = std::sqrt(an * bn);
    an = a_next;
    w *= 2.0;
    S -= w * (an - bn) * (an - bn);
  } while (!(std::abs(an - bn) < 1.0e-7 * an) && ++steps < agm_step_cap);
  a = an;
}

namespace {

// The AGM with the third-kind series of K characteristics n[0..K-1] at once: the
// arithmetic-geometric means depend on M alone and are shared; each series stops when it
// has converged (as it would in its own run, also when its quotient is not a number), the
// means run on until the last has.
template <int K>
void k_e_pi_series(const double (&n)[K], double M, double& a, double& S, double (&t)[K]) {
  const double b0 = std::sqrt(M);
  double an = 0.5 * (1.0 + b0);
  double bn = std::sqrt(b0);
  S = an * an - 0.5 * (an - bn) * (an - bn);
  double p[K], Q[K];
  bool open[K];
  for (int k = 0; k < K; ++k) {
    const double sqrt_n = std::sqrt(n[k]);
    p[k] = 0.5 * (b0 / sqrt_n + sqrt_n);
    Q[k] = 0.5 * (n[k] - b0) / (n[k] + b0);
    t[k] = Q[k];
    open[k] = true;
  }
  double w = 0.5;
  int steps = 0;
  bool any_open = true;
  do {
    const double g = an * bn;
    an = 0.5 * (an + bn);
    bn = std::sqrt(g);
    any_open = false;
    for (int k = 0; k < K; ++k) {
      if (!open[k]) continue;
      const double p2 = p[k] * p[k];
      Q[k] *= 0.5 * (p2 - g) / (p2 + g);
      p[k] = 0.5 * (g / p[k] + p[k]);
      t[k] += Q[k];
      open[k] = std::abs(Q[k] / t[k]) >= 1.0e-10;
      any_open = any_open || open[k];
    }
    w *= 2.0;
    S -= w * (an - bn) * (an - bn);
  } while (any_open && ++steps < agm_step_cap);
  a = an;
}

}  // namespace

void k_e_pi(double N, double M, double& a, double& S, double& T) {
  const double n[1] = {N};
  double t[1];
  k_e_pi_series(n, M, a, S, t);
  T = t[0];
}

void n_int_ring(double rho, double rho2, double zeta, double zeta2, double s, double& fr, double& fz) {
  if (rho == 0.0) {
    fr = 0.0;
    fz = -2.0 * std::abs(zeta);
    return;
  }
  const double f = (rho + 1.0) * (rho + 1.0) + zeta2;
  const double M = ((rho - 1.0) * (rho - 1.0) + zeta2) / f;
  double a = 0.0, S = 0.0;
  if (zeta == 0.0) {
    fr = 0.0;
    k_e(M, a, S);
    fz = -((rho + 1.0) * S + (rho - 1.0)) / a;
    return;
  }
  const double n0 = ((rho - 1.0) / (rho + 1.0)) * ((rho - 1.0) / (rho + 1.0));
  const double sqrt_f = std::sqrt(f);
  double t0 = 0.0, P = 2.0;
  if (s != 1.0) {
    const double n1 = (s - 1.0) / (s + 1.0);
    const double n[3] = {n0, n1, 1.0 / n1};
    double t[3];
    k_e_pi_series(n, M, a, S, t);
    t0 = t[0];
    P = (s + rho) * t[2] + (rho - s) * t[1];
  } else {
    k_e_pi(n0, M, a, S, t0);
  }
  const double a_sqrt_f = a * sqrt_f;
  fr = 0.5 * zeta * (1.0 + rho2 + zeta2 - f * S - 2.0 * rho * t0) / a_sqrt_f;
  fz = (P - (1.0 + rho2 + zeta2) - f * S) / a_sqrt_f;
}

void new_int_r_3(double r1, double r2, double z1, double z2, double r, double z, double& er, double& ez) {
  const double rho_in = r1 / r, rho_out = r2 / r;
  const double zeta_lo = (z1 - z) / r, zeta_hi = (z2 - z) / r;
  const double s_lo = std::sqrt(zeta_lo * zeta_lo + 1.0), s_hi = std::sqrt(zeta_hi * zeta_hi + 1.0);
  double fr1, fz1, fr2, fz2, fr3, fz3, fr4, fz4;
  n_int_ring(rho_in, rho_in * rho_in, zeta_lo, zeta_lo * zeta_lo, s_lo, fr1, fz1);
  n_int_ring(rho_out, rho_out * rho_out, zeta_lo, zeta_lo * zeta_lo, s_lo, fr2, fz2);
  n_int_ring(rho_out, rho_out * rho_out, zeta_hi, zeta_hi * zeta_hi, s_hi, fr3, fz3);
  n_int_ring(rho_in, rho_in * rho_in, zeta_hi, zeta_hi * zeta_hi, s_hi, fr4, fz4);
  const double lambda = r / ((z2 - z1) * (r2 * r2 - r1 * r1));
  ez = (fz2 + fz4 - fz3 - fz1) * lambda;
  er = (fr3 - (fr2 + fr4) + fr1) * lambda;
}

void greensfctn(double R, double dz, double r, double& gr, double& gz) {
  const double b = R / r;
  const double c = dz / r;
  const double e = b * b + c * c;
  const double f = e + 1.0 - 2.0 * b;
  const double M = f / (e + 1.0 + 2.0 * b);
  double a = 0.0, S = 0.0;
  k_e(M, a, S);
  const double A = r * r * a * std::sqrt(c * c + (b + 1.0) * (b + 1.0));
  gr = ((1.0 - e) * S / f + 1.0) / A;
  gz = -2.0 * c * S / (A * f);
}

}  // namespace kvora::spacecharge
