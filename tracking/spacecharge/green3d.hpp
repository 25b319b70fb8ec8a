// Integrated Green's function of the three-dimensional FFT space-charge solver: the mean
// of 1/(4 pi r) over a grid cell, for cells of any aspect ratio.
//
// Near the field point the mean is the eight-corner sum of the antiderivative of 1/r,
// exact but for rounding, which the difference of large corner values magnifies: it is
// formed in double precision where a bound of that rounding stays below 1e-13 of the
// result, otherwise in extended precision.  Further out, where 1/r varies slowly over the
// cell, Gauss-Legendre quadrature with four or three points per axis is as accurate
// (below 1e-11) at a fraction of the cost.
#pragma once

#include <vector>

namespace kvora::spacecharge {

// F(x, y, z): the triple antiderivative of 1/r,
//   y z ln(x + r) + x z ln(y + r) + x y ln(z + r)
//   - [x^2 atan(y z / (x r)) + y^2 atan(x z / (y r)) + z^2 atan(x y / (z r))] / 2,
// r = sqrt(x^2 + y^2 + z^2).  The logarithms of a negative coordinate are formed from
// ln((r - a)(r + a)) so that nothing cancels when one coordinate dominates (long or flat
// cells); the sum is carried in extended precision.
long double int_green(long double x, long double y, long double z);

// Mean of 1/(4 pi r) over the cell of size (hx, hy, hz) (m) whose centre is displaced by
// (i hx, j hy, k hz) from the point, in 1/m.
double integrated_green(int i, int j, int k, double hx, double hy, double hz);

// The cell means of one octant of the doubled grid, cells (i, j, k) with 0 <= i <= ni,
// 0 <= j <= nj, 0 <= k <= nk, as the FFT solver fills its table: row by row (one row is a
// fixed j and k), each row independent of the others.  The corner values near the field
// point are shared by the cells that meet there.
class GreenOctant {
 public:
  // A new table: the largest offsets and the spacings (m).
  void prepare(int ni, int nj, int nk, double hx, double hy, double hz);
  // The means (1/m) of the cells (0..ni, j, k) into row[0..ni].
  void fill_row(int j, int k, double* row);
  // An estimate of the time fill_row(j, k) takes, in nanoseconds: the cells near the
  // field point, whose corner values cost logarithms and arc tangents, weigh some twenty
  // times more than those taken by quadrature.  The same on every process (it depends on
  // the offsets and spacings only), so that it can divide the rows between processes.
  double row_cost(int j, int k) const;

 private:
  double corners_double(int i, int j, int k, bool& accurate);
  long double corners_extended(int i, int j, int k);
  long index(int a, int b, int c) const { return a + mx_ * (b + static_cast<long>(my_) * c); }

  int ni_ = 0, nj_ = 0, nk_ = 0;
  int mx_ = 0, my_ = 0, mz_ = 0;   // lattice points per axis, ni + 2 ...
  double h_[3] = {0, 0, 0};         // m
  std::vector<double> f_, f_size_;  // corner values in double precision and the sums of the
                                    // magnitudes of their terms (NaN: not formed yet)
  std::vector<long double> f_ext_;  // corner values in extended precision (NaN: not yet)
};

// 1/(4 pi), the factor of the Coulomb potential of a unit charge.
constexpr double one_over_four_pi = 0.07957747154594243;

}  // namespace kvora::spacecharge
