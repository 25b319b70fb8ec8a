// Whole sessions of curve_viewer on the photo-injector example in real windows (a virtual X
// server per test), driven by a click script and answers on standard input: every item of
// a menu page with a hard copy of each, the overview page, and the fixed rows (outline,
// zoom, fits, run steps).  Every hard copy has to render to a picture that is not blank.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "viewers/curve/pages.hpp"
#include "viewers/curve/tests/curve_test_support.hpp"
#include "viewers/toolkit/fit_menu.hpp"
#include "viewers/toolkit/menu.hpp"

namespace kvora::curveview {
namespace {

using toolkit::CursorEvent;

// The items of each page (rows with a plot, whether or not the run has its tables).
const std::vector<int> page_items[5] = {
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
    {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15},
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
    {1, 2, 3, 4},
};

// A session: clicks, answers and the hard copies it makes.
struct Session {
  std::vector<CursorEvent> clicks;
  std::string answers;
  std::vector<std::string> copies;

  void click(int row) { clicks.push_back(test::menu_click(row, NBOX)); }
  void next_page() { clicks.push_back({0.1f, 0.99f, 'A'}); }
  void fit_row(int row) { clicks.push_back({toolkit::left_button_x, toolkit::fit_menu_row_y(row), 'A'}); }
  void to_file(const std::string& name) {
    click(row::to_file);
    answers += name + ".cps\n";
    copies.push_back(name + ".ps");
  }
};

class Sessions : public test::ViewerTest {
 protected:
  void run_session(Session& s) {
    s.click(row::exit);
    const std::string argument = test::copy_real_run(test::RealRun::photoinjector);
    const test::ProgramRun run = test::run_viewer_program(CURVE_VIEWER, argument, s.answers, s.clicks, "");
    ASSERT_EQ(run.status, 0) << run.out;
    for (const std::string& ps : s.copies) {
      ASSERT_TRUE(std::filesystem::exists(ps)) << ps << "\n" << run.out;
      const test::Image png = test::render_postscript(ps, ps + ".png", 30);
      EXPECT_TRUE(test::non_blank(png)) << ps;
    }
    out_ = run.out;
  }
  // Every item of `page` with a hard copy, then the overview page.
  void walk_page(int page) {
    Session s;
    for (int p = 1; p < page; ++p) s.next_page();
    for (int item : page_items[page - 1]) {
      s.click(item);
      s.to_file("page" + std::to_string(page) + "_row" + std::to_string(item));
    }
    s.click(row::overview);
    s.copies.push_back("photoinjector" + std::to_string(page) + ".001.ps");
    run_session(s);
  }
  std::string out_;
};

TEST_F(Sessions, PageOne) { walk_page(1); }
TEST_F(Sessions, PageTwo) { walk_page(2); }
TEST_F(Sessions, PageThree) { walk_page(3); }
TEST_F(Sessions, PageFour) { walk_page(4); }
TEST_F(Sessions, PageFive) { walk_page(5); }

TEST_F(Sessions, OutlineZoomFitsAndRunSteps) {
  Session s;
  s.click(1);
  s.click(row::geometry);  // the outline of Geometry.dat over the emittances
  s.to_file("outline");
  s.click(row::zoom);
  s.answers += "0.05\n0.25\n";
  s.to_file("zoom");
  s.click(row::fit);
  s.fit_row(3);  // straight lines through both curves
  s.to_file("fit");  // the hard copy repeats the fit without the menu
  s.click(row::next_run);  // run 2 has no tables: step back
  s.answers += "y\n";
  s.fit_row(18);  // the redraw of run 1 shows the fit menu: leave the fits
  s.click(row::previous_run);  // run 1 stays
  s.to_file("run1");
  run_session(s);
  EXPECT_NE(out_.find("     Step back (Y/N): "), std::string::npos) << out_;
  EXPECT_NE(out_.find("new run number:  .002"), std::string::npos) << out_;
}

}  // namespace
}  // namespace kvora::curveview
