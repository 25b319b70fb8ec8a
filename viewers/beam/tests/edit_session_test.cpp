// A whole run of beam_viewer under a virtual X server through the slice menu and every
// tool of the editing mode, with a hard copy of every slice plot and of every cut tool's
// picture, on a distribution file written by the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tracking/core/tests/support/test_support.hpp"
#include "viewers/beam/edit_mode.hpp"
#include "viewers/beam/main_loop.hpp"
#include "viewers/beam/slice_menu.hpp"
#include "viewers/beam/tests/bunch_fixture.hpp"
#include "viewers/beam/tests/clicks.hpp"
#include "viewers/toolkit/tests/support/viewer_test_support.hpp"

namespace kvora::beamview::testing {
namespace {

using toolkit::CursorEvent;

CursorEvent srow(int row) { return {toolkit::left_button_x, slice_menu_row_y(row), 'A'}; }
CursorEvent edit(int row) { return {toolkit::left_button_x, edit_menu_row_y(row), 'A'}; }
const CursorEvent apply_limits{0.5f, 0.5f, 'A'};  // a left click beside every arrow
const CursorEvent right_button{0.5f, 0.5f, 'X'};

class EditSession : public test::InWorkDir {
 protected:
  void SetUp() override {
    if (!test::have_display()) GTEST_SKIP() << "no X display (run through ctest)";
    InWorkDir::SetUp();
    GaussianBunch b;
    b.n = 3000;
    b.kx = 1e6;
    write_distribution("bunch.ini", records(b));
  }
  std::vector<CursorEvent> clicks;
  std::string answers;
  std::vector<std::string> files;
  void copy(const CursorEvent& row, const std::string& name, const std::string& more = "") {
    clicks.push_back(row);
    answers += name + ".cps\n" + more;
    files.push_back(name + ".ps");
  }
};

TEST_F(EditSession, SliceMenuAndEveryEditingToolWithHardCopies) {
  // The slice analysis: every plot and a copy of it, every setting, the report.
  clicks.push_back(left(row::slice_emittance));
  for (int r = 1; r <= 6; ++r) {
    clicks.push_back(srow(r));
    copy(srow(slice_row::to_file), "slice_plot" + std::to_string(r));
  }
  clicks.push_back({0.1f, slice_menu_row_y(slice_row::theta) - 0.01f, 'A'});
  clicks.push_back({0.3f, slice_menu_row_y(slice_row::psi) - 0.01f, 'A'});
  for (int r : {slice_row::pair_selector, slice_row::by_energy, slice_row::by_position, slice_row::subtract})
    clicks.push_back(srow(r));
  clicks.push_back(srow(slice_row::count));
  answers += "8\n";
  clicks.push_back(srow(slice_row::chirp));
  answers += "0\n";
  // "forward" hands the main menu's row over; in file mode it does nothing and the main
  // menu comes back.
  for (int r : {slice_row::report, slice_row::forward}) clicks.push_back(srow(r));

  // The editing mode: the rotations, then every cut tool and a copy of its picture.
  clicks.push_back(left(row::manipulations));
  for (int r : {edit_row::rotate_xz, edit_row::rotate_yz, edit_row::rotate_yx}) {
    clicks.push_back(edit(r));
    answers += "0\n";
  }
  clicks.push_back(edit(edit_row::emittance_cut));
  clicks.push_back(right_button);
  copy(edit(edit_row::to_file), "emittance_cut", "Y\n");
  clicks.push_back(edit(edit_row::circular));
  answers += "1.5\n";
  copy(edit(edit_row::to_file), "circular");
  clicks.push_back(edit(edit_row::divergence));
  answers += "5\n";
  copy(edit(edit_row::to_file), "divergence");
  clicks.push_back(edit(edit_row::longitudinal));
  clicks.push_back(apply_limits);
  clicks.push_back(right_button);
  copy(edit(edit_row::to_file), "longitudinal", "Y\n");
  clicks.push_back(edit(edit_row::bunch_length));
  answers += "0.5\n";
  copy(edit(edit_row::to_file), "bunch_length");
  clicks.push_back(edit(edit_row::momentum));
  answers += "20000\n";
  copy(edit(edit_row::to_file), "momentum");
  clicks.push_back(edit(edit_row::slice_cut));
  clicks.push_back(right_button);
  copy(edit(edit_row::to_file), "slice_cut", "N\n");
  clicks.push_back(edit(edit_row::correlation));
  copy(edit(edit_row::to_file), "correlation");
  for (int r : {edit_row::accept, edit_row::reject, edit_row::save, edit_row::save, edit_row::exit}) clicks.push_back(edit(r));
  clicks.push_back(left(row::exit));

  const test::ProgramRun r = test::run_viewer_program(BEAM_VIEWER_PROGRAM, "bunch.ini", answers, clicks, "");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Program stops"), std::string::npos) << r.out;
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
