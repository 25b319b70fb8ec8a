#include "tracking/elements/laser.hpp"

namespace kvora::elements {

Laser laser;
LaserMap laser_map;
PerLaser<bool> l_overlap;

void reset_lasers() {
  laser = Laser{};
  laser_map = LaserMap{};
  l_overlap = {};
}

void preset_laser_work() {
  Laser& l = laser;
  for (auto* a : {&l.l_w0_sq, &l.l_wn, &l.l_wn_sq, &l.l_t0, &l.l_zr, &l.l_wavenumber, &l.l_omega,
                  &l.l_delta_perp, &l.l_tukey, &l.l_xi0, &l.l_cos_x, &l.l_msin_x, &l.l_cos_y,
                  &l.l_msin_y, &l.l_cos_z, &l.l_msin_z})
    a->fill(0.0);
  l.l_rotated.fill(false);
  for (auto* a : {&l.l_kind, &l.l_window_kind, &l.l_map_index}) a->fill(0);
  l.n_laser = 0;
  l.n_laser_map = 0;
}

}  // namespace kvora::elements
