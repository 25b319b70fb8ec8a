/*
 * Writes elements through their declared bounds and reads them back from the flat storage, so a
 * change in element order or lower-bound handling shows up as a wrong offset. Further checks cover
 * allocation state, zero fill and copying.
 */
#include "tracking/core/farray.hpp"

#include <gtest/gtest.h>

namespace kvora::core {
namespace {

TEST(FArray, BoundsAndColumnMajorOrder) {
  FArray<int, -100, 100> stat;
  stat(-100) = 1;
  stat(100) = 2;
  EXPECT_EQ(stat.data()[0], 1);
  // The offset is the index minus the lower bound: 100 - (-100) = 200.
  EXPECT_EQ(stat.data()[200], 2);

  FArray2<int, 1, 2, -1, 1> t;  // first index fastest
  t(2, -1) = 5;
  t(1, 0) = 7;
  EXPECT_EQ(t.data()[1], 5);
  // (1 - 1) + 2 * (0 - (-1)) = 2.
  EXPECT_EQ(t.data()[2], 7);
}

TEST(DArray, AllocateSetsBoundsAndZeroes) {
  DArray3<double> a;
  EXPECT_FALSE(a.allocated());
  a.allocate(0, 2, 1, 3, -1, 1);
  EXPECT_TRUE(a.allocated());
  EXPECT_EQ(a(2, 3, 1), 0.0);
  a(1, 2, 0) = 4.0;
  // Offsets from the lower bounds are 1, 1, 1 with extents of 3, giving element 13.
  EXPECT_EQ(a.data()[1 + 3 * (1 + 3 * 1)], 4.0);
  a.deallocate();
  EXPECT_FALSE(a.allocated());
}

TEST(DArray, FourAndFiveDimensionsKeepFirstIndexFastest) {
  DArray4<int> m;  // (x node 0..2, y node 0..1, z node 1..2, map 1..2)
  m.allocate(0, 2, 0, 1, 1, 2, 1, 2);
  m(2, 1, 2, 2) = 9;
  m(1, 0, 1, 1) = 3;
  EXPECT_EQ(m.data()[1], 3);
  EXPECT_EQ(m.data()[3 * 2 * 2 * 2 - 1], 9);
  EXPECT_EQ(m.hi(3), 2);

  DArray5<double> f;  // (x 0..1, y 0..1, z 0..1, frequency 1..3, map 1..1)
  f.allocate(0, 1, 0, 1, 0, 1, 1, 3, 1, 1);
  f(1, 0, 1, 2, 1) = 0.5;
  // The map offset is 0, so its term drops out.
  EXPECT_EQ(f.data()[1 + 2 * (0 + 2 * (1 + 2 * 1))], 0.5);
  EXPECT_EQ(f.lo(4), 1);
  f.deallocate();
  EXPECT_FALSE(f.allocated());
}

#ifdef KVORA_BOUNDS_CHECK
TEST(DArrayDeathTest, OutOfBoundsIndexAbortsInCheckedBuilds) {
  DArray<int> a;
  a.allocate(1, 3);
  EXPECT_DEATH(a(4) = 1, "outside bounds 1..3");
}
#endif

}  // namespace
}  // namespace kvora::core

namespace kvora::core {
namespace {

TEST(DArray, LogicalTablesGiveReferencesAndCopyDeeply) {
  DArray<bool> flags;
  flags.allocate(0, 4);
  // Binding to bool& needs a real bool per element; a packed std::vector<bool> proxy would not
  // compile here.
  bool& f = flags(3);
  f = true;
  DArray<bool> copy = flags;
  flags(3) = false;
  EXPECT_TRUE(copy(3));
  EXPECT_FALSE(flags(3));
}

}  // namespace
}  // namespace kvora::core
