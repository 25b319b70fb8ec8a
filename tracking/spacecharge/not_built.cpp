// Stand-ins for the three-dimensional space-charge solvers, which are not part of this
// build.  A deck that asks for them (LSPCH3D, LSPCH3DMG, or the hand-over of L2D_3D and
// L2D_3DMG at Z_TRANS) stops with a clear message; the 3D field lookup returns no field.

#include <string>

#include "tracking/core/stop.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "tracking/spacecharge/scaling.hpp"

namespace kvora::spacecharge {

namespace {
[[noreturn]] void not_built(const char* routine) {
  core::fatal({"", std::string("          Three-dimensional space-charge solver (") + routine +
                       ") is not available in this build",
               "          Program stops", ""});
}
}  // namespace

void scgridinterpolate(double, double, double, double&, double&, double&, double&, double&, double&) {}
void set_scale3d() { not_built("set_scale3d"); }
void set_scale3d_mg() { not_built("set_scale3d_mg"); }
void ini_set_scale3d() { not_built("ini_set_scale3d"); }
void add_fields_a() { not_built("add_fields_a"); }

}  // namespace kvora::spacecharge
