// The field viewer's main loop through the recording plotter, scripted clicks and
// scripted answers: the pages a deck asks for, a profile drawn from the field routine,
// ZOOM, next page and a hard copy, a cursor zoom of a colour map, the FEM dialogues, and
// the end of the terminal input.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tracking/cavities/cavity.hpp"
#include "tracking/core/units.hpp"
#include "tracking/cavities/tests/map_test_support.hpp"
#include "viewers/field/cavity_maps.hpp"
#include "viewers/field/cavity_profiles.hpp"
#include "viewers/field/draw.hpp"
#include "viewers/field/field_viewer.hpp"
#include "viewers/field/tests/field_test_support.hpp"
#include "viewers/toolkit/aperture_outline.hpp"
#include "viewers/toolkit/cursor.hpp"
#include "viewers/toolkit/fit_menu.hpp"
#include "viewers/toolkit/image.hpp"
#include "viewers/toolkit/menu.hpp"
#include "viewers/toolkit/reference_curves.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/terminal.hpp"
#include "viewers/toolkit/tests/support/viewer_test_support.hpp"

namespace kvora::fieldview {
namespace {

using kvora::test::menu_click;
using kvora::test::Outcome;
using kvora::test::write_file;
using toolkit::CursorEvent;

constexpr int nbox = 16;
const CursorEvent title_line{0.03f, 0.99f, 'A'};  // the menu's title line: next menu page
CursorEvent row(int r) { return menu_click(r, nbox); }

class FieldViewer : public kvora::test::ViewerTest {
 protected:
  // Runs the viewer on the deck "vuzer.in" with the clicks and answers; the output and
  // whether it stopped.
  Outcome run_viewer(const std::vector<CursorEvent>& clicks, const std::string& answers = "") {
    toolkit::ScriptedClicks c(clicks);
    toolkit::TerminalAnswers a(answers);
    const char* argv[] = {"field_viewer", "vuzer"};
    return kvora::test::run([&] { field_viewer(2, argv); });
  }
  // The polylines drawn into the plot window (not the menu).
  std::vector<const toolkit::pg::PlotCall*> plot_lines() {
    std::vector<const toolkit::pg::PlotCall*> out;
    for (const auto* c : rec().all("line"))
      if (c->device == toolkit::window.plot_id) out.push_back(c);
    return out;
  }
};

std::string rows_shown() {
  std::string s;
  for (int i = 1; i <= nbox; ++i) s += toolkit::menue.left(i).empty() ? '.' : 'x';
  return s;
}

TEST_F(FieldViewer, PagesAndRowsFollowTheDeck) {
  write_file("DLW_a.dat", "0.0 0.9 1.0 0.0\n0.1 0.9 1.0 0.0\n0.2 0.9 1.0 0.0\n0.3 0.9 1.0 0.0\n0.4 0.9 1.0 0.0\n");
  test::write_pillbox("pill", 0.1, 0.05, 4, 2, [](double r, double) { return 0.5 * r * r; });
  const struct {
    const char* name;
    std::string deck;
    int turns;            // clicks on the title line before EXIT
    int pages;
    const char* rows;     // rows 1..16 of the page then shown
  } cases[] = {
      {"no elements", "&NEWRUN /\n", 0, 1, ".........xxxxxxx"},
      {"no elements, turned", "&NEWRUN /\n", 1, 1, ".........xxxxxxx"},
      {"FEM only, page 3", "&NEWRUN /\n&CAVITY LEFIELD=T FILE_EFIELD(1)='FEM.pill' MODE(1)=1 MAXE(1)=10 /\n", 2, 4,
       "..........xxxxxx"},
      {"FEM only, page 4", "&NEWRUN /\n&CAVITY LEFIELD=T FILE_EFIELD(1)='FEM.pill' MODE(1)=1 MAXE(1)=10 /\n", 3, 4,
       "xxxxxxxx..xxxxxx"},
      {"DLW only, page 2", "&NEWRUN /\n&CAVITY LEFIELD=T FILE_EFIELD(1)='DLW_a.dat' NUE(1)=3 MAXE(1)=10 /\n", 1, 2,
       "......x...xxxxxx"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    write_file("vuzer.in", k.deck);
    std::vector<CursorEvent> clicks(static_cast<std::size_t>(k.turns), title_line);
    clicks.push_back(row(16));
    const Outcome o = run_viewer(clicks);
    ASSERT_FALSE(o.stopped) << o.text;
    EXPECT_EQ(toolkit::window.npages, k.pages);
    EXPECT_EQ(rows_shown(), k.rows);
    EXPECT_TRUE(o.prints("     Parameter file is:  vuzer.in")) << o.text;
    EXPECT_TRUE(o.prints(" " + std::string(74, '-') + "\n EXIT" + std::string(29, ' ') + "\n")) << o.text;
  }
}

TEST_F(FieldViewer, AMissingDeckIsAskedForAndTheEndOfInputStops) {
  write_file("gun.in", "&NEWRUN /\n");
  toolkit::ScriptedClicks c({row(16)});
  {
    toolkit::TerminalAnswers a("nothing\ngun.in\n");
    const char* argv[] = {"field_viewer", "nosuch"};
    const Outcome o = kvora::test::run([&] { field_viewer(2, argv); });
    ASSERT_FALSE(o.stopped) << o.text;
    EXPECT_TRUE(o.prints("     Project file doesn't exist:    nosuch.in\n     Enter Project name: ")) << o.text;
    EXPECT_TRUE(o.prints("     Parameter file is:  gun.in")) << o.text;
  }
  toolkit::TerminalAnswers none("");
  const char* argv[] = {"field_viewer", "nosuch"};
  const Outcome o = kvora::test::run([&] { field_viewer(2, argv); });
  EXPECT_TRUE(o.stopped);
  EXPECT_NE(o.status, 0);
}

// A deck whose existence cannot be told (a link that points at itself) stops the viewer.
TEST_F(FieldViewer, ADeckThatCannotBeAskedAboutStops) {
  std::filesystem::create_symlink("loop.in", "loop.in");
  const char* argv[] = {"field_viewer", "loop"};
  const Outcome o = kvora::test::run([&] { field_viewer(2, argv); });
  EXPECT_TRUE(o.stopped);
  EXPECT_NE(o.status, 0);
  EXPECT_TRUE(o.prints("\n          Error while inquire file: loop\n          Program stops\n")) << o.text;
}

class CavityViewer : public FieldViewer {
 protected:
  void SetUp() override {
    FieldViewer::SetUp();
    write_file("tm.dat", test::half_wave_table(0.1, 201));
    write_file("vuzer.in",
               "&NEWRUN ZSTART=0.0 ZSTOP=0.2 /\n"
               "&CAVITY LEFIELD=T FILE_EFIELD(1)='tm.dat' NUE(1)=1.3 MAXE(1)=20 C_POS(1)=0.05 C_HIGHER_ORDER(1)=T /\n");
  }
};

TEST_F(CavityViewer, TheCavityProfileDrawsTheFieldOfTheCavityRoutine) {
  const Outcome o = run_viewer({row(1), row(16)});
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_TRUE(o.prints(" Cavity fields" + std::string(20, ' ') + "\n")) << o.text;
  const auto lines = plot_lines();
  ASSERT_EQ(lines.size(), 1u);
  const auto* l = lines[0];
  ASSERT_EQ(l->x.size(), 1000u);
  const double r0 = off_axis_point(1.3), t = crest_time(cavities::cavity.c_omega(1));
  int inside = 0;
  for (std::size_t i = 0; i < l->x.size(); ++i) {
    const CavityField f = cavity_field(r0, r0, l->x[i], t);
    ASSERT_EQ(l->y[i], static_cast<float>(f.ez * 1e-6)) << l->x[i];
    if (f.index != 0) ++inside;
  }
  EXPECT_GT(inside, 400);
  const auto* env = rec().last("env");
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env->v[0], 0.0f);
  EXPECT_EQ(env->v[1], 0.2f);
  EXPECT_TRUE(rec().drew_text("longitudinal electric field"));
  EXPECT_EQ(toolkit::window.current, 1);
}

TEST_F(CavityViewer, ZoomNextPageAndAHardCopyRedrawTheCurrentItem) {
  const Outcome o = run_viewer({row(1), row(13), row(14), row(15), row(16)}, "0.02 \n 0.08\nprofile\n");
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_TRUE(o.prints("     Lower boundary of abscissa: ")) << o.text;
  EXPECT_FLOAT_EQ(toolkit::graph(1), 0.02f);
  EXPECT_FLOAT_EQ(toolkit::graph(2), 0.08f);
  EXPECT_EQ(toolkit::window.sub_page, 2);
  EXPECT_TRUE(o.prints(test::saved_to_file_line("profile.ps"))) << o.text;
  // Four drawings of the profile: the first, the zoomed one, page 2 in the window and in
  // the hard copy (two curves each on page 2).
  const auto envs = rec().all("env");
  ASSERT_EQ(envs.size(), 4u);
  EXPECT_FLOAT_EQ(envs[1]->v[0], 0.02f);
  EXPECT_NE(envs[3]->device, toolkit::window.plot_id);
  EXPECT_EQ(toolkit::chara.device, "profile.ps/PS");
  EXPECT_TRUE(core::file_exists("profile.ps"));
  EXPECT_EQ(rec().count("line"), 1 + 1 + 2 + 2);
}

// A hard copy declined with an empty name opens nothing: the profile stays in the window
// (not drawn again), the menu comes back, and the next item is drawn in the window.
TEST_F(CavityViewer, ADeclinedHardCopyLeavesThePlotInTheWindow) {
  const Outcome o = run_viewer({row(1), row(15), row(1), row(16)}, "\n");
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_TRUE(o.prints("     No hard copy made\n")) << o.text;
  EXPECT_EQ(o.text.find("saved to file"), std::string::npos) << o.text;
  EXPECT_EQ(rec().count("open"), 2);  // the two windows
  const auto envs = rec().all("env");
  ASSERT_EQ(envs.size(), 2u);
  for (const auto* e : envs) EXPECT_EQ(e->device, toolkit::window.plot_id);
  EXPECT_FALSE(toolkit::logo(toolkit::logo_word::hardcopy));
}

// A hard copy never replaces the deck or a field map it reads, whatever link names it, and
// another existing file only after a "Y".
TEST_F(CavityViewer, AHardCopyReplacesNoFileReadAndNoFileUnasked) {
  const std::string map = kvora::test::read_file("tm.dat"), deck = kvora::test::read_file("vuzer.in");
  const std::string mine = "%!PS mine\n";
  std::filesystem::create_symlink("tm.dat", "map.ps");
  std::filesystem::create_symlink("vuzer.in", "deck.ps");
  write_file("notes.ps", mine);
  const Outcome o = run_viewer({row(1), row(15), row(16)}, "map.ps\ndeck.cps\nnotes.ps\nN\n");
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_TRUE(o.prints("     Refused: map.ps would replace tm.dat")) << o.text;
  EXPECT_TRUE(o.prints("     Refused: deck.ps would replace vuzer.in (input deck)")) << o.text;
  EXPECT_TRUE(o.prints("     No hard copy made: notes.ps is kept\n")) << o.text;
  EXPECT_EQ(o.text.find("saved to file"), std::string::npos) << o.text;
  EXPECT_EQ(kvora::test::read_file("tm.dat"), map);
  EXPECT_EQ(kvora::test::read_file("vuzer.in"), deck);
  EXPECT_EQ(kvora::test::read_file("notes.ps"), mine);
  EXPECT_TRUE(std::filesystem::is_symlink("map.ps"));
  EXPECT_TRUE(std::filesystem::is_symlink("deck.ps"));
}

// Bounds that are no number, not finite or farther than 1e6 m from the origin are refused
// and asked again; nothing of a refused answer reaches the range or the point count.
TEST_F(CavityViewer, ZoomRefusesBoundsThatAreNotFinitePositions) {
  const Outcome o =
      run_viewer({row(1), row(13), row(16)}, "x\nnan\n2.2e6\n0.02\ninf\n-1e39\n-3e38\n0.08\n");
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_FLOAT_EQ(toolkit::graph(1), 0.02f);
  EXPECT_FLOAT_EQ(toolkit::graph(2), 0.08f);
  const std::string refusal = "     a position of at most 1e6 m from the origin, please\n";
  std::size_t n = 0;
  for (std::size_t at = o.text.find(refusal); at != std::string::npos; at = o.text.find(refusal, at + 1)) ++n;
  EXPECT_EQ(n, 3u) << o.text;  // 2.2e6, -1e39 and -3e38
  EXPECT_TRUE(o.prints("     Not a number\n")) << o.text;
  // NaN and the infinity are refused by the terminal reader itself.
  std::size_t not_finite = 0;
  for (std::size_t at = o.text.find("Not a finite number\n"); at != std::string::npos;
       at = o.text.find("Not a finite number\n", at + 1))
    ++not_finite;
  EXPECT_EQ(not_finite, 2u) << o.text;
  // The zoomed profile: 1000 samples from 0.02 m.
  const auto lines = plot_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]->x.size(), 1000u);
  EXPECT_FLOAT_EQ(lines[1]->x.front(), 0.02f);
}

