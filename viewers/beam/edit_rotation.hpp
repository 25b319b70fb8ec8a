// Rotations of the editing mode ("rotate x-z", "rotate y-z", "rotate y-x"): the whole
// distribution, every particle whatever its status, is turned by a typed angle in one
// plane about the beam's centre in that plane (the two means of the moments), the
// momenta with it: a turn changes the bunch's orientation, not its place, so that a tilt
// in x-z is taken out at the bunch's z and not about z = 0, metres behind it.  Before asking, the tool
// plots the beam in that plane (offsets from the centre, mm) and prints the angle that
// would bring its principal axis onto the horizontal axis; afterwards it prints the new
// angle and plots the turned beam.  A rotation changes coordinates for good (reject does
// not undo it) and is never repeated by "to file" or an accept.
#pragma once

#include <optional>
#include <span>

namespace kvora::beamview {

// The planes: 1 z-x, 2 z-y, 3 x-y (horizontal axis first).
namespace rotation_plane {
constexpr int zx = 1, zy = 2, xy = 3;
}

// The angle (degrees, 0 <= angle < 180) by which a positive (counter-clockwise) turn
// brings the principal axis of the points (h, v), weighted with w >= 0, onto the
// horizontal axis; none when the points have no principal axis (a round or single point
// distribution).
std::optional<double> principal_axis_turn(std::span<const float> h, std::span<const float> v,
                                          std::span<const double> w);

// Turns every particle of the table by `angle` (rad) in the plane about the centre
// (centre_a, centre_b) (m): with da = a - centre_a, db = b - centre_b,
// a' = centre_a + da cos - db sin, b' = centre_b + da sin + db cos; the momenta turn as
// vectors: pa' = pa cos - pb sin, pb' = pa sin + pb cos.
void rotate_particles(int plane, double angle, double centre_a, double centre_b);

// The tool: pgex_r1 with the plane.
void pgex_r1(int plane);

}  // namespace kvora::beamview
