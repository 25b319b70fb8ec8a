#include "tracking/core/beam_monitor.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <utility>

#include "tracking/core/constants.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/tests/particle_tables.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {
namespace {

using test::make_tables;
using test::set_slot;

// Writes slots 0..n-1 back as a time step would.
void write_back(int n) {
  for (int i = 0; i < n; ++i) {
    get_data(i, vector.act_part, vector.iact_part, true);
    put_data(i, vector.act_part, vector.iact_part, 1e-3);
  }
}

TEST(BeamMonitor, MomentsFromDeviationSumsEqualTheDirectOnes) {
  // A bunch far from the origin: the sums of deviations from the last means keep the
  // rms sizes exact where sums of squares of the positions would lose them.
  const int n = 200;
  make_tables(n);
  std::mt19937 gen(3);
  std::normal_distribution<double> g(0.0, 1.0);
  for (int i = 0; i < n; ++i)
    set_slot(i, 0.3 + 1e-4 * g(gen), -0.2 + 2e-4 * g(gen), 1000.0 + 1e-5 * g(gen), 0.01 * g(gen),
             0.02 * g(gen), 50.0 + g(gen), 0.0, -(1.0 + 0.5 * (i % 3)) * 1e-3, kElectron, 5);
  summing.x_ref = 0.3;
  summing.y_ref = -0.2;
  summing.z_ref = 1000.0;
  write_back(n);
  beam_monitor();

  double q = 0, mx = 0, my = 0, mz = 0, mpz = 0;
  for (int i = 0; i < n; ++i) {
    const double w = std::abs(vector.particles(kCharge, i));
    q += w;
    mx += w * vector.particles(kX, i);
    my += w * vector.particles(kY, i);
    mz += w * vector.particles(kZ, i);
    mpz += w * vector.particles(kPz, i);
  }
  mx /= q, my /= q, mz /= q, mpz /= q;
  double vx = 0, vz = 0;
  for (int i = 0; i < n; ++i) {
    const double w = std::abs(vector.particles(kCharge, i));
    vx += w * std::pow(vector.particles(kX, i) - mx, 2);
    vz += w * std::pow(vector.particles(kZ, i) - mz, 2);
  }
  const auto& em = diagnostics::emitt;
  EXPECT_NEAR(em.cen_x(0), mx, 1e-15);
  EXPECT_NEAR(em.cen_y(0), my, 1e-15);
  EXPECT_NEAR(em.cen_z0, mz, 1e-12);
  EXPECT_NEAR(em.rms_x(0), std::sqrt(vx / q), 1e-12 * std::sqrt(vx / q) + 1e-18);
  EXPECT_NEAR(em.rms_z(0), std::sqrt(vz / q), 1e-9 * std::sqrt(vz / q));
  EXPECT_FALSE(deck::contrl.l_no_field);
  EXPECT_NEAR(em.beta_sc, mpz / em.gamma_sc, 1e-15);
  EXPECT_GT(em.gamma_sc, 49.0);
  // The sums start again from the new means.
  EXPECT_EQ(summing.count, 0);
  EXPECT_EQ(summing.sx, 0.0);
  EXPECT_EQ(summing.z_ref, em.cen_z0);
}

// The rms sizes by two passes: the charge-weighted centre, then the deviations from it.
std::array<double, 3> direct_rms(int n) {
  std::array<double, 3> mean{}, var{};
  double q = 0;
  for (int i = 0; i < n; ++i) {
    const double w = std::abs(vector.particles(kCharge, i));
    q += w;
    for (int c = 0; c < 3; ++c) mean[c] += w * vector.particles(kX + c, i);
  }
  for (int c = 0; c < 3; ++c) mean[c] /= q;
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c)
      var[c] += std::abs(vector.particles(kCharge, i)) * std::pow(vector.particles(kX + c, i) - mean[c], 2);
  return {std::sqrt(var[0] / q), std::sqrt(var[1] / q), std::sqrt(var[2] / q)};
}

// The moments of a distribution just read (the distribution reader starts the sums of a
// new bunch about the origin): a bunch a nanometre wide 10 mm off the axis, and a bunch of
// identical particles.  Sums of squares of the positions would leave (10 mm / 1 nm)^2
// times the rounding of a double in the variance: a size wrong by per cents, or a negative
// variance and the stop of the run.
TEST(BeamMonitor, NarrowBunchFarOffTheAxisKeepsItsRmsSizes) {
  struct Case {
    const char* name;
    std::array<double, 3> centre;  // m
    std::array<double, 3> rms;     // m
  };
  for (const Case& c : {Case{"narrow, off the axis", {0.01, -0.02, 5.0}, {1e-9, 2e-9, 3e-9}},
                        Case{"identical particles", {3e-3, -2e-3, 1e-3}, {0.0, 0.0, 0.0}}}) {
    SCOPED_TRACE(c.name);
    reset_particle_records();
    deck::reset_run_state();
    diagnostics::reset_emitt();
    const int n = 100;
    make_tables(n);
    std::mt19937 gen(7);
    std::normal_distribution<double> g(0.0, 1.0);
    for (int i = 0; i < n; ++i)
      set_slot(i, c.centre[0] + c.rms[0] * g(gen), c.centre[1] + c.rms[1] * g(gen), c.centre[2] + c.rms[2] * g(gen),
               0.0, 0.0, 10.0, 0.0, -1e-3, kElectron, 5);
    restart_step_sums();
    test::CaptureStdout out;
    beam_monitor();
    EXPECT_EQ(out.str(), "");
    EXPECT_FALSE(deck::contrl.l_stop);
    const auto& em = diagnostics::emitt;
    const std::array<double, 3> rms = direct_rms(n), got = {em.rms_x(0), em.rms_y(0), em.rms_z(0)};
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(got[k], rms[k], 1e-9 * rms[k] + 1e-14 * std::abs(c.centre[k])) << "coordinate " << k;
      if (c.rms[k] > 0.0) EXPECT_NEAR(rms[k], c.rms[k], 0.2 * c.rms[k]);
    }
  }
}

