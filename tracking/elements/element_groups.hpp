// Record `mod_para`: the element groups of deck group MODULES (at most 50 groups of at
// most 50 members each), which move, tilt and scale their members together.
#pragma once

#include <string>

#include "tracking/core/farray.hpp"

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

// Back to the program-start state.
void reset_element_groups();

// Saves the nominal values of every parameter an element group changes.
void ini_mod();
// Applies the group shifts, tilts and scalings before the families are set up.
void set_mod_ante();
// Second pass after the set-up (position moves about MOD_ZPOS).
void set_mod_post();

}  // namespace kvora::elements
