/*
 * Feeds start_prog literal arguments and compares the fields it fills, the text it prints and the
 * stops it makes. The clock is passed in as a fixed time, so the date stamp does not depend on
 * when the tests run. Arguments that must be accepted go through one helper that reports any stop
 * as a failure; those that must be refused call start_prog directly and inspect the outcome.
 */
#include "viewers/beam/start_prog.hpp"

#include <gtest/gtest.h>

#include "tracking/core/stop.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::beamview::testing {
namespace {

// 5 March, 09:07. tm_mon counts from 0, so 2 prints as month 03.
std::tm noon() {
  std::tm t{};
  t.tm_mday = 5;
  t.tm_mon = 2;  // March
  t.tm_hour = 9;
  t.tm_min = 7;
  return t;
}

// After a stop the default StartInfo is returned and the caller's checks still run, since EXPECT
// does not end the test.
StartInfo start(std::optional<std::string_view> arg, std::string* printed = nullptr) {
  StartInfo s;
  const test::Outcome o = test::run([&] { s = start_prog(arg, noon()); });
  EXPECT_FALSE(o.stopped) << o.text;
  if (printed) *printed = o.text;
  return s;
}

struct Case {
  const char* arg;
  const char* project;
  const char* z_suffix;
  const char* run_suffix;
  int run;
  bool lzpos;
  bool project_mode;
  const char* distribution;
};

TEST(StartProg, ArgumentsGiveProjectPositionRunOrFile) {
  const Case cases[] = {
      {"vuzer", "vuzer", ".end", ".001", 1, false, true, ""},
      {"vuzer,7", "vuzer", ".end", ".007", 7, false, true, ""},
      {"vuzer,1234", "vuzer", ".end", ".123", 123, false, true, ""},
      {"vuzer.0150.003", "vuzer", ".0150", ".003", 3, true, true, ""},
      {"vuzer.0150", "vuzer", ".0150", ".001", 1, true, true, ""},
      {"vuzer.100", "vuzer", ".0100", ".001", 1, true, true, ""},
      {"vuzer.", "vuzer", ".end", ".001", 1, false, true, ""},
      {"vuzer.0150_012", "vuzer", ".0150", ".012", 12, true, true, ""},
      {"beam.ini", "beam", "", "", 0, false, false, "beam.ini"},
      {"beam.ini_2", "beam", "", "", 0, false, false, "beam.ini_2"},
      {"vuzer.Lost_Part.001", "vuzer", "", "", 0, false, false, "vuzer.Lost_Part.001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    const StartInfo s = start(c.arg);
    EXPECT_EQ(s.fname, c.arg);
    EXPECT_EQ(s.project, c.project);
    EXPECT_EQ(s.z_suffix, c.z_suffix);
    EXPECT_EQ(s.run_suffix, c.run_suffix);
    EXPECT_EQ(s.run, c.run);
    EXPECT_EQ(s.lzpos, c.lzpos);
    EXPECT_EQ(s.project_mode, c.project_mode);
    EXPECT_EQ(s.lini, !c.project_mode);
    EXPECT_EQ(s.distribution, c.distribution);
  }
}

TEST(StartProg, NoArgumentWorksOnVuzerAndSaysSo) {
  std::string out;
  const StartInfo s = start(std::nullopt, &out);
  EXPECT_EQ(s.project, "vuzer");
  EXPECT_EQ(s.z_suffix, ".end");
  EXPECT_EQ(s.run_suffix, ".001");
  EXPECT_TRUE(s.project_mode);
  EXPECT_NE(out.find("     program was called with no arguments, \n"), std::string::npos) << out;
  EXPECT_NE(out.find("     try to work on project: vuzer"), std::string::npos) << out;
  EXPECT_NE(out.find("     z position: .end   \n"), std::string::npos) << out;
  EXPECT_NE(out.find("     run number: .001   \n"), std::string::npos) << out;
}

TEST(StartProg, ProjectModePrintsNamePositionAndRun) {
  std::string out;
  start("vuzer.0150.003", &out);
  // The 5 letters and 45 blanks make a name field of 50 places.
  EXPECT_NE(out.find("\n     Project name is: vuzer" + std::string(45, ' ') + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("     z position is:   0150\n"), std::string::npos) << out;
  EXPECT_NE(out.find("     Run number is:   003\n"), std::string::npos) << out;
}

TEST(StartProg, FileModeWarnsOfTheUnknownSolenoidField) {
  // The count is global and outlives a test, so it is cleared to make the 1 below come from this
  // start alone.
  deck::input.n_warnings = 0;
  std::string out;
  start("beam.ini", &out);
  EXPECT_EQ(out, "\n\n     WARNING: Unknown solenoid field might corrupt emittance calculation\n");
  EXPECT_EQ(deck::input.n_warnings, 1);
}

TEST(StartProg, DateStampAndTitleDate) {
  const StartInfo s = start("vuzer");
  // The stamp carries four leading blanks, which title_date leaves out.
  EXPECT_EQ(s.date, "    05.03  09:07");
  EXPECT_EQ(title_date(s), "05.03  09:07");
}

// An empty position falls back to the default ("vuzer." above), but an empty run after a comma
// stops. -5 does parse as a number and is refused by its range, hence the different message.
TEST(StartProg, UnreadableTagOrRunStopsWithTheArgument) {
  const struct {
    const char* arg;
    const char* says;
  } cases[] = {
      {"vuzer.end.001", "z position \"end.\" of the argument vuzer.end.001 is not a number"},
      {"vuzer.0150.abc", "Run number \"abc\" of the argument vuzer.0150.abc is not a number"},
      {"vuzer,", "Run number \"\" of the argument vuzer, is not a number"},
      {"vuzer,-5", "Run number -5 of the argument vuzer,-5 outside 0 ... 999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    const test::Outcome o = test::run([&] { start_prog(c.arg, noon()); });
    EXPECT_TRUE(o.stopped);
    EXPECT_NE(o.status, 0);
    EXPECT_TRUE(o.prints(c.says)) << o.text;
    EXPECT_TRUE(o.prints("Program stops")) << o.text;
  }
}

TEST(StartProg, ArgumentLongerThanEightyCharactersIsRefused) {
  const std::string arg = std::string(81, 'a') + ".ini";
  const test::Outcome o = test::run([&] { start_prog(arg, noon()); });
  EXPECT_TRUE(o.stopped);
  EXPECT_TRUE(o.prints("Argument longer than 80 characters")) << o.text;
}

}  // namespace
}  // namespace kvora::beamview::testing
