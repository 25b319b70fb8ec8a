// The viewer loop as a whole, in this process: scripted clicks, terminal answers and the
// recording plotter.
#include "viewers/beam/main_loop.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tracking/input/run_state.hpp"
#include "viewers/beam/tests/clicks.hpp"
#include "viewers/beam/tests/terminal_lines.hpp"
#include "viewers/beam/tests/viewer_fixture.hpp"
#include "viewers/toolkit/menu.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/reference_curves.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::beamview::testing {
namespace {

using toolkit::CursorEvent;

class MainLoop : public ViewerTest {
 protected:
  // Runs the viewer with the argument, the clicks and the answers; what it printed.
  test::Outcome run(const char* argument, std::vector<CursorEvent> clicks, const std::string& answers = "") {
    toolkit::ScriptedClicks script(std::move(clicks));
    toolkit::TerminalAnswers terminal(answers);
    return test::run([&] { run_beam_viewer(argument ? std::optional<std::string_view>(argument) : std::nullopt); });
  }
  // A run log listing three dumps of project "proj", run 1, at z = 0.1, 0.2, 0.3 m with the
  // fields 0, 0.1 and 0.2 T, and the dumps themselves.
  void write_project(int run = 1) {
    const std::string r = std::string(run < 10 ? "00" : run < 100 ? "0" : "") + std::to_string(run);
    std::string log = "Test head\n";
    for (int k = 1; k <= 3; ++k) {
      GaussianBunch b;
      b.n = 100;
      b.z0 = 0.1 * k;
      b.seed = 10 * run + k;
      const std::string name = "proj.00" + std::to_string(k) + "0." + r;
      write_distribution(name, records(b));
      log += name + "   " + std::to_string(0.1 * k) + "   " + std::to_string(0.1 * (k - 1)) + "  F\n";
    }
    test::write_file("proj.Log." + r, log);
  }
  void write_file_mode() {
    GaussianBunch b;
    b.n = 200;
    write_distribution("bunch.ini", records(b));
  }
};

TEST_F(MainLoop, TitleLineTurnsThroughTheThreePages) {
  write_file_mode();
  const test::Outcome o = run("bunch.ini", {title_line, title_line, title_line, left(row::exit)});
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_TRUE(rec().drew_text("Trans. phase space"));
  EXPECT_TRUE(rec().drew_text("add projections"));
  EXPECT_TRUE(rec().drew_text("\\gDE\\dkin\\u/E\\dkin\\u"));
  EXPECT_TRUE(rec().drew_text("Bunch Form Factor"));
  EXPECT_TRUE(rec().drew_text("ZOOM"));
  EXPECT_TRUE(rec().drew_text("fit, save & read"));
  // File mode: no stepping through a run list.
  EXPECT_FALSE(rec().drew_text("forward"));
  EXPECT_EQ(toolkit::window.page, 1);
}

TEST_F(MainLoop, FileModeReadsTheFileAndDoesNotStep) {
  write_file_mode();
  const test::Outcome o = run("bunch.ini", {left(1), left(row::forward), left(row::backward), left(row::exit)});
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(deck::input.n_particles, 200);
  EXPECT_EQ(count_of(o.text, "Trans. phase space"), 1u);
  EXPECT_EQ(o.text.find("new z position"), std::string::npos);
  EXPECT_EQ(toolkit::chara.title.substr(0, 11), "bunch.ini  ");
}

// Forward past the last dump shows the first, backward before the first the last; the
// plot on screen is drawn again for each without a click.
TEST_F(MainLoop, ForwardAndBackwardStepThroughTheRunListAndRedraw) {
  write_project();
  const test::Outcome o =
      run("proj", {left(1), left(row::forward), left(row::backward), left(row::backward), left(row::exit)});
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(count_of(o.text, "Trans. phase space"), 4u);
  EXPECT_NE(o.text.find("     new z position:  .0010  \n"), std::string::npos) << o.text;
  EXPECT_NE(o.text.find("     new z position:  .0030  \n"), std::string::npos) << o.text;
  EXPECT_NE(o.text.find("     new z position:  .0020  \n"), std::string::npos) << o.text;
  EXPECT_EQ(rec().count("lab"), 4 * 4);
  EXPECT_EQ(deck::fnames.DISTRIBUTION, "proj.0020.001");
  // The run log's field of that dump acts on the moments.
  EXPECT_TRUE(deck::contrl.LBFIELD);
  EXPECT_EQ(toolkit::chara.title2, "\\fiz = 2.0000E-01 \\fim");
}

TEST_F(MainLoop, RunsStayBetweenOneAnd999) {
  write_project(1);
  write_project(2);
  test::Outcome o = run("proj", {left(row::next_run), left(row::previous_run), left(row::previous_run), left(row::exit)});
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_NE(o.text.find("     new run number:  .002   \n"), std::string::npos) << o.text;
  EXPECT_EQ(count_of(o.text, "     new run number:  .001   \n"), 2u) << o.text;
  EXPECT_EQ(deck::input.RUN, 1);
  write_project(999);
  o = run("proj,999", {left(row::next_run), left(row::exit)});
  EXPECT_NE(o.text.find("     new run number:  .999   \n"), std::string::npos) << o.text;
  EXPECT_EQ(deck::input.RUN, 999);
}

// "to file" draws the plot on screen into the hard copy in the next pass, without a click.
TEST_F(MainLoop, HardCopyOfThePlotShown) {
  write_file_mode();
  const test::Outcome o = run("bunch.ini", {left(4), left(row::to_file), left(row::exit)}, "copy.cps\n");
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_NE(o.text.find(test::saved_to_file_line("copy.ps")), std::string::npos) << o.text;
  EXPECT_EQ(count_of(o.text, "Front, Top & Side view"), 2u);
  int on_copy = 0;
  for (const auto* c : rec().all("lab"))
    if (c->device == toolkit::window.hardcopy_id) ++on_copy;
  EXPECT_EQ(on_copy, 3);
  EXPECT_FALSE(toolkit::logo(toolkit::logo_word::hardcopy));
}

// Hard copies from the main menu, the slice menu and the editing mode, each made once and
// declined once (an empty name): a declined copy opens nothing, the plot stays in the
// window and the menu comes back; every copy made is saved, and on every device each
// restore of attributes finds those saved on that device, none left when a copy closes.
TEST_F(MainLoop, HardCopiesMadeAndDeclinedInEveryMenu) {
  write_file_mode();
  const test::Outcome o =
      run("bunch.ini",
          {left(4), left(row::to_file), left(row::to_file), left(row::slice_emittance), slice_click(1),
           slice_click(slice_row::to_file), slice_click(slice_row::to_file), slice_click(slice_row::exit),
           left(row::manipulations), edit_click(edit_row::circular), edit_click(edit_row::to_file),
           edit_click(edit_row::to_file), edit_click(edit_row::exit), left(row::exit)},
          "main.cps\n\nslice.cps\n\n0.8\nedit.cps\n\n");
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(count_of(o.text, "     No hard copy made\n"), 3u) << o.text;
  for (const char* f : {"main.ps", "slice.ps", "edit.ps"}) EXPECT_NE(o.text.find(test::saved_to_file_line(f)), std::string::npos) << f;
  EXPECT_EQ(count_of(o.text, "saved to file:"), 3u) << o.text;
  EXPECT_EQ(rec().count("open"), 5);  // the two windows and the three copies
  EXPECT_EQ(rec().unbalanced_saves(), 0);
  EXPECT_FALSE(toolkit::logo(toolkit::logo_word::hardcopy));
}

// A hard copy never replaces the distribution on show, whatever link names it, and
// another existing file only after a "Y", from the main menu as from the slice menu.
TEST_F(MainLoop, AHardCopyReplacesNoDistributionOnShowAndNoFileUnasked) {
  write_file_mode();
  const std::string bunch = test::read_file("bunch.ini"), mine = "%!PS mine\n";
  std::filesystem::create_symlink("bunch.ini", "bunch.ps");
  test::write_file("notes.ps", mine);
  const test::Outcome o = run("bunch.ini",
                              {left(4), left(row::to_file), left(row::slice_emittance), slice_click(1),
                               slice_click(slice_row::to_file), slice_click(slice_row::exit), left(row::exit)},
                              "bunch.ps\nnotes.cps\nN\nbunch.ps\nnotes.ps\n\n");
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(count_of(o.text, "     Refused: bunch.ps would replace bunch.ini (particle distribution)"), 2u) << o.text;
  EXPECT_EQ(count_of(o.text, "     No hard copy made: notes.ps is kept\n"), 2u) << o.text;
  EXPECT_EQ(count_of(o.text, "saved to file:"), 0u) << o.text;
  EXPECT_EQ(test::read_file("bunch.ini"), bunch);
  EXPECT_EQ(test::read_file("notes.ps"), mine);
  EXPECT_TRUE(std::filesystem::is_symlink("bunch.ps"));
}

// Without a distribution at the start there is nothing to show: the viewer stops with
// the message and a non-zero status instead of waiting for clicks.
TEST_F(MainLoop, MissingFileAtTheStartStops) {
  const test::Outcome o = run("missing.ini", {});
  EXPECT_TRUE(o.stopped) << o.text;
  EXPECT_NE(o.status, 0);
  EXPECT_NE(o.text.find("      FILE NOT FOUND! PROBABLY OLD DATA ON STACK!"), std::string::npos) << o.text;
  EXPECT_NE(o.text.find("\n          No distribution to show: missing.ini was not found\n          Program stops\n"),
            std::string::npos)
      << o.text;
  EXPECT_EQ(rec().count("env"), 0);
}

// A file missing later keeps the old particles and the old title.
TEST_F(MainLoop, MissingFileKeepsTheTitle) {
  write_project(1);
  const test::Outcome o = run("proj", {left(row::next_run), left(1), left(row::exit)});
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_NE(o.text.find("      FILE NOT FOUND! PROBABLY OLD DATA ON STACK!"), std::string::npos) << o.text;
  EXPECT_EQ(o.text.find(" No particles on stack !!"), std::string::npos) << o.text;
  EXPECT_EQ(toolkit::chara.title.substr(0, 15), "proj.0030.001  ");
  EXPECT_EQ(deck::input.n_particles, 100);
  EXPECT_EQ(rec().count("env"), 4);
}

// A "next run" or a step through the run list that finds no file leaves the distribution
// on show with what belongs to it: the files of its run stay refused as reference files,
// its run log field stays in its core emittance (drawn again at once, identical), and its
// position line stays in its title.
TEST_F(MainLoop, AMissingFileLeavesRunFieldAndTitleOfTheDistributionOnShow) {
  const struct {
    const char* name;
    int step;
    std::function<void()> prepare;
  } cases[] = {
      {"no run 2", row::next_run, [] {}},
      {"run 2 lists a dump that is missing", row::next_run,
       [] { test::write_file("proj.Log.002", "Test head\nproj.0090.002   0.9   0.5  F\n"); }},
      {"a dump of the list is missing", row::backward, [] { std::filesystem::remove("proj.0020.001"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* f : {"proj.Log.002", "ref.dat"}) std::filesystem::remove(f);
    write_project(1);
    c.prepare();
    toolkit::reset_viewer_records();  // each case a viewer of its own
    toolkit::reset_menu_cursor();
    toolkit::reset_reference_names();
    const std::string shown = test::read_file("proj.0030.001");
    const test::Outcome o =
        run("proj",
            {left(6), left(c.step), left(9), left(row::fit), fit_row(toolkit::fit_choice_store_reference),
             left(row::exit)},
            "proj.0030.001\nref.dat\n");
    ASSERT_FALSE(o.stopped) << o.text;
    ASSERT_NE(o.text.find("      FILE NOT FOUND! PROBABLY OLD DATA ON STACK!"), std::string::npos) << o.text;
    EXPECT_NE(o.text.find("Refused: proj.0030.001"), std::string::npos) << o.text;
    EXPECT_EQ(test::read_file("proj.0030.001"), shown);
    EXPECT_TRUE(std::filesystem::exists("ref.dat"));
    const std::string before = line_beginning(o.text, "     horizontal: ");
    ASSERT_FALSE(before.empty()) << o.text;
    EXPECT_EQ(count_of(o.text, before + "\n"), 2u) << o.text;
    EXPECT_EQ(toolkit::chara.title2, "\\fiz = 3.0000E-01 \\fim");
  }
}

// Page 2: the first click takes the abscissa, the second the ordinate and draws; the
// switches redraw the plot shown; a new axis starts over with both switches off.
TEST_F(MainLoop, FreeAxesChoiceAndSwitches) {
  write_file_mode();
  const test::Outcome o = run("bunch.ini", {title_line, left(1), left(3), left(row::add_projections),
                                            left(row::subtract_correlation), right(1), right(4), left(row::exit)});
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_NE(o.text.find("x vs. x'"), std::string::npos) << o.text;
  EXPECT_NE(o.text.find("r vs. phi"), std::string::npos) << o.text;
  EXPECT_NE(o.text.find("add projections"), std::string::npos) << o.text;
  EXPECT_TRUE(rec().drew_text("remove projections"));
  EXPECT_TRUE(rec().drew_text("add linear correlation"));
  // Plots: x-x' (1 panel), with projections (3), also without correlation (3), r-phi (1).
  EXPECT_EQ(rec().count("env"), 1 + 3 + 3 + 1);
  EXPECT_FALSE(deck::contrl.LPROJECT_EMIT);
  EXPECT_FALSE(deck::contrl.LSUB_ROT);
  const auto labs = rec().all("lab");
  EXPECT_EQ(labs.back()->s[0], "\\fir mm");
  EXPECT_EQ(labs.back()->s[1], "\\gf Deg");
}

// Waiting for the ordinate, every choice names both axes by their plain names, a click on
// the title line too (it has no name); a chosen axis alone is named after the dashes.
TEST_F(MainLoop, EveryChoiceWhileTheOrdinateIsAwaitedNamesBothAxes) {
  write_file_mode();
  const test::Outcome o = run("bunch.ini", {title_line, left(9), title_line, title_line, title_line, right(8),
                                            left(row::exit)});
  ASSERT_FALSE(o.stopped) << o.text;
  const std::string dashes = " " + std::string(74, '-') + "\n";
  EXPECT_NE(o.text.find(dashes + "delta pz\n"), std::string::npos) << o.text;
  EXPECT_EQ(count_of(o.text, "delta pz vs. \n"), 1u) << o.text;  // the title click on page 2
  EXPECT_NE(o.text.find("delta pz vs. (delta Ekin)/Ekin\n"), std::string::npos) << o.text;
  const auto labs = rec().all("lab");
  ASSERT_FALSE(labs.empty());
  EXPECT_EQ(labs.back()->s[0], "\\gD\\fipz eV/c");
  EXPECT_EQ(labs.back()->s[1], "\\gD\\fiE\\dkin\\u/E\\dkin\\u");
}

// Page 3: the ZOOM window asked on the terminal sets the window of the shown spectrum.
TEST_F(MainLoop, ZoomSetsTheFrequencyWindow) {
  write_file_mode();
  const test::Outcome o =
      run("bunch.ini", {title_line, title_line, left(1), left(row::zoom), left(row::exit)}, "2e11\n5e12\n");
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_NE(o.text.find("     Lower boundary of abscissa: "), std::string::npos);
  EXPECT_NE(o.text.find("     Upper boundary of abscissa: "), std::string::npos);
  const auto lines = rec().all("line");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_FLOAT_EQ(lines.back()->x.front(), std::log10(2e11f));
  EXPECT_NEAR(lines.back()->x.back(), std::log10(5e12f), 1e-5);
  EXPECT_TRUE(toolkit::logo(toolkit::logo_word::zoom));
}

// A frequency that is not a positive finite number is asked again; so are both bounds of
// a window whose upper bound does not lie above the lower one (reversed, or equal in single
// precision).  The spectrum shown is drawn again over the window given last.
TEST_F(MainLoop, ZoomAsksAgainUntilTheWindowIsPositiveFiniteAndAscending) {
  const struct {
    const char* name;
    const char* answers;
    std::size_t lower_asked, upper_asked, not_ascending;
    float lower, upper;
  } cases[] = {
      {"not positive and finite", "nan\n-1\n0\n2e11\ninf\n1e40\n5e12\n", 4, 3, 0, 2e11f, 5e12f},
      {"not ascending", "1e13\n1e11\n2e12\n2.00000001e12\n1e11\n1e13\n", 3, 3, 2, 1e11f, 1e13f},
  };
  write_file_mode();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toolkit::reset_viewer_records();
    toolkit::reset_menu_cursor();
    const test::Outcome o =
        run("bunch.ini", {title_line, title_line, left(1), left(row::zoom), left(row::exit)}, c.answers);
    ASSERT_FALSE(o.stopped) << o.text;
    EXPECT_EQ(count_of(o.text, "Lower boundary of abscissa: "), c.lower_asked) << o.text;
    EXPECT_EQ(count_of(o.text, "Upper boundary of abscissa: "), c.upper_asked) << o.text;
    EXPECT_EQ(count_of(o.text, "     The upper boundary must lie above the lower one\n"), c.not_ascending) << o.text;
    EXPECT_FLOAT_EQ(toolkit::graph(1), c.lower);
    EXPECT_FLOAT_EQ(toolkit::graph(2), c.upper);
    const auto lines = rec().all("line");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_FLOAT_EQ(lines.back()->x.front(), std::log10(c.lower));
    EXPECT_NEAR(lines.back()->x.back(), std::log10(c.upper), 1e-5);
  }
}

TEST_F(MainLoop, ZoomWithoutAnAnswerEndsTheViewer) {
  write_file_mode();
  const test::Outcome o = run("bunch.ini", {title_line, title_line, left(row::zoom)});
  EXPECT_TRUE(o.stopped);
  EXPECT_NE(o.status, 0);
}

// "fit, save & read" redraws the plot shown with the FIT MENU; the hard copy fits again
// without it; the menu's exit row ends the fit mode.
TEST_F(MainLoop, FitModeUntilTheFitMenuIsLeft) {
  write_file_mode();
  const CursorEvent gauss = fit_row(10), leave = fit_row(toolkit::fit_choice_exit);
  const test::Outcome o = run("bunch.ini", {left(1), left(row::fit), gauss, left(row::to_file), left(2), leave,
                                            left(3), left(row::exit)},
                              "fitted.cps\n");
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_FALSE(toolkit::logo(toolkit::logo_word::fit_mode));
  EXPECT_EQ(count_of(o.text, "Trans. phase space"), 3u);
  EXPECT_NE(o.text.find(test::saved_to_file_line("fitted.ps")), std::string::npos) << o.text;
  // Two fitted distributions on the screen and two in the hard copy, red.
  int red_lines = 0;
  for (const auto* l : rec().all("line")) red_lines += l->ci == 2;
  EXPECT_EQ(red_lines, 4);
}

// The slice analysis and the editing mode run their own menus and come back to the main
// menu at their exit rows.
TEST_F(MainLoop, SubModesRunTheirMenusAndReturn) {
  write_file_mode();
  const test::Outcome o =
      run("bunch.ini", {left(row::slice_emittance), slice_click(1), slice_click(slice_row::exit),
                        left(row::manipulations), edit_click(edit_row::exit), left(row::exit)});
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_TRUE(rec().drew_text("\\fiSLICE MENU"));
  EXPECT_TRUE(rec().drew_text("Slice Emittance"));
  EXPECT_TRUE(rec().drew_text("\\fiPHASE SPACE CUTS"));
  EXPECT_NE(o.text.find("particles per slice"), std::string::npos) << o.text;
  EXPECT_FALSE(deck::steer.STAT(2, -30));
}

}  // namespace
}  // namespace kvora::beamview::testing
