/*
 * Supplies the profile plots with abscissae and with the cavity field at a point; while a
 * SilencedCavities object lives, the cavities it silenced have amplitude 0 in the shared cavity
 * table.
 */
#include "viewers/field/profile_frame.hpp"

#include <cmath>

#include "tracking/cavities/cavity.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::fieldview {

std::vector<float> profile_samples(const ZRange& z, int n) {
  std::vector<float> x(static_cast<std::size_t>(std::max(n, 0)));
  const float dz = (z.zmax - z.zmin) / static_cast<float>(n);
  for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = z.zmin + static_cast<float>(i) * dz;
  return x;
}

SilencedCavities::~SilencedCavities() {
  // Newest first, so a cavity silenced twice ends with its first saved amplitude and not with the
  // 0 saved second.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) cavities::cavity.c_amp(it->first) = it->second;
}

void SilencedCavities::silence(int i) {
  saved_.emplace_back(i, cavities::cavity.c_amp(i));
  cavities::cavity.c_amp(i) = 0.0;
}

void zero_cavity_phases() { cavities::cavity.PHI.fill(0.0); }

double off_axis_point(double nue) {
  constexpr float sqrt2 = 1.41421356f;  // single precision, as the viewer always took it
  return nue != 0.0 ? 0.00299792458 / (nue * static_cast<double>(sqrt2)) : 0.001;
}

CavityField cavity_field(double x, double y, double z, double t) {
  CavityField f;
  deck::contrl.l_stop = false;
  cavities::getem(x, y, z, f.ex, f.ey, f.ez, f.bx, f.by, f.bz, t, f.index, 0);
  f.stopped = deck::contrl.l_stop;
  deck::contrl.l_stop = false;
  // When no cavity acted the whole result is reset, stopped included.
  if (f.index == 0) f = CavityField{};
  return f;
}

}  // namespace kvora::fieldview
