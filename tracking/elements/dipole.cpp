#include "tracking/elements/dipole.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "tracking/core/numerics.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/elements/overlap_sum.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/wakes/wakefield.hpp"

namespace kvora::elements {

Dipole dipole;
PerDipole<bool> d_overlap;

namespace {

constexpr double c_light = 299792458.0;  // m/s: B in T times c gives c*B in V/m

// A point or direction in the bending plane: u across the beam, z along it.
struct P2 {
  double u, z;
};
P2 operator-(P2 a, P2 b) { return {a.u - b.u, a.z - b.z}; }
P2 operator+(P2 a, P2 b) { return {a.u + b.u, a.z + b.z}; }
P2 operator*(double s, P2 a) { return {s * a.u, s * a.z}; }
double dot(P2 a, P2 b) { return a.u * b.u + a.z * b.z; }
double cross(P2 a, P2 b) { return a.u * b.z - a.z * b.u; }

bool is_vertical(int j) { return wakes::csr.d_vertical(j); }

P2 point(int k, int j) { return {dipole.d_pu(k, j), dipole.d_pz(k, j)}; }
P2 normal(int k, int j) { return {dipole.d_nu(k, j), dipole.d_nz(k, j)}; }

[[noreturn]] void geometry_stop(const char* message) { core::fatal({message, " Program stops"}); }

// Crossing of the lines a + t*da and b + s*db; false when they are parallel.
bool line_crossing(P2 a, P2 da, P2 b, P2 db, P2& at) {
  const double det = cross(da, db);
  if (det == 0.0) return false;
  at = a + (cross(b - a, db) / det) * da;
  return true;
}

// The segments a1-a2 and b1-b2 cross at a point that lies on both (ends included).
bool segments_cross(P2 a1, P2 a2, P2 b1, P2 b2) {
  const P2 da = a2 - a1, db = b2 - b1;
  const double det = cross(da, db);
  if (det == 0.0) return false;
  const double t = cross(b1 - a1, db) / det;
  const double s = cross(b1 - a1, da) / det;
  return t >= 0.0 && t <= 1.0 && s >= 0.0 && s <= 1.0;
}

// The point lies in the field region of dipole i (its boundary included).
bool in_region(P2 p, int i) {
  return dot(normal(1, i), p - point(1, i)) >= 0.0 && dot(normal(2, i), p - point(3, i)) >= 0.0 &&
         dot(normal(3, i), p - point(3, i)) >= 0.0 && dot(normal(4, i), p - point(4, i)) >= 0.0;
}

bool regions_overlap(int i, int j) {
  for (int k = 1; k <= 4; ++k)
    if (in_region(point(k, j), i) || in_region(point(k, i), j)) return true;
  // Boundary of the field region: the outer points in the order 1, 2, 4, 3.
  static constexpr int ring[5] = {1, 2, 4, 3, 1};
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      if (segments_cross(point(ring[a], j), point(ring[a + 1], j), point(ring[b], i), point(ring[b + 1], i)))
        return true;
  return false;
}

// The two fringe-boundary points on the side through `c` with direction `side`, at the
// distance 1.5*gap outside and inside the edge line with unit normal `n`.
void fringe_points(P2 c, P2 side, P2 n, double gap, P2& outside, P2& inside) {
  // Moving along the side by (a*delta, delta) changes the distance to the edge by
  // delta*(n_u*a + n_z); a side along u moves by delta in u and changes it by delta*n_u.
  P2 step;
  if (side.z != 0.0) {
    const double a = side.u / side.z;
    const double rate = n.u * a + n.z;
    if (rate == 0.0) geometry_stop(" Error: Edge lines not defined");
    const double delta = 1.5 * gap / rate;
    step = {a * delta, delta};
  } else {
    if (n.u == 0.0) geometry_stop(" Error: Edge lines not defined");
    step = {1.5 * gap / n.u, 0.0};
  }
  outside = c - step;
  inside = c + step;
}

// Momentum (beta*gamma) and rest energy (eV) of the particle being pushed.
bool particle(double& p, double& e0) {
  const int species = core::vector.iact_part(core::kSpecies);
  if (species < 1 || species > core::n_species) return false;
  const double px = core::vector.act_part(core::kPx), py = core::vector.act_part(core::kPy),
               pz = core::vector.act_part(core::kPz);
  p = std::sqrt(px * px + py * py + pz * pz);
  e0 = core::konstanten(species, core::kRestEnergyEv);
  return p > 0.0 && e0 > 0.0;
}

// First field evaluation inside dipole j after its set-up: the particle fixes the missing
// one of field strength and bending radius.  A particle at rest fixes nothing (the next one
// does); without strength and radius there is nothing to derive.
void derive_strength_or_radius(int j) {
  Dipole& d = dipole;
  if (d.D_RADIUS(j) == 0.0 && d.d_b0(j) == 0.0) {
    d.d_pending(j) = false;
    return;
  }
  double p = 0.0, e0 = 0.0;
  if (!particle(p, e0)) return;
  if (d.D_RADIUS(j) != 0.0) {
    d.d_b0(j) = -e0 * p / d.D_RADIUS(j);
    std::cout << core::fline("(5x,'field strength of dipole no.: ',I3,5x,'= ',1PG12.4,' T')",
                             {j, d.d_b0(j) / c_light})
              << '\n';
  } else {
    d.d_rho(j) = -e0 * p / d.d_b0(j);
    std::cout << core::fline("(5x,'bending radius of dipole no.: ',I3,5x,'= ',1PG12.4,' m')", {j, d.d_rho(j)})
              << '\n';
  }
  d.d_pending(j) = false;
}

}  // namespace

void reset_dipoles() {
  dipole = Dipole{};
  d_overlap = {};
}

void preset_dipole_work() {
  Dipole& d = dipole;
  for (auto* a : {&d.d_pu, &d.d_pz}) a->fill(0.0);
  for (auto* a : {&d.d_nu, &d.d_nz}) a->fill(0.0);
  for (auto* a : {&d.d_b0, &d.d_rho, &d.d_uc, &d.d_zc, &d.d_cos_p, &d.d_sin_p, &d.d_cos_r, &d.d_sin_r,
                  &d.d_umin, &d.d_umax, &d.d_zmin, &d.d_zmax})
    a->fill(0.0);
  d.d_pending.fill(false);
  d.d_rotated.fill(false);
  d.n_dipole = 0;
  d.d_species = 0;
}

void readd(int j) {
  Dipole& d = dipole;
  d.d_pending(j) = true;

  d.D_TYPE(j) = core::upp(d.D_TYPE(j));
  const bool vertical = d.D_TYPE(j).find("VER") != std::string::npos;
  wakes::csr.d_vertical(j) = vertical;
  std::cout << core::fline(vertical ? "(5x,'vertical dipole no.: ',I3)" : "(5x,'horizontal dipole no.: ',I3)", {j})
            << '\n';
  // D_XROT always acts in the x-z plane and D_YROT in the y-z plane: in the bending plane
  // of a vertical dipole the roles of in-plane tilt and pitch are exchanged.
  const double in_plane = vertical ? d.D_YROT(j) : d.D_XROT(j);
  const double pitch = vertical ? d.D_XROT(j) : d.D_YROT(j);

  d.d_b0(j) = c_light * d.D_STRENGTH(j);
  d.d_rho(j) = d.D_RADIUS(j);
  if (d.d_b0(j) == 0.0 && d.D_RADIUS(j) == 0.0) {
    std::cout << core::fline("(/,5x,'WARNING: neither field strength nor bending radius are defined',/)", {})
              << '\n';
    ++deck::input.n_warnings;
  }

  // Corners in the beam-line frame, and their centre.
  const std::complex<double> deck_corner[4] = {d.D1(j), d.D2(j), d.D3(j), d.D4(j)};
  const double u_off = vertical ? d.D_YOFF(j) : d.D_XOFF(j);
  P2 c[5];
  P2 centre{0.0, 0.0};
  for (int k = 1; k <= 4; ++k) {
    c[k] = {deck_corner[k - 1].real() + u_off, deck_corner[k - 1].imag() + d.D_ZOFF(j)};
    centre = centre + 0.25 * c[k];
  }
  d.d_uc(j) = centre.u;
  d.d_zc(j) = centre.z;

  d.d_rotated(j) = pitch != 0.0 || d.D_ZROT(j) != 0.0;
  d.d_cos_p(j) = std::cos(pitch);
  d.d_sin_p(j) = std::sin(pitch);
  d.d_cos_r(j) = std::cos(d.D_ZROT(j));
  d.d_sin_r(j) = std::sin(d.D_ZROT(j));
  if (in_plane != 0.0) {
    const double ct = std::cos(in_plane), st = std::sin(in_plane);
    for (int k = 1; k <= 4; ++k) {
      const P2 r = c[k] - centre;
      c[k] = {centre.u + ct * r.u + st * r.z, centre.z + ct * r.z - st * r.u};
    }
  }
  for (int k = 1; k <= 4; ++k) {
    d.D_X(k, j) = c[k].u;
    d.D_Z(k, j) = c[k].z;
  }

  // Lines: 1 entrance edge (corner 1 to 2), 2 exit edge (3 to 4), 3 and 4 the sides (1 to 3,
  // 2 to 4).  Unit normals point into the magnet.
  const P2 dir[5] = {{0, 0}, c[2] - c[1], c[4] - c[3], c[3] - c[1], c[4] - c[2]};
  double len[5];
  for (int k = 1; k <= 4; ++k) {
    len[k] = std::hypot(dir[k].u, dir[k].z);
    if (len[k] == 0.0) geometry_stop(" Error: Edge lines not defined");
  }
  P2 n[5] = {{0, 0},
             {dir[1].z / len[1], -dir[1].u / len[1]},
             {-dir[2].z / len[2], dir[2].u / len[2]},
             {-dir[3].z / len[3], dir[3].u / len[3]},
             {dir[4].z / len[4], -dir[4].u / len[4]}};
  if (dot(c[3] - c[1], n[1]) < 0.0)
    for (int k = 1; k <= 4; ++k) n[k] = -1.0 * n[k];
  for (int k = 1; k <= 4; ++k) {
    d.d_nu(k, j) = n[k].u;
    d.d_nz(k, j) = n[k].z;
  }

  // Edges crossing each other, or sides crossing each other, inside the corner box.
  double umin = c[1].u, umax = c[1].u, zmin = c[1].z, zmax = c[1].z;
  for (int k = 2; k <= 4; ++k) {
    umin = std::min(umin, c[k].u);
    umax = std::max(umax, c[k].u);
    zmin = std::min(zmin, c[k].z);
    zmax = std::max(zmax, c[k].z);
  }
  auto strictly_inside = [&](P2 p) { return umin < p.u && p.u < umax && zmin < p.z && p.z < zmax; };
  P2 at;
  if (line_crossing(c[1], dir[1], c[3], dir[2], at) && strictly_inside(at))
    geometry_stop(" Error: Cross over in edge line definition");
  if (line_crossing(c[1], dir[3], c[2], dir[4], at) && strictly_inside(at))
    geometry_stop(" Error: Line crossing in edge definition");

  // Fringe-boundary points: 1, 2 (entrance) and 3, 4 (exit) outside, 5 to 8 inside.
  P2 p[9];
  fringe_points(c[1], dir[3], n[1], d.D_GAP(1, j), p[1], p[5]);
  fringe_points(c[3], dir[3], n[2], d.D_GAP(2, j), p[3], p[7]);
  fringe_points(c[2], dir[4], n[1], d.D_GAP(1, j), p[2], p[6]);
  fringe_points(c[4], dir[4], n[2], d.D_GAP(2, j), p[4], p[8]);
  for (int k = 1; k <= 8; ++k) {
    d.d_pu(k, j) = p[k].u;
    d.d_pz(k, j) = p[k].z;
  }
  d.d_umin(j) = std::min({p[1].u, p[2].u, p[3].u, p[4].u});
  d.d_umax(j) = std::max({p[1].u, p[2].u, p[3].u, p[4].u});
  d.d_zmin(j) = std::min({p[1].z, p[2].z, p[3].z, p[4].z});
  d.d_zmax(j) = std::max({p[1].z, p[2].z, p[3].z, p[4].z});

  // The inner fringe boundaries (through points 5, 6 and 7, 8) must not meet between the
  // sides: the entrance fringe has to end before the exit fringe begins.
  bool fringes_overlap;
  if (line_crossing(p[5], p[6] - p[5], p[7], p[8] - p[7], at)) {
    fringes_overlap = dot(n[3], at - c[3]) > 0.0 && dot(n[4], at - c[4]) > 0.0;
  } else {
    // Parallel: point 7 must lie between point 5 and corner 3 along side 3.
    const double s5 = dot(p[5] - c[1], dir[3]), s7 = dot(p[7] - c[1], dir[3]), s3 = dot(c[3] - c[1], dir[3]);
    fringes_overlap = s7 < std::min(s5, s3) || s7 > std::max(s5, s3);
  }
  if (fringes_overlap) geometry_stop(" Error: Fringe fields overlap, reduce gap height");

  d_overlap(j) = false;
  for (int i = 1; i < j; ++i) {
    if (!regions_overlap(i, j)) continue;
    d_overlap(i) = true;
    std::cout << core::fline("(/,5x,'WARNING: dipoles number: ',I3,' and ',I3,' overlap',/)", {i, j}) << '\n';
    ++deck::input.n_warnings;
    if (is_vertical(i) != vertical) geometry_stop(" Error: Horizontal and vertical dipoles aren't allowed to overlap");
  }
}

void getd(double x, double y, double z, double& bx, double& by, double& bz, int& jd) {
  jd = 0;
  Dipole& d = dipole;
  OverlapSum sum;

  for (int j = 1; j <= d.n_dipole; ++j) {
    const bool vertical = is_vertical(j);
    // Bending-plane coordinates u, z and the out-of-plane coordinate w (along the field).
    double u = vertical ? y : x;
    double w = vertical ? d.D_XOFF(j) - x : y - d.D_YOFF(j);
    double zl = z;
    if (d.d_rotated(j)) {
      const double cp = d.d_cos_p(j), sp = d.d_sin_p(j), cr = d.d_cos_r(j), sr = d.d_sin_r(j);
      const double h = z - d.d_zc(j);
      const double w1 = cp * w - sp * h;
      const double h1 = cp * h + sp * w;
      const double du = u - d.d_uc(j);
      u = d.d_uc(j) + cr * du + sr * w1;
      w = cr * w1 - sr * du;
      zl = d.d_zc(j) + h1;
    }
    if (!(d.d_umin(j) < u && u < d.d_umax(j) && d.d_zmin(j) < zl && zl < d.d_zmax(j))) continue;
    const double q1 = d.d_nu(1, j) * (u - d.d_pu(1, j)) + d.d_nz(1, j) * (zl - d.d_pz(1, j));
    const double q2 = d.d_nu(2, j) * (u - d.d_pu(3, j)) + d.d_nz(2, j) * (zl - d.d_pz(3, j));
    const double q3 = d.d_nu(3, j) * (u - d.d_pu(3, j)) + d.d_nz(3, j) * (zl - d.d_pz(3, j));
    const double q4 = d.d_nu(4, j) * (u - d.d_pu(4, j)) + d.d_nz(4, j) * (zl - d.d_pz(4, j));
    if (!(q1 > 0.0 && q2 > 0.0 && q3 >= 0.0 && q4 >= 0.0)) continue;

    jd = j;
    if (d_overlap(j)) sum.on = true;
    if (d.d_pending(j)) derive_strength_or_radius(j);

    // Distances from the edge lines in units of the gap, positive inside (hard edge: 10).
    const double gap1 = d.D_GAP(1, j), gap2 = d.D_GAP(2, j);
    const double s1 = gap1 == 0.0 ? 10.0 : q1 / gap1 - 1.5;
    const double s2 = gap2 == 0.0 ? 10.0 : q2 / gap2 - 1.5;
    const double b0 = d.d_b0(j);
    double fu = 0.0, fw = b0, fz = 0.0;
    if (s1 < 1.5 || s2 < 1.5) {
      // Logistic fall-off across the edge; the component normal to the edge keeps the
      // field curl-free to first order in w.
      const int edge = s1 < 1.5 ? 1 : 2;
      const double s = edge == 1 ? s1 : s2, gap = edge == 1 ? gap1 : gap2;
      const double e = std::exp(-4.0 * s);
      fw = b0 / (1.0 + e);
      const double bn = 4.0 * e * w * b0 / ((1.0 + e) * (1.0 + e) * gap);
      fu = bn * d.d_nu(edge, j);
      fz = bn * d.d_nz(edge, j);
    }
    if (d.d_rotated(j)) {
      const double cp = d.d_cos_p(j), sp = d.d_sin_p(j), cr = d.d_cos_r(j), sr = d.d_sin_r(j);
      const double tu = cr * fu - sr * fw;
      fw = cr * fw + sr * fu;
      fu = tu;
      const double tw = cp * fw + sp * fz;
      fz = cp * fz - sp * fw;
      fw = tw;
    }
    if (sum.take(vertical ? -fw : fu, vertical ? fu : fw, fz, bx, by, bz)) return;
  }
  sum.finish(bx, by, bz);
}

bool dipole_may_act(double z_lo, double z_hi) {
  const Dipole& d = dipole;
  for (int j = 1; j <= d.n_dipole; ++j) {
    if (d.d_rotated(j)) return true;
    if (d.d_zmin(j) <= z_hi && z_lo <= d.d_zmax(j)) return true;
  }
  return false;
}

bool dipole_first_call_pending() {
  for (int j = 1; j <= dipole.n_dipole; ++j)
    if (dipole.d_pending(j)) return true;
  return false;
}

}  // namespace kvora::elements
