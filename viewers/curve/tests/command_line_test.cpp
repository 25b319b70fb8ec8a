// The command line of curve_viewer: project and run from "project[,run]", the message
// without an argument, the date stamp.
#include <gtest/gtest.h>

#include <regex>

#include "tracking/core/stop.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/curve/command_line.hpp"
#include "viewers/curve/tests/curve_test_support.hpp"
#include "viewers/toolkit/records.hpp"

namespace kvora::curveview {
namespace {

using toolkit::chara;

class CommandLine : public test::ViewerTest {};

struct ArgumentCase {
  const char* argument;
  const char* project;
  const char* suffix;
  int run;
};

TEST_F(CommandLine, ProjectAndRunFromTheArgument) {
  const std::vector<ArgumentCase> cases = {
      {"vuzer", "vuzer", ".001", 1},
      {"vuzer.", "vuzer", ".001", 1},        // one trailing point is dropped
      {"vuzer,7", "vuzer", ".007", 7},
      {"vuzer.,12", "vuzer", ".012", 12},
      {"vuzer,1234", "vuzer", ".123", 123},  // three characters after the comma
      {"vuzer,0", "vuzer", ".000", 0},
      {"vuzer.in", "vuzer.in", ".001", 1},   // only a trailing point goes
      {"my run,2", "my run", ".002", 2},     // the tables take the name up to its blank
      {"", "", ".001", 1},
  };
  for (const ArgumentCase& c : cases) {
    deck::input.RUN = -5;
    parse_arguments(c.argument);
    EXPECT_EQ(chara.project, c.project) << c.argument;
    EXPECT_EQ(chara.run, c.suffix) << c.argument;
    EXPECT_EQ(deck::input.RUN, c.run) << c.argument;
  }
}

TEST_F(CommandLine, ARunFieldThatIsNoNumberStops) {
  for (const char* argument : {"vuzer.,", "vuzer,x", "vuzer,   "}) {
    const test::Outcome o = test::run([&] { parse_arguments(argument); });
    EXPECT_TRUE(o.stopped) << argument;
    EXPECT_NE(o.status, 0);
    EXPECT_TRUE(o.prints("Unable to read a run number from the arguments: ")) << o.text;
    EXPECT_TRUE(o.prints("Program stops")) << o.text;
  }
}

TEST_F(CommandLine, WithoutAnArgumentTheRunIsVuzerOne) {
  Arguments args;
  const char* argv[] = {"curve_viewer"};
  const std::string out = test::output_of([&] {
    start_prog(1, argv, args);
    print_project_and_run();
  });
  EXPECT_FALSE(args.LIARG);
  EXPECT_EQ(chara.project, "vuzer");
  EXPECT_EQ(chara.run, ".001");
  EXPECT_EQ(deck::input.RUN, 1);
  // The project in a field of 50 characters, the run suffix in one of 7.
  const std::string project = "vuzer" + std::string(45, ' '), suffix = ".001   ";
  EXPECT_NE(out.find("\n     program was called with no arguments, \n     try to work on project: " + project +
                     "\n     run number: " + suffix + "\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n     Project name is: " + project + "\n     Run number is:   001\n"), std::string::npos) << out;
  // The date stamp: four blanks, day.month, two blanks, hour:minute.
  EXPECT_TRUE(std::regex_match(args.DATE, std::regex("    [0-3][0-9]\\.[01][0-9]  [0-2][0-9]:[0-5][0-9]"))) << args.DATE;

  const char* argv2[] = {"curve_viewer", "photo,3"};
  Arguments given;
  start_prog(2, argv2, given);
  EXPECT_TRUE(given.LIARG);
  EXPECT_EQ(given.FNAME, "photo,3");
}

}  // namespace
}  // namespace kvora::curveview