// A range that is reversed or empty (also once the bounds are single-precision numbers,
// as the plots hold them) is refused and both bounds are asked again.
TEST_F(CavityViewer, ZoomAsksAgainForAReversedOrEmptyRange) {
  const Outcome o = run_viewer({row(1), row(13), row(16)}, "3\n2\n0.05\n0.05\n0.05\n0.0500000001\n0.02\n0.08\n");
  ASSERT_FALSE(o.stopped) << o.text;
  const std::string refusal = "     The upper boundary must lie above the lower one\n";
  std::size_t n = 0;
  for (std::size_t at = o.text.find(refusal); at != std::string::npos; at = o.text.find(refusal, at + 1)) ++n;
  EXPECT_EQ(n, 3u) << o.text;
  EXPECT_FLOAT_EQ(toolkit::graph(1), 0.02f);
  EXPECT_FLOAT_EQ(toolkit::graph(2), 0.08f);
  const auto lines = plot_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FLOAT_EQ(lines[1]->x.front(), 0.02f);
}

// "to file" with no plot on show ends the hard copy at once (an empty page, not saved: no
// file); the plot chosen next is drawn in the window, not into the file.
TEST_F(CavityViewer, AHardCopyWithNoPlotOnShowEndsAtOnce) {
  const Outcome o = run_viewer({row(15), row(1), row(16)}, "empty.ps\n");
  ASSERT_FALSE(o.stopped) << o.text;
  const std::size_t saved = o.text.find("     NOT saved to file empty.ps: nothing was drawn on the page\n");
  EXPECT_FALSE(std::filesystem::exists("empty.ps"));
  const std::size_t cavity = o.text.find(" Cavity fields" + std::string(20, ' ') + "\n");
  ASSERT_NE(saved, std::string::npos) << o.text;
  ASSERT_NE(cavity, std::string::npos) << o.text;
  EXPECT_LT(saved, cavity) << o.text;
  EXPECT_FALSE(toolkit::logo(toolkit::logo_word::hardcopy));
  const auto envs = rec().all("env");
  ASSERT_EQ(envs.size(), 1u);
  EXPECT_EQ(envs[0]->device, toolkit::window.plot_id);
  EXPECT_EQ(plot_lines().size(), 1u);
}

