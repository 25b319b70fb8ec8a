// Helpers of the cavity tests: the shared test helpers, a fresh cavity record, a quiet
// set-up, the field of all cavities as a small struct, and a fourth-order Runge-Kutta
// integration of one particle through the cavity fields.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tracking/cavities/cavity.hpp"
#include "tracking/cavities/cavity_kinds.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::cavities::test {

// The shared test helpers (scratch and working directories, captured output, outcomes of
// calls that may stop the program, file and table helpers) are reachable here as well.
using namespace kvora::test;

constexpr double c_m_per_ns = 0.299792458;
constexpr double two_pi = 6.28318530718;  // as the frequency conversion uses it

// Program-start state, then the deck reader's presets of one loop pass with n cavities and
// their tables allocated with `rows` rows.
inline void start_run(int n_cavity, int rows) {
  reset_cavities();
  deck::reset_run_state();
  preset_cavity_work();
  Cavity& c = cavity;
  c.n_cavity = n_cavity;
  for (int i = 1; i <= max_cavities; ++i) {
    c.C_NUMB(i) = 1;
    c.MAXE(i) = 0.0;
  }
  c.c_table.allocate(1, rows, 1, 5, 1, n_cavity);
  deck::input.Z_MIN = 1.0e15;
  deck::contrl.l_zmin_default = true;
}

// Sets up cavity i quietly; fails the test when the set-up stops the program.
inline std::string setup(int i) {
  const Outcome o = run([&] { reade(i); });
  EXPECT_FALSE(o.stopped) << o.text;
  return o.text;
}

struct Field {
  double ex = 0, ey = 0, ez = 0, bx = 0, by = 0, bz = 0;  // V/m, c*B in V/m
  int j = 0;
};

inline Field field_at(double x, double y, double z, double t) {
  Field f;
  getem(x, y, z, f.ex, f.ey, f.ez, f.bx, f.by, f.bz, t, f.j, 0);
  return f;
}

// An electron moving along the axis through the cavity fields, integrated with the classic
// fourth-order Runge-Kutta scheme in time.  State: z (m) and p = beta*gamma.  Returns the
// kinetic-energy gain in eV from z0 (at t0) until the particle reaches z1 (within 1e-6 m;
// the cavity fields end there).
inline double energy_gain_on_axis(double gamma0, double z0, double z1, double t0, double dt) {
  constexpr double mc2 = 510998.95;  // eV, electron rest energy
  constexpr double charge = -1.0;
  auto deriv = [&](double z, double p, double t, double& dz, double& dp) {
    const double gamma = std::sqrt(1.0 + p * p);
    dz = c_m_per_ns * p / gamma;            // m/ns
    Field f = field_at(0.0, 0.0, z, t);
    const double ez = f.j > 0 ? f.ez : 0.0;
    dp = charge * ez * c_m_per_ns / mc2;     // d(beta gamma)/dt in 1/ns
  };
  // Beyond z1 no cavity holds the particle and its energy stays as it is.
  double z = z0, p = std::sqrt(gamma0 * gamma0 - 1.0), t = t0;
  while (z1 - z > 1e-6) {
    double k1z, k1p, k2z, k2p, k3z, k3p, k4z, k4p;
    deriv(z, p, t, k1z, k1p);
    deriv(z + 0.5 * dt * k1z, p + 0.5 * dt * k1p, t + 0.5 * dt, k2z, k2p);
    deriv(z + 0.5 * dt * k2z, p + 0.5 * dt * k2p, t + 0.5 * dt, k3z, k3p);
    deriv(z + dt * k3z, p + dt * k3p, t + dt, k4z, k4p);
    z += dt / 6.0 * (k1z + 2 * k2z + 2 * k3z + k4z);
    p += dt / 6.0 * (k1p + 2 * k2p + 2 * k3p + k4p);
    t += dt;
  }
  return (std::sqrt(1.0 + p * p) - gamma0) * mc2;
}

}  // namespace kvora::cavities::test
