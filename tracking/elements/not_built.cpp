// Stand-ins for the routines of this family that are not built yet.  A deck that
// switches the family on stops here with a clear message; the field routines report
// "no element here", which is what they return when a family has no elements.

#include "tracking/elements/aperture.hpp"
#include "tracking/elements/laser.hpp"
#include "tracking/core/stop.hpp"

#include <string>

namespace kvora::elements {

namespace {
[[noreturn]] void not_built(const char* routine) {
  core::fatal({"", std::string("          Magnets, lasers, apertures and element groups (") + routine + ") are not available in this build",
               "          Program stops", ""});
}
}  // namespace

void readl(int) { not_built("readl"); }
void getl(double, double, double, double&, double&, double&, double&, double&, double&, double, int& j) { j = 0; }
void get_map_size(const std::string&, int&, int&, int&, int&) { not_built("get_map_size"); }
void ini_aperture(int) { not_built("ini_aperture"); }
void aperture(double&, double&, double&, int&) {}

}  // namespace kvora::elements
