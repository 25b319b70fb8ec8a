// The main program driven by scripted clicks and answers: the run without tables, run
// steps, pages, hard copies and the overview page, zoom, titles and the bins dialog.
#include <gtest/gtest.h>

#include <filesystem>

#include "tracking/input/run_state.hpp"
#include "viewers/curve/curve_viewer.hpp"
#include "viewers/curve/pages.hpp"
#include "viewers/curve/tables.hpp"
#include "viewers/curve/tests/curve_test_support.hpp"
#include "viewers/curve/zoom.hpp"
#include "viewers/toolkit/cursor.hpp"
#include "viewers/toolkit/fit_menu.hpp"
#include "viewers/toolkit/menu.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::curveview {
namespace {

using toolkit::CursorEvent;
using toolkit::logo;
using toolkit::window;

class MainLoop : public test::CurveTest {
 protected:
  // Runs the program on "t,1" (or `argument`; none when empty) with the clicks and answers.
  test::Outcome run_viewer(const std::vector<CursorEvent>& clicks, const std::string& answers,
                           const std::string& argument = "t,1") {
    toolkit::ScriptedClicks script(clicks);
    toolkit::TerminalAnswers input(answers);
    const char* argv[] = {"curve_viewer", argument.c_str()};
    return test::run([&] { curve_viewer(argument.empty() ? 1 : 2, argv); });
  }
  static CursorEvent row(int r) { return test::menu_click(r, NBOX); }
  static CursorEvent right(int r) { return test::menu_click(r, NBOX, true); }
  static CursorEvent title_line() { return {0.1f, 0.99f, 'A'}; }
  static void emittance_tables(const std::string& run = ".001") {
    for (const char* e : {".Xemit", ".Yemit", ".Zemit"}) {
      std::string text;
      for (int i = 0; i < 3; ++i) text += core::fline("(1P,7E12.4)", 0.1 * i, 0.0, 1.0, 1.0, 1.0, 1.0 + i, 0.0) + "\n";
      test::write_file("t" + std::string(e) + run, text);
    }
  }
  // The device opened with `devspec` (0: none).
  int opened(const std::string& devspec) {
    for (const auto& c : rec().calls())
      if (c.op == "open" && !c.s.empty() && c.s[0] == devspec) return c.device;
    return 0;
  }
  // The frames drawn into the device `id`.
  int frames_on(int id) {
    int n = 0;
    for (const auto& c : rec().calls())
      if (c.op == "env" && c.device == id) ++n;
    return n;
  }
};

TEST_F(MainLoop, ARunWithoutTablesAsksForArgumentsAndEndsAtTheEndOfTheInput) {
  for (const std::string& argument : {std::string("nothing,3"), std::string()}) {
    const test::Outcome o = run_viewer({}, "", argument);
    EXPECT_TRUE(o.stopped);
    EXPECT_NE(o.status, 0);
    const std::string name = core::to_width(argument, 80);  // the arguments' field of 80 characters
    EXPECT_TRUE(o.prints("\n     No data files found for: " + name + "\n     Enter input arguments: ")) << o.text;
    EXPECT_TRUE(o.prints("End of input while waiting for an answer to: Enter input arguments:")) << o.text;
  }
  // The arguments typed then open the run: its menu is shown.
  emittance_tables();
  const test::Outcome o = run_viewer({row(25)}, "t,1\n", "none,1");
  EXPECT_FALSE(o.stopped) << o.text;
  EXPECT_TRUE(o.prints("     Project name is: t" + std::string(49, ' ') + "\n     Run number is:   001\n")) << o.text;
  EXPECT_TRUE(rec().drew_text("Trans. Emittance"));
}

TEST_F(MainLoop, StepsToARunWithoutTablesAndBack) {
  emittance_tables();
  // Row 5 drawn, next run (2, no tables): "y" steps back to run 1 and draws row 5 again;
  // then the previous run at run 1 stays at run 1.
  test::Outcome o = run_viewer({row(5), row(23), row(24), row(25)}, "y\n");
  EXPECT_FALSE(o.stopped) << o.text;
  EXPECT_TRUE(o.prints("     new run number:  .002   \n\n     No data files found for: " + core::to_width("t,002", 80) +
                       "\n     Step back (Y/N): "))
      << o.text;
  const std::size_t back = o.text.find("Step back (Y/N): ");
  EXPECT_NE(o.text.find("new run number:  .001", back), std::string::npos) << o.text;
  EXPECT_EQ(deck::input.RUN, 1);
  EXPECT_EQ(frames_on(window.plot_id), 3);  // row 5, again after the step back and at run 1

  emittance_tables(".002");
  std::filesystem::remove("t.Xemit.001");
  std::filesystem::remove("t.Yemit.001");
  std::filesystem::remove("t.Zemit.001");
  rec().clear();
  o = run_viewer({row(24), row(25)}, "N\nt,2\n", "t,2");  // run 1 has none: step forward?
  EXPECT_FALSE(o.stopped) << o.text;
  EXPECT_TRUE(o.prints("     Step forward (Y/N): \n     Enter input arguments: ")) << o.text;
}

TEST_F(MainLoop, PagesCycleAndShowTheRowsOfTheTablesFound) {
  emittance_tables();
  std::string sigma;
  for (int i = 0; i < 23; ++i) sigma += " 1.0";
  test::write_file("t.Sigma.001", sigma + "\n");
  test::write_file("t.Error.001", " 1 1.2 3 4 5 6 7 8 9 10 11 12\n 2 1.2 3 4 5 6 7 8 9 10 11 13\n");
  std::vector<CursorEvent> clicks;
  for (int p = 0; p < 6; ++p) clicks.push_back(title_line());  // round to page 2
  clicks.push_back(row(12));  // beta function
  clicks.push_back(row(13));
  clicks.push_back(row(25));
  const test::Outcome o = run_viewer(clicks, "");
  EXPECT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(window.npages, 5);
  for (const char* page : {"\\fiMENU 1 of 5", "\\fiMENU 2 of 5", "\\fiMENU 3 of 5", "\\fiMENU 4 of 5", "\\fiMENU 5 of 5"})
    EXPECT_TRUE(rec().drew_text(page)) << page;
  EXPECT_TRUE(rec().drew_text("4D Emittance x-y"));
  EXPECT_TRUE(rec().drew_text("Err. FOM(1)"));  // the right column of page 3
  EXPECT_TRUE(rec().drew_text("change number of bins"));
  EXPECT_TRUE(rec().drew_text("Angular Momentum & Coupling Angle"));  // 33 characters
  EXPECT_FALSE(rec().drew_text("Angular Momentum & Coupling Angle x-y"));
  EXPECT_TRUE(o.prints("\n beta function\n")) << o.text;
  EXPECT_TRUE(o.prints("\n alpha function\n")) << o.text;
}

TEST_F(MainLoop, OverviewPageOfNineItemsInOneHardCopy) {
  emittance_tables();
  const test::Outcome o = run_viewer({row(2), row(22), row(25)}, "");
  EXPECT_FALSE(o.stopped) << o.text;
  const int copy = opened("t1.001.ps/PS");  // project, page, run
  ASSERT_GT(copy, 0);
  EXPECT_EQ(frames_on(copy), 9);
  const auto subp = rec().all("subp");
  bool three_by_three = false;
  for (const auto* s : subp) three_by_three = three_by_three || (s->device == copy && s->v[0] == 3.0f && s->v[1] == 3.0f);
  EXPECT_TRUE(three_by_three);
  int titles = 0;
  for (const auto& c : rec().calls())
    if (c.op == "ptxt" && c.device == copy && !c.s.empty() && c.s[0] == toolkit::chara.title) ++titles;
  EXPECT_EQ(titles, 1);  // the page title once, at the end
  EXPECT_FALSE(rec().is_open(copy));
  EXPECT_TRUE(o.prints(test::saved_to_file_line("t1.001.ps"))) << o.text;
  EXPECT_EQ(window.current, 2);  // the item current before is current again
  // The overview's file is black-and-white PostScript: the second curve of each
  // two-curve plot is dashed, as on any black-and-white device, not drawn in a colour
  // that the device shows black.
  int second_curves = 0;
  const auto lines = rec().all("line");
  for (std::size_t k = 1; k < lines.size(); ++k) {
    if (lines[k]->device != copy || lines[k - 1]->device != copy) continue;
    if (lines[k]->ls == 2) {
      ++second_curves;
      EXPECT_EQ(lines[k]->ci, 1);
    }
  }
  EXPECT_EQ(second_curves, 3);  // rows 1 to 3 draw x and y
}

TEST_F(MainLoop, HardCopyOfTheCurrentItemAndOfNoItem) {
  emittance_tables();
  const test::Outcome o = run_viewer({row(4), row(21), title_line(), row(21), row(25)}, "one.cps\ntwo.ps\n");
  EXPECT_FALSE(o.stopped) << o.text;
  EXPECT_TRUE(o.prints(test::saved_to_file_line("one.ps"))) << o.text;
  // Empty: no item after the page change, so no file.
  EXPECT_TRUE(o.prints("     NOT saved to file two.ps: nothing was drawn on the page\n")) << o.text;
  EXPECT_FALSE(std::filesystem::exists("two.ps"));
  // The clicked row's menu text in its field of 33 characters.
  EXPECT_TRUE(o.prints("\n " + core::to_width("to file", 33) + "\n")) << o.text;
  const int one = opened("one.ps/CPS"), two = opened("two.ps/PS");
  ASSERT_GT(one, 0);
  ASSERT_GT(two, 0);
  EXPECT_EQ(frames_on(one), 1);
  EXPECT_EQ(frames_on(two), 0);
}

// A copy declined with an empty name opens nothing: the plot stays in the window (not
// drawn again) and the menu comes back; so does the overview page when its own name
// cannot be written (a folder of that name) and no other name is given.
TEST_F(MainLoop, DeclinedHardCopiesLeaveThePlotInTheWindow) {
  emittance_tables();
  std::filesystem::create_directory("t1.001.ps");
  const test::Outcome o = run_viewer({row(4), row(21), row(22), row(5), row(25)}, "\n\n");
  EXPECT_FALSE(o.stopped) << o.text;
  EXPECT_TRUE(o.prints("     Unable to write the file t1.001.ps: it is a directory\n")) << o.text;
  EXPECT_EQ(o.text.find("saved to file"), std::string::npos) << o.text;
  std::size_t declined = 0;
  for (std::size_t at = o.text.find("No hard copy made"); at != std::string::npos; at = o.text.find("No hard copy made", at + 1))
    ++declined;
  EXPECT_EQ(declined, 2u) << o.text;
  EXPECT_EQ(rec().count("open"), 2);  // the two windows
  EXPECT_EQ(frames_on(window.plot_id), 2);  // rows 4 and 5
  EXPECT_FALSE(logo(toolkit::logo_word::hardcopy));
  EXPECT_FALSE(logo(toolkit::logo_word::auto_name));
  EXPECT_EQ(rec().unbalanced_saves(), 0);
}

// A hard copy never replaces a table on show, whatever link names it, and another
// existing file only after a "Y" (the answer old.cps is about old.ps): the table then
// still reads, and the file kept keeps its content.
TEST_F(MainLoop, AHardCopyReplacesNoTableOnShowAndNoFileUnasked) {
  emittance_tables();
  const std::string table = test::read_file("t.Xemit.001"), mine = "%!PS mine\n";
  std::filesystem::create_symlink("t.Xemit.001", "emit.ps");
  test::write_file("old.ps", mine);
  const test::Outcome o = run_viewer({row(4), row(21), row(4), row(21), row(25)}, "emit.ps\nold.cps\nN\nold.cps\nY\n");
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_TRUE(o.prints("     Refused: emit.ps would replace ")) << o.text;
  EXPECT_TRUE(o.prints("t.Xemit.001 (table) of the run on show")) << o.text;
  EXPECT_TRUE(o.prints("     No hard copy made: old.ps is kept\n")) << o.text;
  EXPECT_TRUE(o.prints(test::saved_to_file_line("old.ps"))) << o.text;
  EXPECT_EQ(test::read_file("t.Xemit.001"), table);
  EXPECT_TRUE(std::filesystem::is_symlink("emit.ps"));
  EXPECT_EQ(frames_on(opened("old.ps/CPS")), 1);
}

TEST_F(MainLoop, ZoomOutlineTitleAndBins) {
  emittance_tables();
  test::write_file("t.Error.001", " 1 1.2 3 4 5 6 7 8 9 10 11 12\n 2 1.2 3 4 5 6 7 8 9 10 11 13\n");
  test::write_file("Geometry.dat", "0.0 0.01\n0.2 0.01\n");
  const test::Outcome o =
      run_viewer({title_line(), title_line(), row(16), right(1), row(15), row(16), row(19), row(25)},
                 "20\nTitle\nx\ny\n1.0\n2.0\n");
  EXPECT_FALSE(o.stopped) << o.text;
  // No current item on page 3 yet: nothing to title.
  EXPECT_TRUE(o.prints("No plot on show")) << o.text;
  EXPECT_EQ(toolkit::graph.nbin, 20);
  EXPECT_EQ(toolkit::labels(41).title, "Title");
  // ZOOM on page 3: the scanned-value window, lower bound in word 6.
  EXPECT_FLOAT_EQ(toolkit::graph(6), 1.0f);
  EXPECT_FLOAT_EQ(toolkit::graph(5), 2.0f);
  EXPECT_TRUE(logo(7));
  EXPECT_FALSE(logo(5));
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Every number typed is checked before it is used: what is no finite number, or lies
// outside the range of its question, is asked for again.
TEST_F(MainLoop, NumbersTypedAreAskedForAgainUntilTheyAreUsable) {
  emittance_tables();
  test::write_file("t.Error.001", " 1 1.2 3 4 5 6 7 8 9 10 11 12\n 2 1.2 3 4 5 6 7 8 9 10 11 13\n");
  // ZOOM on the transverse emittance: NaN, 1e400 and text refused; a window whose upper
  // bound is not above the lower one, twice; then 0 to 0.1.  Page 3: the bins dialog.
  const test::Outcome o = run_viewer({row(1), row(19), title_line(), title_line(), row(15), row(25)},
                                     "nan\n1e400\nabc\n0.1\n0.05\n0.1\n0.1\n0\n0.1\n"
                                     "0\n-5\n99999999999\nnan\n3201\n25\n");
  EXPECT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(count(o.text, "     Not a finite number\n"), 1u) << o.text;
  EXPECT_EQ(count(o.text, "     Not a number\n"), 2u) << o.text;
  EXPECT_EQ(count(o.text, "The upper boundary must lie above the lower one"), 2u) << o.text;
  EXPECT_FLOAT_EQ(toolkit::graph(1), 0.0f);
  EXPECT_FLOAT_EQ(toolkit::graph(2), 0.1f);
  // The plot drawn again after ZOOM holds the points at z = 0 and 0.1 only.
  const auto lines = rec().all("line");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()->x, (std::vector<float>{0.0f, 0.1f}));
  // Five bin counts refused (0, -5, beyond an integer, NaN, beyond the largest), then 25.
  EXPECT_EQ(count(o.text, "The number of bins is a whole number from 1 to"), 5u) << o.text;
  EXPECT_EQ(toolkit::graph.nbin, 25);
}

TEST_F(MainLoop, ArgumentsWithoutARunNumberAreAskedForAgain) {
  emittance_tables();
  const test::Outcome o = run_viewer({row(25)}, "t,x\nt,-1\nt,\nt,1\n", "none,1");
  EXPECT_FALSE(o.stopped) << o.text;
  for (const char* typed : {"t,x", "t,-1", "t,"})
    EXPECT_TRUE(o.prints("     No run number in: " + std::string(typed) + "; give the project and the run")) << o.text;
  EXPECT_EQ(count(o.text, "Enter input arguments: "), 4u) << o.text;
  EXPECT_TRUE(o.prints("     Run number is:   001\n")) << o.text;
}

// "store reference file" in the curve viewer knows the run on show: the table on show is
// not replaced by the fit points.
TEST_F(MainLoop, AReferenceCurveNeverReplacesATableOfTheRun) {
  emittance_tables();
  const std::string before = test::read_file("t.Zemit.001");
  const CursorEvent store{toolkit::left_button_x, toolkit::fit_menu_row_y(17), 'A'};
  const test::Outcome o = run_viewer({row(4), row(20), store, row(25)}, "t.Zemit.001\nref.dat\n");
  EXPECT_FALSE(o.stopped) << o.text;
  EXPECT_TRUE(o.prints("Refused: t.Zemit.001 would replace")) << o.text;
  EXPECT_EQ(test::read_file("t.Zemit.001"), before);
  EXPECT_EQ(test::read_rows("ref.dat").size(), 3u);
}

// A number of a table that single precision cannot hold (5.0000E+38 in an .Xemit line)
// stops the viewer naming the table and the line: it is never shown, reported or stored
// as an infinity.
TEST_F(MainLoop, ANumberBeyondSinglePrecisionStopsNamingTheTableAndItsLine) {
  emittance_tables();
  std::vector<std::string> lines = test::read_lines("t.Xemit.001");
  ASSERT_EQ(lines.size(), 3u);
  lines[1] = core::fline("(1P,7E12.4)", 0.1, 0.0, 1.0, 1.0, 1.0, 5e38, 0.0);
  test::write_file("t.Xemit.001", lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n");
  const CursorEvent store{toolkit::left_button_x, toolkit::fit_menu_row_y(17), 'A'};
  const test::Outcome o = run_viewer({row(1), row(20), store, row(25)}, "ref.dat\n");
  EXPECT_TRUE(o.stopped) << o.text;
  EXPECT_NE(o.status, 0);
  EXPECT_TRUE(o.prints("Error reading file t.Xemit.001")) << o.text;
  EXPECT_TRUE(o.prints("line 2: the number 5.0000E+38 is beyond single precision")) << o.text;
  EXPECT_FALSE(o.prints("Infinity")) << o.text;
  EXPECT_FALSE(std::filesystem::exists("ref.dat"));
}

// A run still writing its tables: the viewer shows the complete lines and goes on.
TEST_F(MainLoop, ATableCutInTheMiddleOfANumberIsPlottedUpToItsLastCompleteLine) {
  emittance_tables();
  const std::string whole = test::read_file("t.Zemit.001");
  test::write_file("t.Zemit.001", whole + core::fline("(1P,7E12.4)", 0.3, 0.0, 1.0, 1.0, 1.0, 4.0, 0.0).substr(0, 67));
  const test::Outcome o = run_viewer({row(4), row(4), row(25)}, "");
  EXPECT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(count(o.text, "the last line of t.Zemit.001 (line 4) is incomplete"), 1u) << o.text;
  const auto lines = rec().all("line");
  ASSERT_EQ(lines.size(), 2u);
  for (const auto* l : lines) {
    EXPECT_EQ(l->x, (std::vector<float>{0.0f, 0.1f, 0.2f}));
    EXPECT_EQ(l->y, (std::vector<float>{1.0f, 2.0f, 3.0f}));  // the long. emittance, column 6
  }
}

struct ZoomKind {
  int page, current;
  Abscissa kind;
};

TEST(Zoom, TheKindOfAbscissaFollowsPageAndItem) {
  const std::vector<ZoomKind> cases = {
      {1, 3, Abscissa::z},     {5, 1, Abscissa::z},     {2, 0, Abscissa::phase}, {2, 4, Abscissa::phase},
      {2, 5, Abscissa::z},     {3, 0, Abscissa::scan},  {3, 35, Abscissa::scan}, {4, 14, Abscissa::z},
      {4, 15, Abscissa::time}, {4, 17, Abscissa::time},
  };
  for (const ZoomKind& c : cases) EXPECT_EQ(abscissa_of(c.page, c.current), c.kind) << c.page << " " << c.current;
  EXPECT_EQ(zoom_words(Abscissa::scan).lower, 6);
  EXPECT_EQ(zoom_words(Abscissa::time).lower, 8);
}

TEST_F(MainLoop, OutlineSwitchChangesTheRowAndRedraws) {
  emittance_tables();
  test::write_file("Geometry.dat", "0.0 0.01\n0.2 0.01\n");
  const test::Outcome o = run_viewer({row(1), row(18), row(18), row(25)}, "");
  EXPECT_FALSE(o.stopped) << o.text;
  EXPECT_TRUE(rec().drew_text("remove geometry"));
  EXPECT_FALSE(logo(toolkit::logo_word::outline_shown));
  EXPECT_EQ(frames_on(window.plot_id), 3);  // drawn, redrawn with and without the outline
}

}  // namespace
}  // namespace kvora::curveview
