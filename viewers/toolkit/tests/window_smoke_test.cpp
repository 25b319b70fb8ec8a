// The menu in a real X window under the virtual X server, clicked with xdotool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "viewers/toolkit/fit_menu.hpp"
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

// Waits until the window shows what was drawn (`painted` holds on its pixels) and returns
// them; the last grab when it never does.
test::Image grab_when(const test::WindowGeometry& w, const std::function<bool(const test::Image&)>& painted) {
  test::Image im;
  for (int tries = 0; tries < 50; ++tries) {
    im = test::grab_window(w);
    if (!im.empty() && painted(im)) break;
    usleep(100000);
  }
  return im;
}

// The pixel of world point (x, y) of the selected device in the image of its window.
std::array<int, 3> pixel_at(const test::Image& im, const test::WindowGeometry& w, float x, float y) {
  const auto p = test::screen_pixel(w, x, y);
  return im.at(p[0] - w.x, p[1] - w.y);
}

bool is_menu_text(const std::array<int, 3>& p, bool column_menu) {
  // white texts on the grey of the main menu, black texts on the light grey of a column menu
  return column_menu ? p[0] + p[1] + p[2] < 3 * 120 : p[0] + p[1] + p[2] > 3 * 200;
}

// The menu window's pixels over the text columns: no text pixel in the last pixel columns
// at its right edge, and between every two neighbouring rows (at heights `rows`) a pixel
// row without text, so that no two rows run into one another.
void expect_rows_apart_and_inside(const test::Image& im, const test::WindowGeometry& w,
                                  const std::vector<float>& rows, bool column_menu) {
  const auto left = test::screen_pixel(w, 0.055f, 0.5f);
  const auto edge = test::screen_pixel(w, menu_world_width, 0.5f);
  const int x1 = left[0] - w.x, x2 = edge[0] - w.x - 1;
  ASSERT_GT(x2, x1 + 50);
  ASSERT_LT(x2, im.width);
  const auto top = test::screen_pixel(w, 0.0f, 1.0f);
  const auto bottom = test::screen_pixel(w, 0.0f, 0.0f);
  int text_pixels = 0;
  for (int y = top[1] - w.y; y < bottom[1] - w.y; ++y) {
    for (int x = x1; x <= x2; ++x) text_pixels += is_menu_text(im.at(x, y), column_menu) ? 1 : 0;
    for (int x = x2 - 3; x <= x2; ++x)
      EXPECT_FALSE(is_menu_text(im.at(x, y), column_menu)) << "text at the right edge, pixel row " << y;
  }
  EXPECT_GT(text_pixels, 200) << "no menu texts drawn";
  // the button column lies left of x1: only texts are looked at
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    const int ya = test::screen_pixel(w, 0.1f, rows[i])[1] - w.y;
    const int yb = test::screen_pixel(w, 0.1f, rows[i + 1])[1] - w.y;
    bool apart = false;
    for (int y = ya; y <= yb && !apart; ++y) {
      bool clear = true;
      for (int x = x1; x <= x2 && clear; ++x) {
        // the right column's buttons are not text
        if (std::abs(x - (test::screen_pixel(w, right_button_x, 0.5f)[0] - w.x)) < 12) continue;
        clear = !is_menu_text(im.at(x, y), column_menu);
      }
      apart = clear;
    }
    EXPECT_TRUE(apart) << "rows " << i + 1 << " and " << i + 2 << " run into one another";
  }
}

// The two windows stand side by side, neither covering the other; the plot window keeps
// its own colours (white page, black, red, blue, green) after the menu window was drawn
// with its colours and after a hard copy with the paper's.
TEST_F(WindowSmoke, WindowsSideBySideEachWithItsOwnColours) {
  int menu_id = 0, plot_id = 0;
  open_window(menu_id, plot_id);
  const auto menu_win = test::wait_for_window("101");
  const auto plot_win = test::wait_for_window("102");
  ASSERT_TRUE(menu_win && plot_win);
  EXPECT_GE(plot_win->x, 0);
  EXPECT_GE(plot_win->y, 0);
  const bool apart_x = plot_win->x + plot_win->width <= menu_win->x || menu_win->x + menu_win->width <= plot_win->x;
  const bool apart_y = plot_win->y + plot_win->height <= menu_win->y || menu_win->y + menu_win->height <= plot_win->y;
  EXPECT_TRUE(apart_x || apart_y) << "plot at " << plot_win->x << "," << plot_win->y << " size " << plot_win->width
                                  << "x" << plot_win->height << "; menu at " << menu_win->x << "," << menu_win->y;

  for (int i = 1; i <= 16; ++i) menue.left(i) = "row " + std::to_string(i);
  {
    const ScriptedClicks click({test::menu_click(1, 16)});
    EXPECT_EQ(menu(0, 1, 1, 16), 1);
  }
  const auto bars = [&] {
    pg::slct(plot_id);
    pg::page();
    pg::svp(0.0f, 1.0f, 0.0f, 1.0f);
    pg::swin(0.0f, 4.0f, 0.0f, 1.0f);
    pg::sfs(1);
    for (int ci = 1; ci <= 4; ++ci) {
      pg::sci(ci);
      pg::rect(ci - 1 + 0.2f, ci - 0.2f, 0.3f, 0.9f);
    }
    pg::updt();
  };
  const std::array<int, 3> want[] = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
  const auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    const test::Image im = grab_when(*plot_win, [&](const test::Image& i) {
      return pixel_at(i, *plot_win, 3.5f, 0.6f) == want[3] && pixel_at(i, *plot_win, 0.5f, 0.6f) == want[0];
    });
    ASSERT_FALSE(im.empty());
    EXPECT_EQ(pixel_at(im, *plot_win, 2.0f, 0.1f), (std::array<int, 3>{255, 255, 255})) << "background";
    for (int ci = 1; ci <= 4; ++ci) EXPECT_EQ(pixel_at(im, *plot_win, ci - 0.5f, 0.6f), want[ci - 1]) << "colour " << ci;
  };
  bars();
  check("after a menu was drawn");

  const int copy = pg::open("copy.ps/CPS");
  ASSERT_GT(copy, 0);
  set_colours(hardcopy_colours());
  pg::sci(4);
  pg::rect(0.0f, 1.0f, 0.0f, 1.0f);
  pg::clos();
  bars();
  check("after a hard copy");

  pg::slct(menu_id);
  {
    const ScriptedClicks click({test::menu_click(2, 16)});
    menu(1, 1, 1, 16);
  }
  bars();
  check("after the menu was drawn again");
}

