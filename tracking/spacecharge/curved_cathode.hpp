// Record `curve_cath`: the contour of a curved cathode and the ring charges behind it
// that make the tangential field vanish on the contour.  Lengths in m.
#pragma once

#include <string>

#include "tracking/core/farray.hpp"

namespace kvora::spacecharge {

namespace core = ::kvora::core;

struct CurveCath {
  int np_caco{};                  // contour points (lines of the contour file)
  core::DArray2<double> cath_con; // (1..4, point) z, r (m) and the unit tangent (t_z, t_r)
  core::DArray<double> zc;        // m, z of the ring of each point
  core::DArray<double> rc;        // m, radius of the ring of each point
  core::DArray2<double> matrix_a; // (point, ring) boundary matrix, then its inverse
  core::DArray<double> ec;        // V/m, minus the bunch's boundary field at each point
  core::DArray<double> qc;        // ring charges in the unit of the ring kernel
};

extern CurveCath curve_cath;

void reset_curved_cathode();

// Reads the cathode contour CATHODE_CONTOUR (np_caco := the number of points read, at
// most the number allocated), places the rings, builds the boundary matrix and inverts it;
// switches LAPERT on.  A missing or unreadable file, a file ending inside a point, fewer
// than 2 points, a tangent of zero length, coincident neighbours or a point after the first
// on the axis stop the run.
void ini_curvcath();

// After a full ring-grid calculation (with the amplitude factors at 1): the ring charges
// that cancel the tangential field of the bunch at the contour, and their field added to
// the node fields er, ez.
void correct_cathode();

// Prints the number of contour points and writes, for every point after the first inside
// the grid radius, the point number, r, z, the remaining tangential field, E_r and E_z
// (format (I3,1P5E12.4)) to unit 57.  A diagnostic; the run does not call it.
void check_cathode_field();

// Inverts the n x n matrix a (indices 1..n) in place by Gauss-Jordan elimination with full
// pivoting; a singular matrix stops the run ("Error in matrix inversion", "singular matrix").
void invert_a(core::DArray2<double>& a, int n);

}  // namespace kvora::spacecharge
