// Stand-ins for the routines of this family that are not built yet.  A deck that
// switches the family on stops here with a clear message; the field routines report
// "no element here", which is what they return when a family has no elements.

#include "tracking/wakes/wakefield.hpp"
#include "tracking/core/stop.hpp"

#include <string>

namespace kvora::wakes {

namespace {
[[noreturn]] void not_built(const char* routine) {
  core::fatal({"", std::string("          Wakefields (") + routine + ") are not available in this build",
               "          Program stops", ""});
}
}  // namespace

void wake_kick(int&) { not_built("wake_kick"); }

}  // namespace kvora::wakes
