#include "viewers/toolkit/image.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace kvora::toolkit {

namespace {

// Stretch of the logarithmic transfer function: log(1 + s*f) / log(1 + s) over the
// fraction f of the range.
constexpr double log_stretch = 65000.0;

void warn(const char* text) { std::cerr << "%PGPLOT, " << text << '\n'; }

}  // namespace

pg::CellImage image_cells(const float* a, int idim, int jdim, int i1, int i2, int j1, int j2,
                          float a1, float a2, const float* tr, int lo, int hi, int itf) {
  pg::CellImage im;
  im.i1 = i1;
  im.i2 = i2;
  im.j1 = j1;
  im.j2 = j2;
  std::copy(tr, tr + 6, im.tr);
  im.ci.assign(static_cast<std::size_t>(i2 - i1 + 1) * static_cast<std::size_t>(j2 - j1 + 1), -1);
  const double lower = std::min(a1, a2), upper = std::max(a1, a2);
  const double span = static_cast<double>(a2) - a1;
  const double colours = hi - lo;
  for (int j = j1; j <= j2; ++j) {
    for (int i = i1; i <= i2; ++i) {
      double v = a[(i - 1) + static_cast<long>(idim) * (j - 1)];
      if (v < lower) continue;  // below the range: the background shows
      v = std::isnan(v) ? a1 : std::min(v, upper);
      const double f = std::abs((v - a1) / span);  // 0 at a1, 1 at a2
      if (!(f <= 1.0)) continue;  // no colour level (an end of the range not finite): unpainted
      double g = f;
      if (itf == 1) g = std::log1p(log_stretch * f) / std::log1p(log_stretch);
      if (itf == 2) g = std::sqrt(f);
      im.at(i, j) = lo + static_cast<int>(std::lround(colours * g));
    }
  }
  (void)jdim;
  return im;
}

void pgimag_s(const float* a, int idim, int jdim, int i1, int i2, int j1, int j2, float a1,
              float a2, const float* tr) {
  if (i1 < 1 || i2 > idim || i1 > i2 || j1 < 1 || j2 > jdim || j1 > j2) {
    warn("PGIMAG: invalid range I1:I2, J1:J2");
    return;
  }
  if (a1 == a2) {
    warn("PGIMAG: foreground level = background level");
    return;
  }
  int lo = 0, hi = 0;
  pg::qcir(lo, hi);
  if (hi <= lo) {
    warn("PGIMAG: not enough colors available");
    return;
  }
  pg::cells(image_cells(a, idim, jdim, i1, i2, j1, j2, a1, a2, tr, lo, hi, pg::qitf()));
}

}  // namespace kvora::toolkit
