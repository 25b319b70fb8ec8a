#include "tracking/diagnostics/core_emit.hpp"

namespace kvora::diagnostics {

CoreEmit coreemit;

}  // namespace kvora::diagnostics
