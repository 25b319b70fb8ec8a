// The process layer over MPI: combinations land in their variables, joins keep the rank
// order (also with empty pieces), broadcasts come from any root, blocks cover every
// particle once, and the shared file holds the parts of all processes in rank order.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "parallel/parallel.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/units.hpp"
#include "tracking/core/tests/support/test_support.hpp"

namespace kvora::parallel {
namespace {

const core::Processes& P() { return core::procs(); }
int rank() { return core::procs().rank(); }
int size() { return core::procs().size(); }

TEST(ProcessLayer, TwentyFiveScalarsAreSummedIntoTheirOwnVariables) {
  double v[25];
  for (int k = 0; k < 25; ++k) v[k] = (rank() + 1) * (k + 1.0);
  int n = rank();
  core::procs().sum_all(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12],
                        v[13], v[14], v[15], v[16], v[17], v[18], v[19], v[20], v[21], v[22], v[23], v[24], n);
  const double ranks = size() * (size() + 1) / 2.0;
  for (int k = 0; k < 25; ++k) EXPECT_EQ(v[k], ranks * (k + 1.0)) << "variable " << k;
  EXPECT_EQ(n, size() * (size() - 1) / 2);
}

TEST(ProcessLayer, MinimumAndMaximumOverProcesses) {
  double lo = 10.0 + rank(), hi = -5.0 - rank();
  core::procs().min_all(lo);
  core::procs().max_all(hi);
  EXPECT_EQ(lo, 10.0);
  EXPECT_EQ(hi, -5.0);
  int flags[3] = {rank() == size() - 1 ? 1 : 0, 0, rank() == 0 ? 7 : 2};
  core::procs().max(std::span<int>(flags, 3));
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 0);
  EXPECT_EQ(flags[2], 7);
}

TEST(ProcessLayer, EveryProcessTakesTheValuesOfTheRoot) {
  for (int root = 0; root < size(); ++root) {
    double d[3] = {rank() * 1.5, -1.0 * rank(), 3.0};
    int i[2] = {rank(), 100 + rank()};
    std::string text(static_cast<std::size_t>(rank() * 3 + 1), static_cast<char>('a' + rank()));
    core::procs().broadcast(std::span<double>(d, 3), root);
    core::procs().broadcast(std::span<int>(i, 2), root);
    core::procs().broadcast(text, root);
    EXPECT_EQ(d[0], root * 1.5);
    EXPECT_EQ(d[1], -1.0 * root);
    EXPECT_EQ(i[0], root);
    EXPECT_EQ(i[1], 100 + root);
    EXPECT_EQ(text, std::string(static_cast<std::size_t>(root * 3 + 1), static_cast<char>('a' + root)));
  }
}

// Pieces of 2, 0 and 3 values (repeating over the processes).
int piece_size(int r) { return r % 3 == 0 ? 2 : r % 3 == 1 ? 0 : 3; }

TEST(ProcessLayer, JoinKeepsTheRankOrderAndSkipsEmptyPieces) {
  std::vector<double> mine;
  for (int k = 0; k < piece_size(rank()); ++k) mine.push_back(100.0 * rank() + k);
  const std::vector<double> all = core::procs().join(std::span<const double>(mine));
  std::vector<double> expected;
  for (int r = 0; r < size(); ++r)
    for (int k = 0; k < piece_size(r); ++k) expected.push_back(100.0 * r + k);
  EXPECT_EQ(all, expected);
}

// The combinations of arrays, on a machine that all processes share, go through a buffer
// in shared memory or, as between machines, by messages: both ways are checked.
class ArrayCombination : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { allow_shared_memory(GetParam()); }
  void TearDown() override { allow_shared_memory(true); }
};
INSTANTIATE_TEST_SUITE_P(Paths, ArrayCombination, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "SharedMemory" : "Messages"; });

// Process r sends piece(r, q) values to process q, numbered 1000 r + 10 q + k; what q
// receives from r comes in rank order of the senders, its own piece included.  The pieces
// are alike each way, or differ each way: process r sends q another count than it receives
// from q, and all it sends another count than all it receives.
TEST_P(ArrayCombination, ExchangeDeliversEachPieceToItsProcessInRankOrder) {
  struct Pieces {
    const char* name;
    int (*piece)(int from, int to);
  };
  const Pieces cases[] = {
      {"alike each way", [](int from, int to) { return (from + to) % 3; }},
      {"uneven each way", [](int from, int to) { return (2 * from + to + 1) % 4; }},
  };
  for (const Pieces& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> send_counts, recv_counts, recv_at{0};
    for (int q = 0; q < size(); ++q) {
      send_counts.push_back(c.piece(rank(), q));
      recv_counts.push_back(c.piece(q, rank()));
      recv_at.push_back(recv_at.back() + recv_counts.back());
    }
    std::vector<double> got(static_cast<std::size_t>(recv_at.back()), -1.0);
    core::procs().exchange(
        send_counts, recv_counts,
        [&](int q, double* to) {
          for (int k = 0; k < c.piece(rank(), q); ++k) to[k] = 1000.0 * rank() + 10.0 * q + k;
        },
        [&](int q, const double* from) { std::copy(from, from + recv_counts[q], got.begin() + recv_at[q]); });
    std::vector<double> expected;
    for (int r = 0; r < size(); ++r)
      for (int k = 0; k < c.piece(r, rank()); ++k) expected.push_back(1000.0 * r + 10.0 * rank() + k);
    EXPECT_EQ(got, expected);
  }
}

