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

// The size of `window` as the X server holds it now (pixels, its border not included);
// false when it cannot be had.  A size the library has just asked for on its own
// connection may not have reached the server yet.
bool window_size(unsigned long window, int& width, int& height);

// A window to place and the width the program gave it (pixels, without a border or a
// window manager's frame; 0: unknown, the server's width is taken).
struct PlacedWindow {
  unsigned long window = 0;
  int width = 0;
};

// Places the windows side by side along the top of the screen in the given order, the
// first at the left edge, each next one right of the one before with a small gap.  A row
// wider than the screen keeps the last window inside its right edge.  The room each window
// takes is the width the program gave it (plus its border or frame), not the width the
// server holds at this moment: the library resizes its windows over a connection of its
// own, whose requests may reach the server after this placement's.
void place_side_by_side(const std::vector<PlacedWindow>& windows);

// One click (a mouse button pressed, or a key) in the window `window`, read through the
// layer's own connection: the press is taken from the server's event itself, however soon
// the button is let go and whatever pointer motion came just before it.  (x, y) the
// window pixel of the click; `ch` 'A', 'D', 'X' for the left, middle, right button, the
// character of a key, NUL when the window went away.  The pointer is left where it is (a
// jump of it while the user moves to the next button would misplace the click).  False when
// the window cannot be read so (no display, the buttons taken by another program): the
// caller reads the cursor another way.
bool read_click(unsigned long window, int& x, int& y, char& ch);

}  // namespace kvora::toolkit::x11
