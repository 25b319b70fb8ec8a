// A space-charge field that is not a finite number stops the run.
//
// A bunch charge far beyond any real bunch (or sizes at the edge of the double range)
// can carry the sums a solver builds its grid from, or the field itself, past the largest
// double.  A field of NaN or infinities would either blow every particle it reaches to
// NaN or, where a test of the grid's extent fails on NaN, leave the bunch without any
// field at all.  Each solver therefore checks, once per full calculation, the values its
// grid is laid out from and the node fields it leaves for the lookup, and the rescale law
// checks the amplitude factors it applies between full calculations.  All these values
// are the same on every process (combined sums, node fields computed alike or joined), so
// every process stops at the same check with one message.
#pragma once

#include <cmath>
#include <initializer_list>
#include <limits>
#include <span>
#include <string_view>

namespace kvora::spacecharge {

// The solvers as the messages name them (the names of the run's header line).
inline constexpr std::string_view ring_solver_name = "cylindrical symmetric algorithm (ring grid)";
inline constexpr std::string_view fft_solver_name = "3D FFT algorithm";
inline constexpr std::string_view box_solver_name = "3D multi grid algorithm (box grid)";

// The largest magnitude of a set of values, and whether every one of them was a finite
// number (a NaN fails every comparison, an infinity exceeds the largest double).
struct FieldPeak {
  double peak = 0.0;   // largest magnitude of the finite values seen
  bool finite = true;  // no NaN and no infinity seen
  bool nan = false;    // a NaN seen

  void add(double v) {
    const double a = std::abs(v);
    const bool ok = a <= std::numeric_limits<double>::max();
    finite = finite && ok;
    nan = nan || a != a;
    if (ok && a > peak) peak = a;
  }
  void add(std::span<const double> values) {
    for (double v : values) add(v);
  }
};

// Stops the run: the field of `solver` is not finite at the bunch's position; `what`
// says which of its quantities.  The message also names the bunch charge, the usual
// cause.
[[noreturn]] void stop_field_not_finite(std::string_view solver, std::string_view what);

// The peak of node values of the quantity named, or a stop naming the solver when one of
// them is not a finite number.
double require_finite(const FieldPeak& values, std::string_view solver, std::string_view quantity);

// A stop naming the solver when one of the values its grid is laid out from (sums over the
// bunch, the frame and the axes formed from them) is not a finite number.
void require_finite_layout(std::initializer_list<double> values, std::string_view solver);

// Between full calculations the field is the node field times its amplitude factor: a
// stop naming the solver and the quantity when the factor, or the factor times the
// largest node value `peak` (V/m) of the last full calculation, is not finite.
void require_finite_rescale(double factor, double peak, std::string_view solver, std::string_view quantity);

// After a full calculation of the ring grid: the node fields E_r, E_z (and c*B_phi with
// velocity groups) of the nodes 1..NRAD+2, -2..nlong+3 and their z coefficients, which the
// lookup reads; their peaks go into `er_peak` and `ez_peak` of `spch`.
void check_ring_fields(int nlong);

// After a full calculation of a 3D grid: the node fields of the nodes 1..NXF, 1..NYF,
// 1..NZF, which the lookup reads; their peaks go into `e3_peak` of `spch3d`.
void check_3d_fields(std::string_view solver);

// Before the push of a step: the amplitude factors of the field in use (ring grid or 3D
// grid) times the peaks of its last full calculation.
void check_rescaled_fields();

}  // namespace kvora::spacecharge