// Exchanges and joins back to back, one process slow to take what it received in each
// exchange: no process may store the join's values where the slow one still reads those
// of the exchange, nor the next exchange's where it still reads the join's.
TEST_P(ArrayCombination, BackToBackCombinationsKeepEachOnesValues) {
  const int n = 1000;
  std::vector<int> counts(static_cast<std::size_t>(size()), n);
  for (int round = 0; round < 20; ++round) {
    const bool slow = rank() == round % size();
    std::vector<double> got(static_cast<std::size_t>(n) * size(), -1.0);
    core::procs().exchange(
        counts, counts,
        [&](int q, double* to) {
          for (int k = 0; k < n; ++k) to[k] = 1e6 * round + 1e3 * rank() + q + 1e-3 * k;
        },
        [&](int q, const double* from) {
          if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(2));
          std::copy(from, from + n, got.begin() + static_cast<long>(n) * q);
        });
    // Every process goes on to the same combinations, whatever it found.
    int wrong = 0;
    for (int q = 0; q < size(); ++q)
      for (int k = 0; k < n; ++k) wrong += got[static_cast<std::size_t>(n) * q + k] != 1e6 * round + 1e3 * q + rank() + 1e-3 * k;
    EXPECT_EQ(wrong, 0) << "exchange of round " << round;
    // Parts as large as all that one process sends: each covers the place of a sender's pieces.
    const int m = n * size();
    std::vector<int> part_counts(static_cast<std::size_t>(size()), m);
    std::vector<double> parts(static_cast<std::size_t>(m) * size(), -1.0);
    std::fill_n(parts.begin() + static_cast<long>(m) * rank(), m, -2.0 - round - rank());
    core::procs().join_parts(parts, part_counts);
    if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    wrong = 0;
    for (int q = 0; q < size(); ++q)
      for (int k = 0; k < m; ++k) wrong += parts[static_cast<std::size_t>(m) * q + k] != -2.0 - round - q;
    EXPECT_EQ(wrong, 0) << "join of round " << round;
  }
}

// Parts of 2, 0 and 3 values: each process finds the sums over the processes in its own
// part and its own values, untouched, everywhere else.
TEST_P(ArrayCombination, PartSumsLandInTheirOwnersPartOnly) {
  std::vector<int> counts;
  int total = 0;
  for (int q = 0; q < size(); ++q) total += counts.emplace_back(piece_size(q));
  std::vector<double> v(static_cast<std::size_t>(total));
  for (int i = 0; i < total; ++i) v[i] = (rank() + 1) * 100.0 + i;
  const std::vector<double> before = v;
  core::procs().sum_part(v, counts);
  int at = 0;
  for (int q = 0; q < rank(); ++q) at += counts[q];
  const double ranks_plus_one = size() * (size() + 1) / 2.0;  // sum of rank + 1
  for (int i = 0; i < total; ++i) {
    if (i >= at && i < at + counts[rank()])
      EXPECT_EQ(v[i], ranks_plus_one * 100.0 + size() * i) << i;
    else
      EXPECT_EQ(v[i], before[i]) << i;
  }
}

// Parts of 2, 0 and 3 values, each filled in place by its process only: afterwards every
// process holds all of them.
TEST_P(ArrayCombination, PartsJoinInPlace) {
  std::vector<int> counts;
  int total = 0;
  for (int q = 0; q < size(); ++q) total += counts.emplace_back(piece_size(q));
  std::vector<double> v(static_cast<std::size_t>(total), -1.0), expected;
  for (int q = 0, at = 0; q < size(); at += counts[q], ++q)
    for (int k = 0; k < counts[q]; ++k) {
      if (q == rank()) v[at + k] = 100.0 * q + k;
      expected.push_back(100.0 * q + k);
    }
  core::procs().join_parts(v, counts);
  EXPECT_EQ(v, expected);
}

