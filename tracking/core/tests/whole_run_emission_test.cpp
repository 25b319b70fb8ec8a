// Emission from the cathode inside whole runs of the tracking loop.
//  - The emission delay TAU: every particle waiting at the cathode has its emission clock
//    put back by |TAU| ln u, u uniform in (0, 1]: the delays follow the exponential law of
//    mean |TAU| (a cathode's response time), and each particle is born when its own clock
//    reaches the emission clock, to drift from the cathode from then on.
//  - The Schottky effect: a bunch emitted in a cathode field E (MV/m) gains
//    Q_SCHOTTKY E + SRT_Q_SCHOTTKY sqrt(E) in charge, each particle its equal share as it is
//    born.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tracking/core/tests/whole_run.hpp"

namespace kvora::test {
namespace {

TEST_F(WholeRun, EmissionDelaysFollowTheExponentialLawOfTau) {
  const double tau = 0.01;  // ns
  const int n = 400;
  std::vector<FileParticle> start(n);
  for (int i = 0; i < n; ++i) {
    start[i].status = -1;  // waiting at the cathode, all with the same clock
    start[i].pz = 1e6;
    start[i].px = 2e3 * std::sin(1.7 * i);
    start[i].q = -1e-4;
  }
  write_distribution("tau.ini", start);
  write_file("tau.in", "&NEWRUN Distribution='tau.ini' Auto_Phase=F H_max=1e-3 High_res=T TAU=" + num(tau) +
                       "\n  ZSTART=0.0 ZSTOP=0.08 Zphase=1 PhaseS=T /\n");
  run_to_end("tau");

  const std::vector<FileParticle> end = last_dump("tau");
  ASSERT_EQ(static_cast<int>(end.size()), n);
  // Born at its own clock: the time since birth, z / v, is the clock less the emission
  // clock, one value for all.
  std::vector<double> birth(n), clocks(n);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(end[i].status, 5);
    const Velocity v = velocity(end[i]);
    birth[i] = end[i].t - end[i].z / v.z;
    clocks[i] = end[i].t;
    EXPECT_NEAR(birth[i], birth[0], 1e-12);
    EXPECT_NEAR(end[i].x, v.x / v.z * end[i].z, 1e-12);
  }
  // The delays against the particle emitted first: a sample of the exponential law of mean
  // tau (shifted by the first of n delays, tau / n on average).
  const double last = *std::max_element(clocks.begin(), clocks.end());
  std::vector<double> delay;
  for (double c : clocks) delay.push_back(last - c);
  std::sort(delay.begin(), delay.end());
  double mean = 0.0, ks = 0.0;
  for (int i = 0; i < n; ++i) {
    mean += delay[i] / n;
    const double cdf = 1.0 - std::exp(-delay[i] / tau);
    ks = std::max({ks, std::abs(cdf - static_cast<double>(i) / n), std::abs(cdf - static_cast<double>(i + 1) / n)});
  }
  EXPECT_NEAR(mean, tau, 4.0 * tau / std::sqrt(n));
  EXPECT_LT(ks, 1.63 / std::sqrt(n));  // Kolmogorov-Smirnov at the 1 % level
}

TEST_F(WholeRun, SchottkyEffectAddsItsChargeToEveryParticleBornInTheCathodeField) {
  const double cathode_field = 20.0;               // MV/m
  const double q_schottky = 0.05, q_srt = 0.02;    // nC per MV/m, nC per sqrt(MV/m)
  const int n = 40;
  // A static field, uniform from behind the cathode to 2 cm, dying out by 5 cm.
  write_file("dc.dat", table_text([](double z) { return z < 0.02 ? 1.0 : std::pow(std::cos(78.53981633974483 * (z - 0.02)), 2); },
                                  -0.01, 0.04, 501));
  std::vector<FileParticle> start(n);
  for (int i = 0; i < n; ++i) {
    start[i].status = -1;
    start[i].t = -1e-2 * i / n;  // ns, born one after the other
    start[i].x = 1e-4 * std::cos(i);
    start[i].y = 1e-4 * std::sin(i);
    start[i].q = -1e-3 * (1 + i % 3);
  }
  write_distribution("dc.ini", start);
  write_file("dc.in", "&NEWRUN Distribution='dc.ini' Auto_Phase=F H_max=1e-3 High_res=T\n"
                      "  Q_Schottky=" + num(q_schottky) + " SRT_Q_Schottky=" + num(q_srt) +
                      "\n  ZSTART=0.0 ZSTOP=0.1 Zphase=1 PhaseS=T /\n"
                      "&CAVITY LEField=T File_Efield(1)='dc.dat' Nue(1)=0.0 MaxE(1)=" + num(-cathode_field) +
                      " C_pos(1)=0.0 /\n");
  run_to_end("dc");

  const std::vector<FileParticle> end = last_dump("dc");
  ASSERT_EQ(static_cast<int>(end.size()), n);
  const double share = (q_schottky * cathode_field + q_srt * std::sqrt(cathode_field)) / n;  // nC
  double q0 = 0.0, q1 = 0.0;
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(end[i].status, 5);
    EXPECT_NEAR(end[i].q, start[i].q - share, 1e-9 * share);
    q0 += start[i].q;
    q1 += end[i].q;
  }
  EXPECT_NEAR(q1 - q0, -(q_schottky * cathode_field + q_srt * std::sqrt(cathode_field)), 1e-9);
}

}  // namespace
}  // namespace kvora::test
