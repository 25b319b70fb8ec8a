// Three-dimensional cavity field maps on free rectangular grids: the six Cartesian
// components Ex, Ey, Ez, Bx, By, Bz, one text file each (FILE_EFIELD followed by ".ex" ...
// ".bz"), every file with its own grid unless COM_GRID declares them shared.
//
// `get_maf_size` (declared with the cavity records) measures the files for the allocation,
// `setup_threedim` reads and scales a map or sets up a pointer to another cavity's map,
// `three_dim` returns the field at a point.  The cell search starts from the cell found at
// the previous evaluation of the same map and walks node by node, so that consecutive
// points of one particle cost a comparison or two.
//
// Grid positions use the end-to-end numbering of the axis tables: x nodes at 1..nx, y
// nodes at nx+1..nx+ny, z nodes at nx+ny+1..nx+ny+nz; a cell is named by its upper node.
#pragma once

#include "tracking/cavities/cavity.hpp"

namespace kvora::cavities {

// Upper x position of the cell holding x on the axis table `axis` of map m, walking from
// the remembered position i_old: A(i-1) < x <= A(i).  0 when x is outside: x <= A(1) (the
// first node itself counts as outside), x > A(nx), or x is no number.
int lookupx(const core::DArray2<double>& axis, int m, int i_old, int nx, double x);
// The same on the y positions nx+1..nx+ny; 0 when outside.
int lookupy(const core::DArray2<double>& axis, int m, int i_old, int nx, int ny, double y);
// The same on the z positions; never outside: below the first node the first cell, beyond
// the last node the last cell (the field is extrapolated linearly from them).
int lookupz(const core::DArray2<double>& axis, int m, int i_old, int nx, int ny, int nz, double z);

// Gathers the cell with upper positions (ix, iy, iz) of map m: coord = (x_lo, y_lo, z_lo,
// x_hi, y_hi, z_hi) from the axis table, node[b] the field at the corner with bits b =
// bx + 2 by + 4 bz (a bit of 1: the upper node).
void cubemaker(int ix, int iy, int iz, int nx, int ny, int m, double (&node)[8], double (&coord)[6],
               const core::DArray2<double>& axis, const core::DArray4<double>& field);

// Trilinear interpolation at (x, y, z) in a cell gathered by cubemaker.
inline double trilinear(const double (&node)[8], const double (&coord)[6], double x, double y, double z) {
  const double u = (x - coord[0]) / (coord[3] - coord[0]);
  const double v = (y - coord[1]) / (coord[4] - coord[1]);
  const double w = (z - coord[2]) / (coord[5] - coord[2]);
  const double lo = ((1.0 - u) * node[0] + u * node[1]) * (1.0 - v) + ((1.0 - u) * node[2] + u * node[3]) * v;
  const double hi = ((1.0 - u) * node[4] + u * node[5]) * (1.0 - v) + ((1.0 - u) * node[6] + u * node[7]) * v;
  return lo + (hi - lo) * w;
}

}  // namespace kvora::cavities
