/*
 * Drives the toolkit's text menu with scripted cursor events and checks two results: the number it
 * returns and the plot calls the recorder kept. The fixture labels the left rows, a test sets the
 * right column through the shared `menue` record, and one `menu` call then draws the menu and
 * reads events until one decides. Drawing tests pass a single event without a key, which ends the
 * call at once. The record, the recorder and the last cursor position outlive a call, so the order
 * of steps within a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "viewers/toolkit/menu.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/tests/support/viewer_test_support.hpp"

namespace kvora::toolkit {
namespace {

using test::menu_click;
using test::run;

class Menu : public test::ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    for (int i = 1; i <= 30; ++i) menue.left(i) = "item " + std::to_string(i);
  }
  // The choice of one menu call that reads `clicks`; all clicks must be used.
  int choose(int nbox, std::vector<CursorEvent> clicks, int current = 0) {
    // The script must still be alive when `clicks_left` is asked. A leftover click means that an
    // event meant to miss was taken as a hit.
    ScriptedClicks script(std::move(clicks));
    const int choice = menu(current, 1, 1, nbox);
    EXPECT_EQ(script.clicks_left(), 0u);
    return choice;
  }
};

// The expected heights fit 1 - (i + 0.5) / (n + 1): row 1 of 16 lies at 1 - 1.5/17 = 0.9118, row
// 16 at 1 - 16.5/17 = 0.0294. The title band begins at 1 - 1/18 = 0.9444.
TEST_F(Menu, RowHeightsAndTitleBand) {
  EXPECT_NEAR(menu_row_y(1, 16), 0.9118f, 5e-5);
  EXPECT_NEAR(menu_row_y(16, 16), 0.0294f, 5e-5);
  EXPECT_NEAR(menu_title_band(16), 0.9444f, 5e-5);
  EXPECT_NEAR(menu_row_y(1, 25) - menu_row_y(2, 25), 1.0f / 26.0f, 1e-6);
}

struct ClickCase {
  const char* what;
  int nbox;
  int nright;
  std::vector<CursorEvent> clicks;  // the last one decides; earlier ones miss
  // A left row gives its own number, right row k gives 30 + k, the title band -1 and an event
  // without a key 0.
  int choice;
};

// Scripted clicks on menus of 16 rows (field viewer) and 25 rows (curve viewer).
TEST_F(Menu, ScriptedClicksChooseTheRightRows) {
  const float y3_16 = menu_row_y(3, 16);
  // Rows of 25 are 1/26 = 0.038 apart, so the midpoint is 0.019 from both centres and within reach
  // of both buttons. With 10 rows the half distance is 1/22 = 0.045, and the midpoint misses.
  const float mid_5_6_25 = 0.5f * (menu_row_y(5, 25) + menu_row_y(6, 25));
  const std::vector<ClickCase> cases = {
      {"row 1 of 16", 16, 0, {menu_click(1, 16)}, 1},
      {"row 16 of 16", 16, 0, {menu_click(16, 16)}, 16},
      {"row 25 of 25", 25, 0, {menu_click(25, 25)}, 25},
      {"row 13 of 25, right mouse button", 25, 0, {menu_click(13, 25, false, 'X')}, 13},
      {"0.029 right of row 3", 16, 0, {{0.03f + 0.029f, y3_16, 'A'}}, 3},
      {"0.031 right of row 3 misses", 16, 0, {{0.03f + 0.031f, y3_16, 'A'}, menu_click(4, 16)}, 4},
      {"between two rows of 10 misses", 10, 0,
       {{0.03f, 0.5f * (menu_row_y(7, 10) + menu_row_y(8, 10)), 'A'}, menu_click(8, 10)}, 8},
      {"overlap of rows 5 and 6 of 25: the upper row", 25, 0, {{0.03f, mid_5_6_25, 'A'}}, 5},
      {"right button of row 2", 16, 3, {menu_click(2, 16, true)}, 32},
      {"right button beyond the right column misses", 16, 3,
       {menu_click(4, 16, true), menu_click(4, 16)}, 4},
      {"title band of 16", 16, 0, {{0.2f, 0.95f, 'A'}}, -1},
      {"just below the title band misses", 16, 0, {{0.3f, 0.94f, 'A'}, menu_click(2, 16)}, 2},
      {"no key", 16, 0, {{0.03f, menu_row_y(2, 16), '\0'}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before each call, since the right column of the previous case would otherwise stay
    // active.
    menue.nright = c.nright;
    EXPECT_EQ(choose(c.nbox, c.clicks), c.choice);
  }
}

TEST_F(Menu, DrawsEveryRowTheTitleAndTheCurrentItem) {
  menue.nright = 3;
  menue.right(3) = "right 3";
  ScriptedClicks script({{0.0f, 0.0f, '\0'}});
  menu(33, 2, 4, 16);
  EXPECT_EQ(rec().count("eras"), 1);
  EXPECT_TRUE(rec().drew_text("\\fiMENU 2 of 4"));
  EXPECT_TRUE(rec().drew_text("item 16"));
  EXPECT_TRUE(rec().drew_text("right 3"));
  const auto circles = rec().all("circ");
  // 16 left buttons, 3 right buttons and the mark, which is drawn last; the loop below therefore
  // stops at 19.
  ASSERT_EQ(circles.size(), 16u + 3u + 1u);
  for (int i = 0; i < 19; ++i) {
    EXPECT_EQ(circles[i]->ci, 1);
    EXPECT_FLOAT_EQ(circles[i]->v[2], button_radius);
  }
  const auto* mark = circles.back();  // the current item, right row 3, in red
  EXPECT_EQ(mark->ci, 2);
  EXPECT_FLOAT_EQ(mark->v[0], right_button_x);
  EXPECT_FLOAT_EQ(mark->v[1], menu_row_y(3, 16));
  const auto* title = rec().first("ptxt");
  EXPECT_FLOAT_EQ(title->ch, 2.5f);
  EXPECT_FLOAT_EQ(title->v[1], 1.0f - 0.5f / 18.0f);
  // the grey background of the menu window
  EXPECT_EQ(rec().first("scr")->v, (std::vector<float>{0, 0.4f, 0.4f, 0.4f}));
}

TEST_F(Menu, CurrentItemOutsideTheMenuMarksNothing) {
  menue.nright = 3;
  // No item, a left number past row 16 (30 and 17), and 34, which would be right row 4 of only 3.
  for (int current : {0, 30, 34, 17}) {
    // Without clearing, the circles of the earlier passes would add to the count of 19.
    rec().clear();
    ScriptedClicks script({{0.0f, 0.0f, '\0'}});
    menu(current, 1, 1, 16);
    EXPECT_EQ(rec().count("circ"), 19) << current;
  }
}

TEST_F(Menu, PageNumbersOfTwoDigitsShowAsAStar) {
  ScriptedClicks script({{0.0f, 0.0f, '\0'}});
  menu(0, 10, 12, 16);
  EXPECT_TRUE(rec().drew_text("\\fiMENU * of *"));
}

TEST_F(Menu, HitDrawsTheRedFeedbackDiscOnTheChosenButton) {
  menue.nright = 2;
  EXPECT_EQ(choose(16, {menu_click(2, 16, true)}), 32);
  const auto* disc = rec().last("circ");
  EXPECT_EQ(disc->ci, 2);
  EXPECT_EQ(disc->fs, 1);
  EXPECT_FLOAT_EQ(disc->v[0], right_button_x);
  EXPECT_FLOAT_EQ(disc->v[1], menu_row_y(2, 16));
  EXPECT_FLOAT_EQ(disc->v[2], feedback_radius);
  EXPECT_EQ(pg::qci(), 1);  // attributes restored after the disc
}

// The cursor is placed where the last click was, at first at (0.03, 0.5).
TEST_F(Menu, CursorStartsAtTheLastClick) {
  // Holds exactly two clicks, one per menu call; a third read would take the front of an empty
  // vector.
  struct Recorder final : CursorInput {
    std::vector<std::array<float, 2>> starts;
    std::vector<CursorEvent> clicks{{0.03f, menu_row_y(4, 16), 'A'}, {0.03f, menu_row_y(9, 16), 'A'}};
    CursorEvent read(int mode, int posn, float, float, float x, float y) override {
      EXPECT_EQ(mode, 0);
      EXPECT_EQ(posn, 1);
      starts.push_back({x, y});
      const CursorEvent e = clicks.front();
      clicks.erase(clicks.begin());
      return e;
    }
  };
  auto owned = std::make_unique<Recorder>();
  // Ownership moves to `install_cursor`, so this plain pointer is the only way back to the
  // recorded starts. It is read before the previous cursor is put back.
  Recorder* r = owned.get();
  auto previous = install_cursor(std::move(owned));
  EXPECT_EQ(menu(0, 1, 1, 16), 4);
  EXPECT_EQ(menu(0, 1, 1, 16), 9);
  ASSERT_EQ(r->starts.size(), 2u);
  EXPECT_EQ(r->starts[0], (std::array<float, 2>{0.03f, 0.5f}));
  EXPECT_EQ(r->starts[1], (std::array<float, 2>{0.03f, menu_row_y(4, 16)}));
  install_cursor(std::move(previous));
}

// Rows beyond 30 would give left choices equal to right-column choices, and right rows
// beyond 40 would run past the label table: such menus are refused.
TEST_F(Menu, MenusBeyondTheRowLimitsAreRefused) {
  // One pair for each limit: too many left rows, no left row, more right rows than left ones, and
  // a negative right count.
  for (auto [nbox, nright] : {std::pair{31, 0}, std::pair{0, 0}, std::pair{10, 11}, std::pair{10, -1}}) {
    menue.nright = nright;
    ScriptedClicks script({menu_click(1, 10)});
    const auto out = run([&] { menu(0, 1, 1, nbox); });
    EXPECT_TRUE(out.stopped) << nbox << " " << nright;
    EXPECT_TRUE(out.prints("at most 30 rows"));
  }
}

}  // namespace
}  // namespace kvora::toolkit
