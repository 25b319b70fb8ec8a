// The space-charge settings dialogs: the ring grid, the merged slices and the 3D grids,
// with their limits and corrections, and the switches between the solvers.

#include <gtest/gtest.h>

#include "sc_test_support.hpp"
#include "tracking/input/alloc.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "viewers/field/sc_settings.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::fieldview::test {
namespace {

namespace sc = ::kvora::spacecharge;

// Ring-grid values a solver cannot use are refused and asked again.
TEST_F(SpaceChargeTest, RingGridDialogRefusesValuesTheSolverCannotUse) {
  sc::grid.NRAD = 10;
  sc::grid.CELL_VAR = 2.0;
  sc::grid.NLONG_IN = 10;
  toolkit::TerminalAnswers answers("0\n-3\n8\n0\n-1\n1.5\n2\nx\n20\n");
  const Outcome o = run([] { change_ring_grid_dialog(); });
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(sc::grid.NRAD, 8);
  EXPECT_EQ(sc::grid.CELL_VAR, 1.5);
  EXPECT_EQ(sc::grid.NLONG_IN, 20);
  EXPECT_EQ(answers.lines_left(), 0u);
  EXPECT_TRUE(o.prints("     current number of radial bins is:   10\n")) << o.text;
  EXPECT_TRUE(o.prints("     current cell variability is:   2.000    \n")) << o.text;
  EXPECT_TRUE(o.prints("     current number of longitudinal bins is:   10\n")) << o.text;
  EXPECT_TRUE(o.prints("at least one radial bin")) << o.text;
  EXPECT_TRUE(o.prints("the cell variability must be positive")) << o.text;
  EXPECT_TRUE(o.prints("at least three longitudinal bins")) << o.text;
  // The ring grid is allocated for the new sizes.
  EXPECT_EQ(sc::spch.r_bin.hi(), 8 + 2);
  EXPECT_EQ(sc::spch.s_charge.hi2(), 20);
}

// Counts beyond what the grid's arrays can hold and cell variabilities that are no finite
// positive number are refused before anything is stored.
TEST_F(SpaceChargeTest, RingGridDialogRefusesHugeCountsAndNonFiniteValues) {
  sc::grid.NRAD = 10;
  sc::grid.CELL_VAR = 2.0;
  sc::grid.NLONG_IN = 10;
  toolkit::TerminalAnswers answers("2000000000\n1001\n12\nnan\ninf\n-inf\n0.5\n5000\n40\n");
  const Outcome o = run([] { change_ring_grid_dialog(); });
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(answers.lines_left(), 0u);
  EXPECT_EQ(sc::grid.NRAD, 12);
  EXPECT_EQ(sc::grid.CELL_VAR, 0.5);
  EXPECT_EQ(sc::grid.NLONG_IN, 40);
  EXPECT_TRUE(o.prints("     at most 1000 radial bins\n")) << o.text;
  EXPECT_TRUE(o.prints("     at most 1000 longitudinal bins\n")) << o.text;
  EXPECT_EQ(sc::spch.r_bin.hi(), 12 + 2);
}

// The end of the terminal input ends the program instead of asking for ever.
TEST_F(SpaceChargeTest, DialogsEndAtTheEndOfTheInput) {
  toolkit::TerminalAnswers answers("0\n");
  const Outcome o = run([] { change_ring_grid_dialog(); });
  EXPECT_TRUE(o.stopped);
  EXPECT_NE(o.status, 0);
}

// Merge definitions (first slice, last slice, slices per merged cell): (1, 20, 3) does not
// split evenly and is asked again; (1, 21, 3) is stored as (1, 3, 6); three zeros end.
TEST_F(SpaceChargeTest, MergeDialogStoresCheckedDefinitions) {
  sc::grid.NLONG_IN = 24;
  toolkit::TerminalAnswers answers("1 20 3\n1 21 3\n22, 24, 1\n30 33 2\n0 0 0\n");
  const Outcome o = run([] { merge_cells_dialog(); });
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(sc::grid.n_merge, 2);
  EXPECT_TRUE(deck::contrl.l_merge);
  EXPECT_EQ(sc::grid.merge(1, 1), 1);
  EXPECT_EQ(sc::grid.merge(2, 1), 3);
  EXPECT_EQ(sc::grid.merge(3, 1), 6);
  EXPECT_EQ(sc::grid.merge(1, 2), 22);
  EXPECT_EQ(sc::grid.merge(2, 2), 1);
  EXPECT_EQ(sc::grid.merge(3, 2), 2);
  EXPECT_TRUE(o.prints("     current setting of  Merge_1  is:   0,   0,   0\n")) << o.text;
  // The third definition (30 .. 33) lies beyond the 24 slices: reported twice from the
  // third definition on.
  EXPECT_TRUE(o.prints(" Error in the definition of Merge array\n     Error in the definition of Merge array\n"))
      << o.text;
  EXPECT_EQ(answers.lines_left(), 0u);
  // Shown again, a stored definition reads as it was typed: its last slice is the first
  // plus the merged cells times their width, less one.
  toolkit::TerminalAnswers again("0 0 0\n");
  const Outcome shown = run([] { merge_cells_dialog(); });
  EXPECT_TRUE(shown.prints("     current setting of  Merge_1  is:   1,  21,   3\n")) << shown.text;
}

TEST_F(SpaceChargeTest, MergeDialogAnsweredWithZerosMergesNothing) {
  sc::grid.NLONG_IN = 24;
  deck::contrl.l_merge = true;
  sc::grid.n_merge = 3;
  toolkit::TerminalAnswers answers("0 0 0\n");
  run([] { merge_cells_dialog(); });
  EXPECT_EQ(sc::grid.n_merge, 0);
  EXPECT_FALSE(deck::contrl.l_merge);
}

// The node counts of the FFT solver become powers of two (the nearest in log2), those of
// the box solver stay; the oversize keeps at least one cell at each end and two cells
// between them.
TEST_F(SpaceChargeTest, ThreeDimensionalGridDialogCorrectsWhatTheSolverCannotUse) {
  struct Case {
    bool fft;
    int cells, oversize;
    int cells_after, oversize_after;
    const char* message;  // "" for none
  };
  const Case cases[] = {
      {true, 20, 2, 16, 2, "WARNING: Reset transverse x grid cell number to:    16"},
      {true, 24, 2, 32, 2, "WARNING: Reset transverse x grid cell number to:    32"},
      {true, 5, 1, 4, 1, "WARNING: Reset transverse x grid cell number to:     4"},
      {true, 6, 2, 8, 2, "WARNING: Reset transverse x grid cell number to:     8"},
      {true, 11, 2, 8, 2, "WARNING: Reset transverse x grid cell number to:     8"},
      {true, 12, 2, 16, 2, "WARNING: Reset transverse x grid cell number to:    16"},
      {true, 16, 2, 16, 2, ""},
      {true, 3, 1, 4, 1, ""},
      {true, 0, 1, 4, 1, ""},
      {true, 8, 0, 8, 1, "WARNING: Reset to minimum oversize: Nx0 = 1"},
      {true, 8, 4, 8, 3, "WARNING: Reset to maximum possible oversize: Nx0 =     3"},
      {false, 20, 2, 20, 2, ""},
      {false, 6, 2, 6, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cells) + (c.fft ? " FFT" : " box"));
    deck::contrl.LSPCH3D = c.fft;
    deck::contrl.LSPCH3DMG = !c.fft;
    auto& s = sc::spch3d;
    s.NXF = s.NYF = s.NZF = 8;
    s.NX0 = s.NY0 = s.NZ0 = 2;
    // x as in the case; y and z keep 8 nodes and 2 cells of oversize; no smoothing.
    const std::string smooth = c.fft ? "0\n" : "";
    toolkit::TerminalAnswers answers(std::to_string(c.cells) + "\n" + std::to_string(c.oversize) + "\n" + smooth +
                                     "8\n2\n" + smooth + "8\n2\n" + smooth);
    const Outcome o = run([] { change_3d_grid_dialog(); });
    ASSERT_FALSE(o.stopped) << o.text;
    EXPECT_EQ(answers.lines_left(), 0u);
    EXPECT_EQ(s.NXF, c.cells_after);
    EXPECT_EQ(s.NX0, c.oversize_after);
    if (*c.message) {
      EXPECT_TRUE(o.prints(c.message)) << o.text;
    } else {
      EXPECT_FALSE(o.prints("WARNING")) << o.text;
    }
    EXPECT_EQ(o.prints("current smoothing in x is:"), c.fft);
    if (c.fft) {
      EXPECT_EQ(s.nx2, 2 * c.cells_after);
      EXPECT_TRUE(deck::alloc_values.allocated(13));
    } else {
      EXPECT_EQ(sc::mg_fields.n_nodes, (2 * c.cells_after + 1) * 17 * 17);
      EXPECT_EQ(sc::mg_fields.reset_flag, 2);
      EXPECT_TRUE(deck::alloc_values.allocated(14));
    }
  }
}

