// Whole runs of beam_viewer under a virtual X server, on the dumps of the photo-injector
// example that the test makes with kvora (two runs, shortened to the gun and a thinned
// bunch): a scripted session through every row of the three menu pages with a hard copy
// of every plot, and a smoke test that clicks the real menu window with xdotool.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/core/textio.hpp"
#include "viewers/beam/main_loop.hpp"
#include "viewers/beam/tests/clicks.hpp"
#include "viewers/toolkit/menu.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/windows.hpp"
#include "viewers/toolkit/tests/support/viewer_test_support.hpp"

namespace kvora::beamview::testing {
namespace {

using toolkit::CursorEvent;


// Where a world point of the menu window lies in its window: the library's viewport of
// the menu window (pixels from the lower left corner) and its world window, taken from a
// menu window of this process opened with the same settings and closed again.
struct MenuGeometry {
  float vx1 = 0, vx2 = 0, vy1 = 0, vy2 = 0, wx1 = 0, wx2 = 1, wy1 = 0, wy2 = 1;
  static MenuGeometry measure() {
    MenuGeometry g;
    int menu_id = 0, plot_id = 0;
    toolkit::open_window(menu_id, plot_id);
    toolkit::pg::slct(menu_id);
    toolkit::pg::qvp(3, g.vx1, g.vx2, g.vy1, g.vy2);
    toolkit::pg::qwin(g.wx1, g.wx2, g.wy1, g.wy2);
    toolkit::pg::end();
    return g;
  }
  // The screen pixel of world point (x, y) of the menu window `w` of another process.
  std::array<int, 2> pixel(const test::WindowGeometry& w, float x, float y) const {
    const float px = vx1 + (x - wx1) / (wx2 - wx1) * (vx2 - vx1);
    const float py = vy1 + (y - wy1) / (wy2 - wy1) * (vy2 - vy1);
    return {w.x + static_cast<int>(std::lround(px)), w.y + w.height - static_cast<int>(std::lround(py))};
  }
};

class Session : public test::InWorkDir {
 protected:
  void SetUp() override {
    if (!test::have_display()) GTEST_SKIP() << "no X display (run through ctest)";
    InWorkDir::SetUp();
    make_example_dumps();
  }

  // Runs 1 and 2 of the photo-injector to z = 0.3 m, dumps at 0.1, 0.2 and 0.3 m.
  static void make_example_dumps() {
    const std::filesystem::path ex = std::filesystem::path(KVORA_SOURCE_DIR) / "examples";
    for (const char* f : {"photoinjector/photoinjector.ini", "gun_1p6cell.dat", "gun_solenoid.dat"})
      std::filesystem::copy_file(ex / f, std::filesystem::path(f).filename());
    const std::string deck = test::read_file((ex / "photoinjector/photoinjector.in").string());
    for (const int run : {1, 2}) {
      std::string d = std::regex_replace(deck, std::regex("ZSTOP=1.5"), "ZSTOP=0.3");
      d = std::regex_replace(d, std::regex("Zemit=150"), "Zemit=30");
      d = std::regex_replace(d, std::regex("RUN=1"), "RUN=" + std::to_string(run) + ", N_red=5");
      test::write_file("photoinjector.in", d);
      const test::ProgramRun r = test::run_program(KVORA_PROGRAM, "photoinjector");
      ASSERT_EQ(r.status, 0) << r.out;
    }
    ASSERT_TRUE(std::filesystem::exists("photoinjector.0030.002"));
  }

