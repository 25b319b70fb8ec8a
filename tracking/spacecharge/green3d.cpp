#include "tracking/spacecharge/green3d.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kvora::spacecharge {

namespace {

// Distances from the field point, in units of the largest spacing, from which the cell
// mean is taken by quadrature: four points per axis from near_limit on, three from
// gauss3_limit on.  The error of p points over a cell of width h at distance R is about
// c_p (h/R)^(2p) per axis, c_4 = 2.3e-5 and c_3 = 3.6e-4: below 1.5e-12 and 1.1e-12 of
// the mean there.
constexpr double near_limit = 8.0;
constexpr double gauss3_limit = 25.0;

// Rounding of the eight-corner sum accepted in double precision, relative to the sum.
constexpr double corner_tolerance = 1e-13;

// Gauss-Legendre points on the cell (offsets in spacings from its centre) and weights of
// the cell mean.
constexpr double gauss4_points[4] = {-0.4305681557970263, -0.1699905217924281, 0.1699905217924281,
                                     0.4305681557970263};
constexpr double gauss4_weights[4] = {0.1739274225687269, 0.3260725774312731, 0.3260725774312731,
                                      0.1739274225687269};
constexpr double gauss3_points[3] = {-0.3872983346207417, 0.0, 0.3872983346207417};
constexpr double gauss3_weights[3] = {0.2777777777777778, 0.4444444444444444, 0.2777777777777778};

// ln(a + r) with r = sqrt(a^2 + rest2): for a < 0 the sum a + r cancels, so it is formed
// as rest2 / (r - a).
template <class T>
inline T log_a_plus_r(T a, T r, T rest2) {
  if (a >= T(0)) return std::log(a + r);
  return std::log(rest2) - std::log(r - a);
}

// The antiderivative F(x, y, z) and, in `size`, a bound of the magnitudes that its
// rounding scales with: every term, and the factors of the logarithms and arc tangents
// (whose arguments are rounded).
template <class T>
T antiderivative(T x, T y, T z, T& size) {
  const T x2 = x * x, y2 = y * y, z2 = z * z;
  const T r = std::sqrt(x2 + y2 + z2);
  T f = 0, g = 0;
  size = 0;
  // A term whose factor vanishes is left out (its logarithm or quotient may be singular).
  if (y != T(0) && z != T(0)) {
    const T t = y * z * log_a_plus_r(x, r, y2 + z2);
    f += t, size += std::abs(t) + std::abs(y * z);
  }
  if (x != T(0) && z != T(0)) {
    const T t = x * z * log_a_plus_r(y, r, x2 + z2);
    f += t, size += std::abs(t) + std::abs(x * z);
  }
  if (x != T(0) && y != T(0)) {
    const T t = x * y * log_a_plus_r(z, r, x2 + y2);
    f += t, size += std::abs(t) + std::abs(x * y);
  }
  if (x != T(0)) g += x2 * std::atan(y * z / (x * r));
  if (y != T(0)) g += y2 * std::atan(x * z / (y * r));
  if (z != T(0)) g += z2 * std::atan(x * y / (z * r));
  size += x2 + y2 + z2 + std::abs(g);
  return f - T(0.5) * g;
}

// Eight-corner sum of F over the cell whose corners are the lattice points a..a+1,
// b..b+1, c..c+1 (value(a, b, c) gives F there): + where an even number of lower corners
// is used.
template <class T, class Value>
T corner_sum(int a, int b, int c, Value value) {
  T s = 0;
  for (int da = 0; da < 2; ++da)
    for (int db = 0; db < 2; ++db)
      for (int dc = 0; dc < 2; ++dc) {
        const int lower = (1 - da) + (1 - db) + (1 - dc);
        const T f = value(a + da, b + db, c + dc);
        s += lower % 2 == 0 ? f : -f;
      }
  return s;
}

// Mean of 1/r over the cells (i, j, k), i0 <= i < i1, by the P-point rule, added to
// out[i - i0]; h: the spacings (m).
template <int P>
[[gnu::always_inline]] inline void gauss_cells(const double (&points)[P], const double (&weights)[P], int i0, int i1, int j, int k,
                 const double h[3], double* out) {
  for (int n = 0; n < P; ++n) {
    const double y = (j + points[n]) * h[1];
    for (int l = 0; l < P; ++l) {
      const double z = (k + points[l]) * h[2];
      const double yz = y * y + z * z;
      const double w = weights[n] * weights[l];
      for (int m = 0; m < P; ++m) {
        const double wm = w * weights[m];
        for (int i = i0; i < i1; ++i) {
          const double x = (i + points[m]) * h[0];
          out[i - i0] += wm / std::sqrt(x * x + yz);
        }
      }
    }
  }
}

// The three stretches of the row of cells (i0..i1-1, j, k), j, k >= 0: the cells below
// i4 are near enough to need the corner sums, those from i4 to i3 take four quadrature
// points per axis, the rest three.  The distance grows along the row.
inline void row_stretches(int i0, int i1, int j, int k, const double h[3], int& i4, int& i3) {
  const double h_max = std::max({h[0], h[1], h[2]});
  const double yz2 = (j * h[1]) * (j * h[1]) + (k * h[2]) * (k * h[2]);
  auto first_beyond = [&](double limit) {
    const double d2 = (limit * h_max) * (limit * h_max);
    int i = i0;
    while (i < i1 && (i * h[0]) * (i * h[0]) + yz2 < d2) ++i;
    return i;
  };
  i4 = first_beyond(near_limit);
  i3 = std::max(i4, first_beyond(gauss3_limit));
}

// The cells (i0..i1-1, j, k) of a row into out[i - i0], j, k >= 0: by quadrature from the
// distances where it is as accurate as the corners on, by `corners(i)` nearer.
template <class Corners>
[[gnu::always_inline]] inline void row_of_cells(int i0, int i1, int j, int k, const double h[3], double* out, Corners corners) {
  int i4 = i0, i3 = i0;
  row_stretches(i0, i1, j, k, h, i4, i3);
  for (int i = i0; i < i1; ++i) out[i - i0] = 0.0;
  for (int i = i0; i < i4; ++i) out[i - i0] = corners(i);
  gauss_cells(gauss4_points, gauss4_weights, i4, i3, j, k, h, out + (i4 - i0));
  gauss_cells(gauss3_points, gauss3_weights, i3, i1, j, k, h, out + (i3 - i0));
  for (int i = i4; i < i1; ++i) out[i - i0] *= one_over_four_pi;
}

// Mean of 1/(4 pi r) from the eight-corner sum of a cell, given the sums in double
// precision (with the bound of their rounding) and, when that is not accurate enough, in
// extended precision.
template <class Double, class Extended>
double corner_mean(const double h[3], Double sum_double, Extended sum_extended) {
  double bound = 0.0;
  const double s = sum_double(bound);
  const double scale = one_over_four_pi / (h[0] * h[1] * h[2]);
  if (bound <= corner_tolerance * std::abs(s)) return scale * s;
  const long double e = sum_extended();
  return static_cast<double>(static_cast<long double>(one_over_four_pi) * e /
                             (static_cast<long double>(h[0]) * h[1] * h[2]));
}

// A bound of the rounding of F in double precision relative to its magnitudes.
constexpr double rounding = 4.0 * std::numeric_limits<double>::epsilon();

}  // namespace

