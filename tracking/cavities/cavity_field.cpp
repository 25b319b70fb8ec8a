// The summed field of all cavities at a point and time.  Called for every particle in every
// Runge-Kutta stage while the cavities are on: arithmetic only, everything that does not
// depend on the point was prepared by the set-up.
#include <cmath>

#include "tracking/cavities/cavity_kinds.hpp"

namespace kvora::cavities {

void getem(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
           double& by, double& bz, double t, int& jcav, int stage) {
  const Cavity& c = cavity;
  jcav = 0;
  int kept_3d = 0;        // index reported by an earlier 3D map of this call
  int reported = 0;       // last cavity of this call that reported a field
  bool overlap = false;   // an overlap flag was met: later cavities add their fields
  bool summed = false;
  double s_ex = 0, s_ey = 0, s_ez = 0, s_bx = 0, s_by = 0, s_bz = 0;

  for (int i = 1; i <= c.n_cavity; ++i) {
    // The point in the cavity's frame: offsets, coupler-kick displacement, rotations about
    // the middle of the cavity's z range.
    const CavityPoint p = cavity_frame_point(i, x, y, z);
    if (!cavity_holds(i, p.z)) continue;
    const double xl = p.x, yl = p.y, zl = p.z;

    jcav = i;
    if (c_overlap(i)) overlap = true;
    double fex = 0, fey = 0, fez = 0, fbx = 0, fby = 0, fbz = 0;
    switch (c.c_kind(i)) {
      case kind_table: standing_wave(xl, yl, zl, z, fex, fey, fez, fbx, fby, fbz, t, jcav); break;
      case kind_tw: traveling_wave(xl, yl, zl, fex, fey, fez, fbx, fby, fbz, t, jcav); break;
      case kind_taper: tapered_structure(xl, yl, zl, fex, fey, fez, fbx, fby, fbz, t, jcav); break;
      case kind_dlw: dlw_structure(xl, yl, zl, fex, fey, fez, fbx, fby, fbz, t, jcav); break;
      case kind_3d: three_dim(xl, yl, zl, fex, fey, fez, fbx, fby, fbz, t, jcav); break;
      case kind_fem: fem_field(xl, yl, zl, fex, fey, fez, fbx, fby, fbz, t, jcav); break;
      case kind_plasma: plasma_field(xl, yl, zl, fex, fey, fez, fbx, fby, fbz, t, jcav, stage); break;
      case kind_lens: plasma_lens_field(xl, yl, zl, fex, fey, fez, fbx, fby, fbz, jcav); break;
      case kind_e3d: ethree_dim(xl, yl, zl, fex, fey, fez, fbx, fby, fbz, t, jcav); break;
    }
    if (!overlap) {
      ex = fex; ey = fey; ez = fez;
      bx = fbx; by = fby; bz = fbz;
      return;
    }
    if (c.c_kind(i) == kind_3d) {
      // A map that found the point outside its transverse mesh reports 0; the index an
      // earlier map of this call reported stands for the sum.
      if (kept_3d != 0) jcav = kept_3d;
      if (c_overlap(i)) kept_3d = jcav;
    }
    if (jcav != 0) reported = jcav;
    s_ex += fex; s_ey += fey; s_ez += fez;
    s_bx += fbx; s_by += fby; s_bz += fbz;
    summed = true;
  }
  if (summed) {
    // A map that found the point outside its mesh reports 0; the fields summed before it
    // still act.
    if (jcav == 0) jcav = reported;
    ex = s_ex; ey = s_ey; ez = s_ez;
    bx = s_bx; by = s_by; bz = s_bz;
  }
}

bool cavity_may_act(double z_lo, double z_hi) {
  const Cavity& c = cavity;
  for (int i = 1; i <= c.n_cavity; ++i) {
    if (c.c_rotated(i)) return true;
    const double zs = c.c_zshift(i);
    if (cavity_zfirst(i) + zs <= z_hi && z_lo <= cavity_zlast(i) + zs) return true;
  }
  return false;
}

bool cavity_field_reads_particle() {
  const Cavity& c = cavity;
  for (int i = 1; i <= c.n_cavity; ++i)
    if (c.c_kind(i) == kind_plasma) return true;
  return false;
}

}  // namespace kvora::cavities
