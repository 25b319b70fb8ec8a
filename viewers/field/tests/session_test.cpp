// Whole runs of field_viewer on the example deck (examples/fields) in real X windows
// under the virtual X server: every menu item of every page is clicked (from a click
// script), a colour map is zoomed with the cursor, a hard copy is saved of every plot,
// and every hard copy renders with ghostscript to a picture that is not blank.
#include <filesystem>
#include <string>
#include <vector>

#include "viewers/toolkit/cursor.hpp"
#include "viewers/toolkit/tests/support/viewer_test_support.hpp"

namespace kvora::fieldview {
namespace {

using kvora::test::menu_click;
using toolkit::CursorEvent;

constexpr int nbox = 16;
const CursorEvent title_line{0.03f, 0.99f, 'A'};

// A session: the clicks, the answers typed, and the hard copies it saves.
struct Session {
  std::vector<CursorEvent> clicks;
  std::string answers;
  std::vector<std::string> copies;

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
  // A rectangle over the middle of the map, then the right button.
  void zoom_rectangle() {
    click(13);
    clicks.push_back({0.35f, 0.35f, 'A'});
    clicks.push_back({0.65f, 0.7f, 'A'});
    clicks.push_back({0.5f, 0.5f, 'X'});
  }
};

class FieldViewerSession : public kvora::test::InWorkDir {
 protected:
  void run(Session s) {
    ASSERT_TRUE(kvora::test::have_display());
    for (const auto& f : std::filesystem::directory_iterator(KVORA_SOURCE_DIR "/examples/fields"))
      std::filesystem::copy(f.path(), f.path().filename());
    s.click(16);
    const kvora::test::ProgramRun r = kvora::test::run_viewer_program(KVORA_FIELD_VIEWER, "fields", s.answers, s.clicks, "");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Program stops"), std::string::npos) << r.out;
    for (const std::string& ps : s.copies) {
      SCOPED_TRACE(ps);
      EXPECT_NE(r.out.find("saved to file:   " + ps), std::string::npos) << r.out;
      const kvora::test::Image png = kvora::test::render_postscript(ps, ps + ".png", 40);
      EXPECT_TRUE(kvora::test::non_blank(png, 500));
    }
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

}  // namespace
}  // namespace kvora::fieldview
