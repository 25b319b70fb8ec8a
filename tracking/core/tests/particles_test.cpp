#include "tracking/core/particles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "tracking/core/dumps.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/tests/particle_tables.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {
namespace {

using test::make_tables;
using test::set_slot;

// ---------------------------------------------------------------------------------------
// Write-back and step sums

TEST(PutData, CopyOutAndBackLeavesTheTablesUnchanged) {
  make_tables(3);
  set_slot(0, 1e-3, -2e-3, 0.5, 0.01, -0.02, 3.0, 1.5, -0.1, kElectron, 5);
  set_slot(1, 4e-3, 5e-3, 0.6, 0.03, 0.04, 2.0, 1.6, -0.2, kElectron, 1);
  const auto before = vector.particles;
  const auto ibefore = vector.iparticles;
  for (int i = 0; i < 2; ++i) {
    get_data(i, vector.act_part, vector.iact_part, true);
    put_data(i, vector.act_part, vector.iact_part, 1e-3);
  }
  for (int i = 0; i < 2; ++i) {
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(vector.particles(k, i), before(k, i));
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(vector.iparticles(k, i), ibefore(k, i));
  }
  // Only the active particle (status 5) is summed, the passive one (1) is not.
  EXPECT_EQ(summing.count, 1);
  EXPECT_DOUBLE_EQ(summing.sq, -0.1);
}

TEST(PutData, StepSumsGiveTheChargeWeightedMomentsOfTheActiveParticles) {
  make_tables(6);
  summing.x_ref = 1e-3;
  summing.y_ref = -1e-3;
  summing.z_ref = 0.2;
  struct P { double x, y, z, pz, q; int status; };
  const P ps[] = {{2e-3, 1e-3, 0.21, 1.0, -0.1, 5}, {-1e-3, 3e-3, 0.19, 2.0, -0.3, 2},
                  {4e-3, 0.0, 0.25, 3.0, -0.2, 3},  {9e-3, 9e-3, 0.90, 9.0, -5.0, 1},
                  {7e-3, 7e-3, 0.05, 7.0, -5.0, 0}, {5e-3, -2e-3, 0.18, 4.0, 0.4, 8}};
  double sw = 0, sq = 0, sx = 0, sxx = 0, sz = 0, spz = 0, zmin = 1e9, zmax = -1e9;
  int n = 0;
  for (int i = 0; i < 6; ++i) {
    const P& p = ps[i];
    set_slot(i, p.x, p.y, p.z, 0.0, 0.0, p.pz, 0.0, p.q, kElectron, p.status);
    get_data(i, vector.act_part, vector.iact_part, true);
    put_data(i, vector.act_part, vector.iact_part, 1e-3);
    if (p.status < 2) continue;
    const double w = std::abs(p.q);
    sw += w;
    sq += p.q;
    sx += (p.x - 1e-3) * w;
    sxx += (p.x - 1e-3) * (p.x - 1e-3) * w;
    sz += (p.z - 0.2) * w;
    spz += p.pz * w;
    zmin = std::min(zmin, p.z);
    zmax = std::max(zmax, p.z);
    ++n;
  }
  EXPECT_EQ(summing.count, n);
  EXPECT_DOUBLE_EQ(summing.sq_abs, sw);
  EXPECT_DOUBLE_EQ(summing.sq, sq);
  EXPECT_DOUBLE_EQ(summing.sx, sx);
  EXPECT_DOUBLE_EQ(summing.sxx, sxx);
  EXPECT_DOUBLE_EQ(summing.sz, sz);
  EXPECT_DOUBLE_EQ(summing.spz, spz);
  EXPECT_EQ(summing.z_min, zmin);
  EXPECT_EQ(summing.z_max, zmax);
}

TEST(PutData, ALostParticleAsksForTheStackCleaning) {
  make_tables(2);
  deck::contrl.LCLEAN_STACK = true;
  set_slot(0, 0, 0, 0, 0, 0, 1, 0, -1, kElectron, 5);
  set_slot(1, 0, 0, 0, 0, 0, 1, 0, -1, kElectron, -11);
  for (int i = 0; i < 2; ++i) {
    get_data(i, vector.act_part, vector.iact_part, true);
    put_data(i, vector.act_part, vector.iact_part, 1e-3);
  }
  EXPECT_FALSE(deck::contrl.l_clean);  // -11 is not removed by the cleaning
  vector.iact_part(kStatus) = -15;
  put_data(1, vector.act_part, vector.iact_part, 1e-3);
  EXPECT_TRUE(deck::contrl.l_clean);
}

// ---------------------------------------------------------------------------------------
// Cross-over marking

class CrossOver : public ::testing::Test {
 protected:
  void SetUp() override {
    make_tables(4);
    crossover.lcross.allocate(0, 3);
    crossover.quadrant.allocate(0, 3);
    crossover.quadrant2.allocate(0, 3);
    deck::contrl.l_cross = true;
    deck::input.CROSS_START = 0.1;
    deck::input.CROSS_END = 0.2;
    diagnostics::emitt.cen_x(0) = 0.0;
    diagnostics::emitt.cen_y(0) = 0.0;
  }
  void write(int i, double x, double y, int status) {
    set_slot(i, x, y, diagnostics::emitt.cen_z0, 0, 0, 1, 0, -1, kElectron, status);
    get_data(i, vector.act_part, vector.iact_part, true);
    put_data(i, vector.act_part, vector.iact_part, 1e-3);
  }
};

TEST_F(CrossOver, QuadrantsBeforeTheWindowAndMarksInsideIt) {
  diagnostics::emitt.cen_z0 = 0.05;  // before the window: quadrants recorded
  write(0, 1e-3, -1e-3, 5);   // x >= X, y < Y: quadrant 1
  write(1, 3e-3, -1e-3, 5);   // quadrant 1; turned frame: u >= 0, v < 0: quadrant 1
  write(2, -1e-3, 1e-3, -15); // a lost particle in quadrant 4
  EXPECT_EQ(crossover.quadrant(0), 1);
  EXPECT_EQ(crossover.quadrant(1), 1);
  EXPECT_EQ(crossover.quadrant2(1), 1);
  EXPECT_EQ(crossover.quadrant(2), 4);

  diagnostics::emitt.cen_z0 = 0.15;  // inside the window
  write(0, -1e-3, 1e-3, 5);   // now x < X, y > Y: opposite of quadrant 1
  EXPECT_EQ(vector.iparticles(kStatus, 0), 4);
  EXPECT_TRUE(crossover.lcross(0));
  // x < X and y < Y fails the first test; in the turned frame u < 0, v > 0 is the
  // opposite of its quadrant 1 there: marked by the second test.
  write(1, -2e-3, -1e-3, 5);
  EXPECT_EQ(vector.iparticles(kStatus, 1), 4);
  // A lost particle keeps its code wherever it is.
  write(2, 1e-3, -1e-3, -15);
  EXPECT_EQ(vector.iparticles(kStatus, 2), -15);
  EXPECT_FALSE(crossover.lcross(2));
  EXPECT_TRUE(deck::contrl.l_cross);

  diagnostics::emitt.cen_z0 = 0.2;  // the end of the window closes it
  write(3, 0, 0, 5);
  EXPECT_FALSE(deck::contrl.l_cross);
}

// ---------------------------------------------------------------------------------------
// Capture at the output plane (LOCAL_EMIT)

class LocalEmit : public ::testing::Test {
 protected:
  void SetUp() override {
    make_tables(2, 9, 6);
    vector.cparticles.allocate(1, 8, 0, 1);
    deck::contrl.LOCAL_EMIT = true;
    deck::zdump.z_target = 1.0;
    vector.t = 3.0;
  }
};

TEST_F(LocalEmit, ACrossingIsInterpolatedOnTheStraightLine) {
  set_slot(0, 1e-3, 2e-3, 0.99, 0.1, 0.2, 5.0, 3.0, -1, kElectron, 5);
  get_data(0, vector.act_part, vector.iact_part, true);
  auto& r = vector.act_part;
  r(kX) = 3e-3;
  r(kY) = 1e-3;
  r(kZ) = 1.01;
  r(kPx) = 0.3;
  r(kPz) = 5.2;
  r(kClock) = 3.0 + 2e-3;
  put_data(0, r, vector.iact_part, 2e-3);
  const auto& c = vector.cparticles;
  EXPECT_EQ(vector.iparticles(kCrossed, 0), 1);
  EXPECT_NEAR(c(kZ, 0), 1.0, 1e-15);       // on the plane
  EXPECT_NEAR(c(kX, 0), 2e-3, 1e-15);      // half way: o = 0.5
  EXPECT_NEAR(c(kY, 0), 1.5e-3, 1e-15);
  EXPECT_NEAR(c(kPx, 0), 0.2, 1e-15);
  EXPECT_NEAR(c(kPz, 0), 5.1, 1e-14);
  EXPECT_NEAR(c(7, 0), 3.0 + 1e-3, 1e-15);  // t + o h
  EXPECT_NEAR(c(8, 0), std::sqrt(1 + 0.2 * 0.2 + 0.2 * 0.2 + 5.1 * 5.1), 1e-14);

  // Captured once: a further step beyond the plane does not move the capture ...
  r(kZ) = 1.03;
  put_data(0, r, vector.iact_part, 2e-3);
  EXPECT_NEAR(c(kX, 0), 2e-3, 1e-15);
  // ... until it has been read.
  FArray<double, 1, 10> rec;
  FArray<int, 1, 6> irec;
  get_data(0, rec, irec, false);
  EXPECT_NEAR(rec(kZ), 1.0, 1e-15);
  EXPECT_EQ(rec(kCharge), -1.0);
  EXPECT_EQ(vector.iparticles(kCrossed, 0), 0);
}

TEST_F(LocalEmit, AnActiveParticleShortOfThePlaneKeepsThePointOpen) {
  deck::contrl.l_all_crossed = true;
  set_slot(0, 0, 0, 0.90, 0, 0, 5.0, 3.0, -1, kElectron, 1);  // passive: does not count
  get_data(0, vector.act_part, vector.iact_part, true);
  put_data(0, vector.act_part, vector.iact_part, 1e-3);
  EXPECT_TRUE(deck::contrl.l_all_crossed);
  set_slot(1, 0, 0, 0.90, 0, 0, 5.0, 3.0, -1, kElectron, 5);
  get_data(1, vector.act_part, vector.iact_part, true);
  put_data(1, vector.act_part, vector.iact_part, 1e-3);
  EXPECT_FALSE(deck::contrl.l_all_crossed);
}

TEST_F(LocalEmit, ATiltedScreenIsCrossedWhereZPlusAXReachesTheTarget) {
  // Screen 3 with a = 1 (cotangent of a 45 degree tilt): the plane z + x = 1.
  deck::zdump.scr_current = 3;
  deck::zdump.SCR_XROT(3) = 1.0;
  set_slot(0, 0.0, 0.0, 0.98, 0, 0, 5.0, 3.0, -1, kElectron, 5);
  get_data(0, vector.act_part, vector.iact_part, true);
  vector.act_part(kX) = 0.005;
  vector.act_part(kZ) = 0.99;  // z < 1 but z + x = 0.995: not yet
  put_data(0, vector.act_part, vector.iact_part, 1e-3);
  EXPECT_EQ(vector.iparticles(kCrossed, 0), 0);
  vector.act_part(kX) = 0.01;
  vector.act_part(kZ) = 0.995;  // z + x = 1.005
  put_data(0, vector.act_part, vector.iact_part, 1e-3);
  EXPECT_EQ(vector.iparticles(kCrossed, 0), 1);
}

TEST_F(LocalEmit, ATiltedScreenCrossedSidewaysIsCapturedOnTheScreen) {
  // The plane z + x = 1; the particle moves only in x (z stays 0.99), from x = 0 to 0.02.
  deck::zdump.scr_current = 3;
  deck::zdump.SCR_XROT(3) = 1.0;
  set_slot(0, 0.0, 0.0, 0.99, 0, 0, 5.0, 3.0, -1, kElectron, 5);
  get_data(0, vector.act_part, vector.iact_part, true);
  vector.act_part(kX) = 0.02;
  put_data(0, vector.act_part, vector.iact_part, 1e-3);
  ASSERT_EQ(vector.iparticles(kCrossed, 0), 1);
  const auto& c = vector.cparticles;
  EXPECT_NEAR(c(kZ, 0) + c(kX, 0), 1.0, 1e-15);  // on the screen
  EXPECT_NEAR(c(kX, 0), 0.01, 1e-15);            // half way along the step
  EXPECT_NEAR(c(7, 0), 3.0 + 0.5e-3, 1e-15);
}

// With REVERSE_OUTPUT the bunch runs towards falling z: the plane is passed from above.
TEST_F(LocalEmit, AReversedLineIsCrossedFromAbove) {
  deck::contrl.REVERSE_OUTPUT = true;
  deck::contrl.l_all_crossed = true;
  // Still above the plane after the step: not captured, the point stays open.
  set_slot(1, 0, 0, 1.5, 0, 0, -5.0, 3.0, -1, kElectron, 5);
  get_data(1, vector.act_part, vector.iact_part, true);
  vector.act_part(kZ) = 1.49;
  put_data(1, vector.act_part, vector.iact_part, 2e-3);
  EXPECT_EQ(vector.iparticles(kCrossed, 1), 0);
  EXPECT_FALSE(deck::contrl.l_all_crossed);

  // From 1.01 down to 0.99: captured half way, on the plane.
  set_slot(0, 1e-3, 0, 1.01, 0.1, 0, -5.0, 3.0, -1, kElectron, 5);
  get_data(0, vector.act_part, vector.iact_part, true);
  vector.act_part(kX) = 3e-3;
  vector.act_part(kZ) = 0.99;
  vector.act_part(kPx) = 0.3;
  put_data(0, vector.act_part, vector.iact_part, 2e-3);
  ASSERT_EQ(vector.iparticles(kCrossed, 0), 1);
  const auto& c = vector.cparticles;
  EXPECT_NEAR(c(kZ, 0), 1.0, 1e-15);
  EXPECT_NEAR(c(kX, 0), 2e-3, 1e-15);
  EXPECT_NEAR(c(kPx, 0), 0.2, 1e-15);
  EXPECT_NEAR(c(7, 0), 3.0 + 1e-3, 1e-15);
}

// ---------------------------------------------------------------------------------------
// Stack cleaning

class CleanStack : public ::testing::Test {
 protected:
  void SetUp() override {
    set_constants();
    deck::contrl.LCLEAN_STACK = true;
    deck::contrl.l_secondary = true;
    elements::c_aperture.MAX_SECONDARY = 10;
    elements::c_aperture.ap_secondary.fill(true);
    make_tables(5, 9, 6);
    vector.cparticles.allocate(1, 8, 0, 4);
    crossover.lcross.allocate(0, 4);
    crossover.quadrant.allocate(0, 4);
    crossover.quadrant2.allocate(0, 4);
    elements::c_aperture.sec_status.allocate(0, 4);
    const int statuses[5] = {5, -21, 3, -89, 5};
    for (int i = 0; i < 5; ++i) fill_slot(i, statuses[i]);
    deck::input.n_probe = 1;
  }
  // Every table of slot i carries the mark i.
  static void fill_slot(int i, int status) {
    set_slot(i, 1e-3 * i, -1e-3 * i, 0.1 * i, 0.01 * i, 0.02 * i, 1.0 + i, 0.5 * i, -0.1 * (i + 1),
             kElectron, status);
    vector.iparticles(4, i) = 100 + i;
    vector.iparticles(kCrossed, i) = i % 2;
    for (int k = 1; k <= 8; ++k) vector.cparticles(k, i) = 10.0 * i + k;
    crossover.lcross(i) = i % 2 == 0;
    crossover.quadrant(i) = 1 + i % 4;
    crossover.quadrant2(i) = 4 - i % 4;
    elements::c_aperture.sec_status(i) = 20 + i;
  }
  // Slot k holds what slot `from` held.
  static void expect_moved(int k, int from) {
    EXPECT_EQ(vector.iparticles(kNumber, k), k);
    EXPECT_EQ(vector.particles(kX, k), 1e-3 * from);
    EXPECT_EQ(vector.particles(kCharge, k), -0.1 * (from + 1));
    EXPECT_EQ(vector.iparticles(4, k), 100 + from);
    EXPECT_EQ(vector.iparticles(kCrossed, k), from % 2);
    for (int c = 1; c <= 8; ++c) EXPECT_EQ(vector.cparticles(c, k), 10.0 * from + c);
    EXPECT_EQ(crossover.lcross(k), from % 2 == 0);
    EXPECT_EQ(crossover.quadrant(k), 1 + from % 4);
    EXPECT_EQ(crossover.quadrant2(k), 4 - from % 4);
    EXPECT_EQ(elements::c_aperture.sec_status(k), 20 + from);
  }
};

TEST_F(CleanStack, LostParticlesLeaveAndEverythingPerSlotMovesWithItsParticle) {
  test::WorkDir dir;
  ASSERT_TRUE(open_unit(32, "vuzer.Lost_Part.001", OpenMode::replace));
  clean_stack();
  close_unit(32);
  EXPECT_EQ(deck::input.n_particles, 3);
  expect_moved(0, 0);
  expect_moved(1, 2);
  expect_moved(2, 4);
  EXPECT_EQ(diagnostics::emitt.n_discarded, 2);
  EXPECT_EQ(deck::input.n_probe, 1);  // -21 and -89 are no probes
  EXPECT_FALSE(deck::contrl.l_stop);

  // The lost-particle table: the two removed slots, as stored (beta*gamma, absolute).
  ParticleFileReader lost("vuzer.Lost_Part.001", false);
  ParticleFileRecord r;
  const int removed[2] = {1, 3};
  const int codes[2] = {-21, -89};
  for (int j = 0; j < 2; ++j) {
    ASSERT_EQ(lost.next(r), ParticleFileReader::Result::ok) << lost.message();
    const int i = removed[j];
    EXPECT_NEAR(r.x, 1e-3 * i, 1e-7 * i);
    EXPECT_NEAR(r.z, 0.1 * i, 1e-5 * i);
    EXPECT_NEAR(r.pz, 1.0 + i, 1e-4 * (1 + i));
    EXPECT_NEAR(r.charge, -0.1 * (i + 1), 1e-5);
    EXPECT_EQ(r.species, kElectron);
    EXPECT_EQ(r.status, codes[j]);
  }
  EXPECT_EQ(lost.next(r), ParticleFileReader::Result::end);
}

TEST_F(CleanStack, ALostReferenceGivesSlotZeroToTheNextParticleAndBinaryRecordsAreExact) {
  test::WorkDir dir;
  deck::contrl.BINARY = true;
  fill_slot(0, -17);  // a lost probe particle in the reference slot
  ASSERT_TRUE(open_unit(32, "lost", OpenMode::replace, true));
  clean_stack();
  close_unit(32);
  EXPECT_EQ(deck::input.n_particles, 2);
  expect_moved(0, 2);
  expect_moved(1, 4);
  EXPECT_EQ(deck::input.n_probe, 0);
  EXPECT_EQ(diagnostics::emitt.n_discarded, 3);

  ParticleFileReader lost("lost", true);
  ParticleFileRecord r;
  ASSERT_EQ(lost.next(r), ParticleFileReader::Result::ok);
  EXPECT_EQ(r.status, -17);
  EXPECT_EQ(r.pz, 1.0);  // unformatted records keep every bit
  EXPECT_EQ(r.charge, -0.1);
  EXPECT_EQ(std::filesystem::file_size("lost"), 3u * 80u);
}

TEST_F(CleanStack, AFullStackStopsTheRunAndEndsSecondaryEmission) {
  test::WorkDir dir;
  elements::c_aperture.MAX_SECONDARY = 3;
  ASSERT_TRUE(open_unit(32, "lost", OpenMode::replace));
  test::CaptureStdout out;
  clean_stack();
  EXPECT_EQ(deck::input.n_particles, 3);
  EXPECT_TRUE(deck::contrl.l_stop);
  for (int a = 0; a <= 500; ++a) EXPECT_FALSE(elements::c_aperture.ap_secondary(a));
  const std::string s = out.str();
  EXPECT_NE(s.find("  Too many Particles on Stack\n"), std::string::npos) << s;
  EXPECT_NE(s.find("  Maximum number of Particles is:           3\n"), std::string::npos) << s;
  EXPECT_NE(s.find("  Program stops\n"), std::string::npos);
}

TEST_F(CleanStack, ALostParticleTableThatCannotBeWrittenStopsTheProgram) {
  // No lost-particle table open: the records would be lost without a word.
  test::CaptureStdout out;
  EXPECT_THROW(clean_stack(), ProgramStop);
  EXPECT_EQ(out.str(), "\n          Error writing lost particle data\n          Program stops\n\n");
}

}  // namespace
}  // namespace kvora::core
