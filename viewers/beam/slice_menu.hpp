// The slice analysis of `beam_viewer` ("slice emittance ", row 7 of the main menu): the
// driver `slice` computes the slices, prints the report, and runs the slice menu in the
// menu window until the user leaves it or picks a row that the main program carries out.
//
// The slice menu (21 rows):
//    1 slice emittance   2 mismatch parameter   3 slice energy spread   4 projected ellipses
//    5 z-projection      6 3D-ellipses          7, 8 sliders of the view angles theta, psi
//    9 pair x-px, y-py, x-py, y-px in turn      10 w.r.t. position   11 w.r.t. energy
//   12 change number of slices   13 subtract linear correlation   14 change cor. energy
//   15 forward   16 backward   17 data to file   18 plot to file   19 next run
//   20 previous run   21 EXIT sub menu
// A setting row with a plot on screen draws that plot again at once with the new setting,
// the menu following; rows 10, 11, 12 and 14 compute the slices again first.  Rows 15,
// 16, 19 and 20 hand the main program's forward, backward, next run and previous run over
// to it (window word 1, logo word 2 cleared), which then enters the slice analysis again.
// "plot to file" opens the hard copy and returns; the main program selects it and enters
// again, which draws the last plot into it and closes it.
#pragma once

namespace kvora::beamview {

constexpr int slice_menu_rows = 21;

namespace slice_row {
constexpr int theta = 7, psi = 8, pair_selector = 9, by_position = 10, by_energy = 11, count = 12;
constexpr int subtract = 13, chirp = 14, forward = 15, backward = 16, report = 17, to_file = 18;
constexpr int next_run = 19, previous_run = 20, exit = 21;
}  // namespace slice_row

// Row i's centre height in the menu window (world coordinates).
float slice_menu_row_y(int row);

// Draws the slice menu with row `id` marked and waits for a click on a row (a click on a
// slider also moves it in ANG); returns the row, 0 when the cursor read gives no key.
// The plot window is selected on return.
int slice_menu(int id);

// The terminal dialog of the number of slices (1 to 1000).
void ask_slice_count();

// The slice analysis.
void slice();

// Record `loc_slice` and the driver's kept state.
struct LocSlice {
  bool hardcopy = false;   // word 1: the next dispatch draws the last plot into the hard copy
  bool show_menu = true;   // word 2: show the slice menu before the next dispatch
};
extern LocSlice loc_slice;
struct SliceState {
  int ID_S = 0;     // the row last chosen; the menu marks it
  int IDS_OLD = 0;  // the last plot drawn, 1..6; 0 before the first
};
extern SliceState slice_state;

// The slice analysis back to the start of the program (tests).
void reset_slice_mode();

}  // namespace kvora::beamview