TEST_F(CavityViewer, FitModeFitsTheCurveOfThePageAndDrawsItDashed) {
  // The profile, "fit, save & read", the straight-line fit of the fit menu, EXIT.
  const Outcome o = run_viewer({row(1), row(12), {0.03f, toolkit::fit_menu_row_y(3), 'A'}, row(16)});
  ASSERT_FALSE(o.stopped) << o.text;
  const auto lines = plot_lines();
  ASSERT_EQ(lines.size(), 3u);  // the profile, its redraw and the fitted line
  EXPECT_EQ(lines[2]->ls, 2);
  EXPECT_EQ(lines[2]->x.size(), 2u);  // a straight line from the first to the last abscissa
  EXPECT_EQ(lines[2]->x.front(), lines[1]->x.front());
  EXPECT_EQ(lines[2]->x.back(), lines[1]->x.back());
}

TEST_F(CavityViewer, TheEndOfTheInputAtTheZoomQuestionStops) {
  const Outcome o = run_viewer({row(1), row(13)}, "");
  EXPECT_TRUE(o.stopped);
  EXPECT_NE(o.status, 0);
}

// "Generate field table" (page 4, row 6) with the protection of the reference-curve store:
// the deck, its field maps and the files of the deck's run are refused and the name asked
// again; another existing file is replaced only after a "Y"; a write that fails names the
// system's reason and is not called saved.
TEST_F(FieldViewer, TheFieldTableReplacesNoFileUnasked) {
  test::write_pillbox("pill", 0.1, 0.05, 4, 2, [](double r, double) { return 0.5 * r * r; });
  const std::string deck = "&NEWRUN RUN=1 /\n&CAVITY LEFIELD=T FILE_EFIELD(1)='FEM.pill' MODE(1)=1 MAXE(1)=10 /\n";
  const std::string dump = " 0 0 0 0 0 1e6 0 -1e-3 1 5\n";
  const std::string saved = "     Saved table to file: ";
  const std::string refused = "     Refused: ";
  struct Case {
    const char* what;
    std::string answers;
    std::vector<std::string> said;  // in this order
    std::string kept;               // a file that must keep its content ("" none)
    std::string written;            // a file that must hold the table ("" none)
  };
  const Case cases[] = {
      {"the deck", "vuzer.in\ntab.dat\n0.01\n", {refused + "vuzer.in would replace", saved + "tab.dat"}, "vuzer.in", "tab.dat"},
      {"a field map", "./FEMOUT.pill\ntab.dat\n0.01\n", {refused + "./FEMOUT.pill would replace", saved}, "FEMOUT.pill",
       "tab.dat"},
      {"a dump of the run", "vuzer.0100.001\ntab.dat\n0.01\n", {refused + "vuzer.0100.001 would replace", saved},
       "vuzer.0100.001", "tab.dat"},
      {"the run's log", "vuzer.Log.001\ntab.dat\n0.01\n", {refused + "vuzer.Log.001 would replace", saved},
       "vuzer.Log.001", "tab.dat"},
      {"a directory", "dir\ntab.dat\n0.01\n", {"     Unable to write the file dir: it is a directory", saved}, "",
       "tab.dat"},
      {"another file, kept", "notes.txt\nN\n",
       {"     File notes.txt exists already; overwrite it? (Y/N): ", "     notes.txt not saved: the existing file is kept"},
       "notes.txt", ""},
      {"another file, replaced", "notes.txt\ny\n0.01\n", {"exists already; overwrite it? (Y/N)", saved + "notes.txt"},
       "", "notes.txt"},
      {"a full device", "full.dat\nY\n0.01\n", {"exists already", "     Unable to write full.dat: No space left on device"},
       "", ""},
      {"a path through a file", "notes.txt/tab.dat\ntab.dat\n0.01\n",
       {"     Unable to write the file notes.txt/tab.dat: Not a directory", saved + "tab.dat"}, "notes.txt", "tab.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : {"tab.dat", "notes.txt", "vuzer.0100.001", "vuzer.Log.001", "full.dat"})
      std::filesystem::remove(f);
    write_file("vuzer.in", deck);
    write_file("notes.txt", "keep\n");
    write_file("vuzer.0100.001", dump);
    write_file("vuzer.Log.001", "log\n");
    std::filesystem::create_directory("dir");
    std::filesystem::create_symlink("/dev/full", "full.dat");
    std::string kept_before;
    if (!c.kept.empty()) kept_before = kvora::test::read_file(c.kept);
    toolkit::reset_reference_names();
    const Outcome o = run_viewer({title_line, title_line, title_line, row(6), row(16)}, c.answers);
    ASSERT_FALSE(o.stopped) << o.text;
    std::size_t at = 0;
    for (const std::string& line : c.said) {
      at = o.text.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << "\n" << o.text;
    }
    if (c.written.empty()) EXPECT_FALSE(o.prints(saved)) << o.text;
    if (!c.kept.empty()) EXPECT_EQ(kvora::test::read_file(c.kept), kept_before);
    if (!c.written.empty()) {
      const std::string table = kvora::test::read_file(c.written);
      EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 11) << table;  // 0 to 0.1 m in steps of 0.01 m
    }
    EXPECT_EQ(std::filesystem::read_symlink("full.dat"), "/dev/full");
    EXPECT_FALSE(std::filesystem::exists("notes.txt/tab.dat"));
  }
}

