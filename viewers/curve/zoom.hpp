// Plot ranges and zoom.  The curves are drawn against four kinds of abscissa: the
// position z of the bunch, the RF phase of a phase scan, the scanned value of a parameter
// scan and the time.  For each kind `graph` holds one window (both bounds belong to it) and
// a `logo` word says whether it is in force; while it is, a plot of that kind keeps only
// the points inside it, and its axes follow the points kept.  "ZOOM" sets the window of
// the kind of the page and item on show; windows stay in force until the program ends.
#pragma once

namespace kvora::curveview {

enum class Abscissa { z, phase, scan, time };

// The `logo` word of each window and the `graph` words of its bounds.
struct ZoomWords {
  int flag;   // logo word
  int lower;  // graph word of the lower bound
  int upper;  // graph word of the upper bound
};
ZoomWords zoom_words(Abscissa kind);

// The kind of abscissa of `page` and item `current`: page 3 the scanned value, page 2 up
// to item 4 (the phase-scan rows, or no item) the phase, page 4 from item 15 on (the
// cathode rows) the time, else z.
Abscissa abscissa_of(int page, int current);

// "ZOOM": asks for the lower and the upper bound of the abscissa of the page and item on
// show and sets that window in force.  An answer that is not a finite number is asked for
// again; so are both bounds when the upper one does not lie above the lower one (a window
// that would let no point through).  The window in force is changed only by a pair that
// passes.
void sub_zoom();

// True when `v` lies in the window of `kind`, or when that window is not in force.
bool in_window(Abscissa kind, float v);

}  // namespace kvora::curveview
