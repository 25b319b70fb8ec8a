// Triangle hash of a finite-element mesh: a regular grid of 500 cells in z by 70 cells in
// r over the mesh's extent; every cell keeps the list of the triangles that meet it, the
// triangle covering most of the cell first, so that the lookup of the triangle holding a
// point usually succeeds with the first candidate.  Entries +t are straight triangle t,
// -c curved triangle c.
//
// The cell of a point (r, z): iz = trunc((z - fem_zmin) * hash_dz_inv) + 1 and
// ir = trunc(r * hash_dr_inv) + 1, each clamped to 1..500 and 1..70, so that points outside
// the mesh's box fall into the border cells.
#pragma once

#include <algorithm>
#include <cmath>

#include "tracking/cavities/cavity.hpp"

namespace kvora::cavities {

constexpr int hash_nz = 500;  // cells in z
constexpr int hash_nr = 70;   // cells in r

// Builds the hash of map m (after fem_minmax).  Grows `myhash` when needed, keeping the
// lists of the other maps.  Stops when the mesh has no extent in z or r.
void settrihash(int m);

// Cell range of a straight triangle with vertices zv, rv and of curved triangle c of map m.
void set_ind(int& izl, int& izm, int& irl, int& irm, const double (&zv)[3], const double (&rv)[3], int m);
void set_ind_cur(int& izl, int& izm, int& irl, int& irm, int c, int m);

// Whether the triangle with vertices zv, rv (or curved triangle c of map m) meets the box
// zl <= z <= zr, rb <= r <= rt.
bool is_cross(double zl, double zr, double rb, double rt, const double (&zv)[3], const double (&rv)[3]);
bool is_cross_cur(double zl, double zr, double rb, double rt, int c, int m);

// Area (m^2) of the part of the triangle inside the box.
double cross_area(double zl, double zr, double rb, double rt, const double (&zv)[3], const double (&rv)[3]);
double cross_area_cur(double zl, double zr, double rb, double rt, int c, int m);

// Area between v = 0 and the segment (ua, va)-(ub, vb), ua <= ub, inside the unit square.
double under_area(double ua, double ub, double va, double vb);

// Sorts the list positions first..last of map m by decreasing overlap with the box.
void sort_hash(double zl, double zr, double rb, double rt, int first, int last, int m);

// Point-in-triangle rule on the vertices (r1, z1), (r2, z2), (r3, z3): inside (sides
// included) when the three cross products have the sign of their sum; a degenerate
// triangle (sum 0) holds every point.
inline bool point_in_triangle(double r1, double z1, double r2, double z2, double r3, double z3, double r, double z) {
  const double a12 = (z2 - z) * (r1 - r) - (z1 - z) * (r2 - r);
  const double a23 = (r2 - r) * (z3 - z) - (z2 - z) * (r3 - r);
  const double a31 = (z1 - z) * (r3 - r) - (z3 - z) * (r1 - r);
  const double s = a12 + a23 + a31;
  if (s > 0.0) return a12 >= 0.0 && a23 >= 0.0 && a31 >= 0.0;
  if (s < 0.0) return a12 <= 0.0 && a23 <= 0.0 && a31 <= 0.0;
  return true;
}

// Hash cell index from a coordinate measured from the start of the hash, in cells.
inline int hash_cell(double cells, int n) {
  if (!(cells >= 0.0)) return 1;  // below the mesh (or no number)
  if (cells >= n) return n;
  return static_cast<int>(cells) + 1;
}

// Cell (iz, ir) of the point (r, z) of map m.
inline void point_cell(double r, double z, int m, int& iz, int& ir) {
  iz = hash_cell((z - fem_cavity.fem_zmin(m)) * hashsteps.hash_dz_inv(m), hash_nz);
  ir = hash_cell(r * hashsteps.hash_dr_inv(m), hash_nr);
}

}  // namespace kvora::cavities
