// The menu row "Space charge fields" of the field viewer's first page: the space-charge
// viewer, which loads a distribution of the run and plots its own field, runs its own
// sub-menu inside this one call.  It is not built yet: the call says so and returns, and
// the main loop goes on.
#pragma once

namespace kvora::fieldview {

// The space-charge viewer, called with the output device selected and a drawing bracket
// open.  It may leave a fixed row of the main menu (12 to 16) in the choice word with the
// new-choice flag cleared; the main loop then carries that row out.
void space_charge_fields();

}  // namespace kvora::fieldview
