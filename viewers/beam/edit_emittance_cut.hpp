// The emittance cut of the editing mode ("transverse phase space cuts", pgex_r4).  Every
// selected particle gets its single-particle emittance in x and in y, the Courant-Snyder
// invariant built from the beam's own moments with the x-px (y-py) correlation removed,
// in canonical momenta in the run log's solenoid field:
//   eps_x,i = 1e6 (dx^2 / beta_x + beta_x dpx^2),  beta_x = sigma_x^2 / (eps_x 1e-6),
//   dx = x - <x>,  dpx = (px - <px>) - C_x dx - c Bz k_s y,  C_x = cov(x, px) / sigma_x^2
// (and the same in y with +c Bz k_s x), in pi mrad mm.  The particles are drawn in the
// plane eps_x-eps_y with three cut levels the user drags with the mouse: a vertical line
// (eps_x), a horizontal line (eps_y) and a line of slope -1 (eps_x + eps_y).  Every
// selected particle at or beyond a level is marked (rows 1, 2, 3 of the cut flags).  A cut
// changes the moments and with them the invariants, so the marking is repeated with the
// moments of the particles left until they settle (the marks stop changing, no particle
// is left, or after a bounded number of passes).
#pragma once

#include <vector>

namespace kvora::beamview {

// The single-particle emittances of the selected particles with the moments now in
// `emitt`; bzz is c*Bz (V/m) at the beam centre.
struct Invariants {
  std::vector<int> status, index;  // of every selected particle, in table order
  std::vector<double> ex, ey;      // pi mrad mm
  double beta_x = 0, beta_y = 0;   // m / (beta*gamma): sigma^2 / normalised emittance
};
Invariants single_particle_emittances(double bzz);

// Marks rows 1 to 3 of the particles of `inv` at or beyond the levels (pi mrad mm);
// returns whether any flag changed.
bool mark_emittance_levels(const Invariants& inv, double level_x, double level_y, double level_sum);

// Applies the levels until the moments settle (see above); returns the passes made.
int iterate_emittance_cut(double bzz, double level_x, double level_y, double level_sum);

// Largest number of passes of the iteration.
constexpr int max_emittance_cut_passes = 50;

// What the tool keeps from call to call: the levels and their positions on the view
// surface (normalised device coordinates).  The sum line has its foot on the bottom edge
// (level at most the largest eps_x shown) or its end on the right edge.
struct EmittanceCutLevels {
  bool first = true;
  double X2 = 0, Y2 = 0, XY2 = 0;  // pi mrad mm: eps_x, eps_y and sum levels
  double CX = 0, CY = 0;           // correlation slopes of the last moments with a width
};
extern EmittanceCutLevels emittance_cut_levels;

void pgex_r4();

}  // namespace kvora::beamview
