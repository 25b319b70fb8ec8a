// The plots of the slice analysis, drawn from the last slice computation (com_slice) into
// the plot window or the hard copy, in the panel of the page as it stands:
//   pgex_s1 slice emittances x (black) and y (red)      pgex_s2 mismatch parameters
//   pgex_s3 rms energy spread                           pgex_s4 rms ellipses of the pair
//   pgex_s5 centroid and rms of the pair against the slice position (or energy)
//   pgex_s6 the ellipses placed along the bunch, seen under the view angles theta, psi
// The curves run against the slices' mean position relative to the bunch (mm) or, with
// slices by energy, their mean energy relative to the bunch (keV).
#pragma once

#include <array>

#include "tracking/core/farray.hpp"

namespace kvora::beamview {

// Points of an ellipse polygon.
constexpr int ellipse_points = 200;

// The rms ellipse of slice j in pair p: half width the rms of u, area pi times the
// geometric emittance (the normalised one over the slice's beta*gamma), sheared by the
// slice's correlation, about the slice centroid; points 1..99 the upper branch, 100 the
// right end, 101..199 the lower branch, 200 the left end.  An ellipse without emittance
// is the line through its centroid along the correlation.
struct Ellipse {
  std::array<float, ellipse_points> u{}, v{};  // mm and mrad
};
Ellipse slice_ellipse(int p, int j);

// Slider positions of the view angles (menu-window x); ANG(7) theta, ANG(8) psi.  A
// position a stands for the angle (a - 0.185) * 90 / 0.152 degrees.
using SliderPositions = core::FArray<float, 1, 10>;
extern SliderPositions ANG;
float slider_angle(float position);  // degrees

void pgex_s1();
void pgex_s2();
void pgex_s3();
void pgex_s4();
void pgex_s5();
void pgex_s6(const SliderPositions& ang);

// Draws slice plot `id` (1..6).
void draw_slice_plot(int id);

// Program-start positions of the sliders (tests).
void reset_slider_positions();

}  // namespace kvora::beamview
