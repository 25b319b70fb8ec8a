// Stand-ins for the routines of this family that are not built yet.  A deck that
// switches the family on stops here with a clear message; the field routines report
// "no element here", which is what they return when a family has no elements.

#include "tracking/diagnostics/emitt.hpp"
#include "tracking/core/stop.hpp"

#include <string>

namespace kvora::diagnostics {

namespace {
[[noreturn]] void not_built(const char* routine) {
  core::fatal({"", std::string("          Beam diagnostics (") + routine + ") are not available in this build",
               "          Program stops", ""});
}
}  // namespace

void emittance_monitor(bool, int) { not_built("emittance_monitor"); }
void output_emit(bool) { not_built("output_emit"); }
void density_monitor() { not_built("density_monitor"); }

}  // namespace kvora::diagnostics
