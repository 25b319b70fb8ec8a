// Particle loss at apertures: the test of one particle against every aperture whose z
// range holds it, the correction of a caught particle onto the wall it crossed, and the
// total reflection of grazing particles.
//
// Each aperture has its own frame: the transverse offsets are taken off, then the point
// is turned about the centre zc of the aperture's z range (on the axis) by the x-z, y-z
// and x-y tilts in this order.  The test itself needs only products and comparisons; the
// square roots and line intersections of the correction run only for caught particles at
// apertures with secondary emission or reflection.
#include <algorithm>
#include <cmath>

#include "tracking/core/numerics.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/secondary.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::elements {

namespace {

// Profile stretch found by the last search at each aperture; the next search walks from
// there.  Stale values (a shorter profile after a new set-up) restart at stretch 1.
struct OldStretch {
  PerAperture0<int> k;
  OldStretch() { k.fill(1); }
};
OldStretch i_old;

struct Vec3 {
  double x, y, z;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(double f, Vec3 a) { return {f * a.x, f * a.y, f * a.z}; }

inline void z_range(const CAperture& a, int j, double& z1, double& z2) {
  z1 = a.ap_z1(j);
  z2 = a.ap_z2(j);
}

// Beam-line point into the frame of aperture j (zc the centre of its z range).
inline Vec3 to_local(const CAperture& a, int j, double zc, Vec3 p) {
  Vec3 l{p.x - a.A_XOFF(j), p.y - a.A_YOFF(j), p.z};
  if (a.ap_rotated(j)) {
    const double h = p.z - zc;
    const double x1 = a.a_cos_x(j) * l.x - a.a_sin_x(j) * h;
    const double h1 = a.a_cos_x(j) * h + a.a_sin_x(j) * l.x;
    const double y2 = a.a_cos_y(j) * l.y - a.a_sin_y(j) * h1;
    const double h2 = a.a_cos_y(j) * h1 + a.a_sin_y(j) * l.y;
    l.x = a.a_cos_z(j) * x1 + a.a_sin_z(j) * y2;
    l.y = a.a_cos_z(j) * y2 - a.a_sin_z(j) * x1;
    l.z = zc + h2;
  }
  return l;
}

// The inverse turns (x-y, then y-z, then x-z, each with the sine negated) of a vector
// given relative to the pivot.
inline Vec3 turn_back(const CAperture& a, int j, Vec3 v) {
  if (!a.ap_rotated(j)) return v;
  const double x1 = a.a_cos_z(j) * v.x - a.a_sin_z(j) * v.y;
  const double y2 = a.a_cos_z(j) * v.y + a.a_sin_z(j) * v.x;
  const double yl = a.a_cos_y(j) * y2 + a.a_sin_y(j) * v.z;
  const double h1 = a.a_cos_y(j) * v.z - a.a_sin_y(j) * y2;
  const double xl = a.a_cos_x(j) * x1 + a.a_sin_x(j) * h1;
  const double h = a.a_cos_x(j) * h1 - a.a_sin_x(j) * x1;
  return {xl, yl, h};
}

// Wall radius of profile aperture j at the local zl, which its z range holds strictly;
// k is the stretch from point k to k+1.
inline double profile_radius(const CAperture& a, int j, double zl, int& k) {
  const core::DArray3<double>& p = a.ap_profile;
  const int n = a.ap_npts(j);
  k = i_old.k(j);
  if (k < 1 || k > n - 1) k = 1;
  if (zl >= p(k, 1, j)) {
    while (k < n - 1 && zl > p(k + 1, 1, j)) ++k;
  } else {
    while (k > 1 && p(k, 1, j) > zl) --k;
  }
  i_old.k(j) = k;
  const double z0 = p(k, 1, j), z1 = p(k + 1, 1, j);
  const double r0 = p(k, 2, j), r1 = p(k + 1, 2, j);
  if (z1 == z0) return std::min(r0, r1);  // a step: the narrower side applies
  return r0 + (r1 - r0) * (zl - z0) / (z1 - z0);
}

// Index k of the first blocking ring of aperture j that holds r^2, 0 when none.  A pair
// of zero radii is an unused ring and blocks nothing (it would catch a particle exactly
// on the axis).
inline int ring_at(const CAperture& a, int j, double r2) {
  for (int k = 1; k <= 20; ++k) {
    const double lo = a.ap_gr2(j, 2 * k - 1), hi = a.ap_gr2(j, 2 * k);
    if (hi == 0.0 && lo == 0.0) continue;
    if (lo <= r2 && r2 <= hi) return k;
  }
  return 0;
}

// Test of the local point against the shape of aperture j: the hit code, 0 when the
// point is free.
inline int shape_test(const CAperture& a, int j, Vec3 l) {
  const double r2 = l.x * l.x + l.y * l.y;
  if (a.ap_pipe(j)) return r2 >= a.ap_r2(j) ? kHitCircle : 0;
  if (a.ap_rings(j)) return ring_at(a, j, r2) != 0 ? kHitRings : 0;
  if (a.ap_disc(j)) return r2 <= a.ap_r2(j) ? kHitCircle : 0;
  switch (a.ap_kind(j)) {
    case 1: {
      const double s = a.ap_r(j);
      return (s >= 0.0 && l.x >= s) || (s < 0.0 && l.x <= s) ? kHitScreenX : 0;
    }
    case 2: {
      const double s = a.ap_r(j);
      return (s >= 0.0 && l.y >= s) || (s < 0.0 && l.y <= s) ? kHitScreenY : 0;
    }
    case 3: return std::abs(l.x) >= a.ap_r(j) ? kHitSlitX : 0;
    case 4: return std::abs(l.y) >= a.ap_r(j) ? kHitSlitY : 0;
    default: break;
  }
  int k;
  const double wall = profile_radius(a, j, l.z, k);
  const bool lost = wall >= 0.0 ? r2 >= wall * wall : r2 <= wall * wall;
  return lost ? k : 0;
}

// Unit vector against the motion from s to e: the normal of last resort, pointing back to
// where the particle came from.
Vec3 against_motion(Vec3 s, Vec3 e) {
  const Vec3 d = e - s;
  const double n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  return n > 0.0 ? Vec3{-d.x / n, -d.y / n, -d.z / n} : Vec3{0.0, 0.0, -1.0};
}

// Where the transverse path from s to e (at the z of s) first meets the circle of
// radius rw ahead of s.
Vec3 circle_crossing_transverse(Vec3 s, Vec3 e, double rw, const char* tag) {
  const double dx = e.x - s.x, dy = e.y - s.y;
  const double qa = dx * dx + dy * dy;
  if (qa == 0.0) return e;
  const double qb = 2.0 * (s.x * dx + s.y * dy);
  const double qc = s.x * s.x + s.y * s.y - rw * rw;
  const double root = core::srt(qb * qb - 4.0 * qa * qc, tag);
  double tau = (-qb - root) / (2.0 * qa);
  if (tau < 0.0) tau = (-qb + root) / (2.0 * qa);
  tau = std::clamp(tau, 0.0, 1.0);
  return {s.x + tau * dx, s.y + tau * dy, s.z};
}

// Crossing of a cylindrical wall of radius rw by the path from s to e; `inside` when the
// particle came from the axis side (pipe), then the normal points to the axis.
void circular_wall(Vec3 s, Vec3 e, double rw, bool inside, Vec3& p, Vec3& n) {
  if (e.z != s.z) {
    const double rs = core::srt(s.x * s.x + s.y * s.y, "Pos_corr 1");
    const double re = core::srt(e.x * e.x + e.y * e.y, "Pos_corr 2");
    const double t = re != rs ? std::clamp((rw - rs) / (re - rs), 0.0, 1.0) : 1.0;
    p = s + t * (e - s);
  } else {
    p = circle_crossing_transverse(s, e, rw, "Pos_corr 5");
  }
  const double rho = std::sqrt(p.x * p.x + p.y * p.y);
  if (rho > 0.0) {
    const double sign = inside ? -1.0 : 1.0;
    n = {sign * p.x / rho, sign * p.y / rho, 0.0};
  } else {
    n = against_motion(s, e);
  }
}

// Normal of a conical profile wall |r|(z) of slope m at the point p, pointing back to the
// axis side for a pipe wall, away from it for an obstacle.
Vec3 cone_normal(Vec3 p, double m, bool obstacle, Vec3 s, Vec3 e, const char* tag) {
  const double rho = core::srt(p.x * p.x + p.y * p.y, tag);
  if (!(rho > 0.0)) return against_motion(s, e);
  const double norm = core::srt(1.0 + m * m, tag);
  const double sign = obstacle ? 1.0 : -1.0;
  return {sign * p.x / (rho * norm), sign * p.y / (rho * norm), -sign * m / norm};
}

}  // namespace

bool pos_corr(double& x, double& y, double& z, double& u, double& v, double& w, int j, int code) {
  const CAperture& a = c_aperture;
  const core::Vector& vec = core::vector;
  const int slot = vec.iact_part(core::kNumber);
  if (!vec.particles.allocated() || slot < vec.particles.lo2() || slot > vec.particles.hi2()) return false;

  double z1, z2;
  z_range(a, j, z1, z2);
  const double zc = 0.5 * (z1 + z2);
  const Vec3 p0 = to_local(a, j, zc,
                           {vec.particles(core::kX, slot), vec.particles(core::kY, slot), vec.particles(core::kZ, slot)});
  const Vec3 p2{x, y, z};
  if (p0.x == p2.x && p0.y == p2.y && p0.z == p2.z) return false;  // no path to intersect

  Vec3 res = p0, nrm = against_motion(p0, p2);
  if ((code >= kHitSlitY && code <= kHitCircle) || code == kHitRings) {
    // End faces: a particle that entered through the entrance (exit) face inside the
    // blocked area stops on that face.
    Vec3 s = p0;
    bool done = false;
    const double pz = vec.act_part(core::kPz);
    const bool entrance = pz > 0.0 && p0.z <= z1;
    const bool exit = pz < 0.0 && p0.z >= z2;
    if (entrance || exit) {
      const double zf = entrance ? z1 : z2;
      const double f = (zf - p0.z) / (p2.z - p0.z);
      Vec3 face = p0 + f * (p2 - p0);
      face.z = zf;
      if (shape_test(a, j, face) != 0) {
        res = face;
        nrm = {0.0, 0.0, entrance ? -1.0 : 1.0};
        done = true;
      } else {
        s = face;
      }
    }
    if (!done) {
      switch (code) {
        case kHitCircle:
          circular_wall(s, p2, std::abs(a.ap_r(j)), a.ap_pipe(j), res, nrm);
          break;
        case kHitRings: {
          const int k = ring_at(a, j, p2.x * p2.x + p2.y * p2.y);
          const double inner = k != 0 ? std::sqrt(a.ap_gr2(j, 2 * k - 1)) : 0.0;
          const double outer = k != 0 ? std::sqrt(a.ap_gr2(j, 2 * k)) : 0.0;
          const double rs = std::sqrt(s.x * s.x + s.y * s.y);
          if (k != 0 && rs < inner) {
            circular_wall(s, p2, inner, true, res, nrm);
          } else if (k != 0 && rs > outer) {
            circular_wall(s, p2, outer, false, res, nrm);
          } else {
            res = s;  // the path starts inside the ring: nothing to cross
            nrm = against_motion(s, p2);
          }
          break;
        }
        default: {
          // Planes: the screen plane, or the slit jaw on the side where the particle ended.
          const bool in_x = code == kHitScreenX || code == kHitSlitX;
          const double pe = in_x ? p2.x : p2.y;
          const double ps = in_x ? s.x : s.y;
          const double ar = a.ap_r(j);
          double plane;
          bool blocked_above;  // the blocked side lies at larger x (y) than the plane
          if (code == kHitScreenX || code == kHitScreenY) {
            plane = ar;
            blocked_above = ar >= 0.0;
          } else {
            plane = pe > 0.0 ? ar : -ar;
            blocked_above = pe > 0.0;
          }
          const double f = pe != ps ? std::clamp((plane - ps) / (pe - ps), 0.0, 1.0) : 0.0;
          res = s + f * (p2 - s);
          (in_x ? res.x : res.y) = plane;
          const double sign = blocked_above ? -1.0 : 1.0;
          nrm = in_x ? Vec3{sign, 0.0, 0.0} : Vec3{0.0, sign, 0.0};
          break;
        }
      }
    }
  } else if (code >= 1) {
    const core::DArray3<double>& t = a.ap_profile;
    const int n = a.ap_npts(j);
    if (code > n - 1) return false;
    if (p2.z != p0.z) {
      // Straight path in (r, z): R(z) = R0 + s (z - Z0); the stretches are searched from
      // the one that caught the particle back along its motion.
      const double r0 = core::srt(p0.x * p0.x + p0.y * p0.y, "Pos_corr 3");
      const double r2 = core::srt(p2.x * p2.x + p2.y * p2.y, "Pos_corr 4");
      const double dz = p2.z - p0.z;
      const double slope = (r2 - r0) / dz;
      const bool forward = p2.z > p0.z;
      bool found = false;
      for (int k = code; k >= 1 && k <= n - 1 && !found; k += forward ? -1 : 1) {
        const double zk = t(k, 1, j), zk1 = t(k + 1, 1, j);
        const double rk = t(k, 2, j), rk1 = t(k + 1, 2, j);
        if (zk1 == zk) {
          // A step: the path meets the plane z = zk between the two radii.
          const double f = (zk - p0.z) / dz;
          Vec3 q = p0 + f * (p2 - p0);
          const double q2 = q.x * q.x + q.y * q.y;
          if (std::min(rk * rk, rk1 * rk1) < q2 && q2 < std::max(rk * rk, rk1 * rk1)) {
            q.z = zk;
            res = q;
            nrm = {0.0, 0.0, forward ? -1.0 : 1.0};
            found = true;
          }
          continue;
        }
        const double m = (std::abs(rk1) - std::abs(rk)) / (zk1 - zk);
        double tt;
        if (rk1 != rk) {
          if (m == slope) continue;
          tt = ((zk - p0.z) * m - std::abs(rk) + r0) / (m - slope);
        } else {
          if (slope == 0.0) continue;
          tt = (std::abs(rk) - r0) / slope;
        }
        if (zk <= p0.z + tt && p0.z + tt <= zk1) {
          res = p0 + (tt / dz) * (p2 - p0);
          res.z = p0.z + tt;
          const bool obstacle = rk + rk1 < 0.0;
          nrm = cone_normal(res, m, obstacle, p0, p2, "Pos_corr 8");
          found = true;
        }
      }
      if (!found) {
        res = p0;  // no crossing on the stretches searched: back to the start
        nrm = against_motion(p0, p2);
      }
    } else {
      // No motion in z: the wall radius at Z0 on the catching stretch, crossed
      // transversely.
      const int k = code;
      const double zk = t(k, 1, j), zk1 = t(k + 1, 1, j);
      const double rk = t(k, 2, j), rk1 = t(k + 1, 2, j);
      const double rw = zk1 == zk ? std::min(rk, rk1) : rk + (rk1 - rk) * (p0.z - zk) / (zk1 - zk);
      const double m = zk1 == zk ? 0.0 : (std::abs(rk1) - std::abs(rk)) / (zk1 - zk);
      res = circle_crossing_transverse(p0, p2, std::abs(rw), "Pos_corr 6");
      nrm = cone_normal(res, m, rw < 0.0, p0, p2, "Pos_corr 7");
    }
  } else {
    return false;
  }

  // Back to the beam-line frame.
  const Vec3 back = turn_back(a, j, {res.x, res.y, res.z - zc});
  x = back.x + a.A_XOFF(j);
  y = back.y + a.A_YOFF(j);
  z = back.z + zc;
  const Vec3 nb = turn_back(a, j, nrm);
  u = nb.x;
  v = nb.y;
  w = nb.z;
  return true;
}

void tot_reflect(double u, double v, double w, int j, int& code) {
  auto& p = core::vector.act_part;
  const double px = p(core::kPx), py = p(core::kPy), pz = p(core::kPz);
  const double pabs = std::sqrt(px * px + py * py + pz * pz);
  if (!(pabs > 0.0)) return;
  const double pn = px * u + py * v + pz * w;
  // Cosine of the angle between the reversed direction of flight and the normal.
  const double cos_in = -pn / pabs;
  if (c_aperture.cos_tot(j) > cos_in) {
    code = 0;
    p(core::kPx) = px - 2.0 * pn * u;
    p(core::kPy) = py - 2.0 * pn * v;
    p(core::kPz) = pz - 2.0 * pn * w;
  }
}

void aperture(double& x, double& y, double& z, int& code) {
  const CAperture& a = c_aperture;
  const int n = a.n_aperture;
  bool overlap = false;
  // Aperture 0 holds the cathode contour when one is loaded; otherwise it has no wall.
  int j = a.ap_npts(0) >= 2 ? 0 : 1;
  while (j <= n) {
    // The first aperture from j on whose z range (in its own frame) holds the point.
    int hold = -1;
    Vec3 l{};
    for (; j <= n; ++j) {
      double z1, z2;
      z_range(a, j, z1, z2);
      l = to_local(a, j, 0.5 * (z1 + z2), {x, y, z});
      if (z1 < l.z && l.z < z2) {
        hold = j;
        break;
      }
    }
    if (hold < 0) return;
    if (a_overlap(hold)) overlap = true;

    const int hit = shape_test(a, hold, l);
    if (hit != 0) {
      code = 2;
      // The wall that caught the particle: emission and reflection work on it.
      bool on_wall = false;
      double u = 0.0, v = 0.0, w = 0.0;
      if (a.ap_secondary(hold)) {
        double px = l.x, py = l.y, pz = l.z;
        if (pos_corr(px, py, pz, u, v, w, hold, hit)) {
          x = px, y = py, z = pz;
          on_wall = true;
          core::secondary(u, v, w, hold);
          if (deck::contrl.l_stop) return;
        }
        overlap = false;
      }
      if (a.ap_reflect(hold)) {
        if (!on_wall) {
          double px = l.x, py = l.y, pz = l.z;
          if (pos_corr(px, py, pz, u, v, w, hold, hit)) {
            x = px, y = py, z = pz;
            on_wall = true;
          }
        }
        if (on_wall) tot_reflect(u, v, w, hold, code);
        return;
      }
    }
    if (!overlap) return;
    j = hold + 1;
  }
}

}  // namespace kvora::elements
