// Profiles of the plasma cavities and plasma lenses: the wakefield of the laser-driven
// plasma against z and against the driver-particle distance zeta, the plasma density,
// zeta and the wave phase against z, and the focusing gradient of the lenses.
#pragma once

#include "viewers/field/profile_frame.hpp"

namespace kvora::fieldview {

// The page `subpage` (folded into 1..5) of the plasma cavities at n samples over `z`:
// Ez 5 um off the axis (1), Ex/x and Ey/y a quarter plasma period earlier (2), the
// normalised density (3), zeta in um (4) and the phase in degrees (5).
ProfilePage plasma_profile(int n, int& subpage, ZRange& z);

// Ez, Ex/x and Ey/y at the middle of the last plasma cavity against the driver-particle
// distance zeta over three plasma wavelengths behind the driver, each divided by its
// largest value.  The driver distance and the wake anchoring of the plasma model are put
// back afterwards.
ProfilePage plasma_zeta_profile(int n, int& subpage, ZRange& z);

// The azimuthal magnetic field per radius of the plasma lenses, Bx/y at 50 um on the y
// axis (T/m), against z.
ProfilePage plasma_lens_profile(int n, int& subpage, ZRange& z);

}  // namespace kvora::fieldview
