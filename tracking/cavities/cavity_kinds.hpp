// Set-up and field routines of the cavity kinds, and the cavity frame they share.
//
// `reade` hands a cavity to the set-up of its kind; `getem` moves the point into the
// cavity's own frame (offsets, coupler kick, rotations) and hands it to the field routine
// of its kind.  Every field routine receives the local point (m) and the clock t (ns),
// reads the cavity index from jcav and returns E (V/m) and c*B (V/m) already turned back
// into the beam-line frame (with `turn_back` when the cavity is rotated).  A routine may
// set jcav to 0 when the point lies outside its map; the six outputs are then its own to
// fill (zero as a rule).
#pragma once

#include <cmath>

#include "tracking/cavities/cavity.hpp"

namespace kvora::cavities {

// ---- One-dimensional on-axis tables: standing waves, static fields, TE_ tables of Bz
// (standing_wave.cpp).  The field also takes the beam-line z of the point, which the
// Gaussian envelope uses.
void setup_standing_wave(int i);
void standing_wave(double x, double y, double z, double z_beam, double& ex, double& ey,
                   double& ez, double& bx, double& by, double& bz, double t, int& jcav);

// ---- Travelling-wave structures (travelling_wave.cpp).
void setup_tws(int i);
void traveling_wave(double x, double y, double z, double& ex, double& ey, double& ez,
                    double& bx, double& by, double& bz, double t, int& jcav);

// ---- Dielectric-lined waveguides (dielectric_waveguide.cpp).
void setup_dlw(int i);
void dlw_structure(double x, double y, double z, double& ex, double& ey, double& ez,
                   double& bx, double& by, double& bz, double t, int& jcav);
// Modified Bessel function I_n(x) of integer order n >= 0.
double bessel_in(int n, double x);

// ---- Tapered travelling-wave structures (tapered_structure.cpp), offered by the parallel
// program.
void setup_taper(int i);
void tapered_structure(double x, double y, double z, double& ex, double& ey, double& ez,
                       double& bx, double& by, double& bz, double t, int& jcav);

// ---- 3D field maps on free grids (map3d.cpp).
void setup_threedim(int i);
void three_dim(double x, double y, double z, double& ex, double& ey, double& ez,
               double& bx, double& by, double& bz, double t, int& jcav);

// ---- Equidistant 3D field maps (emap3d.cpp).
void setup_ethreedim(int i);
void ethree_dim(double x, double y, double z, double& ex, double& ey, double& ez,
                double& bx, double& by, double& bz, double t, int& jcav);

// ---- Plasma cavities (plasma.cpp): `stage` is the Runge-Kutta stage 1..4, 0 outside a step.
void setup_plasma(int i);
void plasma_field(double x, double y, double z, double& ex, double& ey, double& ez,
                  double& bx, double& by, double& bz, double t, int& jcav, int stage);

// ---- Plasma lenses, static field (plasma_lens.cpp).
void setup_plasma_lens(int i);
void plasma_lens_field(double x, double y, double z, double& ex, double& ey, double& ez,
                       double& bx, double& by, double& bz, int& jcav);

// ---- Finite-element cavity modes (fem_setup.cpp).
void setup_fem(int i);
void fem_field(double x, double y, double z, double& ex, double& ey, double& ez,
               double& bx, double& by, double& bz, double t, int& jcav);

// ---- The cavity frame.

// Turns a vector (fx, fy, fz) computed in the frame of rotated cavity i back into the
// beam-line frame: the transposed rotations in reverse order (about z, then y, then x).
// Uses the cosines and minus sines that `reade` stored.
inline void turn_back(int i, double& fx, double& fy, double& fz) {
  const Cavity& c = cavity;
  const double cz = c.c_cos_z(i), mz = c.c_msin_z(i);
  const double cy = c.c_cos_y(i), my = c.c_msin_y(i);
  const double cx = c.c_cos_x(i), mx = c.c_msin_x(i);
  const double x1 = cz * fx + mz * fy;
  const double y1 = cz * fy - mz * fx;
  const double y2 = cy * y1 - my * fz;
  const double z1 = cy * fz + my * y1;
  fx = cx * x1 - mx * z1;
  fz = cx * z1 + mx * x1;
  fy = y2;
}

// E and c*B of cavity i turned back into the beam-line frame when the cavity is rotated.
inline void turn_back_fields(int i, double& ex, double& ey, double& ez, double& bx, double& by, double& bz) {
  if (!cavity.c_rotated(i)) return;
  turn_back(i, ex, ey, ez);
  turn_back(i, bx, by, bz);
}

// First and last z (m, beam-line frame) of cavity i's field region: rows 1 and c_npts of
// column 1 of its table, as every kind's set-up leaves them.
inline double cavity_zfirst(int i) { return cavity.c_table(1, 1, i); }
inline double cavity_zlast(int i) { return cavity.c_table(cavity.c_npts(i), 1, i); }

// A point (m) in the frame of one cavity.
struct CavityPoint {
  double x, y, z;
};

// The beam-line point (x, y, z) (m) in the frame of cavity i: the transverse offsets, the
// longitudinal shift of an element group, the coupler-kick displacement of the field axis
// inside the kick range, and the rotations about the middle of the cavity's z range.
// getem evaluates a cavity at this point, and every other caller that asks which cavity
// holds a point (the field viewer) moves it the same way.
inline CavityPoint cavity_frame_point(int i, double x, double y, double z) {
  const Cavity& c = cavity;
  double xl = x - c.C_XOFF(i);
  double yl = y - c.C_YOFF(i);
  double zl = z - c.c_zshift(i);
  if (c.c_kicked(i) && c.C_ZKICKMIN(i) < zl && zl < c.C_ZKICKMAX(i)) {
    const double cs = std::cos(c.c_kick(2, i) * (zl - c.c_kick(1, i)));
    const double f = cs * cs;
    xl -= c.C_XKICK(i) * f;
    yl -= c.C_YKICK(i) * f;
  }
  if (c.c_rotated(i)) {
    const double zc = 0.5 * (cavity_zfirst(i) + cavity_zlast(i));
    const double d = zl - zc;
    const double x1 = c.c_cos_x(i) * xl + c.c_msin_x(i) * d;
    const double d1 = c.c_cos_x(i) * d - c.c_msin_x(i) * xl;
    const double d2 = c.c_cos_y(i) * d1 - c.c_msin_y(i) * yl;
    const double y1 = c.c_cos_y(i) * yl + c.c_msin_y(i) * d1;
    xl = c.c_cos_z(i) * x1 - c.c_msin_z(i) * y1;
    yl = c.c_cos_z(i) * y1 + c.c_msin_z(i) * x1;
    zl = d2 + zc;
  }
  return {xl, yl, zl};
}

// Whether cavity i's field region holds the longitudinal position zl of its own frame
// (both ends included; a position that is no number is outside).
inline bool cavity_holds(int i, double zl) { return zl >= cavity_zfirst(i) && zl <= cavity_zlast(i); }

}  // namespace kvora::cavities
