// Stand-ins for the routines of this family that are not built yet.  A deck that
// switches the family on stops here with a clear message; the field routines report
// "no element here", which is what they return when a family has no elements.

#include "tracking/cavities/cavity.hpp"
#include "tracking/core/stop.hpp"

#include <string>

namespace kvora::cavities {

namespace {
[[noreturn]] void not_built(const char* routine) {
  core::fatal({"", std::string("          RF cavities (") + routine + ") are not available in this build",
               "          Program stops", ""});
}
}  // namespace

void reade(int) { not_built("reade"); }
void ini_cavity_field() {}
void getem(double, double, double, double&, double&, double&, double&, double&, double&, double, int& j, int) { j = 0; }
void beam_load(double, double) {}
void scale_cavity_field(double) {}
void get_maf_size(const std::string&, int&, int&, int&, int&, int) { not_built("get_maf_size"); }
void get_eqd_size(const std::string&, int&, int&, int&, int&, int) { not_built("get_eqd_size"); }
void get_fem_size(const std::string&, int&, int&, int&) { not_built("get_fem_size"); }
void get_plas_size(const std::string&, int&, int&, int&) { not_built("get_plas_size"); }

}  // namespace kvora::cavities
