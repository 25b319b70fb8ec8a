// Main of the MPI test programs: every process runs every test case; the parallel
// process layer is installed for them.  Process 0 reports as usual; the other processes
// report only their failures, marked with their rank.  The program fails on every
// process when a case failed on any.
#include <gtest/gtest.h>

#include <cstdio>

#include "parallel/parallel.hpp"

namespace {

class FailureReporter : public ::testing::EmptyTestEventListener {
 public:
  explicit FailureReporter(int rank) : rank_(rank) {}
  void OnTestPartResult(const ::testing::TestPartResult& r) override {
    if (!r.failed()) return;
    std::printf("[process %d] %s:%d: Failure\n%s\n", rank_, r.file_name() ? r.file_name() : "?",
                r.line_number(), r.message());
    std::fflush(stdout);
  }

 private:
  int rank_;
};

}  // namespace

int main(int argc, char** argv) {
  kvora::parallel::parallel_go(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int rank = kvora::parallel::parallel.process_id;
  if (rank != 0) {
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
    listeners.Append(new FailureReporter(rank));
  }
  int status = 0;
  {
    kvora::parallel::MpiProcesses processes;
    kvora::core::set_procs(&processes);
    status = RUN_ALL_TESTS();
    kvora::core::set_procs(nullptr);
  }
  MPI_Allreduce(MPI_IN_PLACE, &status, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  kvora::parallel::parallel_stop();
  return status;
}
