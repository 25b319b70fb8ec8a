// The menu in a real X window under the virtual X server, clicked with xdotool.
#include <gtest/gtest.h>
#include <unistd.h>

#include "viewers/toolkit/menu.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/tests/support/viewer_test_support.hpp"
#include "viewers/toolkit/windows.hpp"

namespace kvora::toolkit {
namespace {

class WindowSmoke : public test::InWorkDir {
 protected:
  void SetUp() override {
    if (!test::have_display()) GTEST_SKIP() << "no X display (run through ctest)";
    InWorkDir::SetUp();
    reset_viewer_records();
    reset_menu_cursor();
  }
  void TearDown() override {
    pg::end();
    InWorkDir::TearDown();
  }
};

TEST_F(WindowSmoke, ClickOnAMenuRowOfTheMenuWindowChoosesIt) {
  int menu_id = 0, plot_id = 0;
  open_window(menu_id, plot_id);
  for (int i = 1; i <= 16; ++i) menue.left(i) = "row " + std::to_string(i);
  menue.nright = 2;
  const auto menu_win = test::wait_for_window("101");
  ASSERT_TRUE(menu_win) << "the menu window did not appear";
  const auto [px, py] = test::screen_pixel(*menu_win, right_button_x, menu_row_y(2, 16));
  int choice = 0;
  {
    // The click is repeated until the menu has taken one (one made before the menu reads
    // the cursor may be lost).  Should they all miss the row, a click in the title band
    // ends the wait instead of a hang.
    const test::RepeatedClicks on_row(px, py, 1.0);
    const auto [tx, ty] = test::screen_pixel(*menu_win, 0.2f, 0.99f);
    const test::RepeatedClicks on_title(tx, ty, 45.0);
    choice = menu(0, 1, 2, 16);
  }
  EXPECT_EQ(choice, 32);
  // and the window shows the menu: grey background, white buttons
  const test::Image im = test::grab_window(*menu_win);
  ASSERT_FALSE(im.empty());
  EXPECT_TRUE(test::non_blank(im));
  const auto [lx, ly] = test::screen_pixel(*menu_win, left_button_x, menu_row_y(7, 16));
  const auto button = im.at(lx - menu_win->x, ly - menu_win->y);
  EXPECT_EQ(button, (std::array<int, 3>{255, 255, 255}));
  const auto [gx, gy] = test::screen_pixel(*menu_win, 0.12f, menu_row_y(7, 16) + 0.02f);
  const auto grey = im.at(gx - menu_win->x, gy - menu_win->y);
  EXPECT_NEAR(grey[0], 102, 3);
}

// The colour image of a 0-to-1 ramp with the lower end 0.1 in a plot window: the cells
// below 0.1 show the white background on the screen.
TEST_F(WindowSmoke, ImageLeavesTheCellsBelowTheRangeInTheBackground) {
  const int id = pg::open("102/XWINDOW");
  ASSERT_GT(id, 0);
  pg::pap(8.0f, 0.707f);
  const test::RampImage ramp(0.1f);
  const auto win = test::wait_for_window("102");
  ASSERT_TRUE(win);
  test::Image im;
  // the window shows what was drawn once the server has it: wait for the painted cells
  for (int tries = 0; tries < 50; ++tries) {
    im = test::grab_window(*win);
    const auto c = test::RampImage::centre(11, 1);
    const auto p = test::screen_pixel(*win, c[0], c[1]);
    if (!im.empty() && !test::is_white(im.at(p[0] - win->x, p[1] - win->y))) break;
    usleep(100000);
  }
  ASSERT_FALSE(im.empty());
  for (int j = 1; j <= test::RampImage::rows; ++j) {
    for (int i = 1; i <= test::RampImage::columns; ++i) {
      const auto c = test::RampImage::centre(i, j);
      const auto p = test::screen_pixel(*win, c[0], c[1]);
      EXPECT_EQ(test::is_white(im.at(p[0] - win->x, p[1] - win->y)), ramp.value(i) < 0.1f)
          << "cell " << i << ", " << j;
    }
  }
}

// The same ramp with its columns running from right to left in the transformation, and
// a colour wedge below an image: the wedge shows, along its length, the colours the image
// has at the same values (the colour table's, not grey).
TEST_F(WindowSmoke, MirroredImageAndTheWedgeOfAnImage) {
  const int id = pg::open("102/XWINDOW");
  ASSERT_GT(id, 0);
  pg::pap(8.0f, 0.707f);
  const auto win = test::wait_for_window("102");
  ASSERT_TRUE(win);
  // what was drawn shows once the server has it: wait until the pixel at `c` is painted
  auto grab = [&](std::array<float, 2> c) {
    test::Image im;
    for (int tries = 0; tries < 50; ++tries) {
      im = test::grab_window(*win);
      const auto p = test::screen_pixel(*win, c[0], c[1]);
      if (!im.empty() && !test::is_white(im.at(p[0] - win->x, p[1] - win->y))) break;
      usleep(100000);
    }
    return im;
  };
  const test::RampImage ramp(0.35f, true);
  test::Image im = grab(test::RampImage::centre(11, 1, true));
  ASSERT_FALSE(im.empty());
  for (int i = 1; i <= test::RampImage::columns; ++i) {
    const auto c = test::RampImage::centre(i, 1, true);
    const auto p = test::screen_pixel(*win, c[0], c[1]);
    EXPECT_EQ(test::is_white(im.at(p[0] - win->x, p[1] - win->y)), ramp.value(i) < 0.35f) << "cell " << i;
  }

  const test::WedgeImage w('B');
  im = grab(w.centre(test::WedgeImage::steps));
  ASSERT_FALSE(im.empty());
  for (const int k : {5, 25, 50, 75, 96}) {
    const auto c = w.centre(k);
    const auto s = test::screen_pixel(*win, c[0], c[1]);
    const std::array<int, 2> p{s[0] - win->x, s[1] - win->y};
    const auto want = w.colours[k];
    const auto image = im.at(p[0], p[1]);
    const auto wedge = test::wedge_colour(im, p, 'B');
    ASSERT_TRUE(wedge) << "no coloured wedge below cell " << k;
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR(image[ch], want[ch], 3) << "image cell " << k << " channel " << ch;
      EXPECT_NEAR((*wedge)[ch], want[ch], 3) << "wedge at value " << w.value(k) << " channel " << ch;
    }
  }
}

}  // namespace
}  // namespace kvora::toolkit
