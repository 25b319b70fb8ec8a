// The pusher as templates over its field source and the number of particles pushed in
// lock step.  `Fields` is a class of static functions with the signatures of the family
// field routines (getem, getl, getb, getq, getd), of the ring-grid field with its cell
// search (ring_field) and of the 3D grid look-up over the lanes (grid_fields); the program uses
// ElementFields, which forwards to the element families and the space-charge grids, and
// tests substitute fields with an exact solution.  Which families are asked is the plan's
// decision (PushPlan: the switches LEFIELD, LLASER, LBFIELD, LQUAD, LDIPOLE and
// l_space_charge of the run state).
//
// The particles of a push are W lanes of structure-of-arrays state: every stage runs the
// common arithmetic (gamma, beta, velocities, the Runge-Kutta sums) as loops over the
// lanes, which the compiler turns into vector instructions, and asks the field routines
// lane by lane, so that the look-ups of independent particles overlap in the processor.
// A push of one particle is the same code with one lane in use.
#pragma once

#include <cmath>

#include "tracking/core/constants.hpp"
#include "tracking/core/numerics.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/pusher.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/status.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/grid3d_lookup.hpp"

namespace kvora::core {

namespace detail {

// One line of the probe-particle track table (unit 15) for particle k being pushed (see
// track_log.hpp).  field: the space-charge field used for it (3D: Ez, Ex, Ey; 2D: Ez, Er,
// 0; none: 0).
void write_probe_line(int k, int status, double t, const double* y, const double* beta,
                      const double* field);

// Lane i of f += E + beta x cB.
template <int W>
[[gnu::always_inline]] inline void add_lorentz(double (&f)[3][W], const double (&beta)[3][W], int i,
                                               double ex, double ey, double ez, double bx,
                                               double by, double bz) {
  f[0][i] += ex + beta[1][i] * bz - beta[2][i] * by;
  f[1][i] += ey + beta[2][i] * bx - beta[0][i] * bz;
  f[2][i] += ez + beta[0][i] * by - beta[1][i] * bx;
}

// What the stages of one push keep per lane besides the Runge-Kutta state.
template <int W>
struct LaneScratch {
  int centre = -1;                    // the lane of the bunch-centre pseudo-particle, -1: none
  double cbz_start[W]{};              // V/m, solenoid c*Bz at the start (stage 1, Larmor angle)
  spacecharge::GridLanes<W> grid;     // node values of the 3D grid cells last looked up