// The windows are placed by the widths the program gave them, not by what the X server
// holds when the placement is made: with the plot window's resize held back (the server
// still has it at half its width, as when the library's resize has not arrived there yet),
// placing the windows again puts the menu window right of the plot window's full width.
TEST_F(WindowSmoke, WindowsArePlacedByTheWidthsAskedForNotByTheServersMomentarySizes) {
  int menu_id = 0, plot_id = 0;
  open_window(menu_id, plot_id);
  const auto plot_win = test::wait_for_window("102");
  ASSERT_TRUE(plot_win);
  const int asked = plot_win->width;  // as the library sized it
  ASSERT_GT(asked, 100);
  ASSERT_TRUE(test::resize_window(*plot_win, asked / 2, plot_win->height));
  // the menu window sized again, as open_window sizes it: every window is placed anew
  pg::slct(menu_id);
  pg::pap(menu_window_width * win_config.WIN101_SCALE, menu_window_aspect);
  const auto menu_win = test::wait_for_window("101");
  ASSERT_TRUE(menu_win);
  EXPECT_EQ(plot_win->x, 0);
  EXPECT_GE(menu_win->x, plot_win->x + asked) << "plot window of width " << asked << " at " << plot_win->x
                                              << "; menu at " << menu_win->x;
}

// Windows opened one after the other stand side by side along the top of the screen from
// its left edge, in the order they were opened; when more are opened than fit across the
// screen, those that no longer fit stay inside its right edge, and a window wider than the
// screen starts at its left edge.  No window reaches beyond the left edge, none that fits
// beyond the right one.
TEST_F(WindowSmoke, WindowsThatDoNotFitAcrossTheScreenStayOnIt) {
  const auto [screen_width, screen_height] = test::screen_size();
  ASSERT_GT(screen_width, 0);
  // pixels per inch of a window, from a first window of 4 inches
  constexpr float aspect = 0.25f;
  ASSERT_GT(pg::open("101/XWINDOW"), 0);
  pg::pap(4.0f, aspect);
  const auto first = test::wait_for_window("101");
  ASSERT_TRUE(first);
  const float per_inch = first->width / 4.0f;
  ASSERT_GT(per_inch, 10.0f);
  // four more of 0.3 of the screen's width each: three fit beside one another, two do not
  const float narrow = 0.3f * screen_width / per_inch;
  pg::pap(narrow, aspect);
  for (const char* name : {"102/XWINDOW", "103/XWINDOW", "104/XWINDOW", "105/XWINDOW"}) {
    ASSERT_GT(pg::open(name), 0) << name;
    pg::pap(narrow, aspect);
  }
  // and one wider than the screen
  ASSERT_GT(pg::open("106/XWINDOW"), 0);
  pg::pap(1.25f * screen_width / per_inch, aspect);

  std::vector<test::WindowGeometry> w;
  for (const char* name : {"101", "102", "103", "104", "105", "106"}) {
    const auto g = test::wait_for_window(name);
    ASSERT_TRUE(g) << "window " << name << " did not appear";
    w.push_back(*g);
  }
  std::string where;
  for (const auto& g : w) where += " [" + std::to_string(g.x) + ", " + std::to_string(g.x + g.width) + ")";
  SCOPED_TRACE("screen width " + std::to_string(screen_width) + ", windows at" + where);
  ASSERT_GT(w[5].width, screen_width);
  for (std::size_t k = 0; k < w.size(); ++k) {
    EXPECT_GE(w[k].x, 0) << "window " << k + 1 << " beyond the left edge";
    EXPECT_EQ(w[k].y, 0) << "window " << k + 1 << " not at the top";
    if (w[k].width <= screen_width) {
      EXPECT_LE(w[k].x + w[k].width, screen_width) << "window " << k + 1;
    }
  }
  // the first at the left edge, the next ones each right of the one before while they fit
  EXPECT_EQ(w[0].x, 0);
  for (std::size_t k = 1; k <= 2; ++k)
    EXPECT_GE(w[k].x, w[k - 1].x + w[k - 1].width) << "window " << k + 1 << " covers the one before";
  // those that do not fit stand at the right edge
  for (std::size_t k = 3; k <= 4; ++k) EXPECT_EQ(w[k].x + w[k].width, screen_width) << "window " << k + 1;
  EXPECT_EQ(w[5].x, 0);
}

