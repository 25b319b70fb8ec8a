// Record `dipole`: the bending magnets of deck group DIPOLE (at most 500), their set-up
// geometry and the reference-track settings; `d_overlap`: overlap flag of each dipole.
// In the bending plane a point has the coordinates (u, z), u = x for a horizontal and
// u = y for a vertical dipole.  Lengths in m, angles in rad.
#pragma once

#include <complex>
#include <string>

#include "tracking/core/farray.hpp"

namespace kvora::elements {

namespace core = ::kvora::core;

constexpr int max_dipoles = 500;

template <class T>
using PerDipole = core::FArray<T, 1, max_dipoles>;

struct Dipole {
  PerDipole<std::string> D_TYPE;              // 10 characters: containing VER vertical, else horizontal
  PerDipole<std::complex<double>> D1;         // m, corner 1: real part u, imaginary part z
  PerDipole<std::complex<double>> D2;         // m, corner 2
  PerDipole<std::complex<double>> D3;         // m, corner 3
  PerDipole<std::complex<double>> D4;         // m, corner 4
  core::FArray2<double, 1, 4, 1, max_dipoles> D_X;   // m, corners u in the beam-line frame (set-up)
  core::FArray2<double, 1, 4, 1, max_dipoles> D_Z;   // m, corners z in the beam-line frame (set-up)
  core::FArray2<double, 1, 8, 1, max_dipoles> d_pu;  // m, fringe-boundary points, u
  core::FArray2<double, 1, 8, 1, max_dipoles> d_pz;  // m, fringe-boundary points, z
  core::FArray2<double, 1, 4, 1, max_dipoles> d_nu;  // unit normals of the four lines, u component
  core::FArray2<double, 1, 4, 1, max_dipoles> d_nz;  // unit normals of the four lines, z component
  core::FArray2<double, 1, 2, 1, max_dipoles> D_GAP; // m, gap at the entrance (1) and exit (2) edge
  PerDipole<double> D_STRENGTH;               // T, field strength (deck value, kept as given)
  PerDipole<double> D_RADIUS;                 // m, bending radius (deck value, kept as given)
  PerDipole<double> d_b0;                     // V/m, working field c*B: c*D_STRENGTH, or derived
                                              // from D_RADIUS at the first field evaluation
  PerDipole<double> d_rho;                    // m, bending radius in effect: D_RADIUS, or derived
                                              // from the strength at the first field evaluation
  PerDipole<double> d_uc;                     // m, centre of the corners, u
  PerDipole<double> d_zc;                     // m, centre of the corners, z
  PerDipole<double> D_XOFF;                   // m, horizontal offset
  PerDipole<double> D_YOFF;                   // m, vertical offset
  PerDipole<double> D_ZOFF;                   // m, longitudinal offset
  PerDipole<double> D_XROT;                   // rad, tilt in the x-z plane
  PerDipole<double> D_YROT;                   // rad, tilt in the y-z plane
  PerDipole<double> D_ZROT;                   // rad, roll about the beam axis
  PerDipole<double> d_cos_p;                  // cos of the pitch angle
  PerDipole<double> d_sin_p;                  // sin of the pitch angle
  PerDipole<double> d_cos_r;                  // cos D_ZROT
  PerDipole<double> d_sin_r;                  // sin D_ZROT
  PerDipole<double> d_umin;                   // m, field region bounds: smallest u
  PerDipole<double> d_umax;                   // m, largest u
  PerDipole<double> d_zmin;                   // m, smallest z
  PerDipole<double> d_zmax;                   // m, largest z
  double XINI{};                              // m, start of the reference track, x
  double YINI{};                              // m, y
  double ZINI{};                              // m, z
  double XPINI{};                             // start direction, x component
  double YPINI{};                             // start direction, y component
  double PZINI{};                             // start direction, longitudinal component
  PerDipole<bool> d_pending;                  // the first field evaluation derives strength or radius
  PerDipole<bool> d_rotated;                  // pitch or D_ZROT non-zero
  bool LREF_TRAC{};                           // reference track through the dipoles
  int n_dipole{};                             // number of dipoles
  int d_species{};                            // species 1..14 decoded from SPECIES
  std::string SPECIES;                        // 10 characters: EL, PO, PR, HY or IONn
};

extern Dipole dipole;
extern PerDipole<bool> d_overlap;  // the dipole's field region overlaps that of a later one

// Back to the program-start state.
void reset_dipoles();

// Working fields of `dipole` that no deck group lists, preset (zero, false) by the deck
// reader's defaults at the start of every pass.  A new working field gets its preset here.
void preset_dipole_work();

// Sets up and checks dipole j from its deck values (which it leaves as they are, apart from
// upper-casing D_TYPE and filling D_X, D_Z); the working field strength and radius go into
// d_b0 and d_rho, so a repeated set-up starts again from the deck.
void readd(int j);
// Sum of the dipole fields at (x, y, z) (m) as c*B (V/m); j > 0 when one acts.
void getd(double x, double y, double z, double& bx, double& by, double& bz, int& j);
// Whether some dipole may act on a point with z (m) between z_lo and z_hi: false only
// when the z range of every dipole lies outside.  A tilted dipole always may.
bool dipole_may_act(double z_lo, double z_hi);
// Whether a dipole still waits for its first field evaluation, which reads the momentum
// of the particle being pushed.
bool dipole_first_call_pending();

}  // namespace kvora::elements