// The three dialogs of the FEM page that write a file ("Generate field table", "Generate
// aperture table", "Print file info" -> "Save to file?") give it the same protection: the
// deck and the mesh file it reads are refused, so is a directory, and the name asked
// again; another existing file is kept on "N"; a link whose target does not exist yet is
// written through and stays a link.
TEST_F(FieldViewer, EveryFemDialogReplacesNoFileUnasked) {
  test::write_pillbox("pill", 0.1, 0.05, 4, 2, [](double r, double) { return 0.5 * r * r; });
  const std::string deck = "&NEWRUN RUN=1 /\n&CAVITY LEFIELD=T FILE_EFIELD(1)='FEM.pill' MODE(1)=1 MAXE(1)=10 /\n";
  const std::string saved = "     Saved table to file: ";
  const struct {
    const char* name;
    int row;
    const char* before;  // answers before the name
    const char* after;   // answers after a name that may be written
  } dialogs[] = {{"field table", 6, "", "0.01\n"}, {"aperture table", 7, "", "y\n"}, {"file info", 8, "y\n", ""}};
  struct Case {
    const char* what;
    const char* names;
    bool written;                   // a name was taken and the file written
    std::vector<std::string> said;  // in this order
    const char* file;               // the file that holds the table afterwards ("" none)
  };
  const Case cases[] = {
      {"the deck", "vuzer.in\ntab.dat\n", true, {"     Refused: vuzer.in would replace", saved + "tab.dat"}, "tab.dat"},
      {"the mesh file", "./FEMOUT.pill\ntab.dat\n", true, {"     Refused: ./FEMOUT.pill would replace", saved}, "tab.dat"},
      {"a directory", "dir\ntab.dat\n", true, {"     Unable to write the file dir: it is a directory", saved}, "tab.dat"},
      {"another file, kept", "notes.txt\nN\n", false,
       {"     File notes.txt exists already; overwrite it? (Y/N): ", "     notes.txt not saved: the existing file is kept"},
       ""},
      {"a link to a file not there yet", "later.dat\n", true, {saved + "later.dat"}, "sub/later.dat"},
  };
  for (const auto& d : dialogs) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(d.name) + ": " + c.what);
      for (const char* f : {"tab.dat", "later.dat", "sub/later.dat"}) std::filesystem::remove(f);
      write_file("vuzer.in", deck);
      write_file("notes.txt", "keep\n");
      std::filesystem::create_directories("dir");
      std::filesystem::create_directories("sub");
      std::filesystem::create_symlink("sub/later.dat", "later.dat");
      const std::string mesh = kvora::test::read_file("FEMOUT.pill");
      toolkit::reset_reference_names();
      const std::string answers = d.before + std::string(c.names) + (c.written ? d.after : "");
      const Outcome o = run_viewer({title_line, title_line, title_line, row(d.row), row(16)}, answers);
      ASSERT_FALSE(o.stopped) << o.text;
      std::size_t at = 0;
      for (const std::string& line : c.said) {
        at = o.text.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << o.text;
      }
      if (!c.written) EXPECT_FALSE(o.prints(saved)) << o.text;
      if (*c.file != '\0') EXPECT_GT(kvora::test::read_file(c.file).size(), 0u);
      EXPECT_EQ(kvora::test::read_file("vuzer.in"), deck);
      EXPECT_EQ(kvora::test::read_file("FEMOUT.pill"), mesh);
      EXPECT_EQ(kvora::test::read_file("notes.txt"), "keep\n");
      EXPECT_TRUE(std::filesystem::is_directory("dir"));
      EXPECT_TRUE(std::filesystem::is_symlink("later.dat"));
    }
  }
}

