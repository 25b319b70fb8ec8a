/*
 * Checks where read_cursor takes its clicks from: a list held by ScriptedClicks, a script file
 * named in KVORA_CLICKS, or the open plot device. Reads expected to end the program go through
 * run, which hands back the stop, the status and the printed text for comparison. The click source
 * and the environment outlast a single test, so the fixture resets both after each one.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "viewers/toolkit/cursor.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/tests/support/viewer_test_support.hpp"

namespace kvora::toolkit {
namespace {

using test::run;

class Cursor : public test::ViewerTest {
 protected:
  void TearDown() override {
    install_cursor(nullptr);
    unsetenv("KVORA_CLICKS");
    ViewerTest::TearDown();
  }
};

// Comment and blank lines give no event; a position without a key gets 'A', and the word NUL gives
// the zero character.
TEST_F(Cursor, ClickScriptTextGivesPositionsAndKeys) {
  const auto e = parse_click_script("# menu rows\n0.03 0.9118\n\n 0.21 0.5 X  # right button\n0 0 NUL\n", "t");
  ASSERT_EQ(e.size(), 3u);
  EXPECT_FLOAT_EQ(e[0].x, 0.03f);
  EXPECT_FLOAT_EQ(e[0].y, 0.9118f);
  EXPECT_EQ(e[0].ch, 'A');
  EXPECT_EQ(e[1].ch, 'X');
  EXPECT_EQ(e[2].ch, '\0');
}

TEST_F(Cursor, MalformedClickScriptStopsNamingFileAndLine) {
  const auto out = run([] { parse_click_script("0.1 0.2\n0.1 zero\n", "clicks.txt"); });
  EXPECT_TRUE(out.stopped);
  EXPECT_TRUE(out.prints("Error reading clicks.txt at line 2:"));
}

TEST_F(Cursor, ScriptedClicksRunOutWithAStop) {
  ScriptedClicks clicks({{0.1f, 0.2f, 'A'}});
  EXPECT_EQ(read_cursor(0, 1, 0, 0, 0, 0).x, 0.1f);
  const auto out = run([] { read_cursor(0, 1, 0, 0, 0, 0); });
  EXPECT_TRUE(out.stopped);
  EXPECT_NE(out.status, 0);
  EXPECT_TRUE(out.prints("End of the click script: no further click"));
}

TEST_F(Cursor, ClickScriptFileNamedByTheEnvironment) {
  test::write_file("clicks.txt", "0.03 0.5\n");
  setenv("KVORA_CLICKS", "clicks.txt", 1);
  // Placed after setenv, so that the next read opens the script just named.
  install_cursor(nullptr);
  const CursorEvent e = read_cursor(0, 1, 0, 0, 0, 0);
  EXPECT_FLOAT_EQ(e.y, 0.5f);
  const auto out = run([] { read_cursor(0, 1, 0, 0, 0, 0); });
  EXPECT_TRUE(out.prints("End of the click script clicks.txt"));
}

// A device without a cursor answers at once with meaningless coordinates; a menu would
// read it for ever.  The read stops the program instead.
TEST_F(Cursor, DeviceWithoutCursorStopsInsteadOfSpinning) {
  install_cursor(nullptr);
  ASSERT_GT(pg::open("/NULL"), 0);
  const auto out = run([] { read_cursor(0, 1, 0, 0, 0, 0); });
  EXPECT_TRUE(out.stopped);
  EXPECT_TRUE(out.prints("has no cursor"));
}

}  // namespace
}  // namespace kvora::toolkit
