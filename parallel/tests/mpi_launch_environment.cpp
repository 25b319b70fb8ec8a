// The environment of a test program that starts MPI processes: the settings the build
// gives in KVORA_MPI_TEST_ENV ("NAME=value NAME=value ..."), set before any test runs, so
// that the launcher and every process it starts carry them.
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

const bool environment_set = [] {
  std::istringstream settings(KVORA_MPI_TEST_ENV);
  for (std::string setting; settings >> setting;) {
    const auto equals = setting.find('=');
    if (equals != std::string::npos) ::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
  }
  return true;
}();

}  // namespace
