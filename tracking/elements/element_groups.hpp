// Record `mod_para`: the element groups of deck group MODULES (at most 50 groups of at
// most 50 members each), which move, tilt and scale their members together as if they
// were mounted on one girder; module `zero_mod`: the nominal (deck) values of every member
// field a group changes, so that the group changes always start from them.
#pragma once

#include <string>

#include "tracking/cavities/cavity.hpp"
#include "tracking/core/farray.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/elements/dipole.hpp"
#include "tracking/elements/quadrupole.hpp"
#include "tracking/elements/solenoid.hpp"

namespace kvora::elements {

namespace core = ::kvora::core;

constexpr int max_groups = 50;

template <class T>
using PerGroup = core::FArray<T, 1, max_groups>;

struct ModPara {
  PerGroup<double> MOD_XOFF;    // added to each member's horizontal offset (member's unit)
  PerGroup<double> MOD_YOFF;    // added to each member's vertical offset (member's unit)
  PerGroup<double> MOD_ZOFF;    // m, added to each member's position
  PerGroup<double> MOD_XROT;    // rad, added to each member's x rotation; tilts about MOD_ZPOS
  PerGroup<double> MOD_YROT;    // rad, added to each member's y rotation
  PerGroup<double> MOD_ZROT;    // rad, added to each member's z rotation
  PerGroup<double> MOD_ZPOS;    // m, z of the pivot of the tilts
  PerGroup<double> MOD_EFIELD;  // field factor of cavity members
  PerGroup<double> MOD_PHASE;   // deg, phase offset of cavity members
  PerGroup<double> MOD_BFIELD;  // strength factor of solenoid, quadrupole and dipole members
  // 40 characters, member i of group j at (j, i): KIND or KIND(n)
  core::FArray2<std::string, 1, max_groups, 1, max_groups> MODULE;
};

extern ModPara mod_para;

// Module `zero_mod`: copies of the deck arrays, same index ranges (lengths m, angles rad,
// D_STRENGTH and MAXB in T, Q_GRAD in T/m, Q_K in 1/m^2).
struct ZeroMod {
  PerAperture<double> a_pos0;
  PerAperture0<double> a_xoff0, a_yoff0;
  PerAperture<double> a_xrot0, a_yrot0, a_zrot0;
  cavities::PerCavity<double> c_pos0, c_xoff0, c_yoff0, c_xrot0, c_yrot0, c_zrot0;
  PerDipole<double> d_xoff0, d_yoff0, d_zoff0, d_xrot0, d_yrot0, d_zrot0, d_strength0;
  PerQuad<double> q_pos0, q_xoff0, q_yoff0, q_xrot0, q_yrot0, q_zrot0, q_grad0, q_k0;
  PerSolenoid<double> s_pos0, s_xoff0, s_yoff0, s_xrot0, s_yrot0, maxb0;
};

extern ZeroMod zero_mod;

// Back to the program-start state.
void reset_element_groups();

// Saves the nominal values of every parameter an element group changes.
void ini_mod();
// Before the families are set up: writes each member's offsets, rotations, position,
// strength and (cavities) field factor and phase from its nominal values and the group
// values; members that are placed by their deck values alone (quadrupoles, dipoles) are
// also turned about the group's pivot here, so that their set-up builds them in place.
void set_mod_ante();
// After the set-up: turns the members of tilted groups whose position is known only after
// their set-up (apertures, cavities, solenoids) about the group's pivot.
void set_mod_post();

}  // namespace kvora::elements
