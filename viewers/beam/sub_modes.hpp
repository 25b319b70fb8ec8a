// The two sub-modes that `beam_viewer` enters from its first menu page: the slice
// analysis ("slice emittance ", row 7) and the editing mode ("phase space manipulations",
// row 11).  Each runs its own menu loop in the menu window and returns to the main loop;
// a sub-menu row that stands for a main-menu action (forward, backward, next run,
// previous run) puts that row into window word 1, clears logo word 2 and returns, so that
// the main loop carries it out and enters the sub-mode again.
//
// Neither is built yet: entering one says so and returns to the main menu.
#pragma once

namespace kvora::beamview {

// n: the particle count of the loaded distribution.
void slice_analysis(int n);
void editing_mode(int n);

}  // namespace kvora::beamview
