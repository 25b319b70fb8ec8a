// A distribution that holds a secondary electron still waiting to start (status -4), as the
// particle dumps of a run with delayed secondary emission hold it.  With secondary emission
// in the deck the electron starts when its delay has passed and is tracked from there; without
// it the file is refused, naming the record, instead of being tracked with a status that no
// table of the run holds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tracking/core/tests/whole_run.hpp"

namespace kvora::test {
namespace {

constexpr double p_ref = 5e6;       // eV/c
constexpr double delay = 0.01;      // ns, time the secondary still waits
constexpr double x_secondary = 1e-3;  // m

// Reference (active) and, last, a secondary electron that starts `delay` later at the same z.
void write_two_rows() {
  std::vector<FileParticle> ps(2);
  ps[0].pz = p_ref;
  ps[0].q = -1e-3;
  ps[1] = ps[0];
  ps[1].x = x_secondary;
  ps[1].t = -delay;
  ps[1].status = -4;
  write_distribution("sec.ini", ps);
}

std::string deck(bool emission) {
  std::string d =
      "&NEWRUN Distribution='sec.ini' Auto_Phase=F H_max=0.002\n"
      "  ZSTART=0.0 ZSTOP=0.1 Zemit=5 Zphase=1 PhaseS=T /\n";
  // A pipe far wider than the beam: emission is on, nothing hits the wall.
  d += "&APERTURE LApert=T File_Aperture(1)='RAD' AP_R(1)=50 AP_Z1(1)=0.0 AP_Z2(1)=0.1";
  if (emission) d += " SE_D0(1)=1 SE_FS(1)=1.5 SE_EPM(1)=0.5 SE_TAU(1)=0.01";
  return d + " /\n";
}

TEST_F(WholeRun, WaitingSecondaryReadFromFileStartsAfterItsDelay) {
  write_two_rows();
  write_file("sec.in", deck(true));
  run_to_end("sec");
  const std::vector<FileParticle> end = last_dump("sec");
  ASSERT_EQ(end.size(), 2u);
  // Started as the first generation of an active particle (5 + 3).
  EXPECT_EQ(end[1].status, 8);
  EXPECT_EQ(end[1].x, x_secondary);
  // Both drift at one velocity; the secondary has moved for `delay` less.
  const Velocity v = velocity(end[0]);
  EXPECT_NEAR(end[0].z - end[1].z, v.z * delay, 1e-7);  // five digits of the dump
  EXPECT_NEAR(end[1].pz, p_ref, 1e-6);
}

TEST_F(WholeRun, WaitingSecondaryWithoutSecondaryEmissionIsRefusedNamingTheRecord) {
  write_two_rows();
  write_file("sec.in", deck(false));
  const Outcome r = run([] {
    const char* argv[] = {"kvora", "sec"};
    core::run_kvora(2, argv);
  });
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.status, core::exit_status::fatal) << r.text;
  EXPECT_TRUE(r.prints("record 2 of input distribution sec.ini")) << r.text;
  EXPECT_TRUE(r.prints("status -4")) << r.text;
  EXPECT_TRUE(dump_files("sec").empty());
}

}  // namespace
}  // namespace kvora::test
