#include "tracking/core/step_control.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tracking/core/beam_monitor.hpp"
#include "tracking/core/constants.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/tests/particle_tables.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {
namespace {

using deck::input;

// Zones [1, 2] with a step of 1e-4 ns and [3, 4] with 2e-4 ns; deck limits 1e-5 and 1e-3.
void two_zones() {
  input.n_step_zones = 3;
  input.step_zones(2, 0) = 1e-5;
  input.step_zones(3, 0) = 1e-3;
  input.step_zones(1, 1) = 1.0;
  input.step_zones(2, 1) = 2.0;
  input.step_zones(3, 1) = 1e-4;
  input.step_zones(1, 2) = 3.0;
  input.step_zones(2, 2) = 4.0;
  input.step_zones(3, 2) = 2e-4;
}

struct ZoneCase {
  const char* what;
  double tail, head;   // m
  double h_max, h_min;  // ns, expected
};

TEST(SetH, TheZoneOfTheWholeBunchApplies) {
  const ZoneCase cases[] = {
      {"head and tail about the first zone", 1.5, 2.5, 1e-4, 1e-5},
      {"the second zone: last started, first not finished", 2.5, 3.5, 2e-4, 1e-5},
      {"between the zones: the deck values", 2.1, 2.9, 1e-3, 1e-5},
      {"inside the first zone, ends included", 1.0, 2.0, 1e-4, 1e-5},
      {"beyond every zone: the deck values", 4.5, 5.0, 1e-3, 1e-5},
  };
  for (const ZoneCase& c : cases) {
    SCOPED_TRACE(c.what);
    deck::reset_run_state();
    two_zones();
    input.H_MAX = 7.0;  // the previous step's limits
    input.H_MIN = 7.0;
    deck::bunch.z_tail = c.tail;
    deck::bunch.z_head = c.head;
    set_h();
    EXPECT_EQ(input.H_MAX, c.h_max);
    EXPECT_EQ(input.H_MIN, c.h_min);
  }
}

TEST(SetH, NothingChangesBeforeTheFirstZoneOrWithoutZones) {
  deck::reset_run_state();
  two_zones();
  input.H_MAX = 5e-3;
  input.H_MIN = 5e-4;
  deck::bunch.z_tail = 0.1;
  deck::bunch.z_head = 0.9;
  set_h();
  EXPECT_EQ(input.H_MAX, 5e-3);
  EXPECT_EQ(input.H_MIN, 5e-4);

  input.n_step_zones = 1;
  deck::bunch.z_tail = 1.5;
  deck::bunch.z_head = 1.6;
  set_h();
  EXPECT_EQ(input.H_MAX, 5e-3);

  // A zone step below the deck's H_MIN lowers H_MIN too.
  two_zones();
  input.step_zones(3, 1) = 1e-6;
  set_h();
  EXPECT_EQ(input.H_MAX, 1e-6);
  EXPECT_EQ(input.H_MIN, 1e-6);
}

TEST(RecalcZ, DriftingParticlesAreMovedToOneCommonTime) {
  // Particles crossing z_target = 1 m at their own times with their own velocities: at
  // the common time each stands where its straight drift takes it.
  deck::reset_run_state();
  reset_particle_records();
  test::make_tables(4);
  vector.cparticles.allocate(1, 8, 0, 3);
  deck::zdump.z_target = 1.0;
  struct P { double pz, t, q; int status; };
  const P ps[] = {{2.0, 3.40, -1.0, 5}, {1.0, 3.45, -2.0, 5}, {3.0, 3.35, -1.0, 3},
                  {5.0, 0.00, -4.0, -21}};  // the last one is lost: left out and unchanged
  double w_sum = 0, wt_sum = 0;
  for (int i = 0; i < 4; ++i) {
    test::set_slot(i, 0, 0, 1.0, 0, 0, ps[i].pz, ps[i].t, ps[i].q, 1, ps[i].status);
    auto& cp = vector.cparticles;
    cp(kZ, i) = 1.0;
    cp(kPz, i) = ps[i].pz;
    cp(kClock, i) = ps[i].t;
    cp(8, i) = std::sqrt(1 + ps[i].pz * ps[i].pz);
    if (ps[i].status >= 0) {
      const double w = ps[i].q * ps[i].pz / cp(8, i);
      w_sum += w;
      wt_sum += w * ps[i].t;
    }
  }
  recalc_z();
  const double t_common = wt_sum / w_sum;
  for (int i = 0; i < 3; ++i) {
    const double beta = ps[i].pz / std::sqrt(1 + ps[i].pz * ps[i].pz);
    EXPECT_NEAR(vector.cparticles(kZ, i), 1.0 + (t_common - ps[i].t) * clight * beta, 1e-15);
  }
  EXPECT_EQ(vector.cparticles(kZ, 3), 1.0);

  // A passive particle that has not yet reached any plane (its slot still empty) takes
  // no part: the others land where they did, and it stays as it is.
  vector.iparticles(kStatus, 3) = 1;
  for (int k = 1; k <= 8; ++k) vector.cparticles(k, 3) = 0.0;
  for (int i = 0; i < 3; ++i) vector.cparticles(kZ, i) = 1.0;
  recalc_z();
  for (int i = 0; i < 3; ++i) {
    const double beta = ps[i].pz / std::sqrt(1 + ps[i].pz * ps[i].pz);
    EXPECT_NEAR(vector.cparticles(kZ, i), 1.0 + (t_common - ps[i].t) * clight * beta, 1e-15);
  }
  EXPECT_EQ(vector.cparticles(kZ, 3), 0.0);

  // All momenta zero: nothing moves.
  for (int i = 0; i < 4; ++i) vector.cparticles(kPz, i) = 0.0;
  vector.cparticles(kZ, 0) = 0.7;
  recalc_z();
  EXPECT_EQ(vector.cparticles(kZ, 0), 0.7);
}

TEST(StepBookkeeping, MomentsWithoutChargeCountAsTooFewParticles) {
  // Five particles of zero macro charge: no charge-weighted mean exists.  The moments
  // are those of too few particles (no field, zero sizes, mean z kept), never NaN.
  deck::reset_run_state();
  reset_particle_records();
  diagnostics::reset_emitt();
  test::make_tables(5);
  for (int i = 0; i < 5; ++i) test::set_slot(i, 1e-3 * i, 0, 0.1 * i, 0, 0, 2.0, 0, 0.0, 1, 5);
  diagnostics::emitt.cen_z0 = 0.7;
  for (int i = 0; i < 5; ++i) {
    get_data(i, vector.act_part, vector.iact_part, true);
    put_data(i, vector.act_part, vector.iact_part, 1e-3);
  }
  test::CaptureStdout quiet;
  beam_monitor();
  const auto& em = diagnostics::emitt;
  EXPECT_TRUE(deck::contrl.l_no_field);
  EXPECT_FALSE(deck::contrl.l_stop);
  EXPECT_EQ(em.cen_z0, 0.7);
  EXPECT_EQ(em.rms_x(0), 0.0);
  EXPECT_EQ(em.gamma_sc, 1.0);
  EXPECT_EQ(em.beta_sc, 0.0);  // so the next step is not cut to land on a point
  EXPECT_FALSE(std::isnan(summing.x_ref));
}

TEST(StepBookkeeping, AParticleThatDoesNotMoveInZIsCapturedWhereItIs) {
  // LOCAL_EMIT: a particle already on the plane that does not move along z in its step
  // is taken at its position (no division by its zero step in z).
  deck::reset_run_state();
  reset_particle_records();
  test::make_tables(1, 9, 6);
  vector.cparticles.allocate(1, 8, 0, 0);
  deck::contrl.LOCAL_EMIT = true;
  deck::zdump.z_target = 1.0;
  vector.t = 2.0;
  test::set_slot(0, 1e-3, 0, 1.0, 0.1, 0, 0.0, 2.0, -1e-3, 1, 5);
  get_data(0, vector.act_part, vector.iact_part, true);
  vector.act_part(kX) = 2e-3;  // moved sideways only
  put_data(0, vector.act_part, vector.iact_part, 1e-3);
  EXPECT_EQ(vector.iparticles(kCrossed, 0), 1);
  EXPECT_EQ(vector.cparticles(kZ, 0), 1.0);
  EXPECT_EQ(vector.cparticles(kX, 0), 2e-3);
  EXPECT_EQ(vector.cparticles(kClock, 0), 2.0 + 1e-3);
}

}  // namespace
}  // namespace kvora::core
