// Reference curves: a curve of a plot kept in a small text file, to compare a plot with an
// earlier one or with data from elsewhere.  One point per line: the abscissa and the
// ordinate (plot of one curve), or the abscissa and the ordinates of curves 1 and 2 (plot
// of two curves), in free format; no header.
#pragma once

#include <span>

namespace kvora::toolkit {

// "read reference file": asks for the file name (the name asked for last is used again
// during a hard copy), reads the file and hands its curve(s) back in fit_variables
// (ref_curve set), reporting beginning, end, extremes and average of each curve.  In a
// plot of two curves the curve-1 call reads both curves and the curve-2 call keeps them.
// A name that names no file is asked for again; a value that cannot be read stops the
// program with a message naming the file and the line.
void get_ref(int icurve, int ncurves, std::span<const float> x, std::span<const float> y);

// "store reference file": asks for a file name in the curve-1 call and writes the points
// of the plot's curve(s) into it, replacing what it held; in a plot of two curves the
// curve-2 call writes both.  Hands back no curve.  A file that cannot be written is
// reported and its name asked for again.
void store(int icurve, int ncurves, std::span<const float> x, std::span<const float> y);

// The remembered names back to blank (tests).
void reset_reference_names();

}  // namespace kvora::toolkit
