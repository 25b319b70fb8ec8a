// Stand-ins for the cavity kinds that are not built yet: 3D field maps (free and
// equidistant grids), plasma cavities, plasma lenses and finite-element modes.  A deck
// that uses one stops at its set-up with a clear message, so the field routines below are
// never reached in a run; they report "no cavity here".

#include <string>

#include "tracking/cavities/cavity_kinds.hpp"
#include "tracking/core/stop.hpp"

namespace kvora::cavities {

namespace {
[[noreturn]] void not_built(const char* routine) {
  core::fatal({"", std::string("          RF cavities (") + routine + ") are not available in this build",
               "          Program stops", ""});
}
}  // namespace

void get_maf_size(const std::string&, int&, int&, int&, int&, int) { not_built("get_maf_size"); }
void get_eqd_size(const std::string&, int&, int&, int&, int&, int) { not_built("get_eqd_size"); }
void get_fem_size(const std::string&, int&, int&, int&) { not_built("get_fem_size"); }
void get_plas_size(const std::string&, int&, int&, int&) { not_built("get_plas_size"); }

void setup_threedim(int) { not_built("setup_threedim"); }
void setup_ethreedim(int) { not_built("setup_ethreedim"); }
void setup_plasma(int) { not_built("setup_plasma"); }
void setup_plasma_lens(int) { not_built("setup_plasma_lens"); }
void setup_fem(int) { not_built("setup_fem"); }

void three_dim(double, double, double, double&, double&, double&, double&, double&, double&,
               double, int& jcav) {
  jcav = 0;
}
void ethree_dim(double, double, double, double&, double&, double&, double&, double&, double&,
                double, int& jcav) {
  jcav = 0;
}
void plasma_field(double, double, double, double&, double&, double&, double&, double&, double&,
                  double, int& jcav, int) {
  jcav = 0;
}
void plasma_lens_field(double, double, double, double&, double&, double&, double&, double&,
                       double&, int& jcav) {
  jcav = 0;
}
void fem_field(double, double, double, double&, double&, double&, double&, double&, double&,
               double, int& jcav) {
  jcav = 0;
}

}  // namespace kvora::cavities
