// Record `c_aperture`: the apertures of deck group APERTURE (at most 500; slot 0 is the
// cathode contour when the curved cathode is on), with the secondary-emission and
// total-reflection settings; `a_overlap`: overlap flag of each aperture.
//
// The deck values stay as the deck gave them (AP_R and AP_GR in mm, AP_Z1 and AP_Z2 of a
// keyword aperture relative to A_POS, SE_EPM in keV, SE_ESC in eV, SE_FF2 in MV/m): every
// set-up derives the working fields (lower-case names, SI units, absolute z) from them
// afresh, so that a loop pass or a scan point that sets up an aperture again never
// converts a value twice.  The loss test and the secondary emission read only working
// fields.  Angles in rad.
#pragma once

#include <string>

#include "tracking/core/farray.hpp"

namespace kvora::elements {

namespace core = ::kvora::core;

constexpr int max_apertures = 500;

template <class T>
using PerAperture = core::FArray<T, 1, max_apertures>;
template <class T>
using PerAperture0 = core::FArray<T, 0, max_apertures>;  // with the cathode slot 0

struct CAperture {
  PerAperture0<double> AP_Z1;      // m, start of the z range relative to A_POS (deck value; see ap_z1)
  PerAperture0<double> AP_Z2;      // m, end of the z range relative to A_POS (deck value; see ap_z2)
  PerAperture<double> AP_R;        // mm, radius, screen position or half width (deck value; see ap_r)
  PerAperture<double> ap_r2;       // m^2, AP_R squared
  core::FArray2<double, 1, max_apertures, 1, 40> AP_GR;   // mm, ring radii (deck value; see ap_gr)
  core::FArray2<double, 1, max_apertures, 1, 40> ap_gr2;  // m^2, AP_GR squared
  PerAperture0<int> ap_npts;       // rows of the profile in ap_profile; slot 0: contour points
                                   // (0 while no contour is loaded: slot 0 is then never tested)
  PerAperture<double> A_POS;       // m, z shift of the aperture
  PerAperture0<double> A_XOFF;     // m, horizontal offset
  PerAperture0<double> A_YOFF;     // m, vertical offset
  PerAperture<double> A_XROT;      // rad, tilt in the x-z plane
  PerAperture<double> A_YROT;      // rad, tilt in the y-z plane
  PerAperture<double> A_ZROT;      // rad, tilt in the x-y plane
  PerAperture<double> a_cos_x;     // cos A_XROT
  PerAperture<double> a_sin_x;     // sin A_XROT
  PerAperture<double> a_cos_y;     // cos A_YROT
  PerAperture<double> a_sin_y;     // sin A_YROT
  PerAperture<double> a_cos_z;     // cos A_ZROT
  PerAperture<double> a_sin_z;     // sin A_ZROT
  PerAperture<double> SE_D0;       // maximum secondary yield; > 0 switches emission on
  PerAperture<double> SE_EPM;      // keV, primary kinetic energy of maximum yield
  PerAperture<double> SE_FS;       // shape exponent of the yield curve
  PerAperture<double> SE_TAU;      // ns, random emission time constant
  PerAperture<double> SE_FF1;      // factor of the field-enhanced yield
  PerAperture<double> SE_FF2;      // MV/m, field scale of the enhancement
  PerAperture<double> SE_ESC;      // eV, kinetic energy of the secondaries (its magnitude)
  PerAperture<double> se_epm;      // SE_EPM in units of 511 keV
  PerAperture<double> se_esc;      // |SE_ESC| in units of 511 keV
  PerAperture<double> se_ff2;      // V/m, SE_FF2
  PerAperture<double> THETA_TOT;   // deg, angle of total reflection; 0 off
  PerAperture<double> cos_tot;     // cos THETA_TOT
  PerAperture0<bool> ap_pipe;      // RAD with AP_R >= 0
  PerAperture0<bool> ap_disc;      // RAD with AP_R < 0
  PerAperture0<bool> ap_rings;     // CIR
  PerAperture0<bool> ap_secondary; // secondary emission on; saved, cleared and restored as a whole
  PerAperture<bool> ap_se_field;   // field-enhanced secondary yield on
  PerAperture0<bool> ap_rotated;   // some tilt is non-zero
  PerAperture0<bool> ap_reflect;   // total reflection on
  core::DArray<int> sec_status;    // (slot 0..N-1) status a delayed secondary takes when it starts
  int n_aperture{};                // number of apertures
  int MAX_SECONDARY{};             // particle slots with secondary emission
  PerAperture0<int> ap_kind;       // 0 none, 1 screen x, 2 screen y, 3 slit x, 4 slit y
  core::FArray<std::string, 1, max_apertures + 1> FILE_APERTURE;  // 150 characters, keyword or profile file
  core::DArray3<double> ap_profile;  // (point, 1..2, aperture 0..N) z (A_POS included) and r of
                                     // profile apertures, m; r < 0 marks an obstacle
  // Geometry as the set-up uses it.  The deck values AP_Z1, AP_Z2, AP_R and AP_GR stay as
  // given (not all are preset), so every loop pass converts them afresh into these:
  PerAperture0<double> ap_z1;      // m, start of the z range: AP_Z1 + A_POS for a keyword aperture,
                                   // the first profile row, for slot 0 the first contour point
                                   // (AP_Z1(0) without a contour)
  PerAperture0<double> ap_z2;      // m, end of the z range
  PerAperture<double> ap_r;        // m, AP_R of a keyword aperture converted from mm
  core::FArray2<double, 1, max_apertures, 1, 40> ap_gr;  // m, AP_GR of a keyword aperture converted from mm
};

extern CAperture c_aperture;
extern PerAperture0<bool> a_overlap;  // the aperture's z range overlaps that of a later one

// Back to the program-start state.
void reset_apertures();

// Working fields of `c_aperture` that no deck group lists, preset (zero, false) by the
// deck reader's defaults at the start of every pass; the run-time tables are left alone.
// A new working field gets its preset here.
void preset_aperture_work();

// Hit codes of the loss test: which wall a caught particle met.
enum ApertureHit : int {
  kHitCircle = -1,   // circular pipe or disc
  kHitScreenX = -2,
  kHitScreenY = -3,
  kHitSlitX = -4,
  kHitSlitY = -5,
  kHitRings = 10,
  // k >= 1: the profile stretch from point k to point k+1
};

// Sets up aperture j (1..n_aperture) from its deck values: shape from the keyword at the
// start of the base name of FILE_APERTURE(j) (RAD, CIR, SCR?X/Y, COL?X/Y), otherwise the
// profile file (z in m, r in mm per row); the working fields, the overlap with earlier
// apertures, secondary emission (SE_D0 > 0) and total reflection (THETA_TOT > 0).  Stops
// the program on a missing or unreadable profile file, an empty one, z values that fall,
// an empty z range, and a screen or slit without its plane.  Needs `ap_profile`
// allocated for profile apertures (allocation category 2).
void ini_aperture(int j);

// Loss test of the current particle at (x, y, z) (m; the particle's position after the
// step, moved onto the wall where emission or reflection needs it): code := 2 when an
// aperture whose z range holds the point blocks it, otherwise code is unchanged.  At an
// aperture with secondary emission the particle is first moved onto the wall and the
// secondaries are emitted; at one with total reflection a grazing particle is reflected
// (code back to 0, momentum of vector.act_part mirrored).  Arithmetic only on the common
// path: called per particle and step.
void aperture(double& x, double& y, double& z, int& code);

// Moves a caught particle onto the wall of aperture j it crossed.  In: (x, y, z) the
// particle's position after the step in the frame of aperture j, `code` the hit code; the
// position before the step is taken from the particle table (slot of vector.iact_part).
// Out: the wall point in the beam-line frame and (u, v, w) the unit normal of the wall
// there, pointing back to the side the particle came from.  Returns false, and changes
// nothing, when the particle did not move (no path to intersect) or has no slot.
bool pos_corr(double& x, double& y, double& z, double& u, double& v, double& w, int j, int code);

// Total reflection at aperture j: when the current particle meets the wall of unit normal
// (u, v, w) at more than THETA_TOT from the normal, its momentum is mirrored at the wall
// (|p| kept) and code := 0; otherwise nothing changes.
void tot_reflect(double u, double v, double w, int j, int& code);

// Switches secondary emission off at every aperture for its lifetime and restores the
// switches afterwards: the start-inside test of the initial distribution, the reference
// particle and the phase scan run with it so that they emit no secondaries.
class SecondaryEmissionOff {
 public:
  SecondaryEmissionOff();
  ~SecondaryEmissionOff();
  SecondaryEmissionOff(const SecondaryEmissionOff&) = delete;
  SecondaryEmissionOff& operator=(const SecondaryEmissionOff&) = delete;

 private:
  PerAperture0<bool> saved_;
};

}  // namespace kvora::elements
