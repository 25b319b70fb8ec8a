#include "tracking/studies/scanning.hpp"

namespace kvora::studies {

Scanning scanning;

void reset_scanning() { scanning = Scanning{}; }

}  // namespace kvora::studies