// From the box solver to the FFT solver the node counts become powers of two, and the
// oversizes are limited again: 11 nodes with an oversize of 4 become 8 nodes with 3, so
// that cells remain for the bunch (no spacing divides by zero or by a negative count).
TEST_F(SpaceChargeTest, SwitchToTheFftSolverLimitsTheOversizeAfterThePowerOfTwo) {
  deck::contrl.LSPCH = true;
  deck::contrl.LSPCH3DMG = true;
  auto& s = sc::spch3d;
  s.NXF = 11;
  s.NX0 = 4;
  s.NYF = 12;
  s.NY0 = 2;
  s.NZF = 16;
  s.NZ0 = 2;
  const Outcome o = run([] { switch_3d_solver(); });
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_TRUE(deck::contrl.LSPCH3D);
  EXPECT_FALSE(deck::contrl.LSPCH3DMG);
  EXPECT_EQ(s.NXF, 8);
  EXPECT_EQ(s.NX0, 3);
  EXPECT_EQ(s.NYF, 16);
  EXPECT_EQ(s.NZF, 16);
  EXPECT_EQ(s.nx2, 16);
  EXPECT_EQ(s.ny2, 32);
  EXPECT_TRUE(o.prints("WARNING: Reset transverse y grid cell number to:    16")) << o.text;
  EXPECT_TRUE(o.prints("WARNING: Reset to maximum possible oversize: Nx0 =     3")) << o.text;
  EXPECT_EQ(sc::mg_fields.reset_flag, 2);
}

