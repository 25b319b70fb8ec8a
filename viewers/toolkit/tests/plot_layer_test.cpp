#include <gtest/gtest.h>

#include <cstdlib>

#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/plot_record.hpp"
#include "viewers/toolkit/tests/support/viewer_test_support.hpp"

namespace kvora::toolkit {
namespace {

using pg::DeviceKind;

struct DeviceCase {
  const char* devspec;
  bool valid;
  DeviceKind kind;
  const char* giza;
  const char* file;
  bool colour;
  bool portrait;
};

// The device names the viewers give, and what giza is asked for.
TEST(TranslateDevice, NamesOfTheViewersMapToGizaDevices) {
  const DeviceCase cases[] = {
      {"102/XWINDOW", true, DeviceKind::window, "/xw", "102", true, false},
      {"101/xwindow", true, DeviceKind::window, "/xw", "101", true, false},
      {"/XSERVE", true, DeviceKind::window, "/xw", "", true, false},
      {"plot.ps/PS", true, DeviceKind::postscript, "/ps", "plot.ps", false, false},
      {"plot.ps/VPS", true, DeviceKind::postscript, "/vps", "plot.ps", false, true},
      {"beam.ps/CPS", true, DeviceKind::postscript, "/ps", "beam.ps", true, false},
      {"beam.ps/VCPS", true, DeviceKind::postscript, "/vps", "beam.ps", true, true},
      {"/VCPS", true, DeviceKind::postscript, "/vps", "pgplot.ps", true, true},
      {"dir/sub/x.ps/PS", true, DeviceKind::postscript, "/ps", "dir/sub/x.ps", false, false},
      {"a.png/PNG", true, DeviceKind::png, "/png", "a.png", true, false},
      {"/NULL", true, DeviceKind::null, "/null", "", true, false},
      {"x.gif/GIF", false, DeviceKind::null, "", "", true, false},
      {"noslash", false, DeviceKind::null, "", "", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.devspec);
    const pg::DeviceName d = pg::translate_device(c.devspec);
    EXPECT_EQ(d.valid, c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.giza, c.giza);
    EXPECT_EQ(d.file, c.file);
    EXPECT_EQ(d.colour, c.colour);
    EXPECT_EQ(d.portrait, c.portrait);
    EXPECT_EQ(d.interactive, c.kind == DeviceKind::window);
  }
}

TEST(TranslateDevice, WindowOverrideTurnsWindowsIntoTheGivenDevice) {
  const pg::DeviceName d = pg::translate_device("102/XWINDOW", "/null");
  EXPECT_TRUE(d.valid);
  EXPECT_EQ(d.kind, DeviceKind::null);
  EXPECT_FALSE(d.interactive);
  // Hard copies are not windows and stay what they are.
  EXPECT_EQ(pg::translate_device("a.ps/PS", "/null").kind, DeviceKind::postscript);
}

class PlotLayer : public test::ViewerTest {};

// Largest page of aspect 0.707: the width limit binds in landscape, and in portrait too.
TEST_F(PlotLayer, PaperWidthZeroGivesTheLargestPageOfThatAspect) {
  ASSERT_GT(pg::open("a.ps/PS"), 0);
  pg::pap(0.0f, 0.707f);
  float w = 0, a = 0;
  rec().paper(pg::qid(), w, a);
  EXPECT_FLOAT_EQ(w, 10.5f);
  EXPECT_FLOAT_EQ(a, 0.707f);
  ASSERT_GT(pg::open("b.ps/VPS"), 0);
  pg::pap(0.0f, 2.0f);  // tall page: the height 10.5 in limits the width
  rec().paper(pg::qid(), w, a);
  EXPECT_FLOAT_EQ(w, 5.25f);
}

// PGPLOT's clamps: an unknown colour index selects 1, an unknown one is not redefined.
TEST_F(PlotLayer, ColourIndicesAreClampedAsThePlottingLibraryDoes) {
  ASSERT_GT(pg::open("/NULL"), 0);
  pg::sci(5);
  EXPECT_EQ(pg::qci(), 5);
  pg::sci(300);
  EXPECT_EQ(pg::qci(), 1);
  pg::sci(-2);
  EXPECT_EQ(pg::qci(), 1);
  pg::scr(400, 1, 0, 0);
  pg::scr(-1, 1, 0, 0);
  EXPECT_EQ(rec().count("scr"), 0);
  pg::scr(3, 2.0f, -1.0f, 0.5f);  // fractions beyond 0..1 are cut
  float r = 0, g = 0, b = 0;
  pg::qcr(3, r, g, b);
  EXPECT_EQ(r, 1.0f);
  EXPECT_EQ(g, 0.0f);
  EXPECT_EQ(b, 0.5f);
  pg::scir(10, 1000);
  int lo = 0, hi = 0;
  pg::qcir(lo, hi);
  EXPECT_EQ(lo, 10);
  EXPECT_EQ(hi, pg::RecordingPlotter::max_colour_index);
}

// A hard copy into a folder that does not exist fails at the open: nothing is drawn into
// a file that never comes to be.
TEST_F(PlotLayer, UnwritableHardCopyFailsToOpen) {
  EXPECT_LE(pg::open("no/such/folder/a.ps/PS"), 0);
  EXPECT_EQ(rec().count("open"), 0);
  EXPECT_LE(pg::open("a.gif/GIF"), 0);
}

TEST_F(PlotLayer, RecorderKeepsCallsWithTheAttributesInForce) {
  const int id = pg::open("/NULL");
  ASSERT_GT(id, 0);
  pg::env(0, 10, -1, 1, 0, 0);
  pg::sci(2);
  pg::sls(2);
  const float x[3] = {0, 5, 10}, y[3] = {-1, 1, 0};
  pg::line(3, x, y);
  pg::lab("\\fiz\\fn [m]", "E\\dz\\u [MV/m]", "field");
  const pg::PlotCall* l = rec().last("line");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->ci, 2);
  EXPECT_EQ(l->ls, 2);
  EXPECT_EQ(l->x, std::vector<float>(x, x + 3));
  EXPECT_EQ(l->win, (std::array<float, 4>{0, 10, -1, 1}));
  EXPECT_EQ(l->device, id);
  EXPECT_TRUE(rec().drew_text("field"));
  EXPECT_TRUE(rec().drew_text("E\\dz\\u [MV/m]"));
  // save and unsa bring the attributes back, not the viewport or window
  pg::save();
  pg::sci(4);
  pg::swin(0, 1, 0, 1);
  pg::unsa();
  EXPECT_EQ(pg::qci(), 2);
  float x1, x2, y1, y2;
  pg::qwin(x1, x2, y1, y2);
  EXPECT_EQ(x2, 1.0f);
}

// PGPLOT's colour-table ramp, including levels outside 0 to 1.
TEST(ColourRamp, ContrastAndBrightnessPlaceTheTableOnTheColourRange) {
  const float gl[] = {0.0f, 1.0f}, gc[] = {0.0f, 1.0f};
  auto grey = [&](float contra, float bright, int k) {
    return pg::colour_ramp(gl, gc, gc, gc, 2, contra, bright, 16, 116)[k].r;
  };
  EXPECT_FLOAT_EQ(grey(1.0f, 0.5f, 0), 0.0f);
  EXPECT_FLOAT_EQ(grey(1.0f, 0.5f, 50), 0.5f);
  EXPECT_FLOAT_EQ(grey(1.0f, 0.5f, 100), 1.0f);
  EXPECT_FLOAT_EQ(grey(-1.0f, 0.5f, 0), 1.0f);   // negative contrast reverses the ramp
  EXPECT_FLOAT_EQ(grey(-1.0f, 0.5f, 75), 0.25f);
  EXPECT_FLOAT_EQ(grey(2.0f, 0.5f, 25), 0.0f);   // twice the contrast: the ramp spans the middle half
  EXPECT_FLOAT_EQ(grey(2.0f, 0.5f, 60), 0.7f);
  EXPECT_FLOAT_EQ(grey(2.0f, 0.5f, 75), 1.0f);
  EXPECT_FLOAT_EQ(grey(1.0f, 1.0f, 0), 1.0f);    // full brightness saturates to the top colour
  EXPECT_FLOAT_EQ(grey(1.0f, 0.0f, 100), 0.0f);  // zero brightness to the bottom colour
  // the rainbow table reaches beyond 0 and 1 with its black and white ends
  const float l[] = {-0.5f, 0.0f, 0.17f, 0.33f, 0.50f, 0.67f, 0.83f, 1.0f, 1.7f};
  const float r[] = {0.0f, 0.0f, 0.0f, 0.0f, 0.6f, 1.0f, 1.0f, 1.0f, 1.0f};
  const float g[] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.6f, 0.0f, 1.0f};
  const float b[] = {0.0f, 0.3f, 0.8f, 1.0f, 0.3f, 0.0f, 0.0f, 0.0f, 1.0f};
  const auto ramp = pg::colour_ramp(l, r, g, b, 9, 1.0f, 0.5f, 0, 100);
  ASSERT_EQ(ramp.size(), 101u);
  EXPECT_FLOAT_EQ(ramp[0].b, 0.3f);
  EXPECT_FLOAT_EQ(ramp[50].r, 0.6f);
  EXPECT_FLOAT_EQ(ramp[50].g, 1.0f);
  EXPECT_FLOAT_EQ(ramp[100].r, 1.0f);
  EXPECT_FLOAT_EQ(ramp[100].g, 0.0f);
  const auto bright = pg::colour_ramp(l, r, g, b, 9, 1.0f, 1.0f, 0, 100);
  EXPECT_FLOAT_EQ(bright[100].g, 1.0f);  // level 2 is beyond the white end
}

TEST(Rnge, WidensByATenthOnEachSideWithoutCrossingZero) {
  float lo = 0, hi = 0;
  pg::rnge(1.0f, 3.0f, lo, hi);
  EXPECT_FLOAT_EQ(lo, 0.8f);
  EXPECT_FLOAT_EQ(hi, 3.2f);
  pg::rnge(0.0f, 10.0f, lo, hi);
  EXPECT_FLOAT_EQ(lo, 0.0f);
  EXPECT_FLOAT_EQ(hi, 11.0f);
}

}  // namespace
}  // namespace kvora::toolkit