TEST_F(FieldViewer, ACursorZoomOfAColourMapSamplesTheRectangle) {
  const auto xs = cavities::test::nodes(-0.01, 0.005, 5), zs = cavities::test::nodes(0.0, 0.01, 11);
  const auto zero = [](double, double, double) { return 0.0; };
  for (const char* e : {".ex", ".ey", ".bx", ".by", ".bz"}) write_file(std::string("3D_cav") + e, cavities::test::component_text(xs, xs, zs, zero));
  write_file("3D_cav.ez", cavities::test::component_text(xs, xs, zs, [](double x, double, double z) { return std::sin(31.4 * z) * (1 + 10 * x); }));
  write_file("vuzer.in", "&NEWRUN ZSTART=0 ZSTOP=0.1 /\n&CAVITY LEFIELD=T FILE_EFIELD(1)='3D_cav' NUE(1)=1.3 MAXE(1)=20 /\n");
  // Page 2, the x-z map, ZOOM: a rectangle from (0.3, 0.3) to (0.6, 0.7) of the page,
  // then the right button; EXIT.
  const Outcome o = run_viewer({title_line, row(1), row(13), {0.3f, 0.3f, 'A'}, {0.6f, 0.7f, 'A'}, {0.5f, 0.5f, 'X'}, row(16)});
  ASSERT_FALSE(o.stopped) << o.text;
  const auto images = rec().all("cells");
  ASSERT_EQ(images.size(), 3u);  // the map, the full map again for the zoom, the zoomed map
  // The zoomed image samples a smaller part of the plane, inside the full one: finer cells
  // (the transform's spacing, v[5] and v[9]) in a smaller window.
  const auto& full = *images[1];
  const auto& zoomed = *images[2];
  EXPECT_LT(zoomed.v[5], full.v[5]);
  EXPECT_LT(zoomed.v[9], full.v[9]);
  EXPECT_GT(zoomed.win[0], full.win[0]);
  EXPECT_LT(zoomed.win[1], full.win[1]);
  EXPECT_GT(zoomed.win[2], full.win[2]);
  EXPECT_LT(zoomed.win[3], full.win[3]);
  // The first corner at 0.3 of the page, inside the map's viewport: the zoomed range
  // starts there.
  const float u0 = full.vp[0], u1 = full.vp[1];
  const float h = full.win[0] + (0.3f - u0) * (full.win[1] - full.win[0]) / (u1 - u0);
  EXPECT_NEAR(zoomed.v[4] + zoomed.v[5], h, 1e-6);
}

