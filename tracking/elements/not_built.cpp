// Stand-ins for the routines of this family that are not built yet.  A deck that
// switches the family on stops here with a clear message; the field routines report
// "no element here", which is what they return when a family has no elements.

#include "tracking/elements/aperture.hpp"
#include "tracking/elements/dipole.hpp"
#include "tracking/elements/element_groups.hpp"
#include "tracking/elements/laser.hpp"
#include "tracking/elements/quadrupole.hpp"
#include "tracking/elements/solenoid.hpp"
#include "tracking/core/stop.hpp"

#include <string>

namespace kvora::elements {

namespace {
[[noreturn]] void not_built(const char* routine) {
  core::fatal({"", std::string("          Magnets, lasers, apertures and element groups (") + routine + ") are not available in this build",
               "          Program stops", ""});
}
}  // namespace

void readb(int) { not_built("readb"); }
void getb(double, double, double, double&, double&, double&, int& j) { j = 0; }
void readq(int) { not_built("readq"); }
void getq(double, double, double, double&, double&, double&, int& j) { j = 0; }
void readd(int) { not_built("readd"); }
void getd(double, double, double, double&, double&, double&, int& j) { j = 0; }
void ini_mod() {}
void set_mod_ante() { not_built("set_mod_ante"); }
void set_mod_post() { not_built("set_mod_post"); }

}  // namespace kvora::elements
