// The processes of a run.  `kvora` runs as one process.  `kvora_mpi` runs as several
// processes started together; every one reads the deck and holds every particle, but
// advances only its own consecutive block of the particle table.  The tracking routines
// are written once against this layer: they ask which particles are theirs and combine
// their sums through it.  With one process (the layer `kvora` installs) every block is
// the whole table and every combination leaves the values as they are.
//
//   const auto& procs = core::procs();
//   const Block b = procs.block(n_particles);          // lo .. hi, 0-based
//   for (int i = b.lo; i <= b.hi; ++i) { ... sums ... }
//   procs.sum_all(n, q, sx, sxx);                       // the same sums on every process
//
// Every combination is collective: all processes call the same operations in the same
// order with the same counts, whatever their data (an empty block contributes zeros), or
// the run blocks.  Decisions that lead to a collective call therefore depend only on
// values that are equal on all processes.  Process 0 alone writes to the terminal and
// to the output tables; every process writes its own records of a particle dump into one
// shared file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kvora::core {

// A block of particle indices lo .. hi (0-based); hi = lo - 1 when the block is empty.
struct Block {
  int lo = 0;
  int hi = -1;
  int size() const { return hi >= lo ? hi - lo + 1 : 0; }
  bool holds(int i) const { return i >= lo && i <= hi; }
};

// The split of n items over p parts in rank order: the first n mod p parts hold one item
// more than the others.  An empty part is (0, -1).
Block block_of(int n, int parts, int part);

// A file written by all processes together: process 0's bytes first, then those of
// process 1, and so on.  Each process declares its byte count when the file is opened
// and then writes them in order.  A failure (opening, a write, the closing) is noted with
// its reason on every process (note_failed_write, units.hpp).
class SharedFile {
 public:
  virtual ~SharedFile() = default;
  // Appends bytes to this process's part; false when the write failed.
  virtual bool write(std::string_view bytes) = 0;
  // Collective: closes the file; true only when every process wrote its whole part.
  virtual bool close() = 0;
};

class Processes {
 public:
  virtual ~Processes() = default;

  int rank() const { return rank_; }
  int size() const { return size_; }
  // The process that writes to the terminal and to the output tables.
  bool speaks() const { return rank_ == 0; }
  // A run of the parallel program (also with a single process).
  bool parallel() const { return parallel_; }

  // This process's block of the particles 0 .. n-1, and the process holding index i.
  Block block(int n) const { return block_of(n, size_, rank_); }
  int owner(int i, int n) const;

  // In-place combinations over all processes, element by element.
  virtual void sum(std::span<double> v) {}
  virtual void sum(std::span<int> v) {}
  virtual void min(std::span<double> v) {}
  virtual void max(std::span<double> v) {}
  virtual void max(std::span<int> v) {}
  // Every process takes the values of process `root`.
  virtual void broadcast(std::span<double> v, int root) {}
  virtual void broadcast(std::span<int> v, int root) {}
  virtual void broadcast(std::string& text, int root) {}
  virtual void broadcast(std::span<std::byte> bytes, int root) {}
  // The pieces of all processes joined in rank order; every process gets the whole.
  virtual std::vector<double> join(std::span<const double> mine) { return {mine.begin(), mine.end()}; }
  virtual std::vector<int> join(std::span<const int> mine) { return {mine.begin(), mine.end()}; }
  // Every process sends send_counts[q] values to process q and receives recv_counts[q]
  // values from process q; the counts must match pairwise.  pack(q, to) stores the values
  // for process q at `to`, unpack(q, from) takes those that came from process q; neither
  // is called for a count of zero.  With one process what is packed for process 0 is
  // unpacked.
  using Pack = std::function<void(int, double*)>;
  using Unpack = std::function<void(int, const double*)>;
  virtual void exchange(std::span<const int> send_counts, std::span<const int> recv_counts, const Pack& pack,
                        const Unpack& unpack);
  // The sums over all processes, element by element, where each process needs only its
  // own part of them: the parts lie one after the other in rank order, part p counts[p]
  // values long.  Afterwards this process's part of v holds the sums; the rest of v is
  // left as it was.
  virtual void sum_part(std::span<double> v, std::span<const int> counts) {}
  // Each process holds its own part of v in place (the parts one after the other in rank
  // order, part p counts[p] values long); afterwards every process holds all of them.
  virtual void join_parts(std::span<double> v, std::span<const int> counts) {}
  // All processes have arrived here.
  virtual void barrier() {}
  // Collective: creates (or replaces) the file at `path`, this process to write `bytes`
  // bytes of it.  Null on every process when the file could not be opened by any.
  virtual std::unique_ptr<SharedFile> open_shared(const std::string& path, std::int64_t bytes);

  // Scalars (double or int) combined in place: one message for all of them.
  template <class... T>
  void sum_all(T&... v) {
    combine_scalars([this](std::span<double> b) { sum(b); }, v...);
  }
  template <class... T>
  void min_all(T&... v) {
    combine_scalars([this](std::span<double> b) { min(b); }, v...);
  }
  template <class... T>
  void max_all(T&... v) {
    combine_scalars([this](std::span<double> b) { max(b); }, v...);
  }
  template <class... T>
  void broadcast_all(int root, T&... v) {
    combine_scalars([this, root](std::span<double> b) { broadcast(b, root); }, v...);
  }

  // The value that the first process holding one has (in rank order), on every process.
  // `found` says whether this process holds one.  False on all when none does.  For
  // records of plain values (numbers), sent as they lie in memory.
  template <class T>
  bool first_found(bool found, T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    int first[1] = {found ? size_ - rank_ : 0};  // the largest is the lowest rank
    max(std::span<int>(first, 1));
    if (first[0] == 0) return false;
    broadcast(std::as_writable_bytes(std::span<T>(&value, 1)), size_ - first[0]);
    return true;
  }

 protected:
  int rank_ = 0;
  int size_ = 1;
  bool parallel_ = false;

 private:
  // Counts travel as doubles, exact below 2^53; logicals as 0 or 1.
  template <class Op, class... T>
  static void combine_scalars(Op op, T&... v) {
    static_assert((std::is_arithmetic_v<T> && ...), "scalars only");
    double buffer[] = {static_cast<double>(v)...};
    op(std::span<double>(buffer, sizeof...(T)));
    std::size_t k = 0;
    ((v = from_double<T>(buffer[k++])), ...);
  }
  template <class T>
  static T from_double(double d) {
    if constexpr (std::is_same_v<T, bool>)
      return d != 0.0;
    else
      return static_cast<T>(d);
  }
};

// The processes of this run: one process unless a parallel main installed its layer.
Processes& procs();
// Installs `p` for the rest of the run (null: back to the single process).
void set_procs(Processes* p);

}  // namespace kvora::core
