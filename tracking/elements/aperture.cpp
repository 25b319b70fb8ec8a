#include "tracking/elements/aperture.hpp"

namespace kvora::elements {

CAperture c_aperture;
PerAperture0<bool> a_overlap;

void reset_apertures() {
  c_aperture = CAperture{};
  a_overlap = {};
}

void preset_aperture_work() {
  CAperture& a = c_aperture;
  a.ap_r2.fill(0.0);
  for (auto* v : {&a.ap_z1, &a.ap_z2}) v->fill(0.0);
  a.ap_r.fill(0.0);
  a.ap_gr.fill(0.0);
  a.ap_gr2.fill(0.0);
  for (auto* v : {&a.a_cos_x, &a.a_sin_x, &a.a_cos_y, &a.a_sin_y, &a.a_cos_z, &a.a_sin_z, &a.cos_tot})
    v->fill(0.0);
  for (auto* v : {&a.ap_pipe, &a.ap_disc, &a.ap_rings, &a.ap_secondary, &a.ap_rotated, &a.ap_reflect})
    v->fill(false);
  a.ap_se_field.fill(false);
  a.n_aperture = 0;
  a.ap_kind.fill(0);
}

}  // namespace kvora::elements
