#include "tracking/elements/quadrupole.hpp"

namespace kvora::elements {

Quad quad;
SetQ set_q;
PerQuad<bool> q_overlap;

void reset_quadrupoles() {
  quad = Quad{};
  set_q = SetQ{};
  q_overlap = {};
}

void preset_quad_work() {
  Quad& q = quad;
  q.q_zone.fill(0.0);
  for (auto* a : {&q.q_eff_grad, &q.q_eff_k, &q.q_rad2, &q.q_cos_x, &q.q_msin_x, &q.q_cos_y,
                  &q.q_msin_y, &q.q_cos_z, &q.q_msin_z})
    a->fill(0.0);
  q.q_rotated.fill(false);
  q.q_multipole.fill(false);
  q.q_kind.fill(0);
  q.n_quadrupole = 0;
  q.n_quad_profiles = 0;
}

}  // namespace kvora::elements
