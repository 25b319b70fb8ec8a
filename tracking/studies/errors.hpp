// Random error studies.
//
// Record `errpara`: the widths of the random errors of deck group ERROR.  Each width is
// in the unit of the value it perturbs (mm for the bunch offsets and sizes, ns for the
// times, nC for the charge, m and rad for element offsets and tilts, deg for phases).
// Record `zero_error`: the nominal values of the study, the deck values of its first
// loop pass, around which every pass draws its own machine and bunch.
//
//   ini_errors        first pass with LERROR: nominal values, seed, table `.Error`, labels
//   set_errors        every pass: element values drawn before the element set-ups
//   set_bunch_errors  every reading of the distribution: bunch values, deck echo
//   out_error         after every pass: one line of the table
//   close_error       after the last pass
//
// Every drawn value is nominal + g * width, g a normal deviate cut at ERR_CUTOFF; a
// deviate is drawn for every listed quantity of every element visited, also for a zero
// width, so the sequence of deviates depends only on which elements the deck holds.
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

// Nominal values of the study, in the units of the deck variables they copy.
struct ZeroError {
  double qbunch0{};  // nC, QBUNCH
  double xoff0{};    // mm, XOFF
  double yoff0{};    // mm, YOFF
  double toff0{};    // ns, TOFF
  double xrms0{};    // mm, XRMS (XYRMS when the deck gives a round beam)
  double yrms0{};    // mm, YRMS (XYRMS when the deck gives a round beam)
  double xyrms0{};   // mm, XYRMS (-1: not given)
  double zrms0{};    // mm, ZRMS
  double trms0{};    // ns, TRMS
  // Run-time arrays with the index ranges of the deck arrays they copy.
  core::DArray<double> a_xoff0, a_yoff0;                             // m, 0..500
  core::DArray<double> a_xrot0, a_yrot0, a_zrot0;                    // rad, 1..500
  core::DArray<double> c_xoff0, c_yoff0, c_xrot0, c_yrot0, c_zrot0;  // m, rad, 1..500
  core::DArray<double> phi0;                                         // deg, 0..500
  core::DArray<double> maxe0;                                        // MV/m (T), 1..500
  core::DArray<double> s_xoff0, s_yoff0, s_xrot0, s_yrot0;           // m, rad, 1..70
  core::DArray<double> maxb0;                                        // T, 1..70
  core::DArray<double> q_xoff0, q_yoff0, q_xrot0, q_yrot0, q_zrot0;  // m, rad, 1..500
  core::DArray<double> q_grad0, q_k0;                                // T/m, 1/m^2, 1..500
  core::DArray<double> d_xoff0, d_yoff0, d_zoff0, d_xrot0, d_yrot0, d_zrot0;  // m, rad, 1..500
  core::DArray<double> d_strength0, d_radius0;                       // T, m, 1..500
  core::DArray<double> mod_xoff0, mod_yoff0, mod_xrot0, mod_yrot0, mod_zrot0;  // 1..50
  core::DArray<double> mod_efield0, mod_phase0, mod_bfield0;         // factor, deg, factor, 1..50
};

extern Errpara errpara;
extern ZeroError zero_error;
extern std::string err_file;  // name of the table `.Error` (80 characters)

// Unit of the table `<project>.Error.<run>`.
constexpr int error_table_unit = 31;
// Unit of the deck echo `<project>_E.Log.<run>`.
constexpr int error_log_unit = 33;

// Program-start state of `errpara`, `zero_error` and `err_file`.
void reset_errpara();

void ini_errors();
void set_errors();
void set_bunch_errors();
void out_error();
void close_error();

}  // namespace kvora::studies
