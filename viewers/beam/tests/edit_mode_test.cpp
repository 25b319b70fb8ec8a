// The editing mode's menu and driver: the rows, the hard-copy cycle, accept, reject and
// save, alone and from the viewer's main loop.
#include <gtest/gtest.h>

#include <filesystem>

#include "tracking/core/particles.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/edit_collimators.hpp"
#include "viewers/beam/edit_mode.hpp"
#include "viewers/beam/edit_status.hpp"
#include "viewers/beam/load.hpp"
#include "viewers/beam/main_loop.hpp"
#include "viewers/beam/plot_steering.hpp"
#include "viewers/beam/tests/clicks.hpp"
#include "viewers/beam/tests/edit_fixture.hpp"
#include "viewers/toolkit/records.hpp"

namespace kvora::beamview::testing {
namespace {

using toolkit::CursorEvent;
using toolkit::logo;
namespace logo_word = toolkit::logo_word;

class EditMode : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    GaussianBunch b;
    b.n = 400;
    ASSERT_TRUE(load(records(b), "run.0150.001"));
  }
  int pending() {
    int n = 0;
    for (int i = 0; i < deck::input.n_particles; ++i) n += status_of_particle(i) == cut_status::pending;
    return n;
  }
};

TEST_F(EditMode, MenuRowsAndTheirPlaces) {
  EXPECT_FLOAT_EQ(edit_menu_row_y(1), 0.9f);
  EXPECT_FLOAT_EQ(edit_menu_row_y(18), 0.05f);
  interact([] { EXPECT_EQ(reduce_menu(5), 17); }, "", {{0.2f, 0.5f, 'A'}, edit_click(17)});
  for (const char* t : {"\\fiPHASE SPACE CUTS", "rotate x-z", "transverse phase space cuts", "divergence collimator",
                        "optimized momentum cut", "slice cut", "save distribution", "EXIT sub menu"})
    EXPECT_TRUE(rec().drew_text(t)) << t;
  // The rows, the mark of row 5, its removal at each of the two clicks, the choice.
  EXPECT_EQ(rec().count("circ"), 18 + 1 + 2 + 1);
  interact([] { EXPECT_EQ(reduce_menu(0), 0); }, "", {{0.03f, 0.5f, '\0'}});
}

// The mode selects the particles of pending cuts and draws every particle by its status
// while it runs; leaving it gives both back.
TEST_F(EditMode, LeavingRestoresSelectionAndColours) {
  species_colours.custom = true;
  interact(reduce, "", {edit_click(7), edit_click(13), edit_click(edit_row::exit)});
  EXPECT_FALSE(deck::steer.STAT(2, cut_status::pending));
  EXPECT_TRUE(species_colours.custom);
  EXPECT_EQ(edit_mode_state.ID_S, edit_row::exit);
  // No key from the cursor leaves the mode as well.
  interact(reduce, "", {{0.03f, 0.5f, '\0'}});
  EXPECT_EQ(edit_mode_state.ID_S, 0);
}

// "to file" and "accept changes" before any cut tool: a note, no file, no flag left up.
TEST_F(EditMode, ToFileAndAcceptBeforeAnyToolLeaveNothingOpen) {
  interact(reduce, "", {edit_click(edit_row::to_file), edit_click(edit_row::accept), edit_click(edit_row::exit)});
  EXPECT_NE(printed.find("nothing to copy"), std::string::npos) << printed;
  EXPECT_FALSE(logo(logo_word::hardcopy));
  EXPECT_FALSE(loc_reduce.hardcopy);
  EXPECT_FALSE(loc_reduce.after_accept);
  EXPECT_TRUE(loc_reduce.show_menu);
  EXPECT_EQ(rec().count("clos"), 0);
}

