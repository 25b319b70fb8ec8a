// The editing mode of `beam_viewer` ("phase space manipulations", row 11 of the main
// menu): its own menu "PHASE SPACE CUTS" in the menu window, whose rows run the tools
// (rotations, emittance cut, collimators, longitudinal cuts, slice cut, correlation fit),
// make a hard copy of the last cut tool's picture, accept or reject the cuts and save the
// distribution.  The mode runs until "EXIT sub menu".
//
// Menu rows (rows 7, 12 and 13 show no text; row 12 runs the correlation fit):
//    1 rotate x-z   2 rotate y-z   3 rotate y-x   4 transverse phase space cuts
//    5 circular collimator   6 divergence collimator   8 longitudinal phase space cuts
//    9 optimized bunch length cut   10 optimized momentum cut   11 slice cut
//   14 to file   15 accept changes   16 reject all changes   17 save distribution
//   18 EXIT sub menu
// The cut tools (rows 4 to 6, 8 to 12) are recorded as the last tool: "to file" draws its
// picture again into a hard copy, and an accept runs it again on the accepted beam.
//
// While the mode runs, row 2 of the steering table selects the particles of pending cuts
// (status -30) too, and the particles are drawn in the markers of their status, not in
// the colours of their species.
//
// Hard-copy cycle: "to file" opens the hard-copy device and returns to the main program
// with the hard-copy flag set and the menu-choice flag cleared; the main program selects
// the hard-copy device and enters the mode again at once, which draws the last tool's
// picture into the file, closes it and shows its menu.
#pragma once

namespace kvora::beamview {

constexpr int edit_menu_rows = 18;

namespace edit_row {
constexpr int rotate_xz = 1, rotate_yz = 2, rotate_yx = 3, emittance_cut = 4, circular = 5, divergence = 6;
constexpr int longitudinal = 8, bunch_length = 9, momentum = 10, slice_cut = 11, correlation = 12;
constexpr int to_file = 14, accept = 15, reject = 16, save = 17, exit = 18;
}  // namespace edit_row

// The height of row i of the editing menu (menu-window world coordinates).
float edit_menu_row_y(int row);

// Draws the editing menu with row `id` marked (0: none) and waits for a click on a row;
// returns the row, or 0 when the cursor read gives no key.  The plot window is selected
// on return.
int reduce_menu(int id);

// The editing mode.
void reduce();

// What the mode keeps from call to call.
struct EditModeState {
  int ID_S = 0;      // the current row: marked in the menu, the next action
  int ID_S_OLD = 0;  // the last cut tool run
  bool custom_colours = false;  // species colours in force before the mode began
};
extern EditModeState edit_mode_state;

// Every kept state of the editing mode and its tools back to the program start (tests).
void reset_edit_mode();

}  // namespace kvora::beamview
