#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "viewers/toolkit/image.hpp"
#include "viewers/toolkit/tests/support/viewer_test_support.hpp"

namespace kvora::toolkit {
namespace {

// A ramp over 11 columns and 2 rows: column i holds (i - 1) / 10, from 0 to 1.
struct Ramp {
  static constexpr int nx = 11, ny = 2;
  float a[nx * ny];
  float tr[6] = {0, 1, 0, 0, 0, 1};
  Ramp() {
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) a[(i - 1) + nx * (j - 1)] = static_cast<float>(i - 1) / 10.0f;
  }
};

TEST(ImageCells, CellsBelowTheLowerEndAreLeftUnpainted) {
  Ramp r;
  r.a[0] = 0.1f;  // one cell exactly at the lower end: the lowest colour
  const pg::CellImage im = image_cells(r.a, Ramp::nx, Ramp::ny, 1, Ramp::nx, 1, Ramp::ny, 0.1f, 1.0f, r.tr, 16, 116, 0);
  EXPECT_EQ(im.at(1, 1), 16);
  EXPECT_EQ(im.at(1, 2), -1);   // 0.0 < 0.1
  for (int i = 2; i <= Ramp::nx; ++i) {
    const double f = (r.a[i - 1] - 0.1) / 0.9;
    EXPECT_EQ(im.at(i, 2), 16 + static_cast<int>(std::lround(100 * f))) << i;
  }
  EXPECT_EQ(im.at(11, 1), 116);
}

TEST(ImageCells, ValuesAboveTheRangeTakeTheHighestColour) {
  Ramp r;
  const pg::CellImage im = image_cells(r.a, Ramp::nx, Ramp::ny, 1, Ramp::nx, 1, 1, 0.0f, 0.5f, r.tr, 16, 255, 0);
  for (int i = 6; i <= Ramp::nx; ++i) EXPECT_EQ(im.at(i, 1), 255) << i;
  EXPECT_EQ(im.at(1, 1), 16);
}

// A reversed scale: a1 maps to the first colour, and cells below a2 are left blank.
TEST(ImageCells, ReversedScaleLeavesCellsBelowTheSmallerLevelBlank) {
  Ramp r;
  const pg::CellImage im = image_cells(r.a, Ramp::nx, Ramp::ny, 1, Ramp::nx, 1, 1, 0.9f, 0.2f, r.tr, 16, 86, 0);
  EXPECT_EQ(im.at(2, 1), -1);       // 0.1 < 0.2
  EXPECT_EQ(im.at(3, 1), 86);       // 0.2 = a2: the last colour
  EXPECT_EQ(im.at(10, 1), 16);      // 0.9 = a1: the first colour
  EXPECT_EQ(im.at(11, 1), 16);      // 1.0 beyond a1: clamped
}

// Logarithmic and square-root transfer: same ends, larger indices in between.
TEST(ImageCells, TransferFunctionsKeepTheEndsAndRiseFaster) {
  Ramp r;
  pg::CellImage lin = image_cells(r.a, Ramp::nx, Ramp::ny, 1, Ramp::nx, 1, 1, 0.0f, 1.0f, r.tr, 0, 100, 0);
  pg::CellImage lg = image_cells(r.a, Ramp::nx, Ramp::ny, 1, Ramp::nx, 1, 1, 0.0f, 1.0f, r.tr, 0, 100, 1);
  pg::CellImage sq = image_cells(r.a, Ramp::nx, Ramp::ny, 1, Ramp::nx, 1, 1, 0.0f, 1.0f, r.tr, 0, 100, 2);
  for (const auto* im : {&lin, &lg, &sq}) {
    EXPECT_EQ(im->at(1, 1), 0);
    EXPECT_EQ(im->at(11, 1), 100);
  }
  EXPECT_EQ(sq.at(5, 1), 63);  // sqrt(0.4)
  EXPECT_GT(lg.at(5, 1), sq.at(5, 1));
  for (int i = 2; i <= Ramp::nx; ++i) EXPECT_GE(lg.at(i, 1), lg.at(i - 1, 1));
}

// A colour range whose first end is -inf (charges summed beyond single precision): the place
// (v - a1) / (a2 - a1) of a value inside it is inf / inf, no colour level: its cells are
// left unpainted, as the cells below the range are.
TEST(ImageCells, ARangeFromMinusInfinityPaintsNoCell) {
  Ramp r;
  const float a1 = -std::numeric_limits<float>::infinity();
  const pg::CellImage im = image_cells(r.a, Ramp::nx, Ramp::ny, 1, Ramp::nx, 1, Ramp::ny, a1, 1.0f, r.tr, 16, 255, 0);
  for (int j = 1; j <= Ramp::ny; ++j)
    for (int i = 1; i <= Ramp::nx; ++i) EXPECT_EQ(im.at(i, j), -1) << "cell " << i << " " << j;
}

class ImageDrawing : public test::ViewerTest {};

TEST_F(ImageDrawing, PgimagSHandsTheCellsToTheDeviceWithItsColourRange) {
  ASSERT_GT(pg::open("/NULL"), 0);
  pg::scir(20, 60);
  pg::sitf(2);
  Ramp r;
  pgimag_s(r.a, Ramp::nx, Ramp::ny, 2, 11, 1, 2, 0.1f, 1.0f, r.tr);
  const auto* c = rec().last("cells");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->v[0], 2.0f);   // i1 .. i2, j1 .. j2
  EXPECT_EQ(c->v[1], 11.0f);
  ASSERT_EQ(c->cells.size(), 20u);
  EXPECT_EQ(c->cells[0], 20);  // 0.1: the first colour of the range
  EXPECT_EQ(c->cells[9], 60);
  EXPECT_EQ(c->cells[4], 20 + static_cast<int>(std::lround(40 * std::sqrt(0.4 / 0.9))));
}

TEST_F(ImageDrawing, InvalidArgumentsDrawNothing) {
  ASSERT_GT(pg::open("/NULL"), 0);
  Ramp r;
  pgimag_s(r.a, Ramp::nx, Ramp::ny, 0, 11, 1, 2, 0.1f, 1.0f, r.tr);   // i1 below 1
  pgimag_s(r.a, Ramp::nx, Ramp::ny, 1, 11, 2, 1, 0.1f, 1.0f, r.tr);   // j1 > j2
  pgimag_s(r.a, Ramp::nx, Ramp::ny, 1, 11, 1, 2, 0.5f, 0.5f, r.tr);   // equal levels
  pg::scir(40, 40);
  pgimag_s(r.a, Ramp::nx, Ramp::ny, 1, 11, 1, 2, 0.1f, 1.0f, r.tr);   // one colour only
  EXPECT_EQ(rec().count("cells"), 0);
}

}  // namespace
}  // namespace kvora::toolkit
