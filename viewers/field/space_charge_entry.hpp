// The menu row "Space charge fields" of the field viewer's first page: the space-charge
// viewer, which loads a distribution of the run, computes its own field with the tracking
// program's solvers and shows it, runs its own sub-menu inside this one call.
#pragma once

namespace kvora::fieldview {

// The space-charge viewer, called with the output device selected and a drawing bracket
// open (it leaves the plot window selected and a bracket open for the main loop to close).
// It may leave the main menu's "to file" (15) in the choice word with the new-choice flag
// cleared; the main loop then opens the hard copy and calls it again to draw into it.
void space_charge_fields();

// Back to the program-start state of the space-charge viewer (tests).
void reset_space_charge_viewer();

}  // namespace kvora::fieldview