  explicit LaneScratch(const Lanes<W>& L) {
    for (int i = 0; i < L.n; ++i)
      if (L.number[i] == -1) centre = i;
  }
};

}  // namespace detail

// Right-hand side of the equations of motion for the lanes at stage `Stage` (1..4) and
// clock t (ns): s holds x, y, z, px, py, pz per lane, d gets their derivatives.  At stage 1
// gamma is the stored one of each lane; later stages form it from the stage momenta.
template <class Fields, int W, int Stage>
[[gnu::always_inline]] inline void lane_force(const PushPlan& plan, Lanes<W>& L,
                                              detail::LaneScratch<W>& scratch, double t,
                                              const double (&s)[6][W], double (&d)[6][W]) {
  const int n = L.n;
  // A position that is not a number reports itself through the checked root (which
  // raises the stop flag); the root itself is not needed.
  bool no_number = false;
  for (int i = 0; i < W; ++i) no_number |= !(s[0][i] * s[0][i] + s[1][i] * s[1][i] >= 0.0);
  if (no_number)
    for (int i = 0; i < n; ++i) {
      const double r2 = s[0][i] * s[0][i] + s[1][i] * s[1][i];
      if (!(r2 >= 0.0)) srt(r2, "force 1");
    }

  double beta[3][W], f[3][W];
  for (int i = 0; i < W; ++i) {
    const double gamma =
        Stage == 1 ? L.gamma[i] : std::sqrt(1.0 + s[3][i] * s[3][i] + s[4][i] * s[4][i] + s[5][i] * s[5][i]);
    const double inv_gamma = 1.0 / gamma;
    for (int c = 0; c < 3; ++c) {
      beta[c][i] = s[3 + c][i] * inv_gamma;
      d[c][i] = beta[c][i] * clight;
      f[c][i] = 0.0;
    }
  }

  // The bunch-centre pseudo-particle leaves its stage positions for the particles of the step.
  if (const int i = scratch.centre; i >= 0) {
    auto& sd = rel_dist.step_dist;
    sd(1, Stage) = s[0][i];
    sd(2, Stage) = s[1][i];
    sd(3, Stage) = s[2][i];
  }

  if (plan.efield)
    for (int i = 0; i < n; ++i) {
      double ex = 0, ey = 0, ez = 0, bx = 0, by = 0, bz = 0;
      int j = 0;
      Fields::getem(s[0][i], s[1][i], s[2][i], ex, ey, ez, bx, by, bz, t, j, Stage);
      if (j > 0) detail::add_lorentz(f, beta, i, ex, ey, ez, bx, by, bz);
    }
  if (plan.laser)
    for (int i = 0; i < n; ++i) {
      double ex = 0, ey = 0, ez = 0, bx = 0, by = 0, bz = 0;
      int j = 0;
      Fields::getl(s[0][i], s[1][i], s[2][i], ex, ey, ez, bx, by, bz, t, j);
      if (j > 0) detail::add_lorentz(f, beta, i, ex, ey, ez, bx, by, bz);
    }
  // The magnets: beta x cB of each family; the solenoids' c*Bz at the start of the step
  // is kept for the Larmor angle.
  auto magnet = [&](auto get, double* cbz) {
    for (int i = 0; i < n; ++i) {
      double bx = 0, by = 0, bz = 0;
      int j = 0;
      get(s[0][i], s[1][i], s[2][i], bx, by, bz, j);
      if (j > 0) detail::add_lorentz(f, beta, i, 0.0, 0.0, 0.0, bx, by, bz);
      if (cbz) cbz[i] = bz;
    }
  };
  if (plan.bfield) magnet(Fields::getb, Stage == 1 ? scratch.cbz_start : nullptr);
  if (plan.quad) magnet(Fields::getq, nullptr);
  if (plan.dipole) magnet(Fields::getd, nullptr);

  double sc_field[3][W];  // for the probe lines
  if (Stage == 1 && plan.tracks)
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < W; ++i) sc_field[c][i] = 0.0;
  if (plan.space_charge != PushPlan::SpaceCharge::none) {
    using SC = PushPlan::SpaceCharge;
    const auto& dist = *plan.dist;
    const double xc = dist(1, Stage), yc = dist(2, Stage), zc = dist(3, Stage);
    double dx[W], dy[W], dz[W];
    bool grid3d[W];
    const bool all_3d = plan.space_charge == SC::grid3d, by_z = plan.space_charge == SC::by_z_trans;
    for (int i = 0; i < W; ++i) {
      dx[i] = s[0][i] - xc, dy[i] = s[1][i] - yc, dz[i] = s[2][i] - zc;
      grid3d[i] = all_3d | (by_z & (s[2][i] > plan.z_trans));
    }
    if (plan.space_charge != SC::ring) {
      double e[6][W];  // zero for the points that take the ring field
      Fields::grid_fields(plan.grid, n, grid3d, dx, dy, dz, L.status, scratch.grid, e);
      for (int i = 0; i < W; ++i) {
        f[0][i] += e[0][i] + beta[1][i] * e[5][i] - beta[2][i] * e[4][i];
        f[1][i] += e[1][i] + beta[2][i] * e[3][i] - beta[0][i] * e[5][i];
        f[2][i] += e[2][i] + beta[0][i] * e[4][i] - beta[1][i] * e[3][i];
      }
      if (Stage == 1 && plan.tracks)
        for (int i = 0; i < n; ++i)
          if (grid3d[i]) sc_field[0][i] = e[2][i], sc_field[1][i] = e[0][i], sc_field[2][i] = e[1][i];
    }
    if (plan.space_charge != SC::grid3d)
      for (int i = 0; i < n; ++i) {
        if (grid3d[i]) continue;
        const double r = srt(dx[i] * dx[i] + dy[i] * dy[i], "force 3");
        double cos_phi = 0.0, sin_phi = 0.0;
        if (r > 0.0) {
          cos_phi = dx[i] / r;
          sin_phi = dy[i] / r;
        }
        const double beta_r = cos_phi * beta[0][i] + sin_phi * beta[1][i];
        double er = 0, ez = 0, cbphi = 0;
        Fields::ring_field(dz[i], r, L.radial_cell[i], L.long_cell[i], L.status[i], er, ez, cbphi);
        const double radial = er - beta[2][i] * cbphi;
        f[0][i] += cos_phi * radial;
        f[1][i] += sin_phi * radial;
        f[2][i] += ez + beta_r * cbphi;
        if (Stage == 1 && plan.tracks) sc_field[0][i] = ez, sc_field[1][i] = er;
      }
  }

