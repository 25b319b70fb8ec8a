// Record `scalefac`: the bunch values at the last full space-charge calculation and the
// exponents of the power laws by which the stored field is rescaled until the next one.
#pragma once

namespace kvora::spacecharge {

struct Scalefac {
  double gam0{};         // mean Lorentz factor; 0: no valid field, recompute at the next check
  double bet0{};         // mean beta
  double q0{};           // nC, total bunch charge
  double sigr0{};        // m, rms radius
  double sigz0{};        // m, rms length
  double sigx0{};        // m, rms x size (3D solvers)
  double sigy0{};        // m, rms y size (3D solvers)
  double a_ratio{};      // rest-frame aspect ratio sigz0 gam0 / sigr0
  double nr_gam{};       // exponent of the energy factor of the transverse field
  double nz_gamz{};      // exponent of the length-over-energy factor of the longitudinal field
  double nr_r{};         // exponent of the radial-size factor of the transverse field
  double nz_r{};         // exponent of the radial-size factor of the longitudinal field
  double nr_z{};         // exponent of the length factor of the transverse field
  double field_ratio{};  // mirror-charge field over the bunch's own field
};

extern Scalefac scalefac;

void reset_scalefac();

}  // namespace kvora::spacecharge
