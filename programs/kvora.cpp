// kvora: track a bunch through the beam line described by <project>.in.
#include "tracking/core/driver.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/units.hpp"

#include <exception>
#include <iostream>
#include <new>

int main(int argc, char** argv) {
  int status = 0;
  try {
    status = kvora::core::run_kvora(argc, argv);
  } catch (const kvora::core::ProgramStop& stop) {
    status = stop.status;
  } catch (const std::bad_alloc&) {
    std::cout << "\n          Not enough memory for this run\n          Program stops\n" << std::endl;
    status = kvora::core::exit_status::fatal;
  } catch (const std::exception& e) {
    std::cout << "\n          Internal error: " << e.what() << "\n          Program stops\n" << std::endl;
    status = kvora::core::exit_status::internal;
  }
  kvora::core::close_all_units();
  std::cout.flush();
  return status;
}
