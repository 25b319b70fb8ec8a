#include "tracking/spacecharge/scaling.hpp"

namespace kvora::spacecharge {

Scalefac scalefac;

void reset_scalefac() { scalefac = Scalefac{}; }

}  // namespace kvora::spacecharge
