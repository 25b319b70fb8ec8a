// Integrated Green's function of the three-dimensional FFT space-charge solver: the mean
// of 1/(4 pi r) over a grid cell, exact for cells of any aspect ratio.
#pragma once

namespace kvora::spacecharge {

// F(x, y, z): the triple antiderivative of 1/r,
//   y z ln(x + r) + x z ln(y + r) + x y ln(z + r)
//   - [x^2 atan(y z / (x r)) + y^2 atan(x z / (y r)) + z^2 atan(x y / (z r))] / 2,
// r = sqrt(x^2 + y^2 + z^2).  The logarithms of a negative coordinate are formed from
// ln((r - a)(r + a)) so that nothing cancels when one coordinate dominates (long or flat
// cells); the sum is carried in extended precision.
long double int_green(long double x, long double y, long double z);

// Mean of 1/(4 pi r) over the cell of size (hx, hy, hz) (m) whose centre is displaced by
// (i hx, j hy, k hz) from the point: the eight-corner sum of int_green, in 1/m.
double integrated_green(int i, int j, int k, double hx, double hy, double hz);

// 1/(4 pi), the factor of the Coulomb potential of a unit charge.
constexpr double one_over_four_pi = 0.07957747154594243;

}  // namespace kvora::spacecharge
