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

// Reads and fits the cathode contour CATHODE_CONTOUR.
void ini_curvcath();

}  // namespace kvora::spacecharge
