// Plasma cavities (base name of FILE_EFIELD beginning with "PLASMA", not "PLASMA_LENS"): a
// plasma column driven by a short laser pulse, returning the linear wakefield the pulse
// leaves behind,
//   Ez = E0 v K a0^2 cos(psi),   E_perp = (E0/kp) v K grad_perp(a0^2) sin(psi),
// with v the relative density, kp = wp/c the plasma wave number, K = exp(-(kp sigma_z)^2/2)
// the bunch-length factor of the driver and psi = wp tau its phase.  The laser intensity
// is a Gaussian beam (waist E_SIG at E_Z0, Rayleigh length E_ZR) or an a0 map (FILE_A0).
// There is no magnetic field.
//
// The density comes from FILE_EFIELD (records "z n", z relative to C_POS, normalised to a
// peak of 1) when its base name is longer than "PLASMA", else from the logistic ramps
// P_Z1, P_R1, P_Z2, P_R2.  The model scalars are shared by all plasma cavities (record
// `plasmacavity`); the wake phase is anchored at the first evaluation after a set-up or
// after the auto-phasing raised the restart flag of `set_t`.
//
// Routines: `setup_plasma` and `plasma_field` (cavity_kinds.hpp).
#pragma once

#include "tracking/cavities/cavity.hpp"

namespace kvora::cavities {

// Phase bookkeeping of the plasma field, kept for the whole program run and shared by all
// plasma cavities, and the values the set-up derives without changing the deck.
struct PlasmaPhase {
  double T_ZERO = 0.0;    // ns, anchor of the wake phase
  double DT = 0.0;        // ns, accumulated group delay of the driver
  double TIME_0 = 1e12;   // ns, step clock of the last group-delay update
  double zeta = 0.0;      // m, driver-particle distance at the anchoring (from ZETA, or PHI c/wp0)
  core::FArray<int, 1, max_cavities> i_old;  // interval of the last profile search per cavity
};
extern PlasmaPhase plasma_phase;

}  // namespace kvora::cavities
