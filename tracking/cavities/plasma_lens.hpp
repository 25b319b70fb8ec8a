// Plasma lenses (base name of FILE_EFIELD beginning with "PLASMA_LENS"): a current-carrying
// plasma channel along z whose azimuthal magnetic field focuses in both planes.  No file
// is read.  The field is static, purely magnetic,
//   c*B_phi = f(z) * (mu0 c / 2) * (A1 r + A3 r^3 + A4 r^4 + A5 r^5),
// with the logistic entrance and exit ramps f(z) and optional tapers; with P_A1 = 0 the
// coefficients follow from the current: A1 = I0/(pi rc^2) - rc^3 A4, A3 = A5 = 0, so that
// the field at r = P_RC is that of the whole current P_I0.
//
// Routines: `setup_plasma_lens` and `plasma_lens_field` (cavity_kinds.hpp).
#pragma once

#include <cmath>

#include "tracking/cavities/cavity.hpp"

namespace kvora::cavities {

// Radial coefficients the lens field uses (A/m^2, A/m^4, A/m^5, A/m^6), derived at every
// set-up from the deck values P_A1, P_A3, P_A4, P_A5 or, with P_A1 = 0, from P_I0 and P_RC.
// The deck values themselves are never changed, so a scan of P_I0 or P_RC takes effect.
struct LensCoefficients {
  PerCavity<double> a1, a3, a4, a5;
};
extern LensCoefficients lens_coefficients;

// Writes the six ramp rows of cavity J (c_npts 6) from C_POS, P_Z1, P_Z2, P_R1, P_R2;
// stops when a ramp width is not positive or the ramps overlap.
void set_plasma_ramps(int J);

// Logistic density (or current) ramps of plasma lenses and plasma cavities without a
// profile file.  Rows 1..6 of column 1 of cavity J's table hold the start of the field
// region, the entrance ramp centre, the plateau start, the plateau end, the exit ramp
// centre and the end of the field region (m); P_R1 and P_R2 are the ramp widths (m).
inline double plasma_ramp(int J, double z) {
  const Cavity& c = cavity;
  const core::DArray3<double>& t = c.c_table;
  if (z <= t(3, 1, J)) return 1.0 / (1.0 + std::exp(-4.0 * (z - t(2, 1, J)) / c.P_R1(J)));
  if (z >= t(4, 1, J)) return 1.0 / (1.0 + std::exp(-4.0 * (t(5, 1, J) - z) / c.P_R2(J)));
  return 1.0;
}

}  // namespace kvora::cavities