  if (Stage == 1 && plan.tracks)
    for (int i = 0; i < n; ++i)
      if (probe_count(L.status[i]) == 1) {
        const double y[3] = {s[0][i], s[1][i], s[2][i]};
        const double b[3] = {beta[0][i], beta[1][i], beta[2][i]};
        const double field[3] = {sc_field[0][i], sc_field[1][i], sc_field[2][i]};
        detail::write_probe_line(L.number[i], L.status[i], t, y, b, field);
      }

  for (int i = 0; i < W; ++i)
    for (int c = 0; c < 3; ++c) d[3 + c][i] = L.k5[i] * f[c][i];
}

// One classic fourth-order Runge-Kutta step of the lanes from clock t over h (ns).
template <class Fields, int W>
[[gnu::always_inline]] inline void runge4_lanes(const PushPlan& plan, Lanes<W>& L,
                                                detail::LaneScratch<W>& scratch, double t, double h) {
  double k1[6][W], k2[6][W], k3[6][W], k4[6][W], yt[6][W];
  const double h2 = 0.5 * h;
  lane_force<Fields, W, 1>(plan, L, scratch, t, L.y, k1);
  for (int c = 0; c < 6; ++c)
    for (int i = 0; i < W; ++i) yt[c][i] = L.y[c][i] + h2 * k1[c][i];
  lane_force<Fields, W, 2>(plan, L, scratch, t + h2, yt, k2);
  for (int c = 0; c < 6; ++c)
    for (int i = 0; i < W; ++i) yt[c][i] = L.y[c][i] + h2 * k2[c][i];
  lane_force<Fields, W, 3>(plan, L, scratch, t + h2, yt, k3);
  for (int c = 0; c < 6; ++c)
    for (int i = 0; i < W; ++i) yt[c][i] = L.y[c][i] + h * k3[c][i];
  lane_force<Fields, W, 4>(plan, L, scratch, t + h, yt, k4);
  const double h6 = h / 6.0, h3 = h / 3.0;
  for (int c = 0; c < 6; ++c)
    for (int i = 0; i < W; ++i) L.y[c][i] += h6 * (k1[c][i] + k4[c][i]) + h3 * (k2[c][i] + k3[c][i]);
}

// One time step of the lanes: the Runge-Kutta step, the new gamma and, with plan.larmor,
// the Larmor angle from the solenoid field at both ends of the step.
template <class Fields, int W>
[[gnu::always_inline]] inline void push_lanes_with(Lanes<W>& L, const PushPlan& plan, double t, double h) {
  detail::LaneScratch<W> scratch(L);
  if (plan.space_charge != PushPlan::SpaceCharge::none) scratch.grid.reset();
  double pz0[W], z0[W];
  for (int i = 0; i < W; ++i) pz0[i] = L.y[5][i], z0[i] = L.y[2][i];
  runge4_lanes<Fields, W>(plan, L, scratch, t, h);
  for (int i = 0; i < W; ++i)
    L.gamma[i] = std::sqrt(1.0 + L.y[3][i] * L.y[3][i] + L.y[4][i] * L.y[4][i] + L.y[5][i] * L.y[5][i]);
  if (plan.larmor)
    for (int i = 0; i < L.n; ++i) {
      // The solenoid field at the start position is the one the first stage took there.
      double bx = 0, by = 0, bz = 0;
      int j = 0;
      Fields::getb(L.y[0][i], L.y[1][i], L.y[2][i], bx, by, bz, j);
      const double pz_sum = L.y[5][i] + pz0[i];
      // Larmor angle q B dz / (2 p): dz times the mean c*Bz times q/(2 E0) over the mean pz.
      if (pz_sum != 0.0)
        L.larmor[i] += (L.y[2][i] - z0[i]) * (scratch.cbz_start[i] + bz) *
                       konstanten(L.species[i], kHalfChargeOverE0) / pz_sum;
    }
}

