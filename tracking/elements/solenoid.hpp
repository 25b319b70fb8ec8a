// Record `sol`: the solenoids of deck group SOLENOID (at most 70), their set-up values
// and on-axis tables; `s_overlap`: overlap flag of each solenoid.  Lengths in m, angles
// in rad; after the set-up the tables hold the field as c*B in V/m.
#pragma once

#include <string>

#include "tracking/core/farray.hpp"

namespace kvora::elements {

namespace core = ::kvora::core;

constexpr int max_solenoids = 70;

template <class T>
using PerSolenoid = core::FArray<T, 1, max_solenoids>;

struct Sol {
  PerSolenoid<double> MAXB;      // T, peak on-axis Bz the table is scaled to
  PerSolenoid<double> S_POS;     // m, z shift of the table
  PerSolenoid<double> S_XOFF;    // m, horizontal offset
  PerSolenoid<double> S_YOFF;    // m, vertical offset
  PerSolenoid<double> S_XROT;    // rad, rotation about x
  PerSolenoid<double> S_YROT;    // rad, rotation about y
  PerSolenoid<double> s_cos_x;   // cos S_XROT
  PerSolenoid<double> s_msin_x;  // -sin S_XROT
  PerSolenoid<double> s_cos_y;   // cos S_YROT
  PerSolenoid<double> s_msin_y;  // -sin S_YROT
  PerSolenoid<int> s_npts;       // last used row of the solenoid's table
  PerSolenoid<int> S_SMOOTH;     // passes, smoothing of the table
  int n_solenoid{};              // number of solenoids
  PerSolenoid<bool> s_rotated;   // S_XROT or S_YROT non-zero
  PerSolenoid<bool> S_NOSCALE;   // keep the file's amplitudes (T)
  PerSolenoid<bool> S_HIGHER_ORDER;  // third-order terms of the off-axis expansion
  core::FArray<std::string, 1, max_solenoids + 1> FILE_BFIELD;  // 150 characters, on-axis field file
  core::DArray3<double> s_table;  // (row, column 1..5, solenoid) on-axis profiles; column 1 z in m
};

extern Sol sol;
extern core::FArray<bool, 1, max_solenoids> s_overlap;  // earlier solenoid of an overlapping pair

// Back to the program-start state.
void reset_solenoids();

// Sets up solenoid j from FILE_BFIELD(j).
void readb(int j);
// Sum of the solenoid fields at (x, y, z) (m) as c*B (V/m); j = a solenoid acting, 0
// when none (outputs then left as passed).
void getb(double x, double y, double z, double& bx, double& by, double& bz, int& j);
// Whether some solenoid may act on a point with z (m) between z_lo and z_hi: false only
// when the table of every solenoid lies outside.  A tilted solenoid always may.
bool solenoid_may_act(double z_lo, double z_hi);

}  // namespace kvora::elements
