#include "tracking/input/setup.hpp"

namespace kvora::deck {

// The set-up steps are added here as the element families are built.
void run_setup_sequence() {}

}  // namespace kvora::deck
