// Small routines the plot routines share when drawing curves: `check` widens a range that
// has collapsed to one value, `mami` and `out_mami` collect and print a short report of
// one or two curves, `poly_line` draws several curves of one table in colours or line
// styles, `legend` draws a framed legend with line samples, `change_title` takes a plot's
// title and axis labels from the terminal, and `ssrt` takes the square root of values
// that rounding can make slightly negative.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "tracking/core/farray.hpp"

namespace kvora::toolkit {

// Widens a collapsed range: equal non-zero limits become 1.1 and 0.9 times themselves
// (for negative values the range comes out reversed; a limit beyond the single-precision
// range is held at its end, -+3.4028e38), two zeros become 0.1 and -0.1.
void check(float& ymax, float& ymin);

// The margins of a plot window: `v` plus (up) or minus (down) `part` of its magnitude, in
// double precision and held to the single-precision range (within_single, binning.hpp), so
// that a value finite in single precision (3.3e38 with a margin of 20 %) still gives a
// window that can be drawn.
float plus_part(double v, double part);
float minus_part(double v, double part);

// The report of one or two curves: for curve k (1 or 2) ymax(k) and ymin(k) hold its
// extreme values, ymax(k+2) and ymin(k+2) their abscissae, ysum(k) its sum (the average
// after out_mami; summed in double precision, so that the sum of values near the largest
// single-precision number does not overflow); xmax and xmin the abscissa range.
struct CurveStats {
  core::FArray<float, 1, 4> ymax;
  core::FArray<float, 1, 4> ymin;
  core::FArray<double, 1, 2> ysum;
  float xmax = 0;
  float xmin = 0;
};

// Enters point i (1 for the first) of curve k; the first point of equal extremes wins.
void mami(int k, int i, CurveStats& s, float x, float y);

// Prints the report of n points of nc curves (1 or 2) with ordinates y1 and y2: first and
// last value, minimum and maximum with their abscissa, average.  n < 1 clears the extremes
// and prints nothing.
void out_mami(int n, int nc, CurveStats& s, std::span<const float> y1, std::span<const float> y2);

// The colour or line style of curve number r, as poly_line and legend draw it: colour
// index r on a colour device, else line style r, and from curve 6 on line style r - 5 in
// colour index 15 (brown).
void curve_style(int r);

// Draws rows i1..i2 of the table y (ld rows, n columns, column by column; row r is curve
// r) against the n abscissae x: in colour r on a colour device, else in line style r, and
// from row 6 on in line style r - 5 and colour 15.  Colour 1 afterwards.
void poly_line(int ld, int n, const float* x, const float* y, int i1, int i2);

// A framed legend of texts.size() entries in the top-left ("TL") or top-right ("TR")
// corner of the viewport, each with a line sample in the colour or line style of its
// curve number (as poly_line draws it).  xpos 0 becomes 0.77 (returned).
void legend(std::span<const std::string> texts, std::span<const int> styles, float& xpos,
            std::string_view corner);

// Asks for a new title and axis labels of the plot on show (window.current) into its
// `labels` entry; clears fexist word 8 (left-column item) or 22 (right-column item).
void change_title();

// Square root for plots: 0 for zero or negative values; a negative value is reported with
// `label` unless the label contains "emit" (emittances may be noise-negative).  In double
// precision: the variance of values near the single-precision limit lies far beyond it.
double ssrt(double x, std::string_view label);

}  // namespace kvora::toolkit
