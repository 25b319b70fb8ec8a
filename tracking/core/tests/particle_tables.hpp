// Test helpers: small particle tables filled slot by slot.
#pragma once

#include <cmath>
#include <string>

#include "tracking/core/particles.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::test {

// Particle tables of `slots` slots, none in use yet.
inline void make_tables(int slots, int n_comp = 9, int n_icomp = 5) {
  auto& v = core::vector;
  deck::input.n_comp = n_comp;
  deck::input.n_icomp = n_icomp;
  v.particles.allocate(1, n_comp, 0, slots - 1);
  v.iparticles.allocate(1, n_icomp, 0, slots - 1);
}

// Fills slot i (momenta as beta*gamma) and marks it in use.
inline void set_slot(int i, double x, double y, double z, double px, double py, double pz,
                     double t, double q, int species, int status) {
  auto& p = core::vector.particles;
  p(core::kX, i) = x;
  p(core::kY, i) = y;
  p(core::kZ, i) = z;
  p(core::kPx, i) = px;
  p(core::kPy, i) = py;
  p(core::kPz, i) = pz;
  p(core::kClock, i) = t;
  p(core::kCharge, i) = q;
  p(core::kGamma, i) = std::sqrt(1.0 + px * px + py * py + pz * pz);
  auto& ip = core::vector.iparticles;
  ip(core::kNumber, i) = i;
  ip(core::kSpecies, i) = species;
  ip(core::kStatus, i) = status;
  if (deck::input.n_particles < i + 1) deck::input.n_particles = i + 1;
}

}  // namespace kvora::test