// A bunch 10 nm long at beta = 0.995 moves 0.6 mm, 60000 rms lengths, in a step of 2 ps:
// the sums of the step are deviations from where its centre arrives, so the rms sizes
// after the step are those of the particles, not the remains of a cancellation.
TEST(BeamMonitor, ABunchMovingManyRmsLengthsInAStepKeepsItsRmsSizes) {
  const int n = 200;
  make_tables(n);
  std::mt19937 gen(11);
  std::normal_distribution<double> g(0.0, 1.0);
  for (int i = 0; i < n; ++i)
    set_slot(i, 2e-3 + 1e-6 * g(gen), -1e-3 + 2e-6 * g(gen), 0.3 + 1e-8 * g(gen), 1e-3 * g(gen), 2e-3 * g(gen),
             10.0 * (1.0 + 1e-4 * g(gen)), 0.0, -(1.0 + 0.5 * (i % 3)) * 1e-3, kElectron, 5);
  restart_step_sums();
  beam_monitor();
  const double h = 2e-3;  // ns
  auto& P = vector.particles;
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) P(kX + c, i) += clight * h * P(kPx + c, i) / P(kGamma, i);
  aim_step_sums(h);
  write_back(n);
  beam_monitor();
  const auto& em = diagnostics::emitt;
  const std::array<double, 3> rms = direct_rms(n), got = {em.rms_x(0), em.rms_y(0), em.rms_z(0)};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], rms[k], 1e-9 * rms[k]) << "coordinate " << k;
  EXPECT_NEAR(em.cen_z0, 0.3 + clight * h * em.beta_sc, 1e-9);
}

TEST(BeamMonitor, FewerThanFiveParticlesGiveNoField) {
  make_tables(4);
  for (int i = 0; i < 4; ++i) set_slot(i, 1e-3 * i, 0, 2.0 + 0.01 * i, 0, 0, 3.0, 0, -1e-3, kElectron, 5);
  summing.z_ref = 2.0;
  write_back(4);
  beam_monitor();
  const auto& em = diagnostics::emitt;
  EXPECT_TRUE(deck::contrl.l_no_field);
  EXPECT_NEAR(em.cen_z0, 2.015, 1e-15);  // the mean z still follows the bunch
  EXPECT_EQ(em.rms_x(0), 0.0);
  EXPECT_EQ(em.rms_z(0), 0.0);
  EXPECT_EQ(em.gamma_sc, 1.0);
  EXPECT_EQ(em.beta_sc, 0.0);
  EXPECT_FALSE(deck::contrl.l_stop);
}

TEST(BeamMonitor, NoParticleLeftStopsTheRunUnlessSomeStillWait) {
  make_tables(1);
  deck::contrl.l_emission = true;
  beam_monitor();
  EXPECT_FALSE(deck::contrl.l_stop);
  deck::contrl.l_emission = false;
  test::CaptureStdout out;
  beam_monitor();
  EXPECT_TRUE(deck::contrl.l_stop);
  EXPECT_EQ(out.str(), "\n          No active particles on stack\n          Program stops\n");
}

TEST(BeamMonitor, AParticleWithoutFiniteValuesStopsTheRun) {
  // One particle whose momentum overflowed: the moments of the step cannot be formed, and
  // a mean z that is NaN would never reach the next output point.
  const double huge = 1e308;
  for (const auto& [px, quantity] : {std::pair{huge * 10.0, "mean px of the bunch is infinite"},
                                     std::pair{std::nan(""), "mean px of the bunch is NaN"}}) {
    SCOPED_TRACE(quantity);
    make_tables(10);
    for (int i = 0; i < 10; ++i) set_slot(i, 1e-4 * i, 0.0, 0.5, i == 7 ? px : 0.0, 0.0, 10.0, 0.0, -1e-3, kElectron, 5);
    diagnostics::emitt.cen_z0 = 0.25;
    deck::input.n_steps = 42;
    write_back(10);
    const test::Outcome o = test::run([] { beam_monitor(); });
    EXPECT_TRUE(o.stopped);
    EXPECT_EQ(o.text, std::string("\n          The moments of the bunch are not finite after time step 42:\n"
                                  "          ") +
                          quantity +
                          " (the bunch was at z =   0.2500     m)\n"
                          "          No table line is written from them; Program stops\n\n");
  }
}

// A viewer that loads a distribution without active particles asks for no field only.
TEST(BeamMonitor, QuietMonitorReportsNoFieldInsteadOfStopping) {
  make_tables(1);
  deck::contrl.l_quiet_monitor = true;
  test::CaptureStdout out;
  beam_monitor();
  EXPECT_FALSE(deck::contrl.l_stop);
  EXPECT_TRUE(deck::contrl.l_no_field);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace kvora::core
