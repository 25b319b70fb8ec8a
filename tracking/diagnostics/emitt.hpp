// Record `emitt`: the moments of the bunch.  Slot 0 of the four-slot groups belongs to
// the per-step monitor of the tracking loop (all active particles, used by the
// space-charge scaling); slots 1..3 hold the passes 1..3 of the emittance monitor (the
// particles one row of the steering table selects).  The layout is 134 reals followed
// by two integers, in this order; the comments give the element numbers 0..133.
#pragma once

#include <string>

#include "tracking/core/farray.hpp"

namespace kvora::diagnostics {

namespace core = ::kvora::core;

struct Emitt {
  core::FArray<double, 1, 3> emit_x;      // 0-2   pi mrad mm, normalised rms emittance x, passes 1-3
  core::FArray<double, 1, 3> emit_y;      // 3-5   pi mrad mm, the same for y
  core::FArray<double, 1, 3> emit_z;      // 6-8   pi keV mm, longitudinal rms emittance
  core::FArray<double, 1, 3> emit_ratio;  // 9-11  emit_x / emit_y
  core::FArray<double, 0, 4> dens;        // 12-16 C/m^3, charge density inside the radii r_0..r_4
  core::FArray<double, 0, 3> cen_x;       // 17-20 m, mean x (slot 0 per-step monitor)
  core::FArray<double, 0, 3> cen_y;       // 21-24 m, mean y
  double cen_z0{};                        // 25    m, mean z of the per-step monitor
  double cen_z{};                         // 26    m, mean z of the selected particles
  core::FArray<double, 1, 2> spare_27;    // 27-28 not used
  core::FArray<double, 0, 3> cen_px;      // 29-32 beta*gamma, mean px
  core::FArray<double, 0, 3> cen_py;      // 33-36 beta*gamma, mean py
  core::FArray<double, 0, 3> rms_x;       // 37-40 m, rms x
  core::FArray<double, 0, 3> rms_y;       // 41-44 m, rms y
  core::FArray<double, 0, 3> rms_z;       // 45-48 m, rms z
  core::FArray<double, 0, 3> q_total;     // 49-52 nC, signed total charge (slot 0 also rescaled by q_scale)
  double tr_emit_x{};                     // 53    pi mrad mm, trace-space emittance x
  double tr_emit_y{};                     // 54    pi mrad mm, trace-space emittance y
  double tr_emit_z{};                     // 55    pi keV mm, trace-space emittance z
  core::FArray<double, 0, 3> fit_px_z;    // 56-59 a0..a3 of px = a0 + (a1 + a2 d + a3 d^2) x, d = z - cen_z
  core::FArray<double, 0, 3> fit_py_z;    // 60-63 b0..b3, the same for py
  core::FArray<double, 0, 3> fit_px_e;    // 64-67 a0..a3 with the energy deviation in place of d
  core::FArray<double, 0, 3> fit_py_e;    // 68-71 b0..b3, the same for py
  core::FArray<double, 0, 3> fit_e_z;     // 72-75 c0..c3 of the energy deviation as a cubic in d
  double dq_pending{};                    // 76    nC, charge change handed to q_scale (new or lost particle)
  double e0_mean{};                       // 77    eV, (gamma-1)-weighted mean rest energy
  double e0_spread{};                     // 78    eV, effective rest energy of the energy spread
  double e0_mom{};                        // 79    eV, pz-weighted mean rest energy
  double gamma_sc{};                      // 80    mean gamma of the per-step monitor (space-charge solvers)
  double beta_sc{};                       // 81    mean beta_z of the per-step monitor
  double out_x_mean{};                    // 82    mm, mean x
  double out_x_rms{};                     // 83    mm, rms x
  double out_xp_mean{};                   // 84    mrad, mean divergence <px>/<pz>
  double out_xp_rms{};                    // 85    mrad, rms divergence
  double out_x_cor{};                     // 86    mrad, correlated divergence
  double out_y_mean{};                    // 87    mm, mean y
  double out_y_rms{};                     // 88    mm, rms y
  double out_yp_mean{};                   // 89    mrad, mean divergence in y
  double out_yp_rms{};                    // 90    mrad, rms divergence in y
  double out_y_cor{};                     // 91    mrad, correlated divergence in y
  double out_z_rms{};                     // 92    mm, rms bunch length
  double out_e_kin{};                     // 93    MeV, mean kinetic energy
  double out_e_spread{};                  // 94    keV, rms energy spread
  double out_p_mean{};                    // 95    MeV/c, mean momentum (reference momentum after a reference-only run)
  double spare_96{};                      // 96    not used
  double out_e_cor{};                     // 97    keV, correlated energy spread
  double rms_px{};                        // 98    beta*gamma, variance of px in every pass, its root after pass 1
  double cov_xpx{};                       // 99    m*beta*gamma, covariance of x and px
  double rms_py{};                        // 100   beta*gamma, as rms_px for py
  double cov_ypy{};                       // 101   m*beta*gamma, covariance of y and py
  double rot_rate{};                      // 102   1/m, rotation rate removed with LSUB_ROT
  double rms_r_sc{};                      // 103   m, mean of rms x and rms y of the per-step monitor
  double g_mean{};                        // 104   mean of gamma - 1
  double g_rms{};                         // 105   variance of the energy deviation, its root after pass 1
  double bg_mean{};                       // 106   beta*gamma of the mean energy, never below 1e-17
  double pz_mean{};                       // 107   beta*gamma, mean pz
  double larmor_mean{};                   // 108   rad, mean (accumulated) Larmor angle
  double larmor_rms{};                    // 109   rad, rms Larmor angle
  core::FArray<double, 1, 3> core_x;      // 110-112 pi mrad mm, core emittances x at three fractions
  core::FArray<double, 1, 3> core_y;      // 113-115 pi mrad mm, core emittances y
  core::FArray<double, 1, 3> core_z;      // 116-118 pi keV mm, core emittances z
  double coh_x{};                         // 119   nm, horizontal coherence length
  double coh_y{};                         // 120   nm, vertical coherence length
  double ROT_ANG{};                       // 121   rad, deck OUTPUT: decoupling angle; receives the angle found
  double subens_work_122{};               // 122   intermediate sum of the sub-ensemble emittance
  double subens_rms_x{};                  // 123   mm, rms x of the sub-ensemble rest group
  core::FArray<double, 1, 4> subens_work_124;  // 124-127 intermediate sums of the sub-ensemble emittance
  double subens_rms_y{};                  // 128   mm, rms y of the rest group
  core::FArray<double, 1, 3> subens_work_129;  // 129-131 intermediate sums
  double subens_emit_x{};                 // 132   pi mrad mm, normalised rms emittance x of the rest group
  double subens_emit_y{};                 // 133   pi mrad mm, the same for y
  int n_discarded{};                      // integer 1: particles removed by the stack cleaning
  int n_emit{};                           // integer 2: particles taken into account by the last loop
};

static_assert(sizeof(Emitt) == 134 * sizeof(double) + 2 * sizeof(int), "emitt holds 134 reals and 2 integers");

extern Emitt emitt;

// Back to the program-start state (all zero).
void reset_emitt();

// Beam moments of the particles that row `row` (1 or 2) of the steering table selects,
// into `emitt`; with lwrite one line is appended to each open emittance table.  Runs the
// trace-space, core and sub-ensemble emittances after the first pass when they are on.
void emittance_monitor(bool lwrite, int row);
// Beam summary of the last report on standard output; with_emission adds the emission
// time span.
void output_emit(bool with_emission);
// Charge density inside five circles about the beam centre; one line of the
// beam-density table per time step (or the scan's running optimum in its z window).
void density_monitor();

// Emittances in trace space (x' = px/pz, beta_z - 1), normalised with the mean momentum.
// row: steering-table row; bz: c*Bz (V/m) on the axis at the beam centre; lwrite: one
// line of the trace-space table.
void tr_sp_emit(int row, double bz, bool lwrite);
// Emittance carried by the core of the beam (95/90/80 %, or 99.99/99.9/99 % with
// C99_EMITS) from the single-particle Courant-Snyder amplitudes; arguments as tr_sp_emit.
void core_emit(int row, double bz, bool lwrite);
// Rms sizes and emittances of the selected particles without those of status 4
// (cross-over or sub-ensemble particles); arguments as tr_sp_emit.
void sub_en_emit(int row, double bz, bool lwrite);

namespace detail {
// emittance_monitor with the axial field c*Bz (V/m) at the beam centre given instead of
// asked from the solenoids (used when LBFIELD is set): a uniform field for tests.
void emittance_monitor_in_field(bool lwrite, int row, double bz);
}  // namespace detail

}  // namespace kvora::diagnostics
