// Stand-ins for the routines of this family that are not built yet.  A deck that
// switches the family on stops here with a clear message; the field routines report
// "no element here", which is what they return when a family has no elements.

#include "tracking/studies/errors.hpp"
#include "tracking/studies/scanning.hpp"
#include "tracking/core/stop.hpp"

#include <string>

namespace kvora::studies {

namespace {
[[noreturn]] void not_built(const char* routine) {
  core::fatal({"", std::string("          Auto-phasing, scans and error studies (") + routine + ") are not available in this build",
               "          Program stops", ""});
}
}  // namespace

void phas_scan(double, double, int, int) { not_built("phas_scan"); }
void ini_scan() { not_built("ini_scan"); }
void set_scan() { not_built("set_scan"); }
void update_scan() { not_built("update_scan"); }
void ini_errors() { not_built("ini_errors"); }
void set_errors() { not_built("set_errors"); }
void set_bunch_errors() { not_built("set_bunch_errors"); }
void out_error() { not_built("out_error"); }
void close_error() { not_built("close_error"); }

}  // namespace kvora::studies
