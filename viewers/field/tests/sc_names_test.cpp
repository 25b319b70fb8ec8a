// The distribution names the space-charge viewer accepts: dumps of a run by project,
// position and run, a run by project and run, a project alone, or a file of its own.

#include <gtest/gtest.h>

#include "sc_test_support.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/field/sc_names.hpp"
#include "viewers/toolkit/records.hpp"

namespace kvora::fieldview::test {
namespace {

TEST(DistributionNames, TheFormsOfAName) {
  struct Case {
    const char* name;
    bool direct, position_given;
    const char* project;
    const char* zpos;
    const char* run_suffix;
    int run;
  };
  const Case cases[] = {
      {"vuzer.0150.001      ", false, true, "vuzer", ".0150", ".001", 1},
      {"vuzer.0150 ", false, true, "vuzer", ".0150", ".001", 1},
      {"vuzer.0150.12", false, true, "vuzer", ".0150", ".012", 12},
      {"vuzer.15", false, true, "vuzer", ".0015", ".001", 1},
      {"vuzer,3", false, false, "vuzer", ".end", ".003", 3},
      {"vuzer", false, false, "vuzer", ".end", ".001", 1},
      {"beam.ini", true, false, "beam", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = parse_distribution_name(c.name);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->direct, c.direct);
    EXPECT_EQ(r->position_given, c.position_given);
    EXPECT_EQ(r->project, c.project);
    EXPECT_EQ(r->zpos, c.zpos);
    EXPECT_EQ(r->run_suffix, c.run_suffix);
    EXPECT_EQ(r->run, c.run);
    if (c.direct) {
      EXPECT_EQ(r->file, "beam.ini");
    }
  }
}

// Position and run are read from the columns after the first point (or comma): where they
// hold no number the name names no dump and is refused, so that it is asked again.
TEST(DistributionNames, NamesWithoutNumbersWhereTheFormPutsThemAreRefused) {
  for (const char* name : {"vuzer.150.001", "my.dir/vuzer.0150.001", "vuzer.0150.0012", "vuzer.abcd", "vuzer,x",
                           "vuzer,", "vuzer.-150", "vuzer.0150.1x"}) {
    EXPECT_FALSE(parse_distribution_name(name).has_value()) << name;
  }
}

TEST_F(SpaceChargeTest, AProjectStyleNameSetsTheRunListRequest) {
  const Outcome o = run([] { ASSERT_TRUE(find_project("vuzer.0150.001").has_value()); });
  EXPECT_EQ(toolkit::chara.project, "vuzer");
  EXPECT_EQ(toolkit::chara.zpos, ".0150");
  EXPECT_EQ(toolkit::chara.run, ".001");
  EXPECT_EQ(deck::input.RUN, 1);
  EXPECT_TRUE(toolkit::logo(toolkit::logo_word::run_list));
  EXPECT_EQ(o.text, "\n     Project name is: vuzer\n     position is:   0150\n     Run number is:   001\n");
  EXPECT_EQ(composed_distribution_name(), "vuzer.0150.001");
}

TEST_F(SpaceChargeTest, AProjectAloneShowsTheEndOfItsLastRun) {
  const Outcome o = run([] { find_project("vuzer"); });
  EXPECT_TRUE(o.prints("     position is:   end \n")) << o.text;
  EXPECT_EQ(toolkit::chara.zpos, ".end");
}

TEST_F(SpaceChargeTest, ADistributionFileIsReadUnderItsOwnName) {
  toolkit::chara.title2 = "\\fiz = 1.0 \\fim";
  deck::input.RUN = 4;
  const Outcome o = run([] { ASSERT_TRUE(find_project("beam.ini").has_value()); });
  EXPECT_EQ(deck::fnames.DISTRIBUTION, "beam.ini");
  EXPECT_EQ(deck::input.RUN, 0);
  EXPECT_FALSE(toolkit::logo(toolkit::logo_word::run_list));
  EXPECT_EQ(toolkit::chara.title2, "");
  EXPECT_EQ(o.text, "\n\n     WARNING: Unknown solenoid field might corrupt emittance calculation\n");
}

TEST_F(SpaceChargeTest, ARefusedNameChangesNothing) {
  deck::fnames.DISTRIBUTION = "vuzer.0100.001";
  toolkit::chara.project = "vuzer";
  const Outcome o = run([] { EXPECT_FALSE(find_project("vuzer.150.001").has_value()); });
  EXPECT_TRUE(o.prints("vuzer.150.001")) << o.text;
  EXPECT_EQ(deck::fnames.DISTRIBUTION, "vuzer.0100.001");
  EXPECT_EQ(toolkit::chara.zpos, "");
}

}  // namespace
}  // namespace kvora::fieldview::test
