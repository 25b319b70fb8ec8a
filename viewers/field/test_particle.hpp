// The particle the magnet field routines derive a strength from: a quadrupole given by its
// focusing strength and a dipole given by its bending radius take their field, at their
// first evaluation, for the momentum and species of the current-particle record.  The
// viewer pushes no particle, so it fills the record for the time of a plot and puts the
// previous contents back afterwards, leaving every other user of the record (the plasma
// field) as it found it.
#pragma once

#include "tracking/core/particles.hpp"

namespace kvora::fieldview {

class TestParticle {
 public:
  // A particle at rest apart from the longitudinal momentum pz (beta*gamma) of `species`;
  // no particle number (nothing is being pushed).
  TestParticle(double pz, int species) : real_(core::vector.act_part), flags_(core::vector.iact_part) {
    core::vector.act_part.fill(0.0);
    core::vector.act_part(core::kPz) = pz;
    core::vector.iact_part(core::kNumber) = 0;
    core::vector.iact_part(core::kSpecies) = species;
  }
  ~TestParticle() {
    core::vector.act_part = real_;
    core::vector.iact_part = flags_;
  }
  TestParticle(const TestParticle&) = delete;
  TestParticle& operator=(const TestParticle&) = delete;

 private:
  core::FArray<double, 1, 10> real_;
  core::FArray<int, 1, 6> flags_;
};

}  // namespace kvora::fieldview
