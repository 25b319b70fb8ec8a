// A wake element inside a whole run of the tracking loop: a purely capacitive monopole
// wake, W(s) = 1/C for every trailing distance s > 0.  Its loss factor is k = 1/(2 C): a
// bunch of charge Q passing it loses k Q^2 = Q^2 / (2 C) in all, the energy of a capacitor
// charged with Q, whatever its shape; each electron loses the voltage of the charge ahead
// of it, Q_ahead / C.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tracking/core/tests/whole_run.hpp"

namespace kvora::test {
namespace {

TEST_F(WholeRun, WakePointKicksTheBunchByTheLossFactorOfItsWake) {
  const double capacitance = 1e-12;  // F
  const double q_total = 1e-9;       // C
  const int n = 400;
  std::mt19937 gen(5);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<FileParticle> start(n);
  for (int i = 0; i < n; ++i) {
    start[i].z = i == 0 ? 0.0 : 1e-3 * g(gen);
    start[i].x = i == 0 ? 0.0 : 1e-4 * g(gen);
    start[i].pz = 10e6;
    start[i].q = -q_total * 1e9 / n;
  }
  write_distribution("wake.ini", start);
  // Method F wake file: no tables, R = 0, L = 0, C.
  write_file("cap.dat", "0 0\n0.0 0.0\n" + num(capacitance) + " 0.0\n");
  write_file("wake.in", "&NEWRUN Distribution='wake.ini' Auto_Phase=F H_max=1e-3 High_res=T\n"
                        "  ZSTART=0.0 ZSTOP=0.4 Zphase=1 PhaseS=T /\n"
                        "&WAKE LWake=T WK_Type(1)='Monopole_Method_F' WK_Filename(1)='cap.dat'\n"
                        "  WK_Z(1)=0.2 WK_N_Bin(1)=40 /\n");
  run_to_end("wake");

  const std::vector<FileParticle> end = last_dump("wake");
  ASSERT_EQ(static_cast<int>(end.size()), n);
  // Charge ahead of each electron in the start bunch (the kick comes after a drift in which
  // no electron overtakes another).
  std::vector<double> zs;
  for (const FileParticle& p : start) zs.push_back(p.z);
  std::sort(zs.begin(), zs.end());
  double loss = 0.0;  // J
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    const double de = kinetic_energy(end[i]) - kinetic_energy(start[i]);  // eV
    loss += -de * std::abs(start[i].q) * 1e-9;
    const auto ahead = zs.end() - std::upper_bound(zs.begin(), zs.end(), start[i].z);
    const double q_ahead = q_total * (static_cast<double>(ahead) + 0.5) / n;
    // The line density is binned and smoothed before the convolution: each kick within a
    // few per cent of the whole bunch's voltage Q / C.
    EXPECT_NEAR(-de, q_ahead / capacitance, 0.03 * q_total / capacitance);
  }
  EXPECT_NEAR(loss, q_total * q_total / (2.0 * capacitance), 0.01 * q_total * q_total / (2.0 * capacitance));
}

}  // namespace
}  // namespace kvora::test
