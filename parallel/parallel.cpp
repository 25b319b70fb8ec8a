#include "parallel/parallel.hpp"

#include <algorithm>
#include <cstdlib>

#include "parallel/collective_progress.hpp"

namespace kvora::parallel {

Parallel parallel;

namespace {

// A buffer in memory that all processes of the run share, when they all run on one
// machine: joining the parts of an array, summing them or moving lines between the
// processes then costs each process one copy into it and one copy out of it instead of a
// message from every other process (the node fields of a 64^3 grid on 4 processes, 6.6 MB,
// join in about 1.2 ms instead of 3 ms).  Made at the first use and made again, larger,
// when a larger one comes (every process asks for the same size, so all do so together);
// released before MPI ends.
struct SharedBuffer {
  MPI_Comm node = MPI_COMM_NULL;
  bool allowed = true;
  bool decided = false, usable = false;
  MPI_Win window = MPI_WIN_NULL;
  double* base = nullptr;
  std::size_t capacity = 0;  // doubles

  // Collective: a buffer of at least n doubles, or null when the processes do not all share
  // this machine's memory.
  double* get(std::size_t n) {
    if (!decided) {
      decided = true;
      enter_collective();
      MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node);
      int here = 0, all = 0;
      MPI_Comm_size(node, &here);
      MPI_Comm_size(MPI_COMM_WORLD, &all);
      usable = here == all;
    }
    if (!usable || !allowed) return nullptr;
    if (n > capacity) {
      release_window();
      int rank = 0;
      MPI_Comm_rank(node, &rank);
      double* own = nullptr;
      enter_collective();
      MPI_Win_allocate_shared(rank == 0 ? static_cast<MPI_Aint>(n * sizeof(double)) : 0, sizeof(double), MPI_INFO_NULL,
                              node, &own, &window);
      MPI_Aint bytes = 0;
      int unit = 0;
      MPI_Win_shared_query(window, 0, &bytes, &unit, &base);
      MPI_Win_lock_all(MPI_MODE_NOCHECK, window);
      capacity = n;
    }
    return base;
  }
  // All processes have stored what they put into the buffer (before) and may load what
  // the others put there (after).
  void meet() {
    MPI_Win_sync(window);
    enter_collective();
    MPI_Barrier(node);
    MPI_Win_sync(window);
  }
  // Nobody stores into the buffer again before every process has loaded from it.
  void done() {
    enter_collective();
    MPI_Barrier(node);
  }
  void release_window() {
    if (window != MPI_WIN_NULL) {
      MPI_Win_unlock_all(window);
      enter_collective();
      MPI_Win_free(&window);
    }
    base = nullptr;
    capacity = 0;
  }
  void release() {
    release_window();
    if (node != MPI_COMM_NULL) {
      enter_collective();
      MPI_Comm_free(&node);
    }
    decided = usable = false;
  }
};
SharedBuffer shared_buffer;

}  // namespace

void parallel_go(int* argc, char*** argv) {
  if (MPI_Init(argc, argv) != MPI_SUCCESS) std::exit(1);
  if (MPI_Comm_rank(MPI_COMM_WORLD, &parallel.process_id) != MPI_SUCCESS ||
      MPI_Comm_size(MPI_COMM_WORLD, &parallel.num_processes) != MPI_SUCCESS)
    std::exit(1);
  parallel.parallel_enabled = true;
  open_progress_board();
}

void allow_shared_memory(bool allow) {
  enter_collective();
  MPI_Barrier(MPI_COMM_WORLD);
  shared_buffer.allowed = allow;
}

void parallel_stop() {
  shared_buffer.release();
  close_progress_board();
  MPI_Finalize();
  parallel = Parallel{};
  parallel.num_processes = 1;
}

bool master() { return parallel.process_id == 0; }

bool is_parallel() { return parallel.parallel_enabled; }

void waitall() {
  enter_collective();
  MPI_Barrier(MPI_COMM_WORLD);
}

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
  enter_collective();
  MPI_Bcast(&n, 1, MPI_INT, root, MPI_COMM_WORLD);
  text.resize(static_cast<std::size_t>(n));
  enter_collective();
  MPI_Bcast(text.data(), n, MPI_CHAR, root, MPI_COMM_WORLD);
}

