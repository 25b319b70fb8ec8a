// The collimators of the editing mode: a circular opening placed in the beam, in the
// transverse position plane about the beam centre ("circular collimator", pgex_r5) or in
// the plane of the transverse angles px/pz, py/pz about zero ("divergence collimator",
// pgex_r6).  The tool shows the selected particles, asks for the radius and marks every
// selected particle on or outside the circle (row 1 of the cut flags); the status update
// reports and the particles are drawn again, the marked ones in the marker of status -30.
//
// Repeated after an accept, the tool applies the last radius again to the particles still
// selected, about their new centre, without asking.  Repeated into a hard copy it only
// draws the particles as they stand: a hard copy never cuts.
#pragma once

namespace kvora::beamview {

// Marks row 1 of the selected particles outside the circle of radius^2 rr (m^2) about
// the beam centre of the moments (circular, divergence false) or of rr (rad^2) about zero
// angle (divergence true); a particle without longitudinal momentum lies outside every
// circle of angles.
void collimate(bool divergence, double rr);

void pgex_r5();
void pgex_r6();

// The squares of the last radii (m^2, rad^2); 0 before the first question.
struct CollimatorRadii {
  double position = 0.0;
  double angle = 0.0;
};
extern CollimatorRadii collimator_radii;

}  // namespace kvora::beamview
