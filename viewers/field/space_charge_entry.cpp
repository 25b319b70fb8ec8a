/*
 * Answers the menu row with one terminal line, leaving the choice word untouched.
 */
#include "viewers/field/space_charge_entry.hpp"

#include <iostream>

namespace kvora::fieldview {

void space_charge_fields() {
  std::cout << "     The space-charge viewer is not part of this field viewer yet\n";
}

}  // namespace kvora::fieldview
