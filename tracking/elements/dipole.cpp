#include "tracking/elements/dipole.hpp"

namespace kvora::elements {

Dipole dipole;
PerDipole<bool> d_overlap;

void reset_dipoles() {
  dipole = Dipole{};
  d_overlap = {};
}

void preset_dipole_work() {
  Dipole& d = dipole;
  for (auto* a : {&d.d_pu, &d.d_pz}) a->fill(0.0);
  for (auto* a : {&d.d_nu, &d.d_nz}) a->fill(0.0);
  for (auto* a : {&d.d_uc, &d.d_zc, &d.d_cos_p, &d.d_sin_p, &d.d_cos_r, &d.d_sin_r, &d.d_umin,
                  &d.d_umax, &d.d_zmin, &d.d_zmax})
    a->fill(0.0);
  d.d_pending.fill(false);
  d.d_rotated.fill(false);
  d.n_dipole = 0;
  d.d_species = 0;
}

}  // namespace kvora::elements
