/*
 * Holds the viewer-wide plot switches and cathode record; the switches' start values stand in both
 * the initialiser and the reset and must agree.
 */
#include "viewers/field/sc_records.hpp"

namespace kvora::fieldview {

Logo3 logo3 = [] {
  Logo3 l;
  l(1) = false;
  l(logo3_word::across) = true;
  l(logo3_word::along_y) = false;
  l(logo3_word::grid_lines) = true;
  return l;
}();

VelProfile vel_profile;

void reset_space_charge_records() {
  logo3(1) = false;
  logo3(logo3_word::across) = true;
  logo3(logo3_word::along_y) = false;
  logo3(logo3_word::grid_lines) = true;
  vel_profile = VelProfile{};
}

}  // namespace kvora::fieldview
