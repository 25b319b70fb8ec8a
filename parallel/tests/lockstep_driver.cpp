// kvora_mpi with a deliberately broken process layer: process 1 takes part in every sum
// but goes on with its own values, as if it had forgotten to use the combined ones.  The
// lockstep check is to catch the processes drifting apart.
#include <memory>
#include <vector>

#include "parallel/parallel_main.hpp"
#include "tracking/core/driver.hpp"

namespace {

class ForgetfulSums : public kvora::parallel::MpiProcesses {
 public:
  void sum(std::span<double> v) override {
    if (rank() != 1) return MpiProcesses::sum(v);
    std::vector<double> ignored(v.begin(), v.end());
    MpiProcesses::sum(ignored);
  }
};

}  // namespace

int main(int argc, char** argv) {
  return kvora::parallel::run_parallel_program(
      &argc, &argv, [](int n, char** args) { return kvora::core::run_kvora(n, args, kvora::parallel::check_parallel_deck); },
      [] { return std::make_unique<ForgetfulSums>(); });
}