// The texts of the menus the viewers draw (25 rows with a right column, as the curve
// viewer's; 16 rows with long texts, as the field viewer's; the fit menu's column and a
// column of 26 rows, as the space-charge viewer's) stay inside the menu window and every
// row stands apart from the next.
TEST_F(WindowSmoke, MenuTextsStayInsideTheWindowAndApart) {
  int menu_id = 0, plot_id = 0;
  open_window(menu_id, plot_id);
  const auto w = test::wait_for_window("101");
  ASSERT_TRUE(w);
  pg::slct(menu_id);
  const auto grey_with_text = [&](bool column) {
    return grab_when(*w, [&](const test::Image& im) {
      int n = 0;
      for (int y = 0; y < im.height; y += 2)
        for (int x = 0; x < im.width; x += 2) n += is_menu_text(im.at(x, y), column) ? 1 : 0;
      return n > 50;
    });
  };
  {
    SCOPED_TRACE("main menu of 25 rows");
    for (int i = 1; i <= 25; ++i) menue.left(i) = "Reference particle momentum";
    menue.nright = 25;
    for (int i = 1; i <= 25; ++i) menue.right(i) = "Dipole mode fields";
    const ScriptedClicks click({test::menu_click(1, 25)});
    menu(0, 1, 1, 25);
    std::vector<float> rows;
    for (int i = 1; i <= 25; ++i) rows.push_back(menu_row_y(i, 25));
    expect_rows_apart_and_inside(grey_with_text(false), *w, rows, false);
  }
  {
    SCOPED_TRACE("main menu of 16 rows");
    reset_viewer_records();
    for (int i = 1; i <= 16; ++i) menue.left(i) = "Dipole fields: horizontal plane";
    const ScriptedClicks click({test::menu_click(1, 16)});
    menu(0, 1, 1, 16);
    std::vector<float> rows;
    for (int i = 1; i <= 16; ++i) rows.push_back(menu_row_y(i, 16));
    expect_rows_apart_and_inside(grey_with_text(false), *w, rows, false);
  }
  const struct {
    const char* name;
    int n;
    std::function<float(int)> y;
  } columns[] = {
      {"fit menu", fit_menu_rows, [](int i) { return fit_menu_row_y(i); }},
      {"column of 26 rows", 26, [](int i) { return menu_row_y(i, 26); }},
  };
  for (const auto& c : columns) {
    SCOPED_TRACE(c.name);
    begin_column_menu("\\fiA COLUMN MENU", 0.98f);
    std::vector<float> rows;
    for (int i = 1; i <= c.n; ++i) {
      column_menu_row(c.y(i), "odd polynom of 5th order ", button_radius);
      rows.push_back(c.y(i));
    }
    end_column_menu();
    pg::updt();
    expect_rows_apart_and_inside(grey_with_text(true), *w, rows, true);
  }
}

// Clicks as a quick hand makes them, the pointer moved onto a button and pressed and let go
// at once (xdotool mousemove and click in one go): every one is taken, at its own place.
TEST_F(WindowSmoke, QuickClicksRightAfterAMoveAreTaken) {
  int menu_id = 0, plot_id = 0;
  open_window(menu_id, plot_id);
  for (int i = 1; i <= 16; ++i) menue.left(i) = "row " + std::to_string(i);
  const auto w = test::wait_for_window("101");
  ASSERT_TRUE(w);
  pg::slct(menu_id);
  const int rows[] = {3, 9, 14, 5};
  std::string script = "sleep 1.5";
  for (const int row : rows) {
    const auto p = test::screen_pixel(*w, left_button_x, menu_row_y(row, 16));
    script += "; xdotool mousemove " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " click 1; sleep 1";
  }
  // should a click be lost, slow clicks in the title band end the reads instead of a hang
  const auto t = test::screen_pixel(*w, 0.2f, 0.99f);
  script += "; sleep 10; for n in 1 2 3 4 5; do xdotool mousemove " + std::to_string(t[0]) + " " +
            std::to_string(t[1]) + "; sleep 0.3; xdotool click 1; sleep 1; done";
  const test::BackgroundProcess clicker(script + " >/dev/null 2>&1");
  std::vector<int> choices;
  for (std::size_t k = 0; k < std::size(rows); ++k) choices.push_back(menu(0, 1, 1, 16));
  EXPECT_EQ(choices, std::vector<int>(std::begin(rows), std::end(rows)));
}

}  // namespace
}  // namespace kvora::toolkit
