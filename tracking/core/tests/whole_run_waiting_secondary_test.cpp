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


// A secondary electron waiting at an aperture (status -4) in a bunch under space charge is
// no emission from the cathode: no cathode is located, no mirror charges act, and the run
// is the one without mirror charges, table for table.  A particle waiting at the cathode
// (status -1) in its place makes a cathode emission: the cathode lies at the bunch tail and
// its mirror charges act.
TEST_F(WholeRun, OnlyParticlesWaitingAtTheCathodeLocateItAndBringMirrorCharges) {
  BunchShape shape;
  shape.n = 100;
  shape.sig_pz = 1.5e4;
  const std::vector<FileParticle> bunch = gaussian_bunch(shape);
  auto deck = [](const std::string& file, bool mirror) {
    return "&NEWRUN Distribution='" + file + "' Auto_Phase=F H_max=0.002\n"
           "  ZSTART=0.0 ZSTOP=0.05 Zemit=5 Zphase=1 EmitS=T PhaseS=T /\n"
           "&CHARGE LSPCH=T Nrad=10 Nlong_in=20 LMirror=" + std::string(mirror ? "T" : "F") + " /\n"
           "&APERTURE LApert=T File_Aperture(1)='RAD' AP_R(1)=50 AP_Z1(1)=0.0 AP_Z2(1)=0.1\n"
           "  SE_D0(1)=1.5 SE_FS(1)=1.5 SE_EPM(1)=0.5 SE_TAU(1)=0.01 /\n";
  };
  struct Case {
    int status;    // of row 5
    bool cathode;  // a cathode emission
  };
  for (const Case c : {Case{-4, false}, Case{-1, true}}) {
    SCOPED_TRACE("status " + std::to_string(c.status));
    const std::string tag = c.status == -4 ? "sec" : "cath";
    std::vector<FileParticle> ps = bunch;
    ps[4].status = c.status;
    write_distribution(tag + ".ini", ps);
    write_file(tag + ".in", deck(tag + ".ini", true));
    const std::string out = run_to_end(tag);
    EXPECT_EQ(out.find("Cathode located at:") != std::string::npos, c.cathode) << out;
    EXPECT_EQ(out.find("mirror charges at the cathode are taken into account") != std::string::npos, c.cathode);
    if (c.cathode) continue;
    write_file("plain.in", deck(tag + ".ini", false));
    run_to_end("plain");
    for (const char* table : {"Xemit", "Yemit", "Zemit"}) {
      const std::vector<std::string> lines = read_lines(tag + "." + table + ".001");
      EXPECT_FALSE(lines.empty()) << table;
      EXPECT_EQ(lines, read_lines(std::string("plain.") + table + ".001")) << table;
    }
    const std::vector<std::string> dumps = dump_files(tag), plain = dump_files("plain");
    ASSERT_EQ(dumps.size(), plain.size());
    for (std::size_t k = 0; k < dumps.size(); ++k) EXPECT_EQ(read_lines(dumps[k]), read_lines(plain[k])) << dumps[k];
  }
}

}  // namespace
}  // namespace kvora::test
