#include "parallel/parallel.hpp"

#include <algorithm>
#include <cstdlib>

#include "parallel/process_output.hpp"

namespace kvora::parallel {

Parallel parallel;

void parallel_go(int* argc, char*** argv) {
  if (MPI_Init(argc, argv) != MPI_SUCCESS) std::exit(1);
  if (MPI_Comm_rank(MPI_COMM_WORLD, &parallel.process_id) != MPI_SUCCESS ||
      MPI_Comm_size(MPI_COMM_WORLD, &parallel.num_processes) != MPI_SUCCESS)
    std::exit(1);
  parallel.parallel_enabled = true;
}

void parallel_stop() {
  MPI_Finalize();
  parallel = Parallel{};
  parallel.num_processes = 1;
}

bool master() { return parallel.process_id == 0; }

bool is_parallel() { return parallel.parallel_enabled; }

void waitall() { MPI_Barrier(MPI_COMM_WORLD); }

void get_range(std::vector<int>& counts, std::vector<int>& offsets, int n, int p, int m) {
  counts.clear();
  offsets.clear();
  if (p <= 0) return;
  for (int i = 0; i < p; ++i) {
    const core::Block b = core::block_of(n, p, i);
    counts.push_back(m * b.size());
    offsets.push_back(m * b.lo);
  }
}

void broadcast(std::string& text, int root) {
  int n = static_cast<int>(text.size());
  MPI_Bcast(&n, 1, MPI_INT, root, MPI_COMM_WORLD);
  text.resize(static_cast<std::size_t>(n));
  MPI_Bcast(text.data(), n, MPI_CHAR, root, MPI_COMM_WORLD);
}

std::vector<std::int32_t> allgatherv_indices(std::span<const std::int32_t> mine) {
  const int p = parallel.num_processes;
  std::vector<int> counts(p);
  int n_local = static_cast<int>(mine.size());
  MPI_Allgather(&n_local, 1, MPI_INT, counts.data(), 1, MPI_INT, MPI_COMM_WORLD);
  int before = 0;
  for (int r = 0; r < parallel.process_id; ++r) before += counts[r];
  std::vector<std::int32_t> shifted(mine.begin(), mine.end());
  for (auto& i : shifted) i += before;
  return allgatherv(std::span<const std::int32_t>(shifted));
}

// ---------------------------------------------------------------------------------------

MpiProcesses::MpiProcesses() {
  rank_ = ::kvora::parallel::parallel.process_id;
  size_ = ::kvora::parallel::parallel.num_processes;
  parallel_ = true;
}

// Every collective is a point that all processes reach after printing the same lines:
// what a silent process printed before it is of no further use (see process_output.hpp).

void MpiProcesses::sum(std::span<double> v) {
  forget_process_output();
  allreduce(MPI_SUM, v);
}
void MpiProcesses::sum(std::span<int> v) {
  forget_process_output();
  allreduce(MPI_SUM, v);
}
void MpiProcesses::min(std::span<double> v) {
  forget_process_output();
  allreduce(MPI_MIN, v);
}
void MpiProcesses::max(std::span<double> v) {
  forget_process_output();
  allreduce(MPI_MAX, v);
}
void MpiProcesses::max(std::span<int> v) {
  forget_process_output();
  allreduce(MPI_MAX, v);
}
void MpiProcesses::broadcast(std::span<double> v, int root) {
  forget_process_output();
  parallel::broadcast(v, root);
}
void MpiProcesses::broadcast(std::span<int> v, int root) {
  forget_process_output();
  parallel::broadcast(v, root);
}
void MpiProcesses::broadcast(std::string& text, int root) {
  forget_process_output();
  parallel::broadcast(text, root);
}
void MpiProcesses::broadcast(std::span<std::byte> bytes, int root) {
  forget_process_output();
  MPI_Bcast(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, root, MPI_COMM_WORLD);
}
std::vector<double> MpiProcesses::join(std::span<const double> mine) {
  forget_process_output();
  return allgatherv(mine);
}
std::vector<int> MpiProcesses::join(std::span<const int> mine) {
  forget_process_output();
  return allgatherv(mine);
}
std::vector<double> MpiProcesses::exchange(std::span<const double> send, std::span<const int> send_counts,
                                           std::span<const int> recv_counts) {
  forget_process_output();
  const int p = size_;
  std::vector<int> send_at(p), recv_at(p);
  long sent = 0, received = 0;
  for (int r = 0; r < p; ++r) {
    send_at[r] = static_cast<int>(sent);
    recv_at[r] = static_cast<int>(received);
    sent += send_counts[r];
    received += recv_counts[r];
  }
  std::vector<double> got(static_cast<std::size_t>(received));
  MPI_Alltoallv(send.data(), send_counts.data(), send_at.data(), MPI_DOUBLE, got.data(), recv_counts.data(),
                recv_at.data(), MPI_DOUBLE, MPI_COMM_WORLD);
  return got;
}
void MpiProcesses::sum_part(std::span<double> v, std::span<const int> counts) {
  forget_process_output();
  long at = 0;
  for (int r = 0; r < rank_; ++r) at += counts[r];
  std::vector<double> mine(static_cast<std::size_t>(counts[rank_]));
  MPI_Reduce_scatter(v.data(), mine.data(), counts.data(), MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  std::copy(mine.begin(), mine.end(), v.begin() + at);
}
void MpiProcesses::join_parts(std::span<double> v, std::span<const int> counts) {
  forget_process_output();
  std::vector<int> at(size_);
  long before = 0;
  for (int r = 0; r < size_; ++r) {
    at[r] = static_cast<int>(before);
    before += counts[r];
  }
  MPI_Allgatherv(MPI_IN_PLACE, 0, MPI_DATATYPE_NULL, v.data(), counts.data(), at.data(), MPI_DOUBLE, MPI_COMM_WORLD);
}
void MpiProcesses::barrier() {
  forget_process_output();
  waitall();
}


}  // namespace kvora::parallel
