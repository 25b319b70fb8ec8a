// Index ranges and small steps shared by the monopole, dipole and Taylor wakes.
#pragma once

#include <algorithm>
#include <cmath>
#include <span>

#include "tracking/core/farray.hpp"
#include "tracking/wakes/wake_routines.hpp"

namespace kvora::wakes {

// The grid of the line moments and the part of it the wake routines work on.
struct WakeGridRange {
  double DELTA = 0;     // m, grid step
  double SMIN = 0;      // m, s of the first and last active particle
  double SMAX = 0;
  int IA = 1, IB = 1;   // the grid points 1..NEQUI
  int IC = 1, ID = 1;   // output points: from the one at or below SMIN to the one beyond SMAX
                        // (a particle within rounding of a grid point is on it)
  int IW1 = 0, IW2 = 0; // wake samples: every distance from a grid point to an output point,
                        // cut below at the start of the tables

  // Rows outside the span of the active particles (and rows with a NaN s) get no kick.
  bool covers(double s) const { return SMIN <= s && s <= SMAX; }
};

// Lowest wake sample for tables that start at `begin` (m, at most 0): the sample range then
// holds sample 0, where the resistive, inductive and capacitive terms sit.
inline int first_sample(const WakeGridRange& g, double begin) {
  const double lowest = std::ceil(begin / g.DELTA);  // in double: a far start cannot overflow
  return static_cast<int>(std::max(lowest, static_cast<double>(g.IA - g.ID)));
}

inline WakeGridRange wake_grid_range(double A, double B, int NEQUI, const core::DArray2<double>& YPW,
                                     int N, double begin) {
  WakeGridRange g;
  g.DELTA = (B - A) / (NEQUI - 1);
  const double r = 1.0 / g.DELTA;
  g.SMIN = YPW(1, 3);
  g.SMAX = YPW(N, 3);
  g.IA = 1;
  g.IB = NEQUI;
  g.IC = grid_interval((g.SMIN - A) * r) + 1;
  g.ID = grid_interval((g.SMAX - A) * r) + 2;
  g.IW1 = first_sample(g, begin);
  g.IW2 = NEQUI - g.IC;
  return g;
}

// The rows 1..n of a table as a span.
inline std::span<const double> table(const core::DArray<double>& a) {
  return {a.data(), static_cast<std::size_t>(a.size())};
}

// Resistive spike c R at s = 0 and capacitive step 1/C beyond it (one half at s = 0; none
// for C <= 0), added to the samples of a first table.
inline void add_resistive_capacitive(core::DArray<double>& tw, const WakeGridRange& g, double R,
                                     double C) {
  tw(0) += c_light_si * R / g.DELTA;
  if (C > 0.0) {
    tw(0) += 0.5 / C;
    for (int m = 1; m <= g.IW2; ++m) tw(m) += 1.0 / C;
  }
}

// Central-difference derivative along s of one column of the line moments; 0 at both
// ends of the grid.
inline void derivative_column(const core::DArray2<double>& lam, core::DArray2<double>& dlam,
                              const WakeGridRange& g, int col) {
  const double half_r = 0.5 * (1.0 / g.DELTA);
  for (int j = g.IA + 1; j <= g.IB - 1; ++j) dlam(j, col) = (lam(j + 1, col) - lam(j - 1, col)) * half_r;
  dlam(g.IA, col) = 0.0;
  dlam(g.IB, col) = 0.0;
}

class WakeFile;

// The two tables of a wake function (a monopole wake, a dipole or Taylor term): the first
// (S, W0; W2 is allocated and receives minus its running integral only when the transverse
// wake is sampled) and the second (ST, W1).  BEGIN, the lowest distance sampled, takes in
// the start of both tables but never lies above 0, where sample 0 carries the resistive,
// inductive and capacitive terms.
struct TermTables {
  int N0 = 0, N1 = 0;
  core::DArray<double> S, W0, W2, ST, W1;
  double BEGIN = 0.0;
};

// Reads N0 rows of the first and N1 rows of the second table (none for a count of 0 or
// less).  Returns where the tables start (swinput's BEGIN), which may lie above 0.
double read_term_tables(WakeFile& file, int N0, int N1, TermTables& t);

// Samples over g.IW1..g.IW2 of a wake function given as a method F term (TW0, TW1, TW2
// allocated over that range and zero):
//   TW0  the first table with the resistive spike c R at s = 0 and the capacitive step 1/C
//        (one half at s = 0; none for C <= 0), for the moment density;
//   TW1  -c times (the second table plus the inductive spike c L at s = 0), for the
//        derivative of the moment density;
//   TW2  with `transverse`: the transverse wake, minus the integral over s of the wake of
//        TW0 plus c times (the second table plus its spike), so that the kicks obey the
//        Panofsky-Wenzel relation with the longitudinal ones.
void sample_method_f(const WakeGridRange& g, TermTables& t, double R, double L, double C,
                     bool transverse, core::DArray<double>& TW0, core::DArray<double>& TW1,
                     core::DArray<double>& TW2);

// A line moment at output point I for the test files: the output points reach one point
// beyond the grid, and below its first point when a narrow smoothing (WK_SMOOTH below 0.1)
// starts the grid above the first particle; the bunch has no density there.
inline double grid_value(const core::DArray2<double>& lam, int I, int col, int NEQUI) {
  return I >= 1 && I <= NEQUI ? lam(I, col) : 0.0;
}

}  // namespace kvora::wakes
