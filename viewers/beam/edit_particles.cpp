/*
 * Ties the tools to the run state, so that particle selection and moments both follow row 2 of the
 * steering table.
 */
#include "viewers/beam/edit_particles.hpp"

#include <cmath>

#include "tracking/core/particles.hpp"
#include "tracking/core/status.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/load.hpp"
#include "viewers/toolkit/run_list.hpp"

namespace kvora::beamview {

bool tool_selected(int status) {
  // The range test comes first, so STAT is not indexed with a code beyond its table.
  return status >= core::status::table_lo && status <= core::status::table_hi && deck::steer.STAT(2, status);
}

double run_log_c_b() { return deck::contrl.LBFIELD ? axial_field_c_b(toolkit::bzlog) : 0.0; }

void tool_moments() { compute_moments(2, toolkit::bzlog); }

void update_lorentz_factor(int i) {
  auto& t = core::vector.particles;
  const double px = t(core::kPx, i), py = t(core::kPy, i), pz = t(core::kPz, i);
  t(core::kGamma, i) = std::sqrt(1.0 + px * px + py * py + pz * pz);
}

}  // namespace kvora::beamview
