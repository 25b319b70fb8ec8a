// The aperture outline: points of an outline file, and the walls of the apertures of a
// deck as the tracking program sets them up.
#include "viewers/toolkit/aperture_outline.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/input/alloc.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::toolkit {
namespace {

struct Outline {
  std::vector<float> z = std::vector<float>(5000), r = std::vector<float>(5000);
  OutlineBuffer buffer{z, r};
};

TEST(OutlineFile, ReadsItsPointsAndRanges) {
  test::ScratchDir dir;
  // Blank- and comma-separated, with a blank line.
  const std::string file = dir.write("Geometry.dat", "0.5 0.02\n\n-0.1, 0.05\n2.0 0.01\n");
  Outline o;
  const std::string out = test::output_of([&] { read_outline_file(file, o.buffer); });
  EXPECT_EQ(out, "");
  ASSERT_EQ(o.buffer.count, 3);
  EXPECT_FLOAT_EQ(o.buffer.zmin, -0.1f);
  EXPECT_FLOAT_EQ(o.buffer.zmax, 2.0f);
  EXPECT_FLOAT_EQ(o.buffer.rmax, 0.05f);
  EXPECT_FLOAT_EQ(o.z[1], -0.1f);
  EXPECT_FLOAT_EQ(o.r[1], 0.05f);
}

TEST(OutlineFile, PointsBeyondTheCapacityAreLeftOutWithAMessage) {
  test::ScratchDir dir;
  std::string lines;
  for (int i = 0; i < 6000; ++i) lines += std::to_string(i * 0.001) + " 0.01\n";
  const std::string file = dir.write("Geometry.dat", lines);
  Outline o;
  const std::string out = test::output_of([&] { read_outline_file(file, o.buffer); });
  EXPECT_EQ(o.buffer.count, 5000);
  EXPECT_TRUE(o.buffer.full);
  EXPECT_EQ(out, "Aperture files too large\n");
  EXPECT_NEAR(o.buffer.zmax, 4.999f, 1e-6);
}

// A line that cannot be read stops the program with the file and the line; so does a
// number that is not finite or that single precision cannot hold (a NaN radius would
// leave the outline silently missing).
TEST(OutlineFile, AnUnreadableLineStopsTheProgram) {
  for (const char* bad : {"0.5 wall", "0.5 NaN", "nan 0.01", "0.5 -Infinity", "inf 0.01", "0.5 1e300"}) {
    SCOPED_TRACE(bad);
    test::ScratchDir dir;
    const std::string file = dir.write("outline.dat", std::string("0.0 0.01\n0.2 0.01\n") + bad + "\n1.0 0.01\n");
    Outline o;
    const test::Outcome r = test::run([&] { read_outline_file(file, o.buffer); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.prints("Error reading aperture file")) << r.text;
    EXPECT_TRUE(r.prints("outline.dat")) << r.text;
    EXPECT_TRUE(r.prints("line 3")) << r.text;
    EXPECT_TRUE(r.prints("Program stops")) << r.text;
  }
}

// A pipe (deck values in mm, shifted by A_POS), a profile file (z in m, r in mm) and a
// screen, set up by the tracking program's own aperture set-up.
TEST(OutlineFromDeck, DrawsPipesAndProfilesInMetres) {
  using elements::c_aperture;
  test::ScratchDir dir;
  deck::reset_run_state();
  elements::reset_apertures();
  elements::preset_aperture_work();
  c_aperture.FILE_APERTURE(1) = "rad";
  c_aperture.AP_Z1(1) = 1.0;
  c_aperture.AP_Z2(1) = 1.2;
  c_aperture.AP_R(1) = 20.0;
  c_aperture.A_POS(1) = 0.5;
  c_aperture.FILE_APERTURE(2) = dir.write("cone.dat", "2.0 30\n2.5 10\n");
  c_aperture.FILE_APERTURE(3) = "SCR_X";
  c_aperture.AP_Z1(3) = 3.0;
  c_aperture.AP_Z2(3) = 3.1;
  c_aperture.n_aperture = 3;
  deck::alloc_values = deck::AllocValues{};
  deck::alloc_values.n_points = 3;
  deck::alloc(2);
  test::output_of([] {
    for (int j = 1; j <= 3; ++j) elements::ini_aperture(j);
  });

  Outline o;
  outline_from_deck(o.buffer);
  ASSERT_EQ(o.buffer.count, 6);
  const std::vector<std::pair<float, float>> expected = {
      {1.5f, 0.04f}, {1.5f, 0.02f}, {1.7f, 0.02f}, {1.7f, 0.04f}, {2.0f, 0.03f}, {2.5f, 0.01f}};
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(o.z[k], expected[k].first, 1e-6) << k;
    EXPECT_NEAR(o.r[k], expected[k].second, 1e-7) << k;
  }
  EXPECT_FLOAT_EQ(o.buffer.zmin, 1.5f);
  EXPECT_FLOAT_EQ(o.buffer.zmax, 2.5f);
  EXPECT_NEAR(o.buffer.rmax, 0.04f, 1e-7);

  // With room for five points the profile's second point is refused.
  std::vector<float> z(5), r(5);
  OutlineBuffer small{z, r};
  const std::string out = test::output_of([&] { outline_from_deck(small); });
  EXPECT_EQ(small.count, 5);
  EXPECT_EQ(out, "Aperture files too large\n");
}

// The outline file of the working directory, or one whose name is asked for.
TEST(LoadGeom, ReadsGeometryDatOrAsksForAFile) {
  test::WorkDir work;
  test::write_file("Geometry.dat", "0 0\n1 0\n");
  Geometry g;
  load_geom(g, true);  // the deck's apertures are off: the file
  EXPECT_EQ(g.NG, 2);
  EXPECT_FLOAT_EQ(g.RMAX, 0.1f);  // no radius above 0

  std::filesystem::remove("Geometry.dat");
  test::write_file("pipe.dat", "0.0 0.01\n0.5 0.02\n1.0 0.01\n");
  TerminalAnswers answers("nothing.dat\npipe.dat\n");
  const std::string out = test::output_of([&] { load_geom(g, false); });
  EXPECT_EQ(out, "     Enter aperture file name:      File doesn't exist\n     Enter aperture file name: ");
  EXPECT_EQ(g.NG, 3);
  EXPECT_FLOAT_EQ(g.ZMIN, 0.0f);
  EXPECT_FLOAT_EQ(g.ZMAX, 1.0f);
  EXPECT_FLOAT_EQ(g.RMAX, 0.02f);
}

TEST(LoadGeom, TheEndOfTheInputEndsTheQuestion) {
  test::WorkDir work;
  TerminalAnswers answers("nothing.dat\n");
  Geometry g;
  const test::Outcome r = test::run([&] { load_geom(g, false); });
  EXPECT_TRUE(r.stopped);
  EXPECT_NE(r.status, 0);
}

}  // namespace
}  // namespace kvora::toolkit
