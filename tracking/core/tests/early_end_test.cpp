// Runs whose tracking the stop flag ends early: each still finishes in order (the driver's
// attention line, the tables closed) and then exits with the status of an early end, so
// that a script can tell it from a run that reached ZSTOP and from a fatal stop.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "tracking/core/stop.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/core/tests/tracking_fixture.hpp"

namespace kvora::core {
namespace {

// A reference at x = 1 mm and eight electrons on a ring of 1 mm radius, all with the
// longitudinal momentum pz (eV/c) and at z0 (m).
std::vector<test::FileParticle> ring_bunch(double pz, double z0) {
  std::vector<test::FileParticle> ps(9);
  for (int k = 0; k < 9; ++k) {
    test::FileParticle& p = ps[k];
    const double a = (k - 1) * M_PI / 4.0;
    p.x = k == 0 ? 1e-3 : 1e-3 * std::cos(a);
    p.y = k == 0 ? 0.0 : 1e-3 * std::sin(a);
    p.z = z0;
    p.pz = pz;
    p.q = -1e-3;
  }
  return ps;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct EarlyEnd {
  const char* name;
  double pz;          // eV/c, momentum of the reference
  double z0;          // m, start of the bunch
  const char* decks;  // NEWRUN additions, then further groups
  const char* message;
};

// ZSTOP = 0.05 m; the aperture of 0.5 mm radius passes nothing of the bunch.
const EarlyEnd early_ends[] = {
    {"ReferenceBehindZstop", 5e6, 0.06, "/\n", "particle starts behind Zstop"},
    {"ReferenceTravellingBackwards", -5e6, 0.0, "/\n", "particle travels backwards"},
    {"ReferenceOutsideAperture", 5e6, 0.0,
     "/\n&APERTURE LApert=T File_Aperture(1)='RAD' AP_R(1)=0.5 AP_Z1(1)=0 AP_Z2(1)=0.04 /\n",
     "particle radius is larger than aperture"},
    {"NoParticleLeft", 5e6, 0.0,
     "Check_Ref_Part=F /\n"
     "&APERTURE LApert=T File_Aperture(1)='RAD' AP_R(1)=0.5 AP_Z1(1)=0.01 AP_Z2(1)=0.04 /\n",
     "no active particles on stack"},
    {"SecondaryStackFull", 5e6, 0.0,
     "Check_Ref_Part=F /\n"
     "&APERTURE LApert=T File_Aperture(1)='RAD' AP_R(1)=0.5 AP_Z1(1)=0.01 AP_Z2(1)=0.04\n"
     "  SE_D0(1)=5 SE_FS(1)=1.5 SE_EPM(1)=0.5 MAX_SECONDARY=9 LCLEAN_STACK=T /\n",
     "too many particles on stack"},
};

void PrintTo(const EarlyEnd& c, std::ostream* os) { *os << c.name; }

class EarlyEnds : public ::testing::TestWithParam<EarlyEnd> {
 protected:
  test::WorkDir dir_;
};

TEST_P(EarlyEnds, EndInOrderWithTheStatusOfAnEarlyEnd) {
  const EarlyEnd& c = GetParam();
  test::write_distribution("ring.ini", ring_bunch(c.pz, c.z0));
  test::write_file("ring.in",
                   std::string("&NEWRUN Distribution='ring.ini' Auto_Phase=F H_max=0.003 ZSTART=0 ZSTOP=0.05\n"
                               "  EmitS=T RefS=T ") +
                       c.decks);
  const test::ProgramRun r = test::run_program("timeout", "60 '" KVORA_PROGRAM "' ring");
  EXPECT_EQ(r.status, exit_status::ended_early) << r.out;
  EXPECT_NE(lower(r.out).find(lower(c.message)), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ATTENTION: PROGRAM IS QUITTING  EARLY !"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Goodbye."), std::string::npos) << r.out;  // the closing report
}

INSTANTIATE_TEST_SUITE_P(Runs, EarlyEnds, ::testing::ValuesIn(early_ends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvora::core
