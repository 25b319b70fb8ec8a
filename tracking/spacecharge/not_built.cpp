// Stand-ins for the routines of this family that are not built yet.  A deck that
// switches the family on stops here with a clear message; the field routines report
// "no element here", which is what they return when a family has no elements.

#include "tracking/spacecharge/curved_cathode.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "tracking/spacecharge/scaling.hpp"
#include "tracking/core/stop.hpp"

#include <string>

namespace kvora::spacecharge {

namespace {
[[noreturn]] void not_built(const char* routine) {
  core::fatal({"", std::string("          Space-charge solvers (") + routine + ") are not available in this build",
               "          Program stops", ""});
}
}  // namespace

void getsp_chn(double, double, double& er, double& ez, double& cbphi) { er = ez = cbphi = 0.0; }
void set_scale() { not_built("set_scale"); }
void ini_set_scale() { not_built("ini_set_scale"); }
void q_scale() {}
void ini_curvcath() { not_built("ini_curvcath"); }

}  // namespace kvora::spacecharge
