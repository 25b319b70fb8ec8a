// Profiles against z of the RF cavities of one mode family: the ordinary accelerating
// (TM) cavities and the cavities with a TE mode.  Four pages: the longitudinal field on
// the axis side, the transverse fields per unit radius, the azimuthal fields per unit
// radius a quarter period earlier, and the radius at which the third-order term of the
// paraxial expansion reaches one per cent of the first-order term.
#pragma once

#include "viewers/field/profile_frame.hpp"

namespace kvora::fieldview {

enum class ModeFamily { tm, te };

// The page `subpage` (folded into 1..4) of the profiles of `family` at n samples over
// `z` (a degenerate range is spread there).  Sets every cavity phase to 0 for good; the
// cavities of the other families are silent while the fields are sampled.  Page 4
// prints the average radii, and once per cavity why it has no radius.
ProfilePage cavity_mode_profile(ModeFamily family, int n, int& subpage, ZRange& z);

// Time (ns) at which a TM cavity of angular frequency omega (rad/ns) with phase 0 stands
// at the crest of its sine: just below a quarter period.
double crest_time(double omega);

}  // namespace kvora::fieldview
