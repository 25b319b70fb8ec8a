// Record `errpara`: the widths of the random errors of deck group ERROR.  Each width is
// in the unit of the value it perturbs (mm for the bunch offsets and sizes, ns for the
// times, nC for the charge, m and rad for element offsets and tilts, deg for phases).
#pragma once

#include <string>

#include "tracking/core/farray.hpp"

namespace kvora::studies {

namespace core = ::kvora::core;

template <int Lo, int Hi>
using Widths = core::FArray<double, Lo, Hi>;

struct Errpara {
  double ERR_CUTOFF{};               // standard deviations at which every normal deviate is cut
  double ERR_QBUNCH{};               // nC, width of QBUNCH
  double ERR_XOFF{};                 // mm, width of XOFF
  double ERR_YOFF{};                 // mm, width of YOFF
  double ERR_TOFF{};                 // ns, width of TOFF
  double ERR_XRMS{};                 // mm, width of XRMS
  double ERR_YRMS{};                 // mm, width of YRMS
  double ERR_XYRMS{};                // mm, when not 0 replaces ERR_XRMS and ERR_YRMS
  double ERR_ZRMS{};                 // mm, width of ZRMS
  double ERR_TRMS{};                 // ns, width of TRMS
  Widths<1, 500> ERR_A_XOFF;         // m, aperture offsets and tilts
  Widths<1, 500> ERR_A_YOFF;         // m
  Widths<1, 500> ERR_A_XROT;         // rad
  Widths<1, 500> ERR_A_YROT;         // rad
  Widths<1, 500> ERR_A_ZROT;         // rad
  Widths<1, 500> ERR_C_XOFF;         // m, cavity offsets and tilts
  Widths<1, 500> ERR_C_YOFF;         // m
  Widths<1, 500> ERR_C_XROT;         // rad
  Widths<1, 500> ERR_C_YROT;         // rad
  Widths<1, 500> ERR_C_ZROT;         // rad
  Widths<0, 500> ERR_PHI;            // deg, cavity phases (entry 0 unused)
  Widths<1, 500> ERR_MAXE;           // MV/m, cavity amplitudes
  Widths<1, 70> ERR_S_XOFF;          // m, solenoid offsets and tilts
  Widths<1, 70> ERR_S_YOFF;          // m
  Widths<1, 500> ERR_S_XROT;         // rad (500 entries; only those of existing solenoids are used)
  Widths<1, 70> ERR_S_YROT;          // rad
  Widths<1, 70> ERR_MAXB;            // T, solenoid peak fields
  Widths<1, 500> ERR_Q_XOFF;         // m, quadrupole offsets, tilts and strengths
  Widths<1, 500> ERR_Q_YOFF;         // m
  Widths<1, 500> ERR_Q_XROT;         // rad
  Widths<1, 500> ERR_Q_YROT;         // rad
  Widths<1, 500> ERR_Q_ZROT;         // rad
  Widths<1, 500> ERR_Q_GRAD;         // T/m
  Widths<1, 500> ERR_Q_K;            // 1/m^2
  Widths<1, 500> ERR_D_XOFF;         // m, dipole offsets, tilts and strengths
  Widths<1, 500> ERR_D_YOFF;         // m
  Widths<1, 500> ERR_D_ZOFF;         // m
  Widths<1, 500> ERR_D_XROT;         // rad
  Widths<1, 500> ERR_D_YROT;         // rad
  Widths<1, 500> ERR_D_ZROT;         // rad
  Widths<1, 500> ERR_D_STRENGTH;     // T
  Widths<1, 500> ERR_D_RADIUS;       // m
  Widths<1, 50> ERR_MOD_XOFF;        // element-group horizontal offsets, in the members' unit
  Widths<1, 50> ERR_MOD_YOFF;        // element-group vertical offsets, in the members' unit
  Widths<1, 50> ERR_MOD_XROT;        // rad
  Widths<1, 50> ERR_MOD_YROT;        // rad
  Widths<1, 50> ERR_MOD_ZROT;        // rad
  Widths<1, 50> ERR_MOD_EFIELD;      // field factor
  Widths<1, 50> ERR_MOD_PHASE;       // deg
  Widths<1, 50> ERR_MOD_BFIELD;      // strength factor
};

extern Errpara errpara;

void reset_errpara();

void ini_errors();
void set_errors();
void set_bunch_errors();
void out_error();
void close_error();

}  // namespace kvora::studies
