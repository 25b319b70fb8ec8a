// Small numerical routines used throughout the tracking program and the viewers: a
// guarded square root that reports where a negative argument arose, an upper-casing copy
// of a text, an index sort and the modified Bessel functions I0 and I1.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kvora::core {

// Square root of `value` (> 0); 0 for a value of 0 (also -0).  A negative value or one
// that is not a number gives 0 as well and, unless `tag` contains "emit" or "beam 3"
// (emittance sums and the per-step monitor, where rounding can make a variance slightly
// negative), prints " Square root of a negative value at position: " with the tag and
// raises the stop flag deck::contrl.l_stop: the run then ends in order after the step.
// `tag` is a short fixed text naming the call site.
double srt(double value, std::string_view tag);

// Upper-case copy of `text` (letters a-z only; every other character unchanged) for
// comparisons without regard to case.  Only the first 100 characters are looked at; the
// result is a text of 100 characters, returned without its trailing blanks.
std::string upp(std::string_view text);

// Index sort: permutes order[0..n-1], a list of positions (numbered from 1) into
// `values` (position p is values[p - 1]), so that the values taken in that order are
// ascending; `values` itself is not changed.  The caller fills `order` (usually with
// 1, 2, ..., n, or with the positions of a subset such as the active particles).
// Quicksort with median-of-three partitioning and straight insertion below 8 entries,
// the larger part of every partition kept on a stack of 25 ranges (enough for n up to
// about 2^25); an overflow of the stack prints "Error: NSTACK too small in Indexx" and
// stops the program.
void indexx(int n, std::span<const double> values, std::span<int> order);

// Modified Bessel functions of the first kind, I0 (even) and I1 (odd), to about 1e-15
// relative.  Below |x| = 8 a sequence of rational approximants of the power series,
// from |x| = 8 on the asymptotic form e^|x| / sqrt(2 pi |x|) times a 25-term Chebyshev
// series in t = 16/|x| - 1.  Beyond |x| of about 709 the result overflows to infinity.
double bes_i0(double x);
double bes_i1(double x);

namespace detail {
// The index sort behind indexx, for values of type double or float (the viewers sort
// single-precision particle coordinates with it): the algorithm of indexx with a stack of
// `stack_entries` integers (at most 50); `routine` names the caller in the message of a
// stack overflow ("Error: NSTACK too small in <routine>").
template <class T>
void index_sort(int n, std::span<const T> values, std::span<int> order, int stack_entries,
                std::string_view routine);

// indexx with a stack of `stack_entries` integers (two per pending range), so that the
// overflow stop can be exercised with small inputs.
void indexx_with_stack(int n, std::span<const double> values, std::span<int> order,
                       int stack_entries);
}  // namespace detail

}  // namespace kvora::core
