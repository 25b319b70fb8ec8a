// Profiles of the cavities whose field carries an azimuthal order: the dipole-mode
// (deflecting) cavities and the dielectric-lined waveguides.
#pragma once

#include "viewers/field/profile_frame.hpp"

namespace kvora::fieldview {

// The page `subpage` (folded into 1..4) of the dipole-mode cavities at n samples from
// zmin to zmax inclusive: the transverse magnetic and electric fields on the axis, the
// transverse gradients of the longitudinal fields, and the effective transverse field
// E + beta x c*B (beta = 1 along z).  Page 1 first phases cavity 1 for the largest
// integrated transverse kick of a particle moving at c from ZSTART, sets cavity 2 a
// quarter period later and reports both phases.  The other cavities are silent while the
// fields are sampled.
ProfilePage dipole_mode_profile(int n, int& subpage, ZRange& z);

// The page `subpage` (folded into 1..7) of the dielectric-lined waveguides at n samples:
// pages 1 to 3 against z at a radius of a hundredth of the RF wavelength (the
// longitudinal fields times n!/r^n, the transverse fields per unit radius), pages 4 to 6
// against the azimuth at the middle of the first waveguide, page 7 the crest values of
// Ez and c*Bz against the radius.  Sets every cavity phase to 0 for good, and the first
// call over the deck's ZSTART..ZSTOP narrows `z` to the waveguides.
ProfilePage dlw_profile(int n, int& subpage, ZRange& z);

// The point at radius rho (m) where the azimuthal factor sin(n theta) of a mode of order n
// is largest: theta = pi/(2n); on the y axis for n = 0 and 1.
struct PlanePoint {
  double x, y;
};
PlanePoint dlw_angle_point(double rho, int n);

}  // namespace kvora::fieldview
