// kvora_mpi: track a bunch through the beam line described by <project>.in, the
// particles shared among the MPI processes started by mpirun.
#include "parallel/parallel_main.hpp"

int main(int argc, char** argv) { return kvora::parallel::run_kvora_mpi(argc, argv); }
