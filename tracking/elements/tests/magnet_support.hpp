// Helpers of the magnet tests: the shared test helpers, the particle being pushed, and a
// fourth-order Runge-Kutta integrator of single-particle motion in a static magnetic field
// (the tracking pusher is not used here).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/tests/support/test_support.hpp"

namespace kvora::elements::testing {

// The shared test helpers (scratch directories, captured output, outcomes of calls that may
// stop the program, field tables) are reachable here as well.
using namespace kvora::test;

constexpr double c_light = 299792458.0;  // m/s

// Makes (px, py, pz) (beta*gamma) of the given species the particle being pushed.
inline void set_pushed_particle(int species, double px, double py, double pz) {
  core::set_constants();
  core::vector.iact_part(core::kSpecies) = species;
  core::vector.act_part(core::kPx) = px;
  core::vector.act_part(core::kPy) = py;
  core::vector.act_part(core::kPz) = pz;
}

// beta*gamma of a particle of the species with momentum p_ev (eV/c).
inline double beta_gamma(int species, double p_ev) {
  core::set_constants();
  return p_ev / core::konstanten(species, core::kRestEnergyEv);
}

struct Orbit {
  double x, y, z;     // m
  double px, py, pz;  // beta*gamma
};

using FieldAt = std::function<std::array<double, 3>(double x, double y, double z)>;  // c*B, V/m

// Integrates the orbit with z as the independent variable up to z_end in steps of at most
// h (m): dx/dz = px/pz, dp/dz = (q/E0) (p x cB)/pz, q/E0 of the species in 1/eV.
inline void track_to(Orbit& o, double z_end, double h, int species, const FieldAt& field) {
  core::set_constants();
  const double q_e0 = 2.0 * core::konstanten(species, core::kHalfChargeOverE0);
  auto deriv = [&](const std::array<double, 5>& s, double z) {
    const std::array<double, 3> b = field(s[0], s[1], z);
    const double px = s[2], py = s[3], pz = s[4];
    const double k = q_e0 / pz;
    return std::array<double, 5>{px / pz, py / pz, k * (py * b[2] - pz * b[1]),
                                 k * (pz * b[0] - px * b[2]), k * (px * b[1] - py * b[0])};
  };
  std::array<double, 5> s{o.x, o.y, o.px, o.py, o.pz};
  double z = o.z;
  while (z < z_end) {
    const double step = std::min(h, z_end - z);
    const auto k1 = deriv(s, z);
    std::array<double, 5> t;
    for (int i = 0; i < 5; ++i) t[i] = s[i] + 0.5 * step * k1[i];
    const auto k2 = deriv(t, z + 0.5 * step);
    for (int i = 0; i < 5; ++i) t[i] = s[i] + 0.5 * step * k2[i];
    const auto k3 = deriv(t, z + 0.5 * step);
    for (int i = 0; i < 5; ++i) t[i] = s[i] + step * k3[i];
    const auto k4 = deriv(t, z + step);
    for (int i = 0; i < 5; ++i) s[i] += step / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
    z += step;
  }
  o = {s[0], s[1], z, s[2], s[3], s[4]};
}

// Field of a family routine (getb, getq, getd) as c*B, zero where no element acts.
template <class Routine>
FieldAt family_field(Routine routine) {
  return [routine](double x, double y, double z) {
    double bx = 0.0, by = 0.0, bz = 0.0;
    int j = 0;
    routine(x, y, z, bx, by, bz, j);
    if (j <= 0) return std::array<double, 3>{0.0, 0.0, 0.0};
    return std::array<double, 3>{bx, by, bz};
  };
}

// Number of the element a family routine (getb, getq, getd) reports at a point, 0 where
// none acts.
template <class Routine>
std::function<int(double, double, double)> element_index(Routine routine) {
  return [routine](double x, double y, double z) {
    double bx = 0.0, by = 0.0, bz = 0.0;
    int j = 0;
    routine(x, y, z, bx, by, bz, j);
    return j;
  };
}

}  // namespace kvora::elements::testing
