// The plot pages of `beam_viewer`, each drawn from the loaded distribution into the plot
// window or the hard copy selected by the main program, in the panel layout it set (the
// free-axes page sets its own):
//   pgex1    transverse phase space (2 x 2)       pgex2   longitudinal phase space against z (2 x 2)
//   pgex3    longitudinal phase space against time (2 x 2)
//   pgex4    front, top and side views (2 x 2)    pgex5   the same against time (2 x 2)
//   pgex6    core emittance (2 x 2)               pgex8   transverse core brightness (1 x 1)
//   pgex9    core bunch length (1 x 1)            pgex10  z-plot (1 x 2)
//   pgex200  free axes                            pgex301 bunch form factor (1 x 1)
//   pgex302  transverse Fourier transform (1 x 2)
// n is the particle count of the distribution.  A page offers the curve fits of the
// toolkit while a fit is requested; on the hard-copy pass it fits with its last choice.
#pragma once

#include <array>

namespace kvora::beamview {

void pgex1(int n);
void pgex2(int n);
void pgex3(int n);
void pgex4(int n);
void pgex5(int n);
void pgex6(int n);
void pgex8(int n);
void pgex9(int n);
void pgex10(int n);
// ind: the menu codes of the abscissa and the ordinate (free_axes.hpp).
void pgex200(const std::array<int, 2>& ind, int n);
void pgex301(int n);
void pgex302(int n);

// The fit choices the pages remember between their drawings (0: none yet).
struct FitChoices {
  int pgex1 = 0, pgex2 = 0, pgex3 = 0, pgex8 = 0, pgex9 = 0, pgex200 = 0, pgex301 = 0, pgex302 = 0;
};
extern FitChoices fit_choices;

}  // namespace kvora::beamview
