#include "tracking/elements/element_groups.hpp"

namespace kvora::elements {

ModPara mod_para;

void reset_element_groups() { mod_para = ModPara{}; }

}  // namespace kvora::elements
