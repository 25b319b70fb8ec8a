// The projection of the bunch onto a wake element's axis over several processes: each
// projects its own block and all end with the serial projection, entry for entry, also
// with particles that take no part (they stand from the last entry backwards in
// increasing particle number), equal positions along the axis, and empty blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tracking/core/particles.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/wakes/wake_routines.hpp"

namespace kvora::wakes {
namespace {

struct Projection {
  int N = 0;
  std::vector<double> ypw, q;
  std::vector<int> number;
};

Projection project(int NP) {
  FrameTransform T{};
  // A frame turned by 30 degrees about y and shifted along the axis.
  const double c = std::cos(0.5235987755982988), s = std::sin(0.5235987755982988);
  T(1, 1) = c, T(1, 3) = -s, T(2, 2) = 1.0, T(3, 1) = s, T(3, 3) = c, T(3, 4) = -0.25;
  core::DArray2<double> YPW;
  core::DArray<double> QY;
  core::DArray<int> I1;
  YPW.allocate(1, NP, 1, 3);
  QY.allocate(1, NP);
  I1.allocate(1, NP);
  Projection p;
  particle_projection(T, NP, p.N, YPW, QY, I1);
  p.ypw.assign(YPW.data(), YPW.data() + 3 * NP);
  p.q.assign(QY.data(), QY.data() + NP);
  p.number.assign(I1.data(), I1.data() + NP);
  return p;
}

void load_bunch(int NP) {
  core::reset_particle_records();
  auto& v = core::vector;
  v.particles.allocate(1, 9, 0, NP - 1);
  v.iparticles.allocate(1, 5, 0, NP - 1);
  std::mt19937_64 rng(11);
  std::normal_distribution<double> g(0.0, 1e-3);
  for (int i = 0; i < NP; ++i) {
    v.particles(core::kX, i) = g(rng);
    v.particles(core::kY, i) = g(rng);
    // Groups of particles at the same z: their order must not depend on the processes.
    v.particles(core::kZ, i) = i % 5 == 0 ? 0.5 : 0.5 + g(rng);
    v.particles(core::kCharge, i) = -1e-3 * (1.0 + i % 3);
    v.iparticles(core::kNumber, i) = i;
    v.iparticles(core::kStatus, i) = i % 7 == 3 ? -15 : 5;
  }
  deck::input.n_particles = NP;
}

TEST(WakeProjection, EveryProcessEndsWithTheSerialProjection) {
  for (int NP : {500, 5, 2}) {
    load_bunch(NP);
    core::Processes& many = core::procs();
    core::set_procs(nullptr);
    const Projection serial = project(NP);
    core::set_procs(&many);
    const Projection parallel = project(NP);
    EXPECT_EQ(parallel.N, serial.N) << NP;
    EXPECT_EQ(parallel.number, serial.number) << NP;
    EXPECT_EQ(parallel.q, serial.q) << NP;
    EXPECT_EQ(parallel.ypw, serial.ypw) << NP;
  }
}

TEST(WakeProjection, ParticlesThatTakeNoPartStandBackwardsFromTheLastEntry) {
  const int NP = 100;
  load_bunch(NP);
  const Projection p = project(NP);
  std::vector<int> expected;  // statuses below 0: particles 4, 11, 18, ... (numbers)
  for (int i = 0; i < NP; ++i)
    if (i % 7 == 3) expected.push_back(i + 1);
  ASSERT_EQ(p.N, NP - static_cast<int>(expected.size()));
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(p.number[NP - 1 - k], expected[k]) << k;
  for (int k = 1; k < p.N; ++k) EXPECT_LE(p.ypw[2 * NP + k - 1], p.ypw[2 * NP + k]) << "sorted along the axis";
}

}  // namespace
}  // namespace kvora::wakes