TEST(ProcessLayer, JoinedIndicesPointIntoTheJoinedArray) {
  // Each process numbers its piece from 1; the join makes them the positions 1..n of the
  // whole, as the core emittance needs them.
  std::vector<std::int32_t> mine;
  for (int k = 1; k <= piece_size(rank()); ++k) mine.push_back(k);
  const std::vector<std::int32_t> all = allgatherv_indices(mine);
  std::vector<std::int32_t> expected(all.size());
  std::iota(expected.begin(), expected.end(), 1);
  EXPECT_EQ(all, expected);
  if (size() == 3) {
    EXPECT_EQ(all.size(), 5u);  // pieces 2, 0, 3: those of process 2 shifted by 2
    EXPECT_EQ(all[2], 3);
  }
}

TEST(ProcessLayer, BlocksCoverEveryParticleOnceInRankOrder) {
  for (int n : {0, 1, 2, 7, 10, 11, 1000}) {
    const core::Block b = P().block(n);
    std::vector<int> mine;
    for (int i = b.lo; i <= b.hi; ++i) {
      mine.push_back(i);
      EXPECT_EQ(P().owner(i, n), rank()) << "particle " << i << " of " << n;
    }
    const std::vector<int> all = core::procs().join(std::span<const int>(mine));
    std::vector<int> expected(static_cast<std::size_t>(n));
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(all, expected) << n << " particles";
    if (rank() == 0 && n > 0) {
      EXPECT_EQ(b.lo, 0) << "the reference particle lies with process 0";
    }
  }
}

TEST(ProcessLayer, RangesOfValueTriples) {
  std::vector<int> counts, offsets;
  get_range(counts, offsets, 729, 4, 3);
  EXPECT_EQ(counts, (std::vector<int>{549, 546, 546, 546}));
  EXPECT_EQ(offsets, (std::vector<int>{0, 549, 1095, 1641}));
  get_range(counts, offsets, 2, 4, 5);
  EXPECT_EQ(counts, (std::vector<int>{5, 5, 0, 0}));
  EXPECT_EQ(offsets, (std::vector<int>{0, 5, 0, 0}));
  get_range(counts, offsets, 5, 0, 1);
  EXPECT_TRUE(counts.empty());
}

// A directory that every process sees: made by process 0, its path sent to all.
class SharedDir {
 public:
  SharedDir() {
    if (rank() == 0) dir_.emplace();
    path_ = dir_ ? dir_->path().string() : std::string();
    core::procs().broadcast(path_, 0);
  }
  ~SharedDir() { core::procs().barrier(); }  // nobody writes while process 0 removes it
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::optional<test::ScratchDir> dir_;
  std::string path_;
};

std::string part_of(int r) { return std::string(static_cast<std::size_t>(piece_size(r) * 7), static_cast<char>('A' + r)); }

TEST(SharedFile, HoldsThePartsOfAllProcessesInRankOrder) {
  SharedDir dir;
  const std::string path = dir.file("dump.0100.001");
  if (rank() == 0) test::write_file(path, std::string(5000, 'x'));  // an older, longer file
  const std::string mine = part_of(rank());
  auto f = core::procs().open_shared(path, static_cast<std::int64_t>(mine.size()));
  ASSERT_TRUE(f);
  // Written in two pieces, as the dump writer writes its buffers.
  EXPECT_TRUE(f->write(std::string_view(mine).substr(0, mine.size() / 2)));
  EXPECT_TRUE(f->write(std::string_view(mine).substr(mine.size() / 2)));
  EXPECT_TRUE(f->close());
  std::string expected;
  for (int r = 0; r < size(); ++r) expected += part_of(r);
  EXPECT_EQ(test::read_file(path), expected);
}

TEST(SharedFile, AFileNoProcessCanCreateIsRefusedOnAll) {
  SharedDir dir;
  auto f = core::procs().open_shared(dir.file("no/such/folder/dump.0100.001"), 10);
  EXPECT_FALSE(f);
}

TEST(SharedFile, APartLeftShortFailsOnEveryProcess) {
  SharedDir dir;
  auto f = core::procs().open_shared(dir.file("short.0100.001"), 8);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->write(rank() == size() - 1 ? "1234" : "12345678"));
  EXPECT_FALSE(f->close());
  EXPECT_NE(core::take_failed_write(), "") << "the failure is noted on every process";
}

// A dump on a full disk (a link to /dev/full in its place): the link is written through,
// not replaced, and every process knows the reason, whichever process met it.
TEST(SharedFile, AFullDiskFailsOnEveryProcessWithTheReason) {
  SharedDir dir;
  const std::string path = dir.file("full.0100.001");
  if (rank() == 0) std::filesystem::create_symlink("/dev/full", path);
  core::procs().barrier();
  const std::string mine = part_of(rank());
  auto f = core::procs().open_shared(path, static_cast<std::int64_t>(mine.size()));
  ASSERT_TRUE(f);
  f->write(mine);
  EXPECT_FALSE(f->close());
  EXPECT_EQ(core::take_failed_write(), "No space left on device");
  EXPECT_TRUE(std::filesystem::is_symlink(path));
}

}  // namespace
}  // namespace kvora::parallel