TEST_F(FieldViewer, TheImageDrawnIsTheSampledMapOfTheFieldRoutine) {
  const auto xs = cavities::test::nodes(-0.01, 0.005, 5), zs = cavities::test::nodes(0.0, 0.01, 11);
  const auto zero = [](double, double, double) { return 0.0; };
  for (const char* e : {".ex", ".ey", ".bx", ".by", ".bz"}) write_file(std::string("3D_cav") + e, cavities::test::component_text(xs, xs, zs, zero));
  write_file("3D_cav.ez", cavities::test::component_text(xs, xs, zs, [](double x, double, double z) { return std::sin(31.4 * z) * (1 + 10 * x); }));
  write_file("vuzer.in", "&NEWRUN ZSTART=0 ZSTOP=0.2 /\n&CAVITY LEFIELD=T FILE_EFIELD(1)='3D_cav' NUE(1)=1.3 MAXE(1)=20 /\n");
  const Outcome o = run_viewer({title_line, row(1), row(16)});
  ASSERT_FALSE(o.stopped) << o.text;
  const auto* image = rec().last("cells");
  ASSERT_NE(image, nullptr);
  // The map of the x-z plane over its start ranges, sampled again: its colour cells are
  // the ones drawn, and every cell inside holds the field at its sample point.
  const CavityMapKind xz{MapPlane::xz, false};
  const ColourMap m = cavity_field_map(xz, 1, cavity_plane_start(xz, 1, {0.0f, 0.2f}));
  const toolkit::pg::CellImage cells =
      toolkit::image_cells(m.value.data(), m.iz, m.ir, 1, m.iz, 1, m.ir, m.cmin, m.cmax, m.tr.data(), 16, 255, 0);
  EXPECT_EQ(image->cells, cells.ci);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(image->v[std::size_t(4 + k)], m.tr[std::size_t(k)]) << k;
  const double t = 1.5707963f / cavities::cavity.c_omega(1);
  for (int j = 1; j <= m.ir; j += 33)
    for (int i = 1; i <= m.iz; i += 47) {
      if (!m.held(i, j)) continue;
      const CavityField f = cavity_field(m.v_at(j), 0.0, m.h_at(i), t);
      EXPECT_EQ(m.at(i, j), static_cast<float>(f.ez * 1e-6));
    }
  // Cells outside every field region are left unpainted.
  int unpainted = 0;
  for (int c : image->cells) unpainted += c < 0;
  EXPECT_GT(unpainted, 0);
}

