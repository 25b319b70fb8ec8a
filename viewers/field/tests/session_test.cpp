// Whole runs of field_viewer on the example deck (examples/fields) in real X windows
// under the virtual X server: every menu item of every page is clicked (from a click
// script), a colour map is zoomed with the cursor, a hard copy is saved of every plot,
// and every hard copy renders with ghostscript to a picture that is not blank.  The
// space-charge viewer likewise walks its sub-menu on the dumps of the photo-injector
// example, which kvora writes in the test; while it asks for the name of a hard copy of a
// line plot and of a colour map, its windows are looked at: the plot window keeps its own
// colours beside the sub-menu's.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tracking/core/tests/support/test_support.hpp"
#include "viewers/toolkit/cursor.hpp"
#include "viewers/toolkit/tests/support/viewer_test_support.hpp"

namespace kvora::fieldview {
namespace {

using kvora::test::menu_click;
using toolkit::CursorEvent;

constexpr int nbox = 16;
constexpr int sub_menu_rows = 26;  // the space-charge viewer's sub-menu
const CursorEvent title_line{0.03f, 0.99f, 'A'};

// A look at the windows while the viewer waits for the name of hard copy number `copy`,
// whose question is answered from `at` of the answers on.
struct Look {
  std::size_t at, copy;
  std::function<void()> check;
};

// A session: the clicks, the answers typed, the hard copies it saves and the looks at
// its windows.
struct Session {
  std::vector<CursorEvent> clicks;
  std::string answers;
  std::vector<std::string> copies;
  std::vector<Look> looks;

