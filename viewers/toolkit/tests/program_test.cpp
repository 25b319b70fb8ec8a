// A whole viewer run: a click script (KVORA_CLICKS) drives the menu, the answers come on
// standard input, the windows are the null device.
#include <gtest/gtest.h>

#include "viewers/toolkit/tests/support/viewer_test_support.hpp"

namespace kvora::test {
namespace {

class ViewerProgram : public InWorkDir {};

TEST_F(ViewerProgram, ClickScriptAndAnswersDriveAWholeRun) {
  const ProgramRun r = run_viewer_program(
      KVORA_MENU_DEMO, "gun", "copy.cps\n",
      {menu_click(1, 16), {0.2f, 0.99f, 'A'}, {0.3f, 0.5f, 'A'}, menu_click(2, 16), menu_click(16, 16)});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("     choice 1\n     choice -1\n     choice 2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("     Enter file name : "), std::string::npos);
  EXPECT_NE(r.out.find(saved_to_file_line("copy.ps") + "     choice 16\n"), std::string::npos) << r.out;
  EXPECT_GT(read_file("copy.ps").size(), 1000u);
  EXPECT_NE(read_file("win_config.dat").find("&WIN_CONFIG"), std::string::npos);
}

// The script ends before EXIT, or the answers end before the file name: the run ends with
// a message and a non-zero status, it never waits for ever.
TEST_F(ViewerProgram, EndOfClicksOrOfAnswersEndsTheRunWithAnError) {
  ProgramRun r = run_viewer_program(KVORA_MENU_DEMO, "gun", "", {menu_click(1, 16)});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("End of the click script clicks.txt: no further click"), std::string::npos) << r.out;
  r = run_viewer_program(KVORA_MENU_DEMO, "gun", "", {menu_click(2, 16)});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("End of input while waiting for an answer to: Enter file name :"), std::string::npos)
      << r.out;
}

// Without a click script the null device has no cursor: the run stops at once.
TEST_F(ViewerProgram, NoCursorAndNoScriptStopsInsteadOfSpinning) {
  const ProgramRun r = run_viewer_program(KVORA_MENU_DEMO, "gun", "", {});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("has no cursor"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kvora::test