// The current particle is pushed as the one lane in use of a pair: two lanes fill one
// vector register, so that the arithmetic of the push runs as it does for many
// particles (one lane alone would pair its components instead, written one by one and
// read back two at a time, which stalls the processor).
constexpr int single_width = 2;

// The current particle (act_part, iact_part) as the lane in use, with the state y (x .. pz,
// and gamma in y[8] when `with_gamma`).
inline Lanes<single_width> current_particle_lane(const double* y, bool with_gamma) {
  Lanes<single_width> L;
  L.n = 1;
  for (int c = 0; c < 6; ++c) L.y[c][0] = y[c];
  const auto& ip = vector.iact_part;
  L.gamma[0] = with_gamma ? y[8] : 1.0;
  L.species[0] = ip(kSpecies);
  L.k5[0] = konstanten(ip(kSpecies), kCChargeOverE0);
  L.larmor[0] = vector.act_part(kLarmor);
  L.number[0] = ip(kNumber);
  L.status[0] = ip(kStatus);
  L.radial_cell[0] = ip(kRadialCell);
  L.long_cell[0] = ip(kLongCell);
  L.pad();
  return L;
}

// The force sum of the current particle at one stage: y holds x, y, z, px, py, pz, and at
// stage 1 the components up to gamma (y[8]) of act_part.
template <class Fields>
void sum_force_with(double t, const double* y, double* dydt, int stage) {
  constexpr int W = single_width;
  const PushPlan plan = PushPlan::current();
  Lanes<W> L = current_particle_lane(y, stage == 1);
  detail::LaneScratch<W> scratch(L);
  scratch.grid.reset();
  double s[6][W], d[6][W];
  for (int c = 0; c < 6; ++c) s[c][0] = s[c][1] = y[c];
  switch (stage) {
    case 1: lane_force<Fields, W, 1>(plan, L, scratch, t, s, d); break;
    case 2: lane_force<Fields, W, 2>(plan, L, scratch, t, s, d); break;
    case 3: lane_force<Fields, W, 3>(plan, L, scratch, t, s, d); break;
    default: lane_force<Fields, W, 4>(plan, L, scratch, t, s, d); break;
  }
  for (int c = 0; c < 6; ++c) dydt[c] = d[c][0];
  vector.iact_part(kRadialCell) = L.radial_cell[0];
  vector.iact_part(kLongCell) = L.long_cell[0];
}

template <class Fields>
void runge4_with(double t, double* y, double h) {
  constexpr int W = single_width;
  const PushPlan plan = PushPlan::current();
  Lanes<W> L = current_particle_lane(y, true);
  detail::LaneScratch<W> scratch(L);
  scratch.grid.reset();
  runge4_lanes<Fields, W>(plan, L, scratch, t, h);
  for (int c = 0; c < 6; ++c) y[c] = L.y[c][0];
  vector.iact_part(kRadialCell) = L.radial_cell[0];
  vector.iact_part(kLongCell) = L.long_cell[0];
}

// Advances the current particle by h (ns) from the step clock vector.t.
template <class Fields>
void push_with(double h) {
  auto& p = vector.act_part;
  const PushPlan plan = PushPlan::current();
  Lanes<single_width> L = current_particle_lane(p.data(), true);
  push_lanes_with<Fields, single_width>(L, plan, vector.t, h);
  for (int c = 0; c < 6; ++c) p(kX + c) = L.y[c][0];
  p(kClock) += h;
  p(kGamma) = L.gamma[0];
  p(kLarmor) = L.larmor[0];
  vector.iact_part(kRadialCell) = L.radial_cell[0];
  vector.iact_part(kLongCell) = L.long_cell[0];
}

}  // namespace kvora::core