std::vector<std::int32_t> allgatherv_indices(std::span<const std::int32_t> mine) {
  const int p = parallel.num_processes;
  std::vector<int> counts(p);
  int n_local = static_cast<int>(mine.size());
  enter_collective();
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

// Every MPI call of these that waits for the other processes is marked on the progress
// board first (enter_collective, collective_progress.hpp), which also drops what a silent
// process printed before it: all processes reach it after printing the same lines.

void MpiProcesses::sum(std::span<double> v) {
  allreduce(MPI_SUM, v);
}
void MpiProcesses::sum(std::span<int> v) {
  allreduce(MPI_SUM, v);
}
void MpiProcesses::min(std::span<double> v) {
  allreduce(MPI_MIN, v);
}
void MpiProcesses::max(std::span<double> v) {
  allreduce(MPI_MAX, v);
}
void MpiProcesses::max(std::span<int> v) {
  allreduce(MPI_MAX, v);
}
void MpiProcesses::broadcast(std::span<double> v, int root) {
  parallel::broadcast(v, root);
}
void MpiProcesses::broadcast(std::span<int> v, int root) {
  parallel::broadcast(v, root);
}
void MpiProcesses::broadcast(std::string& text, int root) {
  parallel::broadcast(text, root);
}
void MpiProcesses::broadcast(std::span<std::byte> bytes, int root) {
  enter_collective();
  MPI_Bcast(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, root, MPI_COMM_WORLD);
}
std::vector<double> MpiProcesses::join(std::span<const double> mine) {
  return allgatherv(mine);
}
std::vector<int> MpiProcesses::join(std::span<const int> mine) {
  return allgatherv(mine);
}
void MpiProcesses::exchange(std::span<const int> send_counts, std::span<const int> recv_counts, const Pack& pack,
                            const Unpack& unpack) {
  const int p = size_;
  // Every process learns what every other sends to whom (counts[s * p + r]: from s to r).
  std::vector<int> counts(static_cast<std::size_t>(p) * p);
  enter_collective();
  MPI_Allgather(send_counts.data(), p, MPI_INT, counts.data(), p, MPI_INT, MPI_COMM_WORLD);
  std::vector<long> at(counts.size() + 1, 0);  // piece s -> r at at[s * p + r]
  for (std::size_t i = 0; i < counts.size(); ++i) at[i + 1] = at[i] + counts[i];
  if (double* buffer = shared_buffer.get(static_cast<std::size_t>(at.back()))) {
    // Each piece packed straight into the shared buffer, and taken from there.
    for (int q = 0; q < p; ++q)
      if (send_counts[q] > 0) pack(q, buffer + at[rank_ * p + q]);
    shared_buffer.meet();
    for (int q = 0; q < p; ++q)
      if (recv_counts[q] > 0) unpack(q, buffer + at[q * p + rank_]);
    shared_buffer.done();
    return;
  }
  std::vector<int> send_at(p), recv_at(p);
  long sent = 0, received = 0;
  for (int r = 0; r < p; ++r) {
    send_at[r] = static_cast<int>(sent);
    recv_at[r] = static_cast<int>(received);
    sent += send_counts[r];
    received += recv_counts[r];
  }
  std::vector<double> out(static_cast<std::size_t>(sent)), got(static_cast<std::size_t>(received));
  for (int q = 0; q < p; ++q)
    if (send_counts[q] > 0) pack(q, out.data() + send_at[q]);
  enter_collective();
  MPI_Alltoallv(out.data(), send_counts.data(), send_at.data(), MPI_DOUBLE, got.data(), recv_counts.data(),
                recv_at.data(), MPI_DOUBLE, MPI_COMM_WORLD);
  for (int q = 0; q < p; ++q)
    if (recv_counts[q] > 0) unpack(q, got.data() + recv_at[q]);
}
void MpiProcesses::sum_part(std::span<double> v, std::span<const int> counts) {
  long at = 0;
  for (int r = 0; r < rank_; ++r) at += counts[r];
  const std::size_t n = v.size();
  if (double* buffer = shared_buffer.get(n * size_)) {
    // Each process's whole array in its place in the buffer (its own part stays out: it
    // is read from v), then its part summed over the processes in rank order.
    double* own = buffer + n * rank_;
    std::copy(v.begin(), v.begin() + at, own);
    std::copy(v.begin() + at + counts[rank_], v.end(), own + at + counts[rank_]);
    shared_buffer.meet();
    for (long i = at; i < at + counts[rank_]; ++i) {
      double sum = rank_ == 0 ? v[i] : buffer[i];
      for (int q = 1; q < size_; ++q) sum += q == rank_ ? v[i] : buffer[n * q + i];
      v[i] = sum;
    }
    shared_buffer.done();
    return;
  }
  std::vector<double> mine(static_cast<std::size_t>(counts[rank_]));
  enter_collective();
  MPI_Reduce_scatter(v.data(), mine.data(), counts.data(), MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  std::copy(mine.begin(), mine.end(), v.begin() + at);
}
void MpiProcesses::join_parts(std::span<double> v, std::span<const int> counts) {
  std::vector<int> at(size_);
  long before = 0;
  for (int r = 0; r < size_; ++r) {
    at[r] = static_cast<int>(before);
    before += counts[r];
  }
  double* buffer = shared_buffer.get(v.size());
  if (!buffer) {
    enter_collective();
    MPI_Allgatherv(MPI_IN_PLACE, 0, MPI_DATATYPE_NULL, v.data(), counts.data(), at.data(), MPI_DOUBLE, MPI_COMM_WORLD);
    return;
  }
  const auto mine_lo = v.begin() + at[rank_], mine_hi = mine_lo + counts[rank_];
  std::copy(mine_lo, mine_hi, buffer + at[rank_]);
  shared_buffer.meet();
  std::copy(buffer, buffer + at[rank_], v.begin());
  std::copy(buffer + at[rank_] + counts[rank_], buffer + before, mine_hi);
  shared_buffer.done();
}
void MpiProcesses::barrier() {
  waitall();
}


}  // namespace kvora::parallel
