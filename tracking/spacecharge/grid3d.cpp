#include "tracking/spacecharge/grid3d.hpp"

namespace kvora::spacecharge {

Spch3d spch3d;
MgFields mg_fields;

void reset_grid3d() {
  spch3d = Spch3d{};
  mg_fields = MgFields{};
}

}  // namespace kvora::spacecharge
