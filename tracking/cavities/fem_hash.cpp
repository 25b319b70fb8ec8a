// Triangle hash of the finite-element meshes.
#include "tracking/cavities/fem_hash.hpp"

#include <array>
#include <string>

#include "tracking/cavities/fem_files.hpp"
#include "tracking/cavities/field_table.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"

namespace kvora::cavities {

namespace {

// The margin is applied to a triangle's extent in cell_range, to the cell in for_cells and again
// to the box in is_cross, so rounding cannot drop a triangle that only touches a cell border.
constexpr double grow = 1e-5;          // relative enlargement of boxes: touching counts as meeting
// Chords between points of the curved side cut off the bulge of a side that curves outward. The
// push moves them out to cover it, at the price of listing a few cells the triangle itself misses.
// Only the meeting test uses it; the overlap area is taken without it.
constexpr double fan_push = 0.2;       // curved triangles: fan points pushed out from vertex 2
constexpr int max_cell_entries = 999;  // a cell list may hold at most this many triangles
constexpr int fan_triangles = 10;

// The factor (1 - eta) eta vanishes at both ends, so eta = 0 gives vertex 1 and eta = 1 gives
// vertex 3 whatever the coefficients are. In z the coefficients are elements 3 and 4 of curvboun,
// in r elements 1 and 2.
double side_z(int c, int m, double eta) {
  const Femcavity& f = femcavity;
  const double z1 = f.fit_c_zpos(c, 1, m), z3 = f.fit_c_zpos(c, 3, m);
  return z1 + eta * (z3 - z1) + (1.0 - eta) * eta * (f.curvboun(c, 3, m) + f.curvboun(c, 4, m) * eta);
}

double side_r(int c, int m, double eta) {
  const Femcavity& f = femcavity;
  const double r1 = f.fit_c_rpos(c, 1, m), r3 = f.fit_c_rpos(c, 3, m);
  return r1 + eta * (r3 - r1) + (1.0 - eta) * eta * (f.curvboun(c, 1, m) + f.curvboun(c, 2, m) * eta);
}

// Fan triangle k (0..9) of curved triangle c: vertex 2 and the side points at
// eta_k and eta_k + 0.1, pushed away from vertex 2 by `push` of their distance.
void fan_triangle(int c, int m, int k, double push, double (&zv)[3], double (&rv)[3]) {
  const Femcavity& f = femcavity;
  double eta = 0.0;
  // The end of fan triangle k is computed by the same additions as the start of triangle k + 1, so
  // neighbours share identical points and leave no gap. The last end is 0.9999999999999999, a
  // rounding error short of vertex 3.
  for (int j = 0; j < k; ++j) eta += 0.1;  // the fan points as repeated additions give them
  const double eta2 = eta + 0.1;
  const double z2 = f.fit_c_zpos(c, 2, m), r2 = f.fit_c_rpos(c, 2, m);
  zv[0] = z2;
  rv[0] = r2;
  const double za = side_z(c, m, eta), ra = side_r(c, m, eta);
  const double zb = side_z(c, m, eta2), rb = side_r(c, m, eta2);
  zv[1] = za + push * (za - z2);
  rv[1] = ra + push * (ra - r2);
  zv[2] = zb + push * (zb - z2);
  rv[2] = rb + push * (rb - r2);
}

void straight_vertices(int t, int m, double (&zv)[3], double (&rv)[3]) {
  const Femcavity& f = femcavity;
  for (int i = 0; i < 3; ++i) {
    zv[i] = f.fit_t_zpos(t, i + 1, m);
    rv[i] = f.fit_t_rpos(t, i + 1, m);
  }
}

void cell_range(double zlo, double zhi, double rlo, double rhi, int m, int& izl, int& izm, int& irl, int& irm) {
  // A triangle ending exactly on a grid line also gets the cell beyond it. With dz = 0.002 and z
  // from 0.010 to 0.014 above fem_zmin, the margin of 4e-8 gives 4.99998 and 7.00002, hence cells
  // 5 to 8 rather than 6 and 7.
  const double ez = (zhi - zlo) * grow, er = (rhi - rlo) * grow;
  const double zmin = fem_cavity.fem_zmin(m);
  const double dz = hashsteps.hash_dz(m), dr = hashsteps.hash_dr(m);
  izl = hash_cell((zlo - ez - zmin) / dz, hash_nz);
  izm = hash_cell((zhi + ez - zmin) / dz, hash_nz);
  // No start value is subtracted in r, because the hash begins on the axis, r = 0, even when the
  // mesh does not.
  irl = hash_cell((rlo - er) / dr, hash_nr);
  irm = hash_cell((rhi + er) / dr, hash_nr);
}

// Calls f(iz, ir) for every cell that triangle entry e (+t straight, -c curved) meets, in
// the order of the count and the fill.
template <class F>
void for_cells(int e, int m, F&& f) {
  const double dz = hashsteps.hash_dz(m), dr = hashsteps.hash_dr(m);
  const double zmin = fem_cavity.fem_zmin(m);
  int izl, izm, irl, irm;
  double zv[3], rv[3];
  if (e > 0) {
    straight_vertices(e, m, zv, rv);
    set_ind(izl, izm, irl, irm, zv, rv, m);
  } else {
    set_ind_cur(izl, izm, irl, irm, -e, m);
  }
  for (int iz = izl; iz <= izm; ++iz)
    for (int ir = irl; ir <= irm; ++ir) {
      const double zl = zmin + (iz - 1 - grow) * dz;
      const double zr = zl + (1.0 + 2.0 * grow) * dz;
      const double rb = (ir - 1 - grow) * dr;
      const double rt = rb + (1.0 + 2.0 * grow) * dr;
      const bool meets = e > 0 ? is_cross(zl, zr, rb, rt, zv, rv) : is_cross_cur(zl, zr, rb, rt, -e, m);
      if (meets) f(iz, ir);
    }
}

}  // namespace

// Works in passes over all triangles: count the entries per cell, turn the counts into start
// positions in one shared column of myhash, fill the lists, then sort each by overlap. In the end
// mytri(iz, ir, 1, m) and mytri(iz, ir, 2, m) are the first and last list position of a cell, the
// last being 0 for an empty cell.
void settrihash(int m) {
  Femcavity& f = femcavity;
  Hashsteps& h = hashsteps;
  const FemCavity& fc = fem_cavity;
  const int n_maps = cavity.n_fem_map;
  const double length = fc.fem_zmax(m) - fc.fem_zmin(m);
  const double radius = fc.fem_rmax(m);
  // The negated form also stops on an extent that is not a number, which a plain test for <= 0
  // would let through.
  if (!(length > 0.0 && radius > 0.0))
    stop_setup({std::string(indent10) + "Error: the mesh of FEM map " + std::to_string(m) +
                    " has no extent (z from " + std::to_string(fc.fem_zmin(m)) + " to " +
                    std::to_string(fc.fem_zmax(m)) + " m, largest r " + std::to_string(radius) + " m)",
                std::string(indent10) + "and cannot be hashed"});

  for (auto* a : {&h.hash_dz, &h.hash_dr, &h.hash_dz_inv, &h.hash_dr_inv})
    if (!a->allocated() || a->hi() < n_maps) a->allocate(1, n_maps);
  // The factors are 1/500 and 1/70 written out, so they must change together with hash_nz and
  // hash_nr. Building the lists uses these steps, while point_cell uses the inverses below; if the
  // two disagreed, points would be looked up in the wrong cells.
  h.hash_dz(m) = length * 0.002;
  h.hash_dr(m) = radius * 0.014285714285714285;
  h.hash_dz_inv(m) = hash_nz / length;
  h.hash_dr_inv(m) = hash_nr / radius;

  for (int k = 1; k <= 2; ++k)
    for (int ir = 1; ir <= hash_nr; ++ir)
      for (int iz = 1; iz <= hash_nz; ++iz) f.mytri(iz, ir, k, m) = 0;

  // Count the triangles of every cell.
  const int ntri = f.ntriangle(m), ncur = f.ncurvelin(m);
  // Element 2 serves in turn as counter, next free position and last position of the cell.
  auto count = [&](int iz, int ir) { f.mytri(iz, ir, 2, m) += 1; };
  for (int t = 1; t <= ntri; ++t) for_cells(t, m, count);
  for (int c = 1; c <= ncur; ++c) for_cells(-c, m, count);
  long total = 0;
  for (int ir = 1; ir <= hash_nr; ++ir)
    for (int iz = 1; iz <= hash_nz; ++iz) total += f.mytri(iz, ir, 2, m);

  // Room for the lists: grow the table, keeping the lists of the other maps.
  const long rows_now = f.myhash.allocated() ? f.myhash.hi1() : 0;
  const long cols_now = f.myhash.allocated() ? f.myhash.hi2() : 0;
  // Column m belongs to map m and all columns share one length, so the table needs the longest
  // list total of any map. A table that is already large enough is kept, and only positions 1 to
  // total of column m are rewritten.
  if (rows_now < total || cols_now < n_maps) {
    core::DArray2<int> grown;
    grown.allocate(1, std::max(rows_now, total), 1, std::max<long>(cols_now, n_maps));
    for (long col = 1; col <= cols_now; ++col)
      for (long row = 1; row <= rows_now; ++row) grown(row, col) = f.myhash(row, col);
    f.myhash = std::move(grown);
  }

  // First positions; the second element becomes the next free position of the cell.
  long pos = 1;
  for (int iz = 1; iz <= hash_nz; ++iz)
    for (int ir = 1; ir <= hash_nr; ++ir) {
      const int n = f.mytri(iz, ir, 2, m);
      // Counts 2, 0, 3 give first positions 1, 3, 3 and next free positions 1, 0, 3. Filling moves
      // the latter to 3, 0, 6, and the final step back by one leaves the last positions 2, 0, 5.
      f.mytri(iz, ir, 1, m) = static_cast<int>(pos);
      f.mytri(iz, ir, 2, m) = n >= 1 ? static_cast<int>(pos) : 0;
      pos += n;
    }
  auto fill = [&](int entry) {
    return [&f, m, entry](int iz, int ir) {
      const int p = f.mytri(iz, ir, 2, m);
      if (p == 0) return;
      f.myhash(p, m) = entry;
      f.mytri(iz, ir, 2, m) = p + 1;
    };
  };
  // Straight triangles go in before curved ones, each in rising number. As the sort is stable,
  // this order remains among triangles of equal overlap.
  for (int t = 1; t <= ntri; ++t) for_cells(t, m, fill(t));
  for (int c = 1; c <= ncur; ++c) for_cells(-c, m, fill(-c));
  for (int iz = 1; iz <= hash_nz; ++iz)
    for (int ir = 1; ir <= hash_nr; ++ir)
      if (f.mytri(iz, ir, 2, m) > 0) f.mytri(iz, ir, 2, m) -= 1;

  // Largest overlap first.
  const double dz = h.hash_dz(m), dr = h.hash_dr(m);
  for (int iz = 1; iz <= hash_nz; ++iz)
    for (int ir = 1; ir <= hash_nr; ++ir) {
      const int first = f.mytri(iz, ir, 1, m), last = f.mytri(iz, ir, 2, m);
      // Empty cells and lists with a single entry need no sorting.
      if (last > 0 && first < last) {
        const double zl = fc.fem_zmin(m) + (iz - 1) * dz;
        const double rb = (ir - 1) * dr;
        sort_hash(zl, zl + dz, rb, rb + dr, first, last, m);
      }
    }
}

void set_ind(int& izl, int& izm, int& irl, int& irm, const double (&zv)[3], const double (&rv)[3], int m) {
  cell_range(std::min({zv[0], zv[1], zv[2]}), std::max({zv[0], zv[1], zv[2]}), std::min({rv[0], rv[1], rv[2]}),
             std::max({rv[0], rv[1], rv[2]}), m, izl, izm, irl, irm);
}

// The curved side can reach beyond its end points, so its extremes over 0 <= eta <= 1 are needed.
// They include vertices 1 and 3, and vertex 2 is added separately. The range follows the side
// itself, not the pushed fan, so the push adds no cells outside it.
void set_ind_cur(int& izl, int& izm, int& irl, int& irm, int c, int m) {
  const Femcavity& f = femcavity;
  double zc[4], rc[4], zlo, zhi, rlo, rhi;
  curved_side(c, m, zc, rc);
  get_minmax3(zlo, zhi, zc, 0.0, 1.0);
  get_minmax3(rlo, rhi, rc, 0.0, 1.0);
  const double z2 = f.fit_c_zpos(c, 2, m), r2 = f.fit_c_rpos(c, 2, m);
  cell_range(std::min(zlo, z2), std::max(zhi, z2), std::min(rlo, r2), std::max(rhi, r2), m, izl, izm, irl, irm);
}

bool is_cross(double zl, double zr, double rb, double rt, const double (&zv)[3], const double (&rv)[3]) {
  // 1. The box lies in the triangle.
  auto inside = [&](double z, double r) {
    return point_in_triangle(rv[0], zv[0], rv[1], zv[1], rv[2], zv[2], r, z);
  };
  // A triangle is convex, so four corners inside mean the whole box is inside. A triangle whose
  // cross products sum to zero passes here for whatever box is given.
  if (inside(zl, rb) && inside(zr, rb) && inside(zl, rt) && inside(zr, rt)) return true;
  // 2. The triangle lies in the slightly grown box.
  const double er = (rt - rb) * grow, ez = (zr - zl) * grow;
  bool all_in = true;
  for (int i = 0; i < 3; ++i)
    all_in = all_in && rv[i] >= rb - er && rv[i] <= rt + er && zv[i] >= zl - ez && zv[i] <= zr + ez;
  if (all_in) return true;
  // 3. An edge crosses the box.
  static constexpr int edges[3][2] = {{0, 1}, {1, 2}, {0, 2}};
  // If neither shape contains the other and they still meet, some edge must enter the box, so
  // these three tests complete the decision.
  for (const auto& e : edges) {
    int a = e[0], b = e[1];
    if (zv[b] < zv[a]) std::swap(a, b);
    const double za = zv[a], ra = rv[a], zb = zv[b], rbb = rv[b];
    if (!(zr > za && zl < zb && rt > std::min(ra, rbb) && rb < std::max(ra, rbb))) continue;
    // The overlap of the extents is already established, so a nearly vertical edge crosses the
    // box. Returning here also keeps the divisions below away from a vanishing zb - za.
    if (zb - za < ez) return true;
    double r_from = ra, r_to = rbb;
    if (zl > za) {
      if (zb - zl < ez) return true;
      // The edge is cut to the z range of the box before r is compared. An edge from (z, r) = (0,
      // 0) to (2, 2) passes the quick test for the box z 1 to 3, r 0 to 0.5, but its cut part has
      // r from 1 to 2 and misses the box.
      r_from = ra + (rbb - ra) * (zl - za) / (zb - za);
    }
    if (zr < zb) r_to = ra + (rbb - ra) * (zr - za) / (zb - za);
    if (rt > std::min(r_from, r_to) && rb < std::max(r_from, r_to)) return true;
  }
  return false;
}

bool is_cross_cur(double zl, double zr, double rb, double rt, int c, int m) {
  for (int k = 0; k < fan_triangles; ++k) {
    double zv[3], rv[3];
    fan_triangle(c, m, k, fan_push, zv, rv);
    if (is_cross(zl, zr, rb, rt, zv, rv)) return true;
  }
  return false;
}

double under_area(double ua, double ub, double va, double vb) {
  if (ua >= 1.0 || ub <= 0.0) return 0.0;
  double e = std::max(ua, 0.0), c = std::min(ub, 1.0);
  // This also excludes a vertical segment: past this point ub - ua exceeds 1e-5, so the slope is
  // finite.
  if (c - e <= 1e-5) return 0.0;
  const double b = (vb - va) / (ub - ua);
  const double d = va - ua * b;
  double h = b * e + d, g = b * c + d;
  if (h <= 1e-5 && g <= 1e-5) return 0.0;
  if (h >= 0.99999 && g >= 0.99999) return c - e;
  double w = 0.0;
  // The returns above leave no case with both ends below 0 or both above 1, so b is not zero where
  // it divides and w is set at most once.
  if (h < 0.0) {
    e = -d / b;
    h = 0.0;
  } else if (h > 1.0) {
    w = (1.0 - d) / b - e;
    e = (1.0 - d) / b;
    h = 1.0;
  }
  if (g < 0.0) {
    c = -d / b;
    g = 0.0;
  } else if (g > 1.0) {
    // w is the full-height strip where the segment runs above the square, and must be taken before
    // c moves. For (0, 0.5)-(1, 1.5) the segment leaves at u = 0.5, so w = 0.5 and the result is
    // 0.75 * 0.5 + 0.5 = 0.875.
    w = c - (1.0 - d) / b;
    c = (1.0 - d) / b;
    g = 1.0;
  }
  return (g + h) / 2.0 * (c - e) + w;
}

double cross_area(double zl, double zr, double rb, double rt, const double (&zv)[3], const double (&rv)[3]) {
  double u[3], v[3];
  for (int i = 0; i < 3; ++i) {
    u[i] = (zv[i] - zl) / (zr - zl);
    v[i] = (rv[i] - rb) / (rt - rb);
  }
  // Order by u; ties keep their order.
  for (int i = 1; i < 3; ++i)
    for (int j = i; j > 0 && u[j] < u[j - 1]; --j) {
      std::swap(u[j], u[j - 1]);
      std::swap(v[j], v[j - 1]);
    }
  // The clipped area under the longest side in u minus that under the other two is the overlap,
  // negative when the middle vertex lies above the long side. For (0, 0), (0.5, 1), (1, 0) it is 0
  // - 0.25 - 0.25, so the overlap is 0.5 of the box.
  const double area = under_area(u[0], u[2], v[0], v[2]) - under_area(u[0], u[1], v[0], v[1]) -
                      under_area(u[1], u[2], v[1], v[2]);
  return std::fabs(area) * (rt - rb) * (zr - zl);
}

double cross_area_cur(double zl, double zr, double rb, double rt, int c, int m) {
  double sum = 0.0;
  for (int k = 0; k < fan_triangles; ++k) {
    double zv[3], rv[3];
    // Without the push the fan follows the side through its own points, so the sum is the overlap
    // of the ten-chord polygon; pushed triangles would overstate it.
    fan_triangle(c, m, k, 0.0, zv, rv);
    sum += cross_area(zl, zr, rb, rt, zv, rv);
  }
  return sum;
}

void sort_hash(double zl, double zr, double rb, double rt, int first, int last, int m) {
  Femcavity& f = femcavity;
  std::array<double, max_cell_entries> s;
  const int n = last - first + 1;
  // The areas sit in an array of fixed size, so a longer list must stop the program before the
  // first area is stored.
  if (n > max_cell_entries) core::fatal({core::list_line({"Array S it too small"})});
  for (int k = 0; k < n; ++k) {
    const int e = f.myhash(first + k, m);
    if (e > 0) {
      double zv[3], rv[3];
      straight_vertices(e, m, zv, rv);
      s[static_cast<std::size_t>(k)] = cross_area(zl, zr, rb, rt, zv, rv);
    } else {
      s[static_cast<std::size_t>(k)] = cross_area_cur(zl, zr, rb, rt, -e, m);
    }
  }
  // Bubble sort, largest first; equal areas keep their order.
  int end = n - 1;  // pairs (k, k+1) with k < end are compared
  while (end > 0) {
    int last_swap = 0;
    for (int k = 0; k < end; ++k)
      if (s[static_cast<std::size_t>(k + 1)] > s[static_cast<std::size_t>(k)]) {
        std::swap(s[static_cast<std::size_t>(k)], s[static_cast<std::size_t>(k + 1)]);
        std::swap(f.myhash(first + k, m), f.myhash(first + k + 1, m));
        last_swap = k;
      }
    // Beyond the last swap the order is final, so the next pass ends there. Areas 1, 3, 2 become
    // 3, 2, 1 in the first pass with the last swap at k = 1; the second pass compares one pair and
    // finishes.
    end = last_swap;
  }
}

}  // namespace kvora::cavities
