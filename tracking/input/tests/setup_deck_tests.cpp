// Whole decks through read_parameters: a deck that switches on an element family (or a
// study) that this build lacks stops with a clear message naming it; nothing is skipped.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup_test_support.hpp"
#include "tracking/input/deck_reader.hpp"

namespace kvora::deck {
namespace {

using testing::fresh_pass;
using testing::Outcome;
using testing::run;
using testing::ScratchDir;

TEST(SetUpDeck, AFamilyNotInThisBuildStopsWithItsName) {
  ScratchDir dir;
  const std::string table = dir.write("table.dat", "0.0 1.0\n0.1 0.5\n");
  struct Case {
    const char* groups;
    const char* message;
  };
  const std::vector<Case> cases = {
      // Every cavity kind is built: a 3D map whose files are missing stops naming them.
      {"&CAVITY LEFIELD=T FILE_EFIELD(1)='3D_gun' NUE(1)=1.3 /", "(component file 3D_gun.ex)"},
      // Two numbers a line make one contour point of four: too few for a cathode.
      {"&CHARGE LSPCH=T L_CURVED_CATHODE=T CATHODE_CONTOUR='@' /", "a cathode contour needs at least 2 points"},
  };
  for (const Case& c : cases) {
    std::string groups = c.groups;
    if (const auto at = groups.find('@'); at != std::string::npos) groups.replace(at, 1, table);
    SCOPED_TRACE(groups);
    fresh_pass();
    fnames.project = "vuzer";
    fnames.deck = dir.write("vuzer.in", "&NEWRUN ZSTOP=1.0 /\n" + groups + "\n");
    contrl.l_log = false;  // no run log in the test's working directory
    input.loop_pass = 1;
    const Outcome o = run([] { read_parameters(); });
    EXPECT_TRUE(o.stopped);
    EXPECT_TRUE(o.prints("\n Initialize element settings:\n")) << o.text;
    EXPECT_TRUE(o.prints(c.message)) << o.text;
  }
}

TEST(SetUpDeck, ADeckWithoutElementsIsSetUpCompletely) {
  ScratchDir dir;
  fresh_pass();
  fnames.project = "vuzer";
  fnames.deck = dir.write("vuzer.in",
                         "&NEWRUN ZSTART=0.0 ZSTOP=1.0 ZEMIT=100 ZPHASE=10 PHASES=T EMITS=T H_MIN=0.002 /\n"
                         "&CHARGE LSPCH=T NRAD=12 NLONG_IN=24 MERGE_1=1,9,3 /\n");
  contrl.l_log = false;
  input.loop_pass = 1;
  const Outcome o = run([] { read_parameters(); });
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(input.H_MIN, input.H_MAX);
  EXPECT_EQ(input.n_warnings, 1);
  EXPECT_EQ(zdump.ZEMIT, 100);
  EXPECT_EQ(zdump.tag_scale, 100.0);
  EXPECT_EQ(spacecharge::grid.merge(2, 1), 3);
  EXPECT_EQ(spacecharge::spch.er.hi1(), 14);
}

}  // namespace
}  // namespace kvora::deck
