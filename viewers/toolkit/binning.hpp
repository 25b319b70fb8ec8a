// Sorting and binning of single-precision data for the viewers' projections and tables:
// an index sort, equal-weight histograms that show a density (weight per unit length),
// the cell of a value on a grid of equal cells, and the bin of a value on a fixed grid.
#pragma once

#include <span>

namespace kvora::toolkit {

// Index sort of single-precision values: permutes order[0..n-1], a list of positions
// (numbered from 1) into `values`, so that the values taken in that order do not
// decrease.  The caller fills `order` (usually 1 .. n, or a selection of particles).  The
// algorithm of the tracking program's indexx; an overflow of its stack of 25 pending
// ranges prints "Error: NSTACK too small in Index4" and stops the program.
void index4(int n, std::span<const float> values, std::span<int> order);

// Equal-weight histogram of the values inside [lower, upper]: sorted by value, the values
// are dealt out to `nbins` bins (in: the count wanted; out: the count produced) so that
// every bin holds about the same absolute weight; dense regions get narrow bins and sparse
// tails wide ones.  Values closer than 3e-8 stay in one bin, and zero-width bins at the
// top are merged into the last real one (never below 3 bins).  The result is a density
// curve: `centres` the middle of each bin, `heights` its weight per unit length, so that
// the sum of height times width is the total absolute weight taken.
//   * lower == upper == u: three bins around u, heights 0, 1, 0, and the limits are
//     widened to the outer centres (u -+ 10 % of |u|, or -+ 0.1 for u = 0);
//   * all values in the range equal: one bar at that value, heights 0, 1, 0, centres
//     -+ 5 % of the range around it;
//   * no value in the range, only zero weights, or nbins < 1: an empty histogram (nbins 0);
//   * a bin of zero width (repeated values the merging could not absorb) is joined to its
//     neighbour, so every height is finite.
// `centres` and `heights` must hold max(nbins, 3) entries.
void dyn_bin(std::span<const float> values, std::span<const float> weights, float& upper,
             float& lower, int& nbins, std::span<float> centres, std::span<float> heights);

// The cell of `value` on a grid of `cells` equal cells laid from `lower` to `upper` (either
// way round), numbered 1 .. cells from `lower`: the quotient of the value's distance from
// `lower` by the cell width, truncated, plus 1.  A value on either edge belongs to the grid;
// on `upper` it lands in the last cell.  0 when the value is left out: outside the grid or
// not a number, or a grid that can hold nothing (fewer than one cell, a cell width that is 0
// or not finite: equal edges, an edge that is not finite).  The quotient is taken in double
// precision, so that a grid between any two different single-precision edges has a finite,
// nonzero cell width (a window a few denormal steps wide, or one -+3.4e38 across).  Every
// binning of the viewers takes its cells here: no value of a file indexes outside its grid.
int grid_cell(double value, double lower, double upper, int cells);

// The bin of `value` on the grid of `nbins` bins of `width` from `lower` to `upper`:
// ibin 1 .. nbins and inside 1, or ibin 0 (below lower) or nbins + 1 (at or above upper)
// and inside 0; a value that is not a number is left out (ibin 0, inside 0).  A value inside
// the range beyond the last bin (a width that does not reach `upper`) gets ibin nbins + 1 and
// inside 1.  A grid whose width does not divide the range into nbins bins prints
// "Mismatch of intervals in SUBROUTINE BIN" and the grid values, and is used as it is.
// The grid is taken in double precision: the width and the edges of a grid over
// single-precision values near -+3e38 lie beyond single precision (6e38 across).
void bin(double value, double upper, double lower, double width, int nbins, int& ibin, int& inside);

// `x` as a single-precision number, held to the largest finite one (-+3.4028e38): a bin
// edge or a plot limit computed in double precision beyond that range is drawn at its end.
float within_single(double x);

}  // namespace kvora::toolkit
