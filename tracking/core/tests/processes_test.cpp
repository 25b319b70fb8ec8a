// The single process of `kvora` and the block partition that both programs use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tracking/core/processes.hpp"
#include "tracking/core/tests/support/test_support.hpp"

namespace kvora::core {
namespace {

// One expected partition: blocks[r] is the inclusive range lo..hi of part r. With 10 over 4 the
// quotient is 2 and the remainder 2, so the first two parts hold 3 particles and the others 2.
struct Split {
  int n, parts;
  std::vector<Block> blocks;
};

TEST(BlockPartition, ConsecutiveBlocksLongestFirst) {
  const Split cases[] = {
      {10, 4, {{0, 2}, {3, 5}, {6, 7}, {8, 9}}},
      {2, 4, {{0, 0}, {1, 1}, {0, -1}, {0, -1}}},   // the last processes own no particle
      {7, 7, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}}},
      {0, 3, {{0, -1}, {0, -1}, {0, -1}}},
      {5, 1, {{0, 4}}},
  };
  for (const Split& c : cases) {
    for (int r = 0; r < c.parts; ++r) {
      // A part without particles must come back as exactly {0, -1}, so that a loop from lo to hi
      // runs zero times.
      const Block b = block_of(c.n, c.parts, r);
      EXPECT_EQ(b.lo, c.blocks[r].lo) << c.n << " over " << c.parts << ", part " << r;
      EXPECT_EQ(b.hi, c.blocks[r].hi) << c.n << " over " << c.parts << ", part " << r;
    }
  }
}

// A stand-in for the process `rank` of `size` processes, for the partition alone.
struct Member : Processes {
  // Sets the inherited rank and size directly, so any layout can be tried inside one process.
  Member(int r, int s) {
    rank_ = r;
    size_ = s;
  }
};

TEST(BlockPartition, EveryParticleHasExactlyTheOwnerWhoseBlockHoldsIt) {
  for (int size : {1, 2, 3, 4, 7, 8})
    for (int n : {0, 1, 3, 7, 8, 9, 100, 1001}) {
      // -1 marks a particle that no block has claimed yet, which lets the loop below notice a
      // second claim.
      std::vector<int> owners(static_cast<std::size_t>(n), -1);
      for (int r = 0; r < size; ++r) {
        const Member m(r, size);
        const Block b = m.block(n);
        for (int i = b.lo; i <= b.hi; ++i) {
          EXPECT_EQ(owners[i], -1) << "particle " << i << " in two blocks";
          owners[i] = r;
        }
      }
      for (int i = 0; i < n; ++i) {
        // Every owner is asked of rank 0, so the answer has to come from i, n and the size, not
        // from the asking rank.
        EXPECT_EQ(Member(0, size).owner(i, n), owners[i]) << i << " of " << n << " over " << size;
      }
    }
}

TEST(SingleProcess, CombinationsLeaveTheValuesAsTheyAre) {
  Processes& p = procs();
  EXPECT_EQ(p.size(), 1);
  EXPECT_TRUE(p.speaks());
  EXPECT_FALSE(p.parallel());
  double a = 1.25, b = -3.0;
  int n = 17;
  bool flag = true;
  // Exact comparison is right below: combining the values of one process must not even round them.
  p.sum_all(a, n, flag);
  p.min_all(b);
  p.broadcast_all(0, a, b);
  EXPECT_EQ(a, 1.25);
  EXPECT_EQ(b, -3.0);
  EXPECT_EQ(n, 17);
  EXPECT_TRUE(flag);
  const std::vector<double> piece{1.0, 2.0};
  EXPECT_EQ(p.join(std::span<const double>(piece)), piece);
  const Block all = p.block(12);
  EXPECT_EQ(all.lo, 0);
  EXPECT_EQ(all.hi, 11);
}

TEST(SingleProcess, TheSharedFileIsAnOrdinaryFile) {
  test::ScratchDir dir;
  // The old content is longer than the six bytes written later, so a file that was not truncated
  // would show trailing z's.
  const std::string path = dir.write("dump.0001.001", std::string(300, 'z'));  // replaced
  auto f = procs().open_shared(path, 6);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->write("abc"));
  EXPECT_TRUE(f->write("def"));
  EXPECT_TRUE(f->close());
  EXPECT_EQ(test::read_file(path), "abcdef");
  // A directory that does not exist gives an empty handle, not an exception.
  EXPECT_FALSE(procs().open_shared(dir.file("missing/dir/dump"), 1));
}

}  // namespace
}  // namespace kvora::core