// A cut, the hard copy of its picture (the mode returns to the main program and is entered
// again to draw), an accept that repeats the cut on the beam left, a reject and a save.
TEST_F(EditMode, CutHardCopyAcceptRejectSave) {
  interact(reduce, "0.8\nslice.cps\n", {edit_click(edit_row::circular), edit_click(edit_row::to_file)});
  EXPECT_TRUE(logo(logo_word::hardcopy));
  EXPECT_TRUE(loc_reduce.hardcopy);
  EXPECT_FALSE(logo(logo_word::new_choice));
  const int cut = pending();
  ASSERT_GT(cut, 50);

  // Entered again (the main program with the hard copy selected): the picture goes into
  // the file, which is closed before the menu comes back.
  rec().clear();
  interact(reduce, "", {edit_click(edit_row::accept), edit_click(edit_row::reject), edit_click(edit_row::save), edit_click(edit_row::exit)});
  EXPECT_NE(printed.find(test::saved_to_file_line("slice.ps")), std::string::npos) << printed;
  EXPECT_EQ(rec().count("clos"), 1);
  EXPECT_FALSE(logo(logo_word::hardcopy));
  EXPECT_EQ(pending(), 0) << "the hard copy cut nothing, the accept made the cuts -31, the reject undid them";
  // The accept repeated the collimator without asking on the beam left.
  EXPECT_EQ(count_of(printed, "Specify collimator radius"), 0u);
  EXPECT_EQ(count_of(printed, "particels discarded by user"), 2u) << printed;  // accept, repeat
  for (int i = 0; i < deck::input.n_particles; ++i) EXPECT_EQ(status_of_particle(i), 5) << i;
  EXPECT_TRUE(std::filesystem::exists("run_n.0150.001"));
  EXPECT_NE(printed.find("New distribution saved as : run_n.0150.001"), std::string::npos);
}

// Rotations are never recorded: "to file" after a rotation copies the cut before it.
TEST_F(EditMode, RotationsAreNotRecorded) {
  interact(reduce, "1.0\n10\ncopy.cps\n",
           {edit_click(edit_row::circular), edit_click(edit_row::rotate_yx), edit_click(edit_row::to_file)});
  EXPECT_EQ(edit_mode_state.ID_S, edit_row::circular);
  EXPECT_EQ(edit_mode_state.ID_S_OLD, edit_row::circular);
}

// Row 12 shows no text and runs the correlation fit.
TEST_F(EditMode, RowTwelveRemovesTheCorrelation) {
  interact(reduce, "", {edit_click(edit_row::correlation), edit_click(edit_row::exit)});
  EXPECT_NE(printed.find("chi squared =  "), std::string::npos);
  EXPECT_EQ(edit_mode_state.ID_S_OLD, edit_row::correlation);
}

// ---------------------------------------------------------------------------------------
// From the main program

class EditModeSession : public EditTest {
 protected:
  test::Outcome run(std::vector<CursorEvent> clicks, const std::string& answers) {
    GaussianBunch b;
    b.n = 300;
    write_distribution("bunch.ini", records(b));
    toolkit::ScriptedClicks script(std::move(clicks));
    toolkit::TerminalAnswers terminal(answers);
    const test::Outcome o = test::run([] { run_beam_viewer(std::string_view("bunch.ini")); });
    EXPECT_EQ(script.clicks_left(), 0u);
    return o;
  }
};

TEST_F(EditModeSession, HardCopyOfACutAndTwoSaves) {
  const test::Outcome o =
      run({left(row::manipulations), edit_click(edit_row::circular), edit_click(edit_row::to_file), edit_click(edit_row::save),
           edit_click(edit_row::divergence), edit_click(edit_row::save), edit_click(edit_row::exit), left(1), left(row::exit)},
          "0.7\ncut.cps\n0.5\n");
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_NE(o.text.find(test::saved_to_file_line("cut.ps")), std::string::npos) << o.text;
  EXPECT_TRUE(std::filesystem::exists("bunch_n.ini"));
  EXPECT_TRUE(std::filesystem::exists("bunch_n2.ini"));
  EXPECT_EQ(count_of(o.text, "phase space manipulations"), 2u);  // chosen, and entered again for the copy
  EXPECT_FALSE(deck::steer.STAT(2, cut_status::pending));
}

}  // namespace
}  // namespace kvora::beamview::testing