  // Every hard copy renders to a picture that is not blank.
  static void expect_drawn(const std::vector<std::string>& files) {
    for (const std::string& f : files) {
      SCOPED_TRACE(f);
      ASSERT_TRUE(std::filesystem::exists(f));
      EXPECT_TRUE(test::non_blank(test::render_postscript(f, f + ".png", 40)));
    }
  }
};

// Page 1, every row; page 2, every axis and both switches; page 3, both spectra and the
// frequency window; forward, backward, next and previous run; a hard copy of each plot.
TEST_F(Session, EveryRowOfTheThreeMenuPages) {
  std::vector<CursorEvent> clicks;
  std::string answers;
  std::vector<std::string> files;
  auto hard_copy = [&](const std::string& name) {
    clicks.push_back(left(row::to_file));
    answers += name + ".cps\n";
    files.push_back(name + ".ps");
  };
  // Page 1: the plots with a hard copy each, the two sub-modes, the blank row.
  for (int r : {1, 2, 3, 4, 5, 6, 8, 9, 10}) {
    clicks.push_back(left(r));
    hard_copy("page1_row" + std::to_string(r));
  }
  // The two sub-modes, left at once through their exit rows; the blank row.
  clicks.push_back(left(row::slice_emittance));
  clicks.push_back(slice_click(slice_row::exit));
  clicks.push_back(left(row::manipulations));
  clicks.push_back(edit_click(edit_row::exit));
  clicks.push_back(left(12));
  // Fits of the shown plot, also in its hard copy; the next plot leaves the fit menu.
  clicks.push_back(left(1));
  clicks.push_back(left(row::fit));
  clicks.push_back(fit_row(10));  // gauss
  hard_copy("fit_gauss");
  clicks.push_back(left(9));
  clicks.push_back(fit_row(toolkit::fit_choice_exit));
  // Through the run list and the runs, the z-plot redrawn each time.
  clicks.push_back(left(10));
  for (int r : {row::forward, row::forward, row::backward, row::next_run, row::previous_run}) clicks.push_back(left(r));
  hard_copy("zplot_after_stepping");
  // Page 2: every axis code once, the switches on a shown plot.
  clicks.push_back(title_line);
  const std::vector<CursorEvent> axes = {left(1),  left(2),  left(3),  left(4),  left(5),  left(6),  left(7),
                                         left(8),  left(9),  left(10), right(1), right(2), right(3), right(4),
                                         right(5), right(6), right(7), right(8), right(9), right(9)};
  for (std::size_t i = 0; i < axes.size(); i += 2) {
    clicks.push_back(axes[i]);
    clicks.push_back(axes[i + 1]);
  }
  clicks.push_back(left(1));
  clicks.push_back(left(3));
  hard_copy("free_axes");
  clicks.push_back(left(row::add_projections));
  clicks.push_back(left(row::subtract_correlation));
  hard_copy("free_axes_projections");
  // Page 3: the spectra and the frequency window.
  clicks.push_back(title_line);
  clicks.push_back(left(1));
  hard_copy("form_factor");
  clicks.push_back(left(2));
  hard_copy("fourier");
  clicks.push_back(left(row::zoom));
  answers += "100\n5000\n";
  clicks.push_back(left(row::exit));

  const test::ProgramRun r = test::run_viewer_program(BEAM_VIEWER_PROGRAM, "photoinjector", answers, clicks, "");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Program stops"), std::string::npos) << r.out;
  EXPECT_EQ(count_of(r.out, "saved to file:"), files.size());
  EXPECT_NE(r.out.find("     new z position:  .0010"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("     new run number:  .002"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("x vs. x'"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("pz vs. pz"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("gauss"), std::string::npos) << r.out;
  expect_drawn(files);
}

// The same pages as density maps (PLOT_MODE 2).
TEST_F(Session, DensityMapsOfThePhaseSpaces) {
  test::write_file("win_config.dat", "&WIN_CONFIG PLOT_MODE = 2 /\n");
  std::vector<CursorEvent> clicks;
  std::string answers;
  std::vector<std::string> files;
  for (int r : {1, 2, 4}) {
    clicks.push_back(left(r));
    clicks.push_back(left(row::to_file));
    answers += "map" + std::to_string(r) + ".cps\n";
    files.push_back("map" + std::to_string(r) + ".ps");
  }
  clicks.push_back(left(row::exit));
  const test::ProgramRun r = test::run_viewer_program(BEAM_VIEWER_PROGRAM, "photoinjector.0020.001", answers, clicks, "");
  ASSERT_EQ(r.status, 0) << r.out;
  expect_drawn(files);
}

// The real menu window: a click with xdotool on "Trans. phase space" draws the plot
// window, a click on "EXIT" ends the viewer normally.  Under load the viewer may not yet
// read the cursor when a click comes, so a click is repeated until its effect shows.
TEST_F(Session, RealClicksOnTheMenuWindow) {
  const MenuGeometry geometry = MenuGeometry::measure();
  test::BackgroundProcess viewer(std::string("exec '") + BEAM_VIEWER_PROGRAM +
                                 "' photoinjector < /dev/null > out.txt 2>&1");
  // The windows are up and drawn: the menu shows its buttons, the plot window stays as it is.
  auto settled = [](const std::string& name, bool drawn) {
    test::Image last;
    return test::wait_until(
        [&] {
          const auto w = test::wait_for_window(name, 1.0);
          if (!w) return false;
          const test::Image now = test::grab_window(*w);
          const bool same = !now.empty() && now.rgb == last.rgb && (!drawn || test::non_blank(now));
          last = now;
          return same;
        },
        60.0, 0.3);
  };
  ASSERT_TRUE(settled("101", true)) << test::read_file("out.txt");
  ASSERT_TRUE(settled("102", false)) << test::read_file("out.txt");
  const auto plot = test::wait_for_window("102", 10.0);
  ASSERT_TRUE(plot);
  const test::Image before = test::grab_window(*plot);
  auto menu_pixel = [&](int row) {
    return [&geometry, row] {
      const auto menu = test::wait_for_window("101", 10.0);
      return menu ? geometry.pixel(*menu, toolkit::left_button_x, toolkit::menu_row_y(row, menu_rows))
                  : std::array<int, 2>{0, 0};
    };
  };
  // The plot is drawn: the plot window changes and shows more than its background.
  const bool drawn = test::click_until(menu_pixel(1), [&] {
    const test::Image now = test::grab_window(*plot);
    return !now.empty() && now.rgb != before.rgb && test::non_blank(now);
  });
  EXPECT_TRUE(drawn);
  const bool ended = test::click_until(menu_pixel(row::exit), [&] { return viewer.wait_for_exit(0.0).has_value(); });
  ASSERT_TRUE(ended) << test::read_file("out.txt");
  EXPECT_EQ(viewer.wait_for_exit(0.0), 0);
  EXPECT_FALSE(test::wait_for_window("101", 0.5));
  const std::string out = test::read_file("out.txt");
  EXPECT_NE(out.find("Trans. phase space"), std::string::npos) << out;
  EXPECT_NE(out.find("EXIT"), std::string::npos) << out;
}

// A file that exists neither itself nor in a run log: the program says so and ends with a
// non-zero status at once, without taking the click on EXIT that waits in its script.
class Program : public test::InWorkDir {};

TEST_F(Program, NothingToShowAtTheStartEndsTheRun) {
  const test::ProgramRun r =
      test::run_viewer_program(BEAM_VIEWER_PROGRAM, "nosuchfile.0100.001", "", {left(row::exit)});
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("      FILE NOT FOUND! PROBABLY OLD DATA ON STACK!"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("No distribution to show: nosuchfile.0100.001 was not found"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("EXIT"), std::string::npos) << r.out;  // no menu was shown
}

// Two particles at px = 3e38 and -3e38 eV/c, each finite in single precision, their spread
// far beyond it: the hard copy of "Trans. phase space" shows the frames with their titles
// and the particles, not a blank page.
TEST_F(Program, AHardCopyOfMomentaNearTheSinglePrecisionLimitIsDrawn) {
  test::write_file("two.ini",
                   "  0.0000E+00  0.0000E+00  0.0000E+00  3.0000E+38  0.0000E+00  5.0000E+06  0.0000E+00 -1.0000E-03   1   5\n"
                   "  1.0000E-03  0.0000E+00  0.0000E+00 -3.0000E+38  0.0000E+00  0.0000E+00  0.0000E+00 -1.0000E-03   1   5\n");
  const test::ProgramRun r = test::run_viewer_program(BEAM_VIEWER_PROGRAM, "two.ini", "phase.cps\n",
                                                      {left(1), left(row::to_file), left(row::exit)});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(test::saved_to_file_line("phase.ps")), std::string::npos) << r.out;
  const std::string text = test::postscript_text("phase.ps");
  EXPECT_EQ(count_of(text, "Transverse Phase-Space"), 2u) << text;
  EXPECT_TRUE(test::non_blank(test::render_postscript("phase.ps", "phase.png", 40), 500));
}

// The drift example's bunch with its x at 1.0e-45 m, each line written many times, so that
// its phase spaces are drawn as density maps whose cells across x are narrower than the
// smallest single-precision step (1.4e-45 mm): every x equal, the window widened to 0.9 ..
// 1.1 times it (143 steps) over 600 cells; or every other line's x one step (in mm) higher,
// a window of mean -+ 2.5 rms a few steps wide over 207 cells.  "Trans. phase space" draws
// its page (x against px with markers) and a hard copy of it.
TEST_F(Program, APhaseSpaceOfPositionsAFewDenormalStepsApartIsDrawn) {
  const std::filesystem::path drift = std::filesystem::path(KVORA_SOURCE_DIR) / "examples/drift/drift.ini";
  const struct {
    const char* what;
    int copies;
    const char* other_x;  // x of every other line, m
    const char* name;     // of the distribution and its hard copy
  } cases[] = {
      {"every x equal", 76, "  1.0000E-45", "equal"},
      {"x one step apart", 26, "  1.0014E-45", "apart"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream in(test::read_file(drift.string()));
    std::string ini, line;
    int lines = 0;
    while (std::getline(in, line)) {
      ASSERT_GT(line.size(), 12u) << line;
      line.replace(0, 12, lines % 2 == 0 ? "  1.0000E-45" : c.other_x);
      for (int copy = 0; copy < c.copies; ++copy) ini += line + "\n";
      ++lines;
    }
    ASSERT_GT(c.copies * lines, 10000);  // beyond 10000 particles a phase space is a density map
    const std::string name = c.name;
    test::write_file(name + ".ini", ini);
    const test::ProgramRun r = test::run_viewer_program(BEAM_VIEWER_PROGRAM, name + ".ini", name + ".cps\n",
                                                        {left(1), left(row::to_file), left(row::exit)});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(test::saved_to_file_line(name + ".ps")), std::string::npos) << r.out;
    EXPECT_EQ(count_of(test::postscript_text(name + ".ps"), "Transverse Phase-Space"), 2u);
  }
}

// 300 particles whose six coordinates are drawn evenly from -3e38 to 3e38 (m and eV/c, each
// finite in single precision), shown as density maps: the free axes of page 2, dbeta/beta
// against px, draw a map over windows -+3.4e38 across, and its hard copy.
TEST_F(Program, DensityMapsOfCoordinatesNearTheSinglePrecisionLimitAreDrawn) {
  test::write_file("win_config.dat", "&WIN_CONFIG PLOT_MODE = 2 /\n");
  std::mt19937 gen(53);
  std::uniform_real_distribution<double> coordinate(-3.0e38, 3.0e38);
  std::string ini;
  for (int k = 0; k < 300; ++k) {
    double c[6];
    for (double& v : c) v = coordinate(gen);
    ini += core::fline("(8E12.4,2I4)", c[0], c[1], c[2], c[3], c[4], c[5], 0.0, -1.0e-3, 1, 5) + "\n";
  }
  test::write_file("wide.ini", ini);
  const test::ProgramRun r =
      test::run_viewer_program(BEAM_VIEWER_PROGRAM, "wide.ini", "wide.cps\n",
                               {title_line, left(10), left(2), left(row::to_file), left(row::exit)});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(test::saved_to_file_line("wide.ps")), std::string::npos) << r.out;
  EXPECT_TRUE(test::non_blank(test::render_postscript("wide.ps", "wide.png", 40), 500));
}

}  // namespace
}  // namespace kvora::beamview::testing