long double int_green(long double x, long double y, long double z) {
  long double size;
  return antiderivative(x, y, z, size);
}

double integrated_green(int i, int j, int k, double hx, double hy, double hz) {
  // The mean is even in each offset.
  i = std::abs(i), j = std::abs(j), k = std::abs(k);
  const double h[3] = {hx, hy, hz};
  auto sum_double = [&](double& bound) {
    double size_sum = 0.0;
    const double s = corner_sum<double>(i, j, k, [&](int a, int b, int c) {
      double size;
      const double f = antiderivative<double>((a - 0.5) * hx, (b - 0.5) * hy, (c - 0.5) * hz, size);
      size_sum += size;
      return f;
    });
    bound = rounding * size_sum;
    return s;
  };
  auto sum_extended = [&] {
    return corner_sum<long double>(i, j, k, [&](int a, int b, int c) {
      return int_green((a - 0.5L) * hx, (b - 0.5L) * hy, (c - 0.5L) * hz);
    });
  };
  double out[1];
  row_of_cells(i, i + 1, j, k, h, out, [&](int) { return corner_mean(h, sum_double, sum_extended); });
  return out[0];
}

void GreenOctant::prepare(int ni, int nj, int nk, double hx, double hy, double hz) {
  ni_ = ni, nj_ = nj, nk_ = nk;
  h_[0] = hx, h_[1] = hy, h_[2] = hz;
  // Corners are needed only within near_limit of the largest spacing, and one beyond.
  const double reach = near_limit * std::max({hx, hy, hz});
  // (The quotient is bounded in double before it becomes an integer: spacings of very
  // different size would overflow it.)
  auto points = [&](int n, double h) {
    return static_cast<int>(std::min(static_cast<double>(n), std::ceil(reach / h))) + 2;
  };
  mx_ = points(ni, hx), my_ = points(nj, hy), mz_ = points(nk, hz);
  const std::size_t n = static_cast<std::size_t>(mx_) * my_ * mz_;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  f_.assign(n, nan);
  f_size_.assign(n, nan);
  f_ext_.assign(n, std::numeric_limits<long double>::quiet_NaN());
}

