// Pieces shared by the two three-dimensional solvers (FFT grid and box grid).
#pragma once

#include <array>
#include <cmath>

#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/ring_grid.hpp"

namespace kvora::spacecharge {

// Reciprocal vacuum permittivity for charges in nC: V m per nC.
constexpr double inv_eps0_nc = 112.94126;

// Grid spacings (m) of a box from lo to hi with `cells` cells per axis.  A bunch without
// extent across one axis (a sheet) gets cells as thin as the finest of the other axes
// there, so that no spacing is zero, and its box across the sheet is laid out about it:
// `cells` spacings wide with the sheet in the middle of the middle cell, so that the
// charge, which each particle gives to the cell it lies in, stands where the sheet stands
// and the grid reaches as far to either side of it.  The spacings are compared in the
// frame in which the Poisson problem is solved, whose lengths along z are `z_scale` times
// those of lo and hi (the box grid's rest frame, gamma; 1 for a grid laid out in it).
// Gives, per axis, whether the bunch has no extent across it.
std::array<bool, 3> box_spacings(double lo[3], double hi[3], const int cells[3], double z_scale, double h[3]);

// Extent (m) at or below which a bunch centred at `mean` (m) has no extent: the rounding
// of its positions, in a frame whose lengths are at most `stretch` times the laboratory
// ones.  A grid without length beyond it holds no field.
inline double rounding_extent(const double mean[3], double stretch) {
  return degenerate_size_fraction * stretch * (std::abs(mean[0]) + std::abs(mean[1]) + std::abs(mean[2]));
}

// Moves each stored field component from the middle of its grid edges onto the nodes
// 1..NXF, 1..NYF, 1..NZF: E_x becomes the mean of the four x edges around the node
// (j, j+1) x (k, k+1), and so on.  Works in place in increasing index order.  The second
// form does so in the node planes k_first .. k_last only (k_last <= NZF), reading the
// edges of plane k_last + 1 as they are.
void average_field_to_nodes();
void average_field_to_nodes(int k_first, int k_last);

// Reference values of the rescale law after a full three-dimensional calculation:
// gamma, beta, charge q (nC) and the current rms sizes of `emitt`; the aspect ratio and
// the five exponents by the fit; amplitude factors to 1; clock of the calculation.
void store_reference_values_3d(double gamma, double beta, double q);

// Inverse of a 3x3 matrix held as rows (a must be regular), by its cofactors.
void invert3(const double a[3][3], double inv[3][3]);

// Which particles a three-dimensional grid takes: active (status > 1) and, while the
// ring grid shares the bunch, ahead of the transition plane only.
inline bool on_3d_grid(int status, double z) {
  return status > 1 && (!deck::contrl.l_mixing || z > grid.Z_TRANS);
}

}  // namespace kvora::spacecharge
