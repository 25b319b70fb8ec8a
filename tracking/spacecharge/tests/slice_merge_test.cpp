// Merged slices of the ring grid: blocks share their charge, become one slice each after
// the field summation, and keep the total charge; blocks reaching below slice 1 start at
// slice 1.

#include <gtest/gtest.h>

#include "sc_test_support.hpp"
#include "tracking/spacecharge/ring_solver_detail.hpp"

namespace kvora::spacecharge::test {
namespace {

// Merge triples as the set-up keeps them: (first slice, block width, blocks less one).
void set_merges(std::initializer_list<std::array<int, 3>> triples) {
  grid.n_merge = 0;
  for (const auto& t : triples) {
    ++grid.n_merge;
    for (int i = 1; i <= 3; ++i) grid.merge(i, grid.n_merge) = t[i - 1];
  }
  deck::contrl.l_merge = grid.n_merge > 0;
}

// A synthetic grid state: node field = slice index, charge of slice j in ring i = i + 10 j.
void synthetic(int nlong) {
  for (int j = -2; j <= grid.NLONG_IN + 3; ++j) {
    spch.z_bin(j) = 0.1 * (j - 1);
    for (int m = 1; m <= grid.NRAD + 2; ++m) {
      spch.er(m, j) = j;
      spch.ez(m, j) = -j;
    }
  }
  for (int j = 1; j <= nlong; ++j)
    for (int i = 1; i <= grid.NRAD; ++i) spch.s_charge(i, j) = i + 10.0 * j;
}

double ring_charge(int i, int first, int last) {
  double sum = 0;
  for (int j = first; j <= last; ++j) sum += spch.s_charge(i, j);
  return sum;
}

TEST(SliceMerge, BlocksOfTwoTakeTheMeanAndBlocksOfThreeTheMiddle) {
  make_ring_grid({.nrad = 3, .nlong = 10});
  synthetic(10);
  set_merges({{2, 2, 0}, {5, 3, 0}});  // slices 2-3 and 5-7
  const double total = ring_charge(2, 1, 10);
  detail::merge_block_average(10);
  EXPECT_DOUBLE_EQ(spch.s_charge(2, 2), spch.s_charge(2, 3));
  const int n = detail::merge_compact(10);
  EXPECT_EQ(n, 7);
  EXPECT_DOUBLE_EQ(spch.er(1, 2), 2.5);  // mean of slices 2 and 3
  EXPECT_DOUBLE_EQ(spch.ez(3, 2), -2.5);
  EXPECT_DOUBLE_EQ(spch.er(1, 3), 4.0);
  EXPECT_DOUBLE_EQ(spch.er(2, 4), 6.0);  // middle of slices 5, 6, 7
  EXPECT_DOUBLE_EQ(spch.er(1, 5), 8.0);
  EXPECT_DOUBLE_EQ(spch.er(1, 8), 11.0) << "the guard slices move down";
  EXPECT_DOUBLE_EQ(spch.er(1, 10), 13.0);
  EXPECT_DOUBLE_EQ(spch.z_bin(4), 0.4) << "lower edge of the block 5-7";
  EXPECT_DOUBLE_EQ(spch.z_bin(5), 0.7);
  EXPECT_NEAR(ring_charge(2, 1, n), total, 1e-12);
}

TEST(SliceMerge, BlockReachingBelowSliceOneStartsThere) {
  make_ring_grid({.nrad = 2, .nlong = 10});
  // With 9 slices in this calculation the blocks move down by one: the first block (slices
  // 1-3 of the deck) covers slices 0..2, of which 1 and 2 are valid.
  synthetic(9);
  set_merges({{1, 3, 1}});
  const double total = ring_charge(1, 1, 9);
  const double s1 = spch.s_charge(1, 1), s2 = spch.s_charge(1, 2);
  detail::merge_block_average(9);
  EXPECT_DOUBLE_EQ(spch.s_charge(1, 1), 0.5 * (s1 + s2));
  EXPECT_TRUE(spch.msk(1));
  EXPECT_FALSE(spch.msk(2));
  EXPECT_TRUE(spch.msk(0)) << "the guard slices are never merged";
  const int n = detail::merge_compact(9);
  EXPECT_EQ(n, 9 - 1 - 2);
  EXPECT_DOUBLE_EQ(spch.s_charge(1, 1), s1 + s2);
  EXPECT_NEAR(ring_charge(1, 1, n), total, 1e-12);

  // A block entirely below slice 1 is left alone.
  synthetic(5);
  set_merges({{1, 2, 0}});
  detail::merge_block_average(5);
  for (int j = -2; j <= 13; ++j) EXPECT_TRUE(spch.msk(j)) << j;
  EXPECT_EQ(detail::merge_compact(5), 5);
}

// MERGE_1 = (5, 16, 4) on 20 slices: three blocks of four slices, 9 slices fewer; the
// field of the sphere is still its field, and the charge is kept.
TEST(SliceMerge, MergedSlicesInAFullCalculation) {
  make_ring_grid({.nrad = 8, .nlong = 20, .cell_var = 1.0});
  set_merges({{5, 4, 2}});
  load_particles(uniform_sphere(1.0, 1.0e-3, 0.0, 160));
  setup_field();
  ASSERT_FALSE(deck::contrl.l_no_field);
  EXPECT_EQ(grid.nlong, 11);
  double q = 0;
  for (int j = 1; j <= grid.nlong; ++j)
    for (int i = 1; i <= grid.NRAD; ++i) q += spch.s_charge(i, j);
  EXPECT_NEAR(q, 1.0, 1e-12);
  // The node of a block lies at its centre.
  const double dz = (grid.zmax - grid.zmin) / 20;
  EXPECT_NEAR(spch.z_binc(1, 5), grid.zmin + 6 * dz, 1e-12);
  EXPECT_NEAR(spch.z_binc(1, 6), grid.zmin + 10 * dz, 1e-12);
  for (int j = -2; j <= grid.nlong + 2; ++j) EXPECT_GT(spch.z_binc(1, j + 1), spch.z_binc(1, j));
  const double e_surface = k_coulomb / 1.0e-6;
  for (double z : {-0.6e-3, -0.2e-3, 0.3e-3, 0.7e-3}) {
    const Field f = lookup(z, 0.4e-3);
    const double d = std::hypot(z, 0.4e-3);
    EXPECT_NEAR(f.ez, sphere_field(1.0, 1.0e-3, d) * z / d, 0.03 * e_surface) << z;
    EXPECT_NEAR(f.er, sphere_field(1.0, 1.0e-3, d) * 0.4e-3 / d, 0.03 * e_surface) << z;
  }
}

}  // namespace
}  // namespace kvora::spacecharge::test
