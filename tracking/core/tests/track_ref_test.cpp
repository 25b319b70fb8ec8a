// The reference particle alone (no bunch tracking): its end-of-run results against its
// straight line in a field-free line, and the results of a reference that cannot move.
#include "tracking/core/track_ref.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tracking/core/driver.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/tests/particle_tables.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/core/tests/tracking_fixture.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {
namespace {

constexpr double e0_ev = 511003.0;  // eV, the electron rest energy of the species table

// What a run printed; it has to end with the given exit status.
std::string run_with_status(const std::string& project, int status = exit_status::normal) {
  const test::InProcessRun run = test::run_in_process(project);
  EXPECT_EQ(run.status, status) << run.out;
  return run.out;
}

// Particle 0, the reference, and a few others about it.
std::vector<test::FileParticle> reference_and_bunch(const test::FileParticle& ref) {
  std::vector<test::FileParticle> ps(8, ref);
  for (int i = 1; i < 8; ++i) {
    ps[i].x += 1e-4 * std::sin(i);
    ps[i].y += 1e-4 * std::cos(i);
  }
  return ps;
}

TEST(TrackRef, ResultsFollowTheStraightLineOfTheReference) {
  test::WorkDir dir;
  test::FileParticle ref;
  ref.x = 1e-3;
  ref.y = -2e-3;
  ref.z = 0.01;
  ref.px = 2e4;
  ref.py = -1e4;
  ref.pz = 5e6;
  ref.q = -1e-3;
  test::write_distribution("ref.ini", reference_and_bunch(ref));
  test::write_file("ref.in",
                   "&NEWRUN Distribution='ref.ini' Auto_Phase=F Track_All=F Track_On_Axis=T\n"
                   "  TOFF=0.05 H_max=0.004 ZSTART=0 ZSTOP=0.3 /\n");
  const std::string out = run_with_status("ref");

  const test::Velocity v = test::velocity(ref);
  const double t_flight = (0.3 - ref.z) / v.z;
  const auto& sc = deck::scan;
  EXPECT_NEAR(sc.t_flight, t_flight, 1e-12);
  EXPECT_NEAR(sc.t_flight_toff, t_flight + 0.05, 1e-12);
  EXPECT_NEAR(sc.t_end, 0.05 + t_flight, 1e-12);  // the clocks start at TOFF
  EXPECT_EQ(sc.phi_end, 0.0);                      // no cavity
  // The kinetic energy from the longitudinal momentum alone.
  const double bz = ref.pz / e0_ev;
  EXPECT_NEAR(sc.e_kin_end, (std::sqrt(bz * bz + 1) - 1) * e0_ev * 1e-6, 1e-12);

  // Without the bunch the beam summary is the reference's: z (m), x, y (mm), x', y' (mrad).
  const auto& em = diagnostics::emitt;
  EXPECT_NEAR(em.cen_z, 0.3, 1e-12);
  EXPECT_NEAR(em.out_x_mean, (ref.x + v.x * t_flight) * 1000, 1e-9);
  EXPECT_NEAR(em.out_y_mean, (ref.y + v.y * t_flight) * 1000, 1e-9);
  EXPECT_NEAR(em.out_xp_mean, 1000 * ref.px / ref.pz, 1e-12);
  EXPECT_NEAR(em.out_yp_mean, 1000 * ref.py / ref.pz, 1e-12);
  EXPECT_NEAR(em.out_p_mean, ref.pz * 1e-6, 1e-9);
  EXPECT_NE(out.find("particle reaches position         z =   0.3000     m"), std::string::npos)
      << out;
}

TEST(TrackRef, WhileParticlesWaitAtTheCathodeTheReferenceStartsAtTheEmissionClock) {
  test::WorkDir dir;
  test::FileParticle ref;
  ref.pz = 5e6;
  ref.q = -1e-3;
  ref.status = -1;  // waiting at the cathode
  auto ps = reference_and_bunch(ref);
  for (int i = 0; i < 8; ++i) ps[i].t = -0.003 * i;  // ns, emitted one after the other
  test::write_distribution("cath.ini", ps);
  test::write_file("cath.in",
                   "&NEWRUN Distribution='cath.ini' Auto_Phase=F Track_All=F Track_On_Axis=T\n"
                   "  ZSTART=0 ZSTOP=0.2 /\n");
  run_with_status("cath");
  const auto& sc = deck::scan;
  ASSERT_NE(deck::bunch.t_emit, deck::bunch.t_bunch);
  EXPECT_NEAR(sc.t_flight, 0.2 / test::velocity(ref).z, 1e-12);
  EXPECT_NEAR(sc.t_end - sc.t_flight, deck::bunch.t_emit, 1e-12);
}

TEST(TrackRef, AReferenceThatCannotMoveLeavesZeroResults) {
  // At rest without fields the reference exceeds MAX_STEP: lost, and with CHECK_REF_PART
  // the figures of merit are zero; its divergence, with no longitudinal momentum, too.
  test::WorkDir dir;
  test::FileParticle ref;
  ref.x = 1e-3;
  ref.q = -1e-3;
  test::write_distribution("rest.ini", reference_and_bunch(ref));
  test::write_file("rest.in",
                   "&NEWRUN Distribution='rest.ini' Auto_Phase=F Track_All=F TOFF=0.02\n"
                   "  ZSTART=0 ZSTOP=0.1 MAX_STEP=5 LandFS=T /\n");
  const std::string out = run_with_status("rest", exit_status::ended_early);
  EXPECT_NE(out.find("more than        5 iterations"), std::string::npos) << out;
  EXPECT_NE(out.find("ATTENTION: PROGRAM IS QUITTING  EARLY !"), std::string::npos);
  const auto& sc = deck::scan;
  EXPECT_EQ(sc.t_flight, 0.0);
  EXPECT_EQ(sc.e_kin_end, 0.0);
  EXPECT_EQ(sc.phi_end, 0.0);
  EXPECT_EQ(sc.t_flight_toff, 0.02);
  const auto& em = diagnostics::emitt;
  EXPECT_EQ(em.out_xp_mean, 0.0);
  EXPECT_EQ(em.out_yp_mean, 0.0);
  EXPECT_EQ(em.out_x_mean, 1.0);  // mm, where it stayed
  EXPECT_EQ(deck::zdump.landf_lost, 0.0);
}

}  // namespace
}  // namespace kvora::core