  void click(int row) { clicks.push_back(menu_click(row, nbox)); }
  void answer(const std::string& a) { answers += a + "\n"; }
  // "to file" with a colour PostScript name of its own.
  void hard_copy() {
    const std::string name = "copy" + std::to_string(copies.size() + 1);
    click(15);
    answer(name + ".cps");
    copies.push_back(name + ".ps");
  }
  // Rows first..last of the page on show, each followed by its hard copy; `answer` is
  // typed after the click on the rows that ask a question.
  void visit(int first, int last, const std::string& answer = "", int asking_last = 0) {
    for (int row = first; row <= last; ++row) {
      click(row);
      if (row <= asking_last) this->answer(answer);
      hard_copy();
    }
  }
  // Rows of the space-charge sub-menu, each with the answer it asks for ("" for none)
  // and, when `copy`, followed by its hard copy through the sub-menu's "to file".
  void sub(int row, const std::string& answer = "", bool copy = true, std::function<void()> look = {}) {
    clicks.push_back(menu_click(row, sub_menu_rows));
    if (!answer.empty()) this->answer(answer);
    if (copy) sub_copy(std::move(look));
  }
  void sub_copy(std::function<void()> look = {}) {
    const std::string name = "sc" + std::to_string(copies.size() + 1);
    clicks.push_back(menu_click(23, sub_menu_rows));
    if (look) looks.push_back({answers.size(), copies.size() + 1, std::move(look)});
    answer(name + ".cps");
    copies.push_back(name + ".ps");
  }
  // A rectangle over the middle of the map, then the right button.
  void zoom_rectangle() {
    click(13);
    clicks.push_back({0.35f, 0.35f, 'A'});
    clicks.push_back({0.65f, 0.7f, 'A'});
    clicks.push_back({0.5f, 0.5f, 'X'});
  }
};

// How many times `what` occurs in `text`.
std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Runs field_viewer on `project` in real windows with the session's clicks and answers
// (EXIT added), its windows checked at the session's looks; it must end normally, and
// every hard copy must render to a picture.
void run_session(Session s, const std::string& project) {
  ASSERT_TRUE(kvora::test::have_display());
  s.click(16);
  kvora::test::ProgramRun r;
  if (s.looks.empty()) {
    r = kvora::test::run_viewer_program(KVORA_FIELD_VIEWER, project, s.answers, s.clicks, "");
  } else {
    kvora::test::PipedViewer viewer(KVORA_FIELD_VIEWER, project, s.clicks);
    std::size_t sent = 0;
    for (const Look& look : s.looks) {
      viewer.send(s.answers.substr(sent, look.at - sent));
      sent = look.at;
      ASSERT_TRUE(kvora::test::wait_until(
          [&] { return count_of(viewer.out(), "Enter file name") == look.copy; }, 300.0))
          << viewer.out();
      look.check();
    }
    viewer.send(s.answers.substr(sent));
    r.status = viewer.finish(300.0).value_or(-1);
    r.out = viewer.out();
  }
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Program stops"), std::string::npos) << r.out;
  for (const std::string& ps : s.copies) {
    SCOPED_TRACE(ps);
    EXPECT_NE(r.out.find(kvora::test::saved_to_file_line(ps)), std::string::npos) << r.out;
    const kvora::test::Image png = kvora::test::render_postscript(ps, ps + ".png", 40);
    EXPECT_TRUE(kvora::test::non_blank(png, 500));
  }
}

class FieldViewerSession : public kvora::test::InWorkDir {
 protected:
  void run(Session s) {
    for (const auto& f : std::filesystem::directory_iterator(KVORA_SOURCE_DIR "/examples/fields"))
      std::filesystem::copy(f.path(), f.path().filename());
    run_session(std::move(s), "fields");
  }
};

TEST_F(FieldViewerSession, ElementsPage) {
  Session s;
  s.visit(1, 9);
  s.click(6);  // the horizontal dipole map, zoomed
  s.zoom_rectangle();
  s.hard_copy();
  s.click(1);  // the next page of a profile
  s.click(14);
  s.hard_copy();
  s.click(10);  // the space-charge viewer, left at once through its "EXIT sub menu"
  s.clicks.push_back(menu_click(26, 26));
  run(s);
}

// Each page in parts of a few plots, so that every part stays quick.
TEST_F(FieldViewerSession, CavityMapsXzAndYz) {
  Session s;
  s.clicks.push_back(title_line);
  s.visit(1, 4);
  run(s);
}

TEST_F(FieldViewerSession, CavityMapZoomedWithTheCursor) {
  Session s;
  s.clicks.push_back(title_line);
  s.click(1);
  s.zoom_rectangle();
  s.hard_copy();
  run(s);
}

TEST_F(FieldViewerSession, CavityMapsXyAndWaveguide) {
  Session s;
  s.clicks.push_back(title_line);
  s.visit(5, 7, "0.85", 6);  // the plane of the x-y maps
  run(s);
}

TEST_F(FieldViewerSession, LaserMapsXzAndYz) {
  Session s;
  s.clicks.push_back(title_line);
  s.clicks.push_back(title_line);
  s.visit(1, 4);
  run(s);
}

TEST_F(FieldViewerSession, LaserMapZoomedWithTheCursor) {
  Session s;
  s.clicks.push_back(title_line);
  s.clicks.push_back(title_line);
  s.click(3);
  s.zoom_rectangle();
  s.hard_copy();
  run(s);
}

TEST_F(FieldViewerSession, LaserMapsXyAndPlasma) {
  Session s;
  s.clicks.push_back(title_line);
  s.clicks.push_back(title_line);
  s.visit(5, 9, "2.45", 6);
  run(s);
}

TEST_F(FieldViewerSession, FiniteElementPage) {
  Session s;
  for (int k = 0; k < 3; ++k) s.clicks.push_back(title_line);
  s.visit(2, 5);
  s.click(1);  // the next (here the same) FEM map redraws the current plot
  s.click(5);
  s.zoom_rectangle();
  s.hard_copy();
  s.click(6);
  s.answer("axis.dat");
  s.answer("0.01");
  s.click(7);
  s.answer("aperture.dat");
  s.answer("y");
  s.click(8);
  s.answer("y");
  s.answer("info.txt");
  run(s);
  for (const char* f : {"axis.dat", "aperture.dat", "info.txt"}) EXPECT_TRUE(std::filesystem::exists(f)) << f;
}

// "to file" with no plot on show, as a whole run with the windows on the null device: the
// hard copy ends at once with its message, also when its file cannot take it (a link to a
// full device) and EXIT comes next; the plot chosen after an empty copy is not put into it.
TEST_F(FieldViewerSession, AHardCopyWithNoPlotOnShowIsReportedAtOnce) {
  kvora::test::write_file("tm.dat", "0.0 0.0\n0.025 0.7\n0.05 1.0\n0.075 0.7\n0.1 0.0\n");
  kvora::test::write_file("vuzer.in",
                          "&NEWRUN ZSTART=0.0 ZSTOP=0.2 /\n"
                          "&CAVITY LEFIELD=T FILE_EFIELD(1)='tm.dat' NUE(1)=1.3 MAXE(1)=20 C_POS(1)=0.05 /\n");
  std::filesystem::create_symlink("/dev/full", "full.ps");
  const auto rule_then = [](const std::string& text) { return " " + std::string(74, '-') + "\n " + text; };
  struct Case {
    const char* what;
    std::vector<int> rows;
    const char* answer;
    std::string report;  // said before the row that follows "to file"
    const char* next;
  };
  const Case cases[] = {
      {"an empty copy, then a plot", {15, 1, 16}, "empty.ps", "     NOT saved to file empty.ps: nothing was drawn on the page\n",
       "Cavity fields"},
      {"a full device, then EXIT", {15, 16}, "full.ps\ny", "     NOT saved to file full.ps: ", "EXIT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CursorEvent> clicks;
    for (int r : c.rows) clicks.push_back(menu_click(r, nbox));
    const kvora::test::ProgramRun r =
        kvora::test::run_viewer_program(KVORA_FIELD_VIEWER, "vuzer", std::string(c.answer) + "\n", clicks);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::size_t report = r.out.find(c.report);
    const std::size_t next = r.out.find(rule_then(c.next));
    ASSERT_NE(report, std::string::npos) << r.out;
    ASSERT_NE(next, std::string::npos) << r.out;
    EXPECT_LT(report, next) << r.out;
  }
  // The plot after the empty copy went to the window: the copy holds no drawing of it.
  EXPECT_EQ(kvora::test::postscript_text("empty.ps").find("longitudinal"), std::string::npos);
}

// The space-charge viewer on the dumps of the photo-injector example: kvora tracks its
// bunch (every fifth particle) to z = 0.3 m and dumps it at 0.1, 0.2 and 0.3 m; the viewer
// then reads the deck with velocity groups, so that the velocity maps exist.  The session
// starts on the deck's distribution (still at the cathode: no charge to show) and changes
// to a dump by typing its name.
class SpaceChargeSession : public kvora::test::InWorkDir {
 protected:
  void SetUp() override {
    InWorkDir::SetUp();
    const std::string examples = KVORA_SOURCE_DIR "/examples/";
    for (const char* f : {"photoinjector/photoinjector.ini", "gun_1p6cell.dat", "gun_solenoid.dat"})
      std::filesystem::copy(examples + f, std::filesystem::path(f).filename());
    std::string deck = kvora::test::read_file(examples + "photoinjector/photoinjector.in");
    auto replace = [&deck](const std::string& a, const std::string& b) {
      const std::size_t at = deck.find(a);
      ASSERT_NE(at, std::string::npos) << a;
      deck.replace(at, a.size(), b);
    };
    replace("ZSTOP=1.5", "ZSTOP=0.3");
    replace("Zemit=150", "Zemit=30");
    replace("RUN=1", "RUN=1, N_red=5");
    kvora::test::write_file("photoinjector.in", deck);
    const kvora::test::ProgramRun run = kvora::test::run_program(KVORA_PROGRAM, "photoinjector");
    ASSERT_EQ(run.status, 0) << run.out;
    for (const char* dump : {"photoinjector.0010.001", "photoinjector.0020.001", "photoinjector.0030.001"})
      ASSERT_TRUE(std::filesystem::exists(dump)) << dump;
    replace("LMirror=T", "LMirror=T, MELANGE=2");
    kvora::test::write_file("photoinjector.in", deck);
  }
  // Opens the space-charge viewer and changes to the dump of tag `tag`.
  static Session open(const std::string& tag) {
    Session s;
    s.click(10);
    s.sub(20, "photoinjector." + tag + ".001", false);
    return s;
  }
};

// The windows while the space-charge viewer shows a picture: the plot window a white
// page with black frame and texts and, for line plots, the lines in red, blue and green;
// the menu window the sub-menu's light grey with its black texts.  A plot window drawn
// with the menu's colour table instead would be grey, with other colours for its lines.
void expect_own_colours(bool lines) {
  const auto plot_ok = [lines](const kvora::test::ColourCount& c) {
    const bool coloured = !lines || std::min({c.red, c.blue, c.green}) > 100;
    return c.white > c.total / 3 && c.dark > 200 && coloured;
  };
  const kvora::test::ColourCount plot = kvora::test::window_colours("102", plot_ok);
  EXPECT_TRUE(plot_ok(plot)) << "plot window of " << plot.total << " pixels: " << plot.white << " white, "
                             << plot.dark << " dark, " << plot.red << " red, " << plot.blue << " blue, "
                             << plot.green << " green";
  const auto menu_ok = [](const kvora::test::ColourCount& c) { return c.column_grey > c.total / 2 && c.dark > 200; };
  const kvora::test::ColourCount menu = kvora::test::window_colours("101", menu_ok);
  EXPECT_TRUE(menu_ok(menu)) << "menu window of " << menu.total << " pixels: " << menu.column_grey
                             << " light grey, " << menu.dark << " dark";
}

// Rows 1 to 7 (the quantities and the empty rows), 9, 10, 13, 16 (three velocity pages),
// 17, 18 and 26, with hard copies; the windows are looked at with the radial field's line
// plot and with the charge density's colour map (after many hard copies).
TEST_F(SpaceChargeSession, RingGridPlots) {
  Session s = open("0010");
  s.sub(1, "", true, [] { expect_own_colours(true); });
  for (int row : {3, 5, 7}) s.sub(row);
  for (int row : {2, 4, 6}) s.sub(row, "", false);
  s.sub(10);
  s.sub(9);
  s.sub(13);
  for (int page = 1; page <= 3; ++page) s.sub(16);
  s.sub(17, "", true, [] { expect_own_colours(false); });
  s.sub(18);
  s.sub(26, "", false);
  run_session(std::move(s), "photoinjector");
}

// Rows 8, 11, 12, 14, 15 (the dialogs) and the stepping through the run list and the
// runs: 21, 22, 24, 25.
TEST_F(SpaceChargeSession, RingGridSettingsAndStepping) {
  Session s = open("0020");
  s.sub(8, "3");
  s.sub(11, "12\n2.0\n24");
  s.sub(12, "1 6 3\n0 0 0");
  s.sub(14, "6.0");
  s.sub(15, "0.0");
  s.sub(15);
  s.sub(21);
  s.sub(22);
  s.sub(24, "", false);
  s.sub(25);
  s.sub(26, "", false);
  run_session(std::move(s), "photoinjector");
}

// The 3D view: row 19 opens it with the FFT solver; its rows 1 to 18 (quantities, line
// count, directions, grid, grid lines, energy, the empty rows, the solver switch both
// ways), then back to the ring grid.
TEST_F(SpaceChargeSession, ThreeDimensionalView) {
  Session s = open("0030");
  s.sub(19);
  for (int row = 1; row <= 8; ++row) s.sub(row);
  s.sub(9, "4");
  for (int row : {11, 12, 10}) s.sub(row);
  s.sub(13, "16\n2\n0\n16\n2\n0\n16\n2\n0");
  s.sub(14);
  s.sub(15, "6.0");
  s.sub(16, "", false);
  s.sub(17, "", false);
  s.sub(18);
  s.sub(18);
  s.sub(19);
  s.sub(26, "", false);
  run_session(std::move(s), "photoinjector");
}

}  // namespace
}  // namespace kvora::fieldview