// The aperture outline over a profile is drawn in a window of its own (+-1.05 times the
// largest radius), unrelated to the field's ordinate: that scale is numbered in mm on the
// right edge and labelled, so the reader can tell the two apart.
TEST_F(FieldViewer, ApertureOutlineOverAProfileHasItsOwnLabelledScale) {
  write_file("Geometry.dat", "0.0 0.002\n0.5 0.004\n1.0 0.004\n");
  toolkit::logo(toolkit::logo_word::outline_shown) = true;
  ProfilePage p;
  p.x = {0.0f, 0.5f, 1.0f};
  p.y = {{1.0f, 2.0f, 1.0f}};
  p.xmin = 0.0f, p.xmax = 1.0f, p.ymin = 0.0f, p.ymax = 30.0f;
  int fit_choice = 0;
  kvora::test::output_of([&] { draw_profile(p, fit_choice); });
  const auto* axis = rec().last("axis");
  ASSERT_NE(axis, nullptr);
  EXPECT_FLOAT_EQ(axis->v[0], 1.0f);  // along the right edge, bottom to top of the outline window
  EXPECT_FLOAT_EQ(axis->v[2], 1.0f);
  EXPECT_NEAR(axis->v[1], -1.05f * 0.004f, 1e-8);
  EXPECT_NEAR(axis->v[3], 1.05f * 0.004f, 1e-8);
  EXPECT_NEAR(axis->v[4], -4.2f, 1e-5);  // numbered as radius in mm
  EXPECT_NEAR(axis->v[5], 4.2f, 1e-5);
  bool labelled = false;
  for (const auto* t : rec().all("mtxt"))
    labelled = labelled || (!t->s.empty() && t->s.back() == toolkit::outline_scale_label);
  EXPECT_TRUE(labelled);
}

}  // namespace
}  // namespace kvora::fieldview
