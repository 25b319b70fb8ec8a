// A whole run of beam_viewer under a virtual X server through the slice menu and every
// tool of the editing mode, with a hard copy of every slice plot and of every cut tool's
// picture, on a distribution file written by the test.  While the viewer asks for the
// name of a hard copy, its windows are looked at: the plot window keeps its own colours
// (white page, black, blue) beside the editing mode's column menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tracking/core/tests/support/test_support.hpp"
#include "viewers/beam/tests/bunch_fixture.hpp"
#include "viewers/beam/tests/clicks.hpp"
#include "viewers/toolkit/tests/support/viewer_test_support.hpp"

namespace kvora::beamview::testing {
namespace {

using toolkit::CursorEvent;

const CursorEvent apply_limits{0.5f, 0.5f, 'A'};  // a left click beside every arrow
const CursorEvent right_button{0.5f, 0.5f, 'X'};

// One step of the session: a row of a menu, what the step clicks and answers after it,
// and the name of a hard copy made right after it ("" for none) with the answer that the
// copy asks for (whether to draw the cut levels); `look`: the windows are checked while
// the viewer waits for the copy's name.
struct Step {
  CursorEvent row;
  std::vector<CursorEvent> clicks;
  std::string answers;
  std::string copy;
  std::string copy_answer;
  bool look = false;
};

// The windows in the editing mode after a cut picture was drawn: the plot window is a
// white page with the frame and the kept particles in black and the cut particles in
// blue; the menu window shows the column menu's light grey with its black texts.  A plot
// window drawn with a menu's colour table instead would not be a white page.  The picture
// comes after the hard copies of the slice plots and of the emittance cut.
void expect_cut_picture_in_its_colours() {
  const auto plot_ok = [](const test::ColourCount& c) {
    return c.white > c.total / 2 && c.dark > 200 && c.blue > 200;
  };
  const test::ColourCount plot = test::window_colours("102", plot_ok);
  EXPECT_TRUE(plot_ok(plot)) << "plot window of " << plot.total << " pixels: " << plot.white << " white, "
                             << plot.dark << " dark, " << plot.blue << " blue, " << plot.menu_grey
                             << " grey";
  // The kept particles lie about the middle of the picture: dark marks in its central
  // part, apart from the axes through the origin (rows or columns mostly dark there).
  const auto w = test::wait_for_window("102");
  ASSERT_TRUE(w);
  const test::Image im = test::grab_window(*w);
  const int x0 = im.width * 2 / 5, x1 = im.width * 3 / 5, y0 = im.height * 2 / 5, y1 = im.height * 3 / 5;
  const auto dark = [&](int x, int y) {
    const auto p = im.at(x, y);
    return std::max({p[0], p[1], p[2]}) < 120 && std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) < 20;
  };
  std::vector<int> in_row(im.height, 0), in_column(im.width, 0);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (dark(x, y)) ++in_row[y], ++in_column[x];
  int marks = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      marks += dark(x, y) && 2 * in_row[y] < x1 - x0 && 2 * in_column[x] < y1 - y0 ? 1 : 0;
  EXPECT_GT(marks, 100) << "dark marks of kept particles in the middle of the picture";
  const auto menu_ok = [](const test::ColourCount& c) { return c.column_grey > c.total / 2 && c.dark > 200; };
  const test::ColourCount menu = test::window_colours("101", menu_ok);
  EXPECT_TRUE(menu_ok(menu)) << "menu window of " << menu.total << " pixels: " << menu.column_grey
                             << " light grey, " << menu.dark << " dark";
}

class EditSession : public test::InWorkDir {
 protected:
  void SetUp() override {
    if (!test::have_display()) GTEST_SKIP() << "no X display (run through ctest)";
    InWorkDir::SetUp();
    GaussianBunch b;
    b.n = 1000;
    b.kx = 1e6;
    write_distribution("bunch.ini", records(b));
  }
  // The clicks and answers of the steps; the hard copies go through `to_file` (the row of
  // the menu the step is in).
  void take(const std::vector<Step>& steps, const CursorEvent& to_file) {
    for (const Step& s : steps) {
      clicks.push_back(s.row);
      clicks.insert(clicks.end(), s.clicks.begin(), s.clicks.end());
      answers += s.answers;
      if (s.copy.empty()) continue;
      clicks.push_back(to_file);
      if (s.look) looks.push_back({answers.size(), files.size() + 1});
      answers += s.copy + ".cps\n" + s.copy_answer;
      files.push_back(s.copy + ".ps");
    }
  }
  std::vector<CursorEvent> clicks;
  std::string answers;
  std::vector<std::string> files;
  // Where in the answers the windows are checked, and the number of the hard copy whose
  // name the viewer then waits for.
  struct Look {
    std::size_t at, copy;
  };
  std::vector<Look> looks;
};

TEST_F(EditSession, SliceMenuAndEveryEditingToolWithHardCopies) {
  // The slice analysis: every plot and a copy of it, every setting, the report; "forward"
  // hands the main menu's row over, which in file mode does nothing: the main menu comes
  // back.
  clicks.push_back(left(row::slice_emittance));
  std::vector<Step> slices;
  for (int r = 1; r <= 6; ++r) slices.push_back({slice_click(r), {}, "", "slice_plot" + std::to_string(r)});
  slices.push_back({{0.1f, slice_menu_row_y(slice_row::theta) - 0.01f, 'A'}});
  slices.push_back({{0.3f, slice_menu_row_y(slice_row::psi) - 0.01f, 'A'}});
  for (int r : {slice_row::pair_selector, slice_row::by_energy, slice_row::by_position, slice_row::subtract})
    slices.push_back({slice_click(r)});
  slices.push_back({slice_click(slice_row::count), {}, "8\n"});
  slices.push_back({slice_click(slice_row::chirp), {}, "0\n"});
  slices.push_back({slice_click(slice_row::report)});
  slices.push_back({slice_click(slice_row::forward)});
  take(slices, slice_click(slice_row::to_file));

  // The editing mode: the rotations, then every cut tool and a copy of its picture.
  clicks.push_back(left(row::manipulations));
  take({{edit_click(edit_row::rotate_xz), {}, "0\n"},
        {edit_click(edit_row::rotate_yz), {}, "0\n"},
        {edit_click(edit_row::rotate_yx), {}, "0\n"},
        {edit_click(edit_row::emittance_cut), {right_button}, "", "emittance_cut", "Y\n"},
        {edit_click(edit_row::circular), {}, "1.5\n", "circular", "", true},
        {edit_click(edit_row::divergence), {}, "5\n", "divergence"},
        {edit_click(edit_row::longitudinal), {apply_limits, right_button}, "", "longitudinal", "Y\n"},
        {edit_click(edit_row::bunch_length), {}, "0.5\n", "bunch_length"},
        {edit_click(edit_row::momentum), {}, "20000\n", "momentum"},
        {edit_click(edit_row::slice_cut), {right_button}, "", "slice_cut", "N\n"},
        {edit_click(edit_row::correlation), {}, "", "correlation"},
        {edit_click(edit_row::accept)},
        {edit_click(edit_row::reject)},
        {edit_click(edit_row::save)},
        {edit_click(edit_row::save)},
        {edit_click(edit_row::exit)}},
       edit_click(edit_row::to_file));
  clicks.push_back(left(row::exit));

  test::PipedViewer viewer(BEAM_VIEWER_PROGRAM, "bunch.ini", clicks);
  std::size_t sent = 0;
  for (const Look& look : looks) {
    viewer.send(answers.substr(sent, look.at - sent));
    sent = look.at;
    ASSERT_TRUE(test::wait_until([&] { return count_of(viewer.out(), "Enter file name") == look.copy; }, 300.0))
        << viewer.out();
    expect_cut_picture_in_its_colours();
  }
  viewer.send(answers.substr(sent));
  test::ProgramRun r;
  r.status = viewer.finish(300.0).value_or(-1);
  r.out = viewer.out();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Program stops"), std::string::npos) << r.out;
  // Every attribute saved on a device is restored on it: the library complains otherwise.
  EXPECT_EQ(r.out.find("unmatched"), std::string::npos) << r.out;
  EXPECT_EQ(count_of(r.out, "     saved to file:   "), files.size()) << r.out;
  EXPECT_EQ(count_of(r.out, "particles per slice"), 5u) << r.out;  // entry, two slice modes, count, chirp
  EXPECT_TRUE(std::filesystem::exists("SZ_bunch.ini"));
  EXPECT_TRUE(std::filesystem::exists("bunch_n.ini"));
  EXPECT_TRUE(std::filesystem::exists("bunch_n2.ini"));
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    ASSERT_TRUE(std::filesystem::exists(f));
    EXPECT_TRUE(test::non_blank(test::render_postscript(f, f + ".png", 40)));
  }
}

}  // namespace
}  // namespace kvora::beamview::testing
