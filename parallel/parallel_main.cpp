#include "parallel/parallel_main.hpp"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "parallel/collective_progress.hpp"
#include "parallel/parallel.hpp"
#include "parallel/process_output.hpp"
#include "tracking/cavities/cavity.hpp"
#include "tracking/core/driver.hpp"
#include "tracking/core/particle_messages.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/units.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::parallel {

namespace {

[[noreturn]] void end_all_processes(int status) {
  // What this process kept about its own particles in the step of the stop.
  core::print_kept_particle_messages();
  core::close_all_units();
  std::cout.flush();
  if (settle_stop_message() == StopMessage::left_to_lower_rank) {
    // A process of lower rank met the same stop: it prints the message and ends the run,
    // this process with it.
    for (;;) ::pause();
  }
  if (!master()) {
    // The stop is this process's own: so is its message, kept since the last collective
    // operation.
    const std::string message = kept_process_output();
    restore_process_output();
    std::cout << message << std::flush;
  }
  MPI_Abort(MPI_COMM_WORLD, status == 0 ? 1 : status);
  std::abort();  // not reached
}

void refuse(const char* what) {
  core::fatal({"", std::string("     ") + what, "     Program stops", ""});
}

}  // namespace

void check_parallel_deck() {
  const auto& contrl = deck::contrl;
  // Asked for in the deck, whether or not the deck emits secondary electrons.
  if (contrl.LCLEAN_STACK || contrl.lclean_stack_asked) refuse("lclean_stack is not supported in parallel mode");
  if (deck::bunch.DEBUNCH != 0.0) {
    std::cout << "\n     debunch is untested in parallel mode\n\n";
    ++deck::input.n_warnings;
  }
  const auto& se = elements::c_aperture.SE_D0;
  for (int i = se.lo; i <= se.hi; ++i)
    if (se(i) > 0.0) refuse("secondary emission is not yet supported in parallel mode");
}

int run_parallel_program(int* argc, char*** argv, const std::function<int(int, char**)>& body,
                         const std::function<std::unique_ptr<MpiProcesses>()>& make_layer) {
  parallel_go(argc, argv);
  const std::unique_ptr<MpiProcesses> processes = make_layer ? make_layer() : std::make_unique<MpiProcesses>();
  core::set_procs(processes.get());
  if (!master()) silence_process_output();

  const core::RunEnd end = core::run_program_body([&] { return body(*argc, *argv); });
  if (end.stopped) end_all_processes(end.status);

  core::close_all_units();
  std::cout.flush();
  restore_process_output();
  core::set_procs(nullptr);
  parallel_stop();
  return end.status;
}

int run_kvora_mpi(int argc, char** argv) {
  cavities::offer_tapered_structures(true);
  return run_parallel_program(&argc, &argv, [](int n, char** args) {
    return core::run_kvora(n, args, check_parallel_deck);
  });
}

}  // namespace kvora::parallel
