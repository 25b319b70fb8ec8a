// Whole runs of the tracking program through a laser-driven plasma cavity and a plasma
// lens whose amplitude factor is held at 0: a filling field that starts empty (T_NULL = 0)
// and fills so slowly that its amplitude stays exactly 0.  Such cavities must not touch
// the bunch: every momentum comes out as it went in and every particle drifts on its
// straight line.  The same line at full amplitude shows that the cavities do act.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tracking/core/tests/whole_run.hpp"

namespace kvora::test {
namespace {

// Electrons of 5 MeV/c off the axis with transverse momenta, ahead of the plasma at 0.05 m
// and the lens at 0.2 m.
std::vector<FileParticle> plasma_line(const std::string& cavity_extra) {
  std::vector<FileParticle> start;
  for (int i = 0; i < 6; ++i) {
    FileParticle p;
    p.x = 1e-5 * (i - 2.5);
    p.y = 0.7e-5 * (i % 3 - 1);
    p.z = -2e-5 * i;
    p.px = 2e3 * (i - 3);
    p.py = -1e3 * (i % 2);
    p.pz = 5e6 * (1.0 + 0.01 * i);
    p.q = -0.01;
    start.push_back(p);
  }
  write_distribution("pl.ini", start);
  write_file("pl.in",
             "&NEWRUN Distribution='pl.ini' Auto_Phase=F H_max=1e-4 ZSTART=0.0 ZSTOP=0.3 Zphase=1 PhaseS=T /\n"
             "&CAVITY LEField=T\n"
             " File_Efield(1)='PLASMA' C_pos(1)=0.05 P_Z1(1)=0.01 P_Z2(1)=0.05 P_R1(1)=0.004 P_R2(1)=0.004\n"
             " P_N=1e17 E_A0=0.3 E_sig=20e-6 E_ZR=0.01 E_Z0=0.08 E_sigz=5e-6 Zeta=-20e-6\n"
             " File_Efield(2)='PLASMA_LENS' C_pos(2)=0.2 P_Z1(2)=0.005 P_Z2(2)=0.03 P_R1(2)=0.001 P_R2(2)=0.001\n"
             " P_I0(2)=200 P_RC(2)=1e-3\n" +
                 cavity_extra + " /\n");
  return start;
}

TEST_F(WholeRun, PlasmaCavityAndLensOfAmplitudeZeroLeaveTheBunchAlone) {
  struct Case {
    const char* what;
    const char* extra;
    bool silent;
  };
  const Case cases[] = {
      {"amplitude 0",
       " T_dependence(1)='FILL' T_null(1)=0 C_tau(1)=1e30 T_dependence(2)='FILL' T_null(2)=0 C_tau(2)=1e30",
       true},
      {"full amplitude", "", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::vector<FileParticle> start = plasma_line(k.extra);
    run_to_end("pl");
    const std::vector<FileParticle> end = last_dump("pl");
    ASSERT_EQ(end.size(), start.size());
    double largest_change = 0.0;  // eV/c
    for (std::size_t i = 0; i < end.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(end[i].status, 5);
      const double change[3] = {end[i].px - start[i].px, end[i].py - start[i].py, end[i].pz - start[i].pz};
      for (double d : change) largest_change = std::max(largest_change, std::fabs(d));
      if (!k.silent) continue;
      // Unchanged momenta and a straight line, to the digits of the dump (10 nm in x and y).
      EXPECT_NEAR(end[i].px, start[i].px, 1e-9 * start[i].pz);
      EXPECT_NEAR(end[i].py, start[i].py, 1e-9 * start[i].pz);
      EXPECT_NEAR(end[i].pz, start[i].pz, 1e-9 * start[i].pz);
      const double dz = end[i].z - start[i].z;
      EXPECT_NEAR(end[i].x - start[i].x, dz * start[i].px / start[i].pz, 5e-8);
      EXPECT_NEAR(end[i].y - start[i].y, dz * start[i].py / start[i].pz, 5e-8);
    }
    // The full fields move the momenta by far more than the dump's rounding.
    if (!k.silent) EXPECT_GT(largest_change, 1e3);
  }
}

}  // namespace
}  // namespace kvora::test
