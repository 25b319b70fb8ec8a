// Record `quad`: the quadrupoles of deck group QUADRUPOLE (at most 500), their set-up
// values and gradient-profile tables; `set_q`: what the first field call still has to
// derive; `q_overlap`: overlap flag of each quadrupole.  Lengths in m, angles in rad.
#pragma once

#include <string>

#include "tracking/core/farray.hpp"

namespace kvora::elements {

namespace core = ::kvora::core;

constexpr int max_quadrupoles = 500;

template <class T>
using PerQuad = core::FArray<T, 1, max_quadrupoles>;

struct Quad {
  PerQuad<std::string> Q_TYPE;   // 150 characters, kind keyword or gradient-profile file name
  PerQuad<double> Q_LENGTH;      // m, magnetic length (effective length of a profile)
  PerQuad<double> Q_BORE;        // m, bore radius, sets the fringe width
  PerQuad<double> Q_RAD;         // m, radius of the region where the field acts
  PerQuad<double> Q_DIST;        // m, gap between the magnets of a doublet or triplet
  PerQuad<double> Q_GRAD;        // T/m, gradient
  PerQuad<double> Q_K;           // 1/m^2, focusing strength; non-zero replaces Q_GRAD
  PerQuad<double> Q_POS;         // m, z of the centre
  PerQuad<double> Q_XOFF;        // m, horizontal offset
  PerQuad<double> Q_YOFF;        // m, vertical offset
  PerQuad<double> Q_XROT;        // rad, rotation about x
  PerQuad<double> Q_YROT;        // rad, rotation about y
  PerQuad<double> Q_ZROT;        // rad, rotation about z
  core::FArray2<double, 1, 6, 1, max_quadrupoles> Q_MULT_A;  // skew multipoles of orders 1..6, relative to the gradient
  core::FArray2<double, 1, 6, 1, max_quadrupoles> Q_MULT_B;  // normal multipoles of orders 1..6
  PerQuad<int> Q_SMOOTH;         // passes, smoothing of a profile
  PerQuad<bool> Q_NOSCALE;       // keep the profile's own gradient
  core::FArray2<double, 1, 8, 1, max_quadrupoles> q_zone;  // m, zone bounds z(1)..z(8)
  PerQuad<double> q_eff_grad;    // V/m^2, working gradient as c*G with the field sign
  PerQuad<double> q_eff_k;       // 1/m^2, working focusing strength
  PerQuad<double> q_grad_used;   // T/m, gradient in effect: Q_GRAD (a profile's own peak with
                                 // Q_NOSCALE), or the one derived from Q_K at the first field call
  PerQuad<double> q_k_used;      // 1/m^2, focusing strength in effect: Q_K, or the one derived
                                 // from the gradient at the first field call
  PerQuad<double> q_rad2;        // m^2, Q_RAD squared
  PerQuad<double> q_cos_x;       // cos Q_XROT
  PerQuad<double> q_msin_x;      // -sin Q_XROT
  PerQuad<double> q_cos_y;       // cos Q_YROT
  PerQuad<double> q_msin_y;      // -sin Q_YROT
  PerQuad<double> q_cos_z;       // cos Q_ZROT
  PerQuad<double> q_msin_z;      // -sin Q_ZROT
  PerQuad<bool> q_rotated;       // some rotation angle is non-zero
  PerQuad<bool> q_multipole;     // some multipole coefficient is non-zero
  PerQuad<int> q_kind;           // 0 single, 1 skew, 2 doublet, 3 triplet, 4 profile
  PerQuad<int> q_npts;           // last used row of a profile quadrupole's table
  int n_quadrupole{};            // number of quadrupoles
  int n_quad_profiles{};         // number of quadrupoles with a profile file
  core::DArray3<double> q_table; // (row, column 1..3, quadrupole) z (m), gradient, dG/dz
};

// Record `set_q`: per quadrupole, what the first field call derives.
struct SetQ {
  PerQuad<bool> q_need_grad;  // Q_K was non-zero: turn it into a gradient
  PerQuad<bool> q_need_k;     // Q_K was zero: turn Q_GRAD into a focusing strength for the report
};

extern Quad quad;
extern SetQ set_q;
extern PerQuad<bool> q_overlap;  // the quadrupole's zone range meets that of a later one

// Back to the program-start state.
void reset_quadrupoles();

// Working fields of `quad` that no deck group lists, preset (zero, false) by the deck
// reader's defaults at the start of every pass; the profile table is left alone.  A new
// working field of the record gets its preset here.
void preset_quad_work();

// Sets up quadrupole j from its deck values.  The deck values stay as the deck gave them;
// what the set-up and the first field call derive goes into the working fields, so that a
// repeated set-up (scan point, loop pass) starts again from the deck values.
void readq(int j);
// Sum of the quadrupole fields at (x, y, z) (m) as c*B (V/m); j > 0 when one acts.
void getq(double x, double y, double z, double& bx, double& by, double& bz, int& j);
// Whether some quadrupole may act on a point with z (m) between z_lo and z_hi: false only
// when the field zone of every quadrupole lies outside.  A tilted quadrupole always may.
bool quad_may_act(double z_lo, double z_hi);
// Whether a quadrupole still waits for its first field call, which reads the momentum of
// the particle being pushed.
bool quad_first_call_pending();

}  // namespace kvora::elements
