// The common time of the output plane over several processes: each process moves the
// particles of its own block to the time of the whole bunch, so that the charge-weighted
// mean z of the bunch is the plane (the common time is the mean crossing time weighted
// by charge times velocity), and every particle lands where the serial program puts it.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tracking/core/particles.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/step_control.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {
namespace {

// Particles that crossed the plane z = 2 m at different times with different velocities.
void load_crossings(int n) {
  reset_particle_records();
  deck::reset_run_state();
  deck::input.n_particles = n;
  deck::zdump.z_target = 2.0;
  auto& v = vector;
  v.particles.allocate(1, 9, 0, n - 1);
  v.cparticles.allocate(1, 8, 0, n - 1);
  v.iparticles.allocate(1, 6, 0, n - 1);
  std::mt19937_64 rng(3);
  std::normal_distribution<double> g(0.0, 1.0);
  for (int i = 0; i < n; ++i) {
    const double pz = 5.0 + 0.2 * g(rng), px = 0.01 * g(rng);
    v.particles(kCharge, i) = -1e-3 * (1.0 + (i % 4));
    v.cparticles(kZ, i) = 2.0;
    v.cparticles(kPx, i) = px;
    v.cparticles(kPz, i) = pz;
    v.cparticles(kClock, i) = 6.7 + 0.003 * g(rng);
    v.cparticles(8, i) = std::sqrt(1.0 + px * px + pz * pz);
    v.iparticles(kStatus, i) = i % 9 == 0 ? -89 : 5;  // the lost ones stay where they are
  }
}

TEST(OutputPlane, TheMeanZOfTheBunchIsThePlane) {
  const int n = 301;
  load_crossings(n);
  Processes& many = procs();
  set_procs(nullptr);
  recalc_z();
  std::vector<double> serial(n);
  for (int i = 0; i < n; ++i) serial[i] = vector.cparticles(kZ, i);
  set_procs(&many);

  load_crossings(n);
  recalc_z();
  const Block b = procs().block(n);
  double w = 0.0, wz = 0.0;
  for (int i = b.lo; i <= b.hi; ++i) {
    EXPECT_NEAR(vector.cparticles(kZ, i), serial[i], 1e-14) << "particle " << i;
    if (vector.iparticles(kStatus, i) < 0) {
      EXPECT_EQ(vector.cparticles(kZ, i), 2.0) << "a lost particle is not moved";
      continue;
    }
    w += vector.particles(kCharge, i);
    wz += vector.particles(kCharge, i) * vector.cparticles(kZ, i);
  }
  procs().sum_all(w, wz);
  EXPECT_NEAR(wz / w, 2.0, 1e-14);
}

}  // namespace
}  // namespace kvora::core
