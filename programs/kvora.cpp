// kvora: track a bunch through the beam line described by <project>.in.
#include "tracking/core/stop.hpp"
#include "tracking/core/units.hpp"

#include <iostream>

int main(int argc, char** argv) {
  try {
    std::cout << " kvora: the tracking driver is not built yet" << std::endl;
    kvora::core::exit_prog();
  } catch (const kvora::core::ProgramStop& stop) {
    kvora::core::close_all_units();
    std::cout.flush();
    return stop.status;
  }
  return 0;
}
