#include "tracking/spacecharge/curved_cathode.hpp"

namespace kvora::spacecharge {

CurveCath curve_cath;

void reset_curved_cathode() { curve_cath = CurveCath{}; }

}  // namespace kvora::spacecharge
