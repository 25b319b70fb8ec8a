// The MPI process layer of `kvora_mpi`: start and end of MPI, rank and count of the
// processes, the typed collective operations on the world communicator, and the
// process layer of the tracking routines (core::Processes) built on them.
//
// Every process of a run executes the same program on the same deck.  Collectives are
// reached by all processes in the same order with the same counts, and every MPI call
// that waits for the others is marked on the progress board first (enter_collective); 64-bit reals travel as
// 64-bit reals, integers as 32-bit integers, texts as characters.
#pragma once

#include <mpi.h>

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "parallel/collective_progress.hpp"
#include "tracking/core/processes.hpp"

namespace kvora::parallel {

// Module `parallel`.
struct Parallel {
  int process_id = 0;        // rank in the world communicator; 0 prints and writes
  int num_processes = 0;     // processes of the run
  bool parallel_enabled = false;  // between parallel_go and parallel_stop
};
extern Parallel parallel;

// Starts MPI and fills `parallel`.  A failure of the start ends the process at once.
void parallel_go(int* argc, char*** argv);
// Ends MPI; the module goes back to one process.
void parallel_stop();

bool master();       // this is process 0
bool is_parallel();  // MPI is running (also with one process)
void waitall();      // all processes have arrived here

// The split of n items of m values each over p parts (counts and offsets in values): the
// first n mod p parts hold one item more; an empty part has offset 0.
void get_range(std::vector<int>& counts, std::vector<int>& offsets, int n, int p, int m);

// ---------------------------------------------------------------------------------------
// Typed collectives on the world communicator

template <class T>
MPI_Datatype mpi_type() {
  if constexpr (std::is_same_v<T, double>)
    return MPI_DOUBLE;
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return MPI_INT32_T;
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return MPI_INT64_T;
  else if constexpr (std::is_same_v<T, char>)
    return MPI_CHAR;
  else
    static_assert(sizeof(T) == 0, "no MPI type for this element");
}

// Every process takes the values of `root`.
template <class T>
void broadcast(std::span<T> v, int root = 0) {
  enter_collective();
  MPI_Bcast(v.data(), static_cast<int>(v.size()), mpi_type<T>(), root, MPI_COMM_WORLD);
}
// A text of any length: its length travels first.
void broadcast(std::string& text, int root = 0);

// In-place reduction with `op` (MPI_SUM, MPI_MIN, MPI_MAX), element by element.
template <class T>
void allreduce(MPI_Op op, std::span<T> v) {
  if (v.empty()) return;
  enter_collective();
  MPI_Allreduce(MPI_IN_PLACE, v.data(), static_cast<int>(v.size()), mpi_type<T>(), op, MPI_COMM_WORLD);
}

// Scalars of one type reduced together in one message, in argument order.
template <class T, class... U>
void allreduce(MPI_Op op, T& first, U&... rest) {
  static_assert((std::is_same_v<T, U> && ...), "scalars of one type");
  T buffer[] = {first, rest...};
  allreduce(op, std::span<T>(buffer, 1 + sizeof...(U)));
  std::size_t k = 0;
  first = buffer[k++];
  ((rest = buffer[k++]), ...);
}

// The pieces of all processes joined in rank order on every process.
template <class T>
std::vector<T> allgatherv(std::span<const T> mine) {
  const int p = parallel.num_processes;
  std::vector<int> counts(p), displs(p);
  int n_local = static_cast<int>(mine.size());
  enter_collective();
  MPI_Allgather(&n_local, 1, MPI_INT, counts.data(), 1, MPI_INT, MPI_COMM_WORLD);
  long total = 0;
  for (int r = 0; r < p; ++r) {
    displs[r] = static_cast<int>(total);
    total += counts[r];
  }
  std::vector<T> all(static_cast<std::size_t>(total));
  enter_collective();
  MPI_Allgatherv(mine.data(), n_local, mpi_type<T>(), all.data(), counts.data(), displs.data(),
                 mpi_type<T>(), MPI_COMM_WORLD);
  return all;
}

// The join of index pieces: the indices of each process's piece (counted from 1 within
// the piece) become indices into the joined array.
std::vector<std::int32_t> allgatherv_indices(std::span<const std::int32_t> mine);

// Whether processes that all run on one machine may combine arrays through a buffer in
// shared memory (the default); when not, every combination goes by messages, as between
// machines.  Collective: every process sets the same.
void allow_shared_memory(bool allow);

// ---------------------------------------------------------------------------------------
// The process layer of the tracking routines over MPI.

class MpiProcesses : public core::Processes {
 public:
  MpiProcesses();

  void sum(std::span<double> v) override;
  void sum(std::span<int> v) override;
  void min(std::span<double> v) override;
  void max(std::span<double> v) override;
  void max(std::span<int> v) override;
  void broadcast(std::span<double> v, int root) override;
  void broadcast(std::span<int> v, int root) override;
  void broadcast(std::string& text, int root) override;
  void broadcast(std::span<std::byte> bytes, int root) override;
  std::vector<double> join(std::span<const double> mine) override;
  std::vector<int> join(std::span<const int> mine) override;
  void exchange(std::span<const int> send_counts, std::span<const int> recv_counts, const Pack& pack,
                const Unpack& unpack) override;
  void sum_part(std::span<double> v, std::span<const int> counts) override;
  void join_parts(std::span<double> v, std::span<const int> counts) override;
  void barrier() override;
  std::unique_ptr<core::SharedFile> open_shared(const std::string& path, std::int64_t bytes) override;
};

}  // namespace kvora::parallel
