// The pusher as templates over its field source.  `Fields` is a class of static
// functions with the signatures of the family field routines (getem, getl, getb, getq,
// getd, getsp_chn, scgridinterpolate); the program uses ElementFields, which forwards
// to the element families, and tests substitute fields with an exact solution.  The
// switches that enable each family (LEFIELD, LLASER, LBFIELD, LQUAD, LDIPOLE,
// l_space_charge) are read from the run state as in the program.
#pragma once

#include <cmath>

#include "tracking/core/constants.hpp"
#include "tracking/core/numerics.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/pusher.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/status.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/ring_grid.hpp"

namespace kvora::core {

namespace detail {

// One line of the probe-particle track table (unit 15) for the particle being pushed.
// field: the space-charge field used for it (3D: Ez, Ex, Ey; 2D: Ez, Er, 0; none: 0).
void write_probe_line(int status, double t, const double* y, const double* beta,
                      const double* field);

// F += E + beta x cB.
inline void add_lorentz(double* f, const double* beta, double ex, double ey, double ez,
                        double bx, double by, double bz) {
  f[0] += ex + beta[1] * bz - beta[2] * by;
  f[1] += ey + beta[2] * bx - beta[0] * bz;
  f[2] += ez + beta[0] * by - beta[1] * bx;
}

// The state of sum_force between the stages of one Runge-Kutta step.
struct ForceState {
  int number = 0;  // particle number taken at stage 1 (-1: the bunch-centre pseudo-particle)
};

template <class Fields>
ForceState& force_state() {
  static ForceState s;
  return s;
}

}  // namespace detail

template <class Fields>
void sum_force_with(double t, const double* y, double* dydt, int stage) {
  const auto& contrl = deck::contrl;
  const double x = y[0], yy = y[1], z = y[2];
  // A position that is not a number reports itself through the checked root (which
  // raises the stop flag); the root itself is not needed.
  const double r2 = x * x + yy * yy;
  if (!(r2 >= 0.0)) srt(r2, "force 1");

  auto& state = detail::force_state<Fields>();
  double gamma;
  if (stage == 1) {
    state.number = vector.iact_part(kNumber);
    gamma = y[8];  // the stored gamma of act_part
  } else {
    gamma = std::sqrt(1.0 + y[3] * y[3] + y[4] * y[4] + y[5] * y[5]);
  }
  const double inv_gamma = 1.0 / gamma;
  const double beta[3] = {y[3] * inv_gamma, y[4] * inv_gamma, y[5] * inv_gamma};
  dydt[0] = beta[0] * clight;
  dydt[1] = beta[1] * clight;
  dydt[2] = beta[2] * clight;
  double f[3] = {0.0, 0.0, 0.0};

  if (state.number == -1) {
    auto& sd = rel_dist.step_dist;
    sd(1, stage) = x;
    sd(2, stage) = yy;
    sd(3, stage) = z;
  }

  int j = 0;
  if (contrl.LEFIELD) {
    double ex = 0, ey = 0, ez = 0, bx = 0, by = 0, bz = 0;
    Fields::getem(x, yy, z, ex, ey, ez, bx, by, bz, t, j, stage);
    if (j > 0) detail::add_lorentz(f, beta, ex, ey, ez, bx, by, bz);
  }
  if (contrl.LLASER) {
    double ex = 0, ey = 0, ez = 0, bx = 0, by = 0, bz = 0;
    Fields::getl(x, yy, z, ex, ey, ez, bx, by, bz, t, j);
    if (j > 0) detail::add_lorentz(f, beta, ex, ey, ez, bx, by, bz);
  }
  if (contrl.LBFIELD) {
    double bx = 0, by = 0, bz = 0;
    Fields::getb(x, yy, z, bx, by, bz, j);
    if (j > 0) detail::add_lorentz(f, beta, 0.0, 0.0, 0.0, bx, by, bz);
  }
  if (contrl.LQUAD) {
    double bx = 0, by = 0, bz = 0;
    Fields::getq(x, yy, z, bx, by, bz, j);
    if (j > 0) detail::add_lorentz(f, beta, 0.0, 0.0, 0.0, bx, by, bz);
  }
  if (contrl.LDIPOLE) {
    double bx = 0, by = 0, bz = 0;
    Fields::getd(x, yy, z, bx, by, bz, j);
    if (j > 0) detail::add_lorentz(f, beta, 0.0, 0.0, 0.0, bx, by, bz);
  }

  double sc_field[3] = {0.0, 0.0, 0.0};  // for the probe line
  if (contrl.l_space_charge) {
    const auto& d = *rel_dist.dist;
    const double dx = x - d(1, stage), dy = yy - d(2, stage), dz = z - d(3, stage);
    if (contrl.LSPCH3D || contrl.LSPCH3DMG ||
        (contrl.l_mixing && z > spacecharge::grid.Z_TRANS)) {
      double ex = 0, ey = 0, ez = 0, bx = 0, by = 0, bz = 0;
      Fields::scgridinterpolate(dx, dy, dz, ex, ey, ez, bx, by, bz);
      detail::add_lorentz(f, beta, ex, ey, ez, bx, by, bz);
      sc_field[0] = ez;
      sc_field[1] = ex;
      sc_field[2] = ey;
    } else {
      const double r = srt(dx * dx + dy * dy, "force 3");
      double cos_phi = 0.0, sin_phi = 0.0;
      if (r > 0.0) {
        cos_phi = dx / r;
        sin_phi = dy / r;
      }
      const double beta_r = cos_phi * beta[0] + sin_phi * beta[1];
      double er = 0, ez = 0, cbphi = 0;
      Fields::getsp_chn(dz, r, er, ez, cbphi);
      const double radial = er - beta[2] * cbphi;
      f[0] += cos_phi * radial;
      f[1] += sin_phi * radial;
      f[2] += ez + beta_r * cbphi;
      sc_field[0] = ez;
      sc_field[1] = er;
    }
  }

  if (stage == 1 && contrl.TRACKS) {
    const int status = vector.iact_part(kStatus);
    if (probe_count(status) == 1) detail::write_probe_line(status, t, y, beta, sc_field);
  }

  const double k5 = konstanten(vector.iact_part(kSpecies), kCChargeOverE0);
  dydt[3] = k5 * f[0];
  dydt[4] = k5 * f[1];
  dydt[5] = k5 * f[2];
}

template <class Fields>
void runge4_with(double t, double* y, double h) {
  double k1[6], k2[6], k3[6], k4[6], yt[6];
  const double h2 = 0.5 * h;
  sum_force_with<Fields>(t, y, k1, 1);
  for (int i = 0; i < 6; ++i) yt[i] = y[i] + h2 * k1[i];
  sum_force_with<Fields>(t + h2, yt, k2, 2);
  for (int i = 0; i < 6; ++i) yt[i] = y[i] + h2 * k2[i];
  sum_force_with<Fields>(t + h2, yt, k3, 3);
  for (int i = 0; i < 6; ++i) yt[i] = y[i] + h * k3[i];
  sum_force_with<Fields>(t + h, yt, k4, 4);
  const double h6 = h / 6.0, h3 = h / 3.0;
  for (int i = 0; i < 6; ++i) y[i] += h6 * (k1[i] + k4[i]) + h3 * (k2[i] + k3[i]);
}

template <class Fields>
void push_with(double h) {
  const auto& contrl = deck::contrl;
  auto& p = vector.act_part;
  const bool larmor = contrl.l_larmor && contrl.LBFIELD;
  double bz0 = 0.0, pz0 = 0.0, z0 = 0.0;
  if (larmor) {
    double bx = 0, by = 0;
    int j = 0;
    Fields::getb(p(kX), p(kY), p(kZ), bx, by, bz0, j);
    pz0 = p(kPz);
    z0 = p(kZ);
  }
  runge4_with<Fields>(vector.t, p.data(), h);
  p(kClock) += h;
  p(kGamma) = std::sqrt(1.0 + p(kPx) * p(kPx) + p(kPy) * p(kPy) + p(kPz) * p(kPz));
  if (larmor) {
    double bx = 0, by = 0, bz = 0;
    int j = 0;
    Fields::getb(p(kX), p(kY), p(kZ), bx, by, bz, j);
    const double pz_sum = p(kPz) + pz0;
    // Larmor angle q B dz / (2 p): dz times the mean c*Bz times q/(2 E0) over the mean pz.
    if (pz_sum != 0.0)
      p(kLarmor) += (p(kZ) - z0) * (bz0 + bz) *
                    konstanten(vector.iact_part(kSpecies), kHalfChargeOverE0) / pz_sum;
  }
}

}  // namespace kvora::core
