// The per-step work over several processes: the step sums of the particles each process
// pushed make the centre and extent of the whole bunch (a process that pushed none offers
// no smallest or largest z), and the debunch check removes the particles of every process
// from one charge bookkeeping, process after process.
#include <gtest/gtest.h>

#include <vector>

#include "tracking/core/beam_monitor.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/status.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {
namespace {

// n active particles at z = i mm (particle i), each process's block summed as the loop does.
void load_line(int n) {
  reset_particle_records();
  deck::reset_run_state();
  diagnostics::reset_emitt();
  deck::input.n_particles = n;
  vector.particles.allocate(1, 9, 0, n - 1);
  vector.iparticles.allocate(1, 5, 0, n - 1);
  for (int i = 0; i < n; ++i) {
    vector.particles(kZ, i) = 1e-3 * i;
    vector.particles(kPz, i) = 10.0;
    vector.particles(kCharge, i) = -0.01 * (1 + i % 2);
    vector.iparticles(kNumber, i) = i;
    vector.iparticles(kStatus, i) = status::active;
  }
  restart_step_sums();
}

TEST(StepMonitor, TheWholeBunchMakesTheCentreAndTheExtent) {
  for (int n : {40, 6}) {  // 6 particles: on 7 processes one pushed none
    load_line(n);
    beam_monitor();
    double qz = 0, q = 0;
    for (int i = 0; i < n; ++i) {
      const double w = 0.01 * (1 + i % 2);
      q += w;
      qz += w * 1e-3 * i;
    }
    EXPECT_NEAR(diagnostics::emitt.cen_z0, qz / q, 1e-15) << n;
    EXPECT_EQ(deck::bunch.z_tail, 0.0) << n;
    EXPECT_EQ(deck::bunch.z_head, 1e-3 * (n - 1)) << n;
    EXPECT_NEAR(diagnostics::emitt.q_total(0), -q, 1e-15) << n;
    EXPECT_FALSE(deck::contrl.l_stop);
  }
}

TEST(StepMonitor, NoParticleAnywhereStopsEveryProcess) {
  load_line(3);
  summing.count = 0;  // nothing active in the step on any process
  beam_monitor();
  EXPECT_TRUE(deck::contrl.l_stop);
}

TEST(Debunch, TheChargeOfEveryProcessLeavesTheBunchOnEveryProcess) {
  const int n = 70;
  load_line(n);
  auto& em = diagnostics::emitt;
  em.cen_z0 = 0.0345;
  deck::bunch.d_debunch = 0.03;  // particles below 4.5 mm and above 64.5 mm leave the bunch
  em.q_total(0) = -1.0;
  check_debunch();
  double removed = 0.0;
  for (int i = 0; i < n; ++i)
    if (i < 5 || i > 64) removed += 0.01 * (1 + i % 2);
  EXPECT_NEAR(em.q_total(0), -1.0 + removed, 1e-14);
  EXPECT_TRUE(deck::contrl.l_rescale);
  const Block b = procs().block(n);
  for (int i = b.lo; i <= b.hi; ++i)
    EXPECT_EQ(vector.iparticles(kStatus, i), (i < 5 || i > 64) ? status::passive : status::active) << i;
}

TEST(Debunch, NothingWhileParticlesWaitForEmission) {
  load_line(10);
  deck::contrl.l_emission = true;
  deck::bunch.d_debunch = 1e-6;
  diagnostics::emitt.q_total(0) = -1.0;
  check_debunch();
  EXPECT_EQ(diagnostics::emitt.q_total(0), -1.0);
  EXPECT_FALSE(deck::contrl.l_rescale);
}

}  // namespace
}  // namespace kvora::core
