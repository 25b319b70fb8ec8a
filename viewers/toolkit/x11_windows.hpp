// The viewers' X windows as the X server sees them: found by name, placed on the screen.
// giza opens every window at one place and offers no way to choose it, so the layer moves
// the windows itself through a connection of its own to the display.  Without a display
// (or without X windows) these do nothing.
#pragma once

#include <string>
#include <vector>

namespace kvora::toolkit::x11 {

// The top-level window named `name` that is not in `seen` (the one a device has just
// opened), added to `seen`; 0 when there is none.
unsigned long find_new_window(const std::string& name, std::vector<unsigned long>& seen);

// Places the windows side by side along the top of the screen in the given order, the
// first at the left edge, each next one right of the one before with a small gap.  A row
// wider than the screen keeps the last window inside its right edge.
void place_side_by_side(const std::vector<unsigned long>& windows);

}  // namespace kvora::toolkit::x11
