#include "tracking/spacecharge/green3d.hpp"

#include <cmath>

namespace kvora::spacecharge {

namespace {

// ln(a + r) with r = sqrt(a^2 + rest2): for a < 0 the sum a + r cancels, so it is formed
// as rest2 / (r - a).
inline long double log_a_plus_r(long double a, long double r, long double rest2) {
  if (a >= 0.0L) return std::log(a + r);
  return std::log(rest2) - std::log(r - a);
}

}  // namespace

long double int_green(long double x, long double y, long double z) {
  const long double x2 = x * x, y2 = y * y, z2 = z * z;
  const long double r = std::sqrt(x2 + y2 + z2);
  long double f = 0.0L;
  // A term whose factor vanishes is left out (its logarithm or quotient may be singular).
  if (y != 0.0L && z != 0.0L) f += y * z * log_a_plus_r(x, r, y2 + z2);
  if (x != 0.0L && z != 0.0L) f += x * z * log_a_plus_r(y, r, x2 + z2);
  if (x != 0.0L && y != 0.0L) f += x * y * log_a_plus_r(z, r, x2 + y2);
  long double g = 0.0L;
  if (x != 0.0L) g += x2 * std::atan(y * z / (x * r));
  if (y != 0.0L) g += y2 * std::atan(x * z / (y * r));
  if (z != 0.0L) g += z2 * std::atan(x * y / (z * r));
  return f - 0.5L * g;
}

double integrated_green(int i, int j, int k, double hx, double hy, double hz) {
  const long double xs[2] = {(i - 0.5L) * hx, (i + 0.5L) * hx};
  const long double ys[2] = {(j - 0.5L) * hy, (j + 0.5L) * hy};
  const long double zs[2] = {(k - 0.5L) * hz, (k + 0.5L) * hz};
  long double s = 0.0L;
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      for (int c = 0; c < 2; ++c) {
        const int lower = (1 - a) + (1 - b) + (1 - c);  // number of lower limits used
        const long double f = int_green(xs[a], ys[b], zs[c]);
        s += lower % 2 == 0 ? f : -f;
      }
  return static_cast<double>(one_over_four_pi * s / (static_cast<long double>(hx) * hy * hz));
}

}  // namespace kvora::spacecharge
