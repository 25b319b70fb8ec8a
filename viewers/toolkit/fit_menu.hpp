// The fit mode of the viewers' line plots: the FIT MENU in the menu window, the dispatcher
// `fit` that runs the chosen action on one curve of the plot and hands the resulting curve
// back in the record `fit_variables`, and the steps a plot routine takes after drawing its
// curves while the fit mode is on (fit_overlay).
//
// FIT MENU rows (row number = choice): 1 "A/r fit", 2 "square root fit", 3 "straight line
// fit", 4 "parabolic fit", 5 "power fit", 6 "exponential fit", 7 "mod. exponential fit",
// 8 "3rd order polynom ", 9 "odd polynom of 5th order", 10 "gauss", 11 "double gauss ",
// 12-15 blank, 16 "read reference file", 17 "store reference file", 18 "EXIT sub menu".
#pragma once

#include <span>

namespace kvora::toolkit {

constexpr int fit_menu_rows = 18;
constexpr int fit_choice_read_reference = 16;
constexpr int fit_choice_store_reference = 17;
constexpr int fit_choice_exit = 18;

// Height of row `row` of the FIT MENU (world coordinates of the menu window): 1 - (row+1)/20.
float fit_menu_row_y(int row);

// Draws the FIT MENU in the menu window, row `id` marked red (0 or another value: none),
// and waits for a click on a button (clicks elsewhere, the title included, are ignored).
// On return `id` is the row clicked, or 0 when the cursor read gave no key; the plot
// window is selected.
void fit_menu(int& id);

// Runs choice `id` on curve `icurve` (1 black, 2 red) of a plot of `ncurves` curves, given
// by the first n points of x and y: a fit (1 to 11), reading (16) or storing (17) a
// reference curve, or leaving the fit mode (18, clears logo word 4).  The curve handed
// back is left in fit_variables for curve `icurve` (its point count 0 when there is none);
// the curve-1 call of a plot starts from an empty record.
void fit(int id, int icurve, int ncurves, int n, std::span<const float> x, std::span<const float> y);

// What a plot routine that offers fits does after drawing its curve(s) (y2 empty for a
// plot of one curve), while the fit mode is on: shows the FIT MENU (not during a hard
// copy), applies the plot's choice `id_f` (kept by the plot routine from one call to the
// next) to each curve, draws the curves handed back as dashed lines, curve 1 in
// `first_colour` (colour index) and curve 2 in red, and releases them.  Nothing when the
// fit mode is off.
void fit_overlay(int& id_f, std::span<const float> x, std::span<const float> y1,
                 std::span<const float> y2 = {}, int first_colour = 1);

}  // namespace kvora::toolkit
