// Cuts of the editing mode in the longitudinal direction:
//   pgex_r8  "longitudinal phase space cuts": the longitudinal phase space (offset from
//            the mean z in mm against the momentum offset in eV/c) with four limits that
//            the user drags with the mouse (lower and upper z, lower and upper momentum);
//            every change is applied at once (rows 4 to 7 of the cut flags);
//   pgex_r8a "optimized bunch length cut": keeps the window of the typed length in z that
//            holds the most charge (rows 4 and 5);
//   pgex_r8b "optimized momentum cut": the same for a window of the typed width in
//            momentum (rows 6 and 7);
//   pgex_r8c "slice cut": the distance from the axis against the offset in z with the two
//            z limits of pgex_r8 (rows 4 and 5).
// The dragged tools run until the right mouse button ends them; their limits stay for the
// next call, taken into the ranges of its plot.  Repeated into a hard copy or after an
// accept, every tool only draws (the dragged ones with their limits): nothing is cut.
//
// Mouse: in the plot window, after the plot, world coordinates are the normalised
// coordinates of the view surface.  A limit is picked by a left click on its arrow (under
// the horizontal axis for the z limits, left of the vertical axis for the momentum
// limits, within 0.01 of the limit and 0.05 of the axis); each further click moves it to
// the cursor, the right button ends the move and the limits are applied; a left click
// beside every arrow applies them as they stand; the right button beside the arrows ends
// the tool.
#pragma once

#include <span>

namespace kvora::beamview {

// Which window of a cut by charge the optimised cuts keep.
enum class WindowKind { length, momentum };

// The start s of the window [s, s + width) of the ascending offsets `sorted` (charges
// |q| in `charge`) that holds the most charge, the earliest on equal charge; s lies just
// below the first offset it keeps (1e-6 below it for the length window; 1e-5 of its
// magnitude for the momentum window, 1e-6 when one window holds everything).
double best_window_start(std::span<const double> sorted, std::span<const double> charge, double width,
                         WindowKind kind);

// The kept limits of a dragged tool: offsets from the means of its last plot (mm for z,
// eV/c for the momentum) and their positions on the view surface.
struct DraggedLimits {
  bool first = true;           // no plot yet: the limits start at the plot edges
  double X1 = 0, X2 = 0;       // mm, lower and upper z limit
  double Y1 = 0, Y2 = 0;       // eV/c, lower and upper momentum limit (pgex_r8 only)
  float CUT_X1 = 0, CUT_X2 = 0, CUT_Y1 = 0, CUT_Y2 = 0;  // positions (normalised device coordinates)
};
extern DraggedLimits longitudinal_limits;  // pgex_r8
extern DraggedLimits slice_cut_limits;     // pgex_r8c

// The length or width last typed into pgex_r8a or pgex_r8b (mm or eV/c).
extern double optimized_cut_width;

void pgex_r8();
void pgex_r8a();
void pgex_r8b();
void pgex_r8c();

// All kept state back to the start of the program (tests).
void reset_longitudinal_cuts();

}  // namespace kvora::beamview
