// How the tests start MPI processes, on a machine that runs other work beside them: each
// process may run on every core the test itself may use (the launcher ties no process to
// a core of its choosing), and a process that waits in a collective operation yields its
// core instead of spinning on it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tracking/core/tests/support/test_support.hpp"

namespace kvora::test {
namespace {

// The cores this process may run on, as the kernel lists them ("0-7", "0,1").
std::string allowed_cores() {
  std::istringstream status(read_file("/proc/self/status"));
  const std::string key = "Cpus_allowed_list:";
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return line.substr(line.find_first_not_of(" \t", key.size()));
  return "";
}

class MpiLaunch : public InWorkDir {};

TEST_F(MpiLaunch, ProcessesKeepTheCoresOfTheTestAndYieldWhileWaiting) {
  const std::string cores = allowed_cores();
  ASSERT_FALSE(cores.empty());
  // One and two processes are the counts the launcher would tie to cores 0 and 1.
  for (int np : {1, 2, 3}) {
    SCOPED_TRACE(np);
    const ProgramRun r = run_program(
        KVORA_MPIEXEC, std::string(KVORA_MPIEXEC_FLAGS) + " -np " + std::to_string(np) +
                           " sh -c 'echo cores=$(sed -n \"s/^Cpus_allowed_list:[[:space:]]*//p\" /proc/self/status)"
                           " yield=$OMPI_MCA_mpi_yield_when_idle hwloc=$HWLOC_COMPONENTS'");
    ASSERT_EQ(r.status, 0) << r.out;
    std::istringstream lines(r.out);
    int reported = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("cores=", 0) != 0) continue;
      ++reported;
      EXPECT_EQ(line, "cores=" + cores + " yield=1 hwloc=-gl");
    }
    EXPECT_EQ(reported, np) << r.out;
  }
}

}  // namespace
}  // namespace kvora::test
