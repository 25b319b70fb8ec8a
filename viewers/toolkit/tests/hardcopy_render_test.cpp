// Hard copies through the giza backend, rendered by ghostscript.
#include <gtest/gtest.h>

#include "viewers/toolkit/hardcopy.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/terminal.hpp"
#include "viewers/toolkit/tests/support/viewer_test_support.hpp"
#include "viewers/toolkit/windows.hpp"

namespace kvora::toolkit {
namespace {

class HardcopyRender : public test::InWorkDir {
 protected:
  void SetUp() override {
    InWorkDir::SetUp();
    reset_viewer_records();
  }
  void TearDown() override {
    pg::end();
    InWorkDir::TearDown();
  }

  // A hard copy named `answer` of a small plot: a red line, axes, labels and the titles.
  void copy(const std::string& answer) {
    TerminalAnswers answers(answer + "\n");
    const auto out = test::run([] { open_file(); });
    ASSERT_FALSE(out.stopped) << out.text;
    const float x[2] = {0.0f, 10.0f}, y[2] = {0.0f, 1.0f};
    pg::env(0.0f, 10.0f, 0.0f, 1.0f, 0, 0);
    pg::lab("zposition", "fieldstrength", "Solenoid");
    pg::sci(2);
    pg::slw(8);
    pg::line(2, x, y);
    chara.title = "VuzerStamp";
    chara.title2 = "SecondLine";
    titlez();
    pg::clos();
  }

  // Pixels that are clearly red.
  static int red_pixels(const test::Image& im) {
    int n = 0;
    for (int yy = 0; yy < im.height; ++yy)
      for (int xx = 0; xx < im.width; ++xx) {
        const auto p = im.at(xx, yy);
        if (p[0] > 200 && p[1] < 80 && p[2] < 80) ++n;
      }
    return n;
  }
};

TEST_F(HardcopyRender, ColourCopyRendersWithItsTitleAndAxisLabels) {
  copy("field.cps");
  ASSERT_EQ(chara.device, "field.ps/CPS");
  const test::Image im = test::render_postscript("field.ps", "field.png");
  ASSERT_FALSE(im.empty()) << "ghostscript could not render field.ps";
  EXPECT_TRUE(test::non_blank(im));
  // the largest landscape page of aspect 0.707: 10.5 in x 7.42 in at 72 dots per inch
  EXPECT_NEAR(im.width, 756, 2);
  EXPECT_NEAR(im.height, 534, 2);
  EXPECT_GT(red_pixels(im), 50);
  const std::string text = test::postscript_text("field.ps");
  for (const char* t : {"Solenoid", "zposition", "fieldstrength", "VuzerStamp", "SecondLine"})
    EXPECT_NE(text.find(t), std::string::npos) << t << " not in\n" << text;
}

// Black-and-white PostScript draws the red line black.
TEST_F(HardcopyRender, BlackAndWhiteCopyHasNoColour) {
  copy("mono.vps");
  const test::Image im = test::render_postscript("mono.ps", "mono.png");
  ASSERT_FALSE(im.empty());
  EXPECT_TRUE(test::non_blank(im));
  EXPECT_EQ(red_pixels(im), 0);
  EXPECT_NEAR(im.width, 562, 2);  // portrait page 7.8 in wide
}

// The colour image of a 0-to-1 ramp with the lower end 0.1: the cells below 0.1 stay
// white, the cell at 0.1 and all above are painted.
TEST_F(HardcopyRender, ImageLeavesTheCellsBelowTheRangeInTheBackground) {
  TerminalAnswers answers("ramp.cps\n");
  ASSERT_FALSE(test::run([] { open_file(); }).stopped);
  const test::RampImage ramp(0.1f);
  pg::clos();
  const test::Image page = test::render_postscript("ramp.ps", "ramp.png");
  ASSERT_FALSE(page.empty());
  for (int j = 1; j <= test::RampImage::rows; ++j) {
    for (int i = 1; i <= test::RampImage::columns; ++i) {
      const auto c = test::RampImage::centre(i, j);
      const auto p = test::page_pixel(page, c[0], c[1], 0.5f, 11.5f, 0.5f, 2.5f);
      EXPECT_EQ(test::is_white(page.at(p[0], p[1])), ramp.value(i) < 0.1f) << "cell " << i << ", " << j;
    }
  }
}

}  // namespace
}  // namespace kvora::toolkit
