// Record `c_aperture`: the apertures of deck group APERTURE (at most 500; slot 0 is the
// cathode contour when the curved cathode is on), with the secondary-emission and
// total-reflection settings; `a_overlap`: overlap flag of each aperture.  Lengths in m
// (the deck gives AP_R and AP_GR of the keyword apertures in mm; the set-up converts them
// into the working fields ap_r and ap_gr), angles in rad.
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
  PerAperture<double> SE_EPM;      // keV in the deck: primary energy of maximum yield (converted at set-up)
  PerAperture<double> SE_FS;       // shape exponent of the yield curve
  PerAperture<double> SE_TAU;      // ns, random emission time constant
  PerAperture<double> SE_FF1;      // factor of the field-enhanced yield
  PerAperture<double> SE_FF2;      // MV/m in the deck: field scale of the enhancement (converted at set-up)
  PerAperture<double> SE_ESC;      // eV in the deck: kinetic energy of the secondaries (converted at set-up)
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
  core::DArray3<double> ap_profile;  // (point, 1..2, aperture 0..N) z and r of profile apertures, m
  // Geometry as the set-up uses it.  The deck values AP_Z1, AP_Z2, AP_R and AP_GR stay as
  // given (not all are preset), so every loop pass converts them afresh into these:
  PerAperture0<double> ap_z1;      // m, start of the z range: AP_Z1 + A_POS for a keyword aperture,
                                   // the first contour point for slot 0 with the curved cathode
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

// Sets up aperture j (keyword aperture or profile file).
void ini_aperture(int j);
// Loss test of the point (x, y, z) (m, may be moved onto the wall): code := 2 when the
// point is outside an aperture, otherwise unchanged.
void aperture(double& x, double& y, double& z, int& code);

}  // namespace kvora::elements