double GreenOctant::corners_double(int i, int j, int k, bool& accurate) {
  double size_sum = 0.0;
  const double s = corner_sum<double>(i, j, k, [&](int a, int b, int c) {
    const long q = index(a, b, c);
    if (std::isnan(f_.at(q))) f_[q] = antiderivative<double>((a - 0.5) * h_[0], (b - 0.5) * h_[1], (c - 0.5) * h_[2], f_size_[q]);
    size_sum += f_size_[q];
    return f_[q];
  });
  accurate = rounding * size_sum <= corner_tolerance * std::abs(s);
  return s;
}

long double GreenOctant::corners_extended(int i, int j, int k) {
  return corner_sum<long double>(i, j, k, [&](int a, int b, int c) {
    const long q = index(a, b, c);
    if (std::isnan(f_ext_.at(q))) f_ext_[q] = int_green((a - 0.5L) * h_[0], (b - 0.5L) * h_[1], (c - 0.5L) * h_[2]);
    return f_ext_[q];
  });
}

double GreenOctant::row_cost(int j, int k) const {
  // Measured on a 64^3 table: about 500 ns a cell by corner sums (with the corner values it
  // forms and, now and then, the extended precision), 64 and 27 ns by quadrature.  The near
  // cells weigh a little more than measured: a process whose block begins among them forms
  // a second layer of corner values, and with 650 ns four processes finished their blocks
  // within a few per cent of each other.
  int i4 = 0, i3 = 0;
  row_stretches(0, ni_ + 1, j, k, h_, i4, i3);
  return 650.0 * i4 + 64.0 * (i3 - i4) + 27.0 * (ni_ + 1 - i3);
}

__attribute__((target_clones("avx2", "default"))) void GreenOctant::fill_row(int j, int k, double* row) {
  row_of_cells(0, ni_ + 1, j, k, h_, row, [&](int i) {
    auto sum_double = [&](double& bound) {
      bool accurate = false;
      const double s = corners_double(i, j, k, accurate);
      bound = accurate ? 0.0 : std::numeric_limits<double>::infinity();
      return s;
    };
    return corner_mean(h_, sum_double, [&] { return corners_extended(i, j, k); });
  });
}

}  // namespace kvora::spacecharge
