// Profiles of the solenoids and quadrupoles against z, the solenoids' field integrals and
// the quadrupoles' field around their middle.
#pragma once

#include <string>
#include <vector>

#include "viewers/field/profile_frame.hpp"

namespace kvora::fieldview {

// The page `subpage` (folded into 1..5) of the solenoids at n samples over `z`: Bz and
// dBr/dr (page 1 on one axis, pages 2 and 3 alone), the radius at which the third-order
// term of Br reaches 1 % of the first-order term (page 4, average on the terminal), and
// the field integrals of every solenoid (page 5, printed; the running third integral of
// the last solenoid drawn).
ProfilePage solenoid_profile(int n, int& subpage, ZRange& z);

// The five field integrals of a solenoid's table (trapezoid rule, running sums stored in
// single precision): at the midpoint z of every interval, the integrals up to it.
struct SolenoidIntegrals {
  std::vector<float> z;            // m, interval midpoints
  std::vector<float> zeroth;       // T, integral of 1/2 dBz/dz
  std::vector<float> first;        // T m, integral of Bz
  std::vector<float> first_abs;    // T m, integral of |Bz|
  std::vector<float> second;       // T^2 m, integral of Bz^2
  std::vector<float> third;        // T^2/m, -1/2 integral of Bz d2Bz/dz2 (0 without the
                                   // third-order terms)
};
SolenoidIntegrals solenoid_integrals(int j);

// The page `subpage` (folded into 1..3) of the quadrupoles at n samples: the transverse
// gradients Bx/r0 and By/r0 at x = y = r0 = 1 mm (page 1), the fringe term Bz/(x y)
// (page 2), and Bx, By of quadrupole 1 on a circle of 1 cm radius in its middle against
// the azimuth (page 3).  A quadrupole given by its focusing strength takes its gradient,
// at its first evaluation in the program, for a positron of 0.99998 MeV/c.
ProfilePage quadrupole_profile(int n, int& subpage, ZRange& z);

}  // namespace kvora::fieldview
