// Plasma a0 maps: the normalised laser intensity a0^2 of a plasma cavity (FILE_A0) on a
// regular grid in x, y and z, in place of the built-in Gaussian laser.
//
// File (list-directed, each read starting on a new line):
//   records 1-3   nx xmin dx / ny ymin dy / nz zmin dz: node count (integer), first node
//                 and spacing (m); z relative to C_POS
//   then          for iz = 0..nz-1, for iy = 0..ny-1: one read of the nx values a0^2(ix, iy, iz)
// The map is scaled so that its largest value on the central line (ix, iy) =
// (trunc((nx-1)/2), trunc((ny-1)/2)) becomes E_A0^2; with C_NOSCALE the values stay and
// E_A0 becomes the root of that maximum.
//
// `get_plas_size` is declared with the cavity records.
#pragma once

#include "tracking/cavities/cavity.hpp"

namespace kvora::cavities {

// Reads the a0 map of plasma cavity J into its map slot and scales it; returns the peak
// value E_A0^2 of the scaled map.  Stops on a missing, unreadable or truncated file, a
// grid with fewer than 2 nodes or a spacing that is not positive on some axis, a grid
// larger than the allocation, and a map that cannot be scaled.
double read_a0_map(int J);

// a0^2 (q) of map m at the local point (x, y, z) (m) and its transverse derivatives (1/m):
// trilinear in the cell of the point, the derivatives from the differences of the nodes
// nearest to the point.  False when the point lies outside the map: within half a node
// spacing of a transverse edge or beyond it, before the first or beyond the last z node.
bool a0_value(int m, double x, double y, double z, double& q, double& dqdx, double& dqdy);

}  // namespace kvora::cavities
