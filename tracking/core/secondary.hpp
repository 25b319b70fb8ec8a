// Secondary-electron emission at aperture walls.  A particle caught by an aperture with
// SE_D0 > 0 is moved onto the wall by the loss test, which then calls `secondary` with
// the wall normal: the number of new electrons is a Poisson deviate of the impact's
// yield
//     delta = SE_D0 s x / (x^s + s - 1),   x = impact kinetic energy / SE_EPM,  s = SE_FS,
// (SE_D0 at the peak x = 1), each electron leaves the wall with the kinetic energy SE_ESC
// (less when the impact energy cannot supply it), with the cosine of its angle to the
// normal uniform in (0, 1) and a uniform azimuth, at once or after an exponentially
// distributed delay of mean SE_TAU.  The new electrons join the particle tables as the
// next generation (status + 3) and are pushed from the next step on.
#pragma once

#include <string_view>

namespace kvora::core {

// Prepares secondary emission at aperture i (1..500; called by the aperture set-up when
// SE_D0(i) > 0): seeds the generator if needed, refuses a shape exponent SE_FS of 0 and
// a peak energy SE_EPM that is not positive (the yield would be 0/0), warns about
// SE_FS < 1, switches emission (and the field enhancement when SE_FF1 > 0) on for the
// aperture and derives its working values in units of 511 keV and V/m.
void ini_secondary(int i);

// Mean number of secondaries of an impact of kinetic energy e (units of the electron
// rest energy) at aperture i, without field enhancement.  Not a finite number when the
// curve has no value there (e = 0 with SE_FS = 1).
double secondary_yield(int i, double e);

// Emits the secondaries of the current particle (vector.act_part / iact_part), which the
// loss test has put on the wall of aperture i; (nx, ny, nz) is the unit normal of the
// wall, pointing back into the free space.  Where a cavity field E pulls electrons off the
// wall (E . n < 0, with SE_FF1 > 0) the yield grows by the factor
// exp(SE_FF1 exp(-F/|E|) (1 + F/(2|E|))), F = SE_FF2.  The current particle records are
// left as they are.  When the particle tables are full the run is stopped after the step and
// emission ends everywhere.
void secondary(double nx, double ny, double nz, int i);

// The particle tables are full: prints `head` and `count_label` (the caller's wording)
// with the capacity MAX_SECONDARY and " Program stops", raises the stop flag (the run ends
// after the step) and ends secondary emission at every aperture.
void stack_full(std::string_view head, std::string_view count_label);

}  // namespace kvora::core
