// Whole sessions of curve_viewer on the photo-injector example in real windows (a virtual X
// server per test), driven by a click script and answers on standard input: every item of
// a menu page with a hard copy of each, the overview page, and the fixed rows (outline,
// zoom, fits, run steps).  Every hard copy has to render to a picture that is not blank.
#include <gtest/gtest.h>

#include <cstdio>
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

// The pixel rows of a page that hold at least `min_dark` dark pixels.
int rows_with_dark_pixels(const test::Image& page, int min_dark) {
  int rows = 0;
  for (int y = 0; y < page.height; ++y) {
    int dark = 0;
    for (int x = 0; x < page.width; ++x) {
      const auto p = page.at(x, y);
      dark += p[0] + p[1] + p[2] < 3 * 128 ? 1 : 0;
    }
    rows += dark >= min_dark ? 1 : 0;
  }
  return rows;
}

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

// An error study whose figure of merit spans the single-precision range (-3e38 to 3e38,
// each value finite) shown as a histogram and copied to a file: no mismatch of the grid
// is reported, the copy is saved, and its page shows the frame with the bars (the hatched
// bars of the two outer bins, four runs each, stand over most of the frame's height).
TEST_F(Sessions, HistogramOverTheSinglePrecisionRangeInAHardCopy) {
  std::string table;
  for (int i = 1; i <= 8; ++i)
    table += " " + std::to_string(i) + " 1.2 " + (i <= 4 ? "-3.0E+38" : "3.0E+38") + " 0 0 0 0 0 0 0 0 0\n";
  test::write_file("t.Error.001", table);
  Session s;
  s.next_page();
  s.next_page();
  s.clicks.push_back(test::menu_click(1, NBOX, true));  // Err. FOM(1)
  s.answers += "2\n";  // two bins
  s.click(row::bins);
  s.to_file("histogram");
  s.click(row::exit);
  const test::ProgramRun run = test::run_viewer_program(CURVE_VIEWER, "t,1", s.answers, s.clicks);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.find("Mismatch"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Infinity"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(test::saved_to_file_line("histogram.ps")), std::string::npos) << run.out;
  const test::Image page = test::render_postscript("histogram.ps", "histogram.png", 72);
  ASSERT_FALSE(page.empty());
  // A bar spans its bin's columns from the axis up to its count (4 of the ordinate's 4.4):
  // in the frame's rows, far more pixel rows hold a dark pixel than a frame alone gives.
  EXPECT_GT(rows_with_dark_pixels(page, 20), page.height / 3) << "the bars are missing from the page";
}

// Emittance tables whose vertical rms values reach 3.3e38 (finite in single precision; 20 %
// above it is not): the plots of page 1 that range their ordinate from the largest value
// plus 20 % are copied to files.  Every copy is reported saved, and its page shows the
// frame, the labels and the title (an infinite window top draws none of them: an empty
// page, bounding box 0 0 0 0).
TEST_F(Sessions, RmsValuesNearTheSinglePrecisionLimitInHardCopies) {
  std::string xemit, yemit;
  for (int i = 0; i < 5; ++i) {
    const double z = 0.05 * i;
    const double big = i == 2 ? 3.3e38 : 1.0 + 0.1 * i;
    char line[128];
    std::snprintf(line, sizeof line, "%12.4E%12.4E%12.4E%12.4E%12.4E%12.4E%12.4E\n", z, 0.0, 0.0, 1.0, 2.0, 3.0, 0.0);
    xemit += line;
    std::snprintf(line, sizeof line, "%12.4E%12.4E%12.4E%12.4E%12.4E%12.4E%12.4E\n", z, 0.0, 0.0, big, big, big, 0.0);
    yemit += line;
  }
  test::write_file("t.Xemit.001", xemit);
  test::write_file("t.Yemit.001", yemit);
  const struct {
    int row;
    const char* file;
    const char* title;
  } plots[] = {
      {1, "emittance", "Transverse Emittance"},
      {2, "size", "Beam Size"},
      {3, "divergence", "Beam Divergence"},
  };
  Session s;
  for (const auto& p : plots) {
    s.click(p.row);
    s.to_file(p.file);
  }
  s.click(row::exit);
  const test::ProgramRun run = test::run_viewer_program(CURVE_VIEWER, "t,1", s.answers, s.clicks);
  ASSERT_EQ(run.status, 0) << run.out;
  for (const auto& p : plots) {
    SCOPED_TRACE(p.title);
    const std::string ps = std::string(p.file) + ".ps";
    EXPECT_NE(run.out.find(test::saved_to_file_line(ps)), std::string::npos) << run.out;
    const std::string text = test::postscript_text(ps);
    EXPECT_NE(text.find(p.title), std::string::npos) << text;
    EXPECT_NE(text.find("z m"), std::string::npos) << text;  // the abscissa's label
    // The frame: its top and bottom are rows of dark pixels across most of the page.
    const test::Image page = test::render_postscript(ps, ps + ".png", 72);
    ASSERT_FALSE(page.empty());
    EXPECT_GE(rows_with_dark_pixels(page, page.width / 2), 2) << "no frame on the page";
  }
}

}  // namespace
}  // namespace kvora::curveview