// To the box solver: face codes from the first letter of the deck texts (d or D is a
// grounded face), the method from SOLVER as written.
TEST_F(SpaceChargeTest, SwitchToTheBoxSolverTakesFacesAndMethodFromTheDeck) {
  deck::contrl.LSPCH = true;
  deck::contrl.LSPCH3D = true;
  auto& s = sc::spch3d;
  s.NXF = s.NYF = s.NZF = 8;
  s.NX0 = s.NY0 = s.NZ0 = 2;
  auto& m = sc::mg_fields;
  m.XLOW_MG = "dirichlet";
  m.XUPP_MG = m.YLOW_MG = m.YUPP_MG = m.ZLOW_MG = "Open";
  m.ZUPP_MG = "D";
  m.SOLVER = "cg";
  m.solver_code = 1;
  const Outcome o = run([] { switch_3d_solver(); });
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_TRUE(deck::contrl.LSPCH3DMG);
  EXPECT_FALSE(deck::contrl.LSPCH3D);
  const int expected[6] = {0, 1, 1, 1, 1, 0};
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(m.face_codes(i), expected[i - 1]) << i;
  EXPECT_EQ(m.solver_code, 1);  // "cg" in lower case names no method: the code stays
  EXPECT_EQ(m.n_nodes, 17 * 17 * 17);
  EXPECT_EQ(m.n_lines, 2 * 24 + 3);
}

}  // namespace
}  // namespace kvora::fieldview::test
