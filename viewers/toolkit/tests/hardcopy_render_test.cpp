// Hard copies through the giza backend, rendered by ghostscript.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <set>

#include "viewers/toolkit/hardcopy.hpp"
#include "viewers/toolkit/image.hpp"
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
    const auto out = test::run([] { EXPECT_TRUE(open_file()); });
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
    close_file();  // as the viewers end a copy
  }

  // A small plot drawn into a hard copy named `answer`, closed as the viewers close it.
  static test::Outcome copy_to(const std::string& answer) {
    TerminalAnswers answers(answer + "\n");
    return test::run([] {
      EXPECT_TRUE(open_file());
      pg::env(0.0f, 1.0f, 0.0f, 1.0f, 0, 0);
      pg::lab("x", "y", "a plot of some length to fill the buffers of the file");
      logo(logo_word::hardcopy) = true;
      close_file();
    });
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
  ASSERT_FALSE(test::run([] { EXPECT_TRUE(open_file()); }).stopped);
  const test::RampImage ramp(0.1f);
  close_file();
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

// The same ramp with its columns running from right to left in the transformation: the
// painted and the unpainted cells keep their places.
TEST_F(HardcopyRender, MirroredImageLeavesTheSameCellsInTheBackground) {
  ASSERT_GT(pg::open("mirror.ps/CPS"), 0);
  const test::RampImage ramp(0.35f, true);
  pg::clos();
  const test::Image page = test::render_postscript("mirror.ps", "mirror.png");
  ASSERT_FALSE(page.empty());
  for (int i = 1; i <= test::RampImage::columns; ++i) {
    const auto c = test::RampImage::centre(i, 1, true);
    const auto p = test::page_pixel(page, c[0], c[1], 0.5f, 11.5f, 0.5f, 2.5f);
    EXPECT_EQ(test::is_white(page.at(p[0], p[1])), ramp.value(i) < 0.35f) << "cell " << i;
  }
}

// A colour wedge below and one left of an image show, along their length, the colours the
// image has at the same values (the colour table's, not grey).
TEST_F(HardcopyRender, WedgeShowsTheColoursOfTheImageAtTheSameValues) {
  for (const char side : {'B', 'L'}) {
    const std::string ps = std::string("wedge") + side + ".ps";
    ASSERT_GT(pg::open(ps + "/CPS"), 0);
    const test::WedgeImage w(side);
    pg::clos();
    const test::Image page = test::render_postscript(ps, ps + ".png", 100);
    ASSERT_FALSE(page.empty());
    for (const int k : {5, 25, 50, 75, 96}) {
      const auto c = w.centre(k);
      const auto p = w.page_pixel(page, c[0], c[1]);
      const auto want = w.colours[k];
      const auto image = page.at(p[0], p[1]);
      const auto wedge = test::wedge_colour(page, p, side);
      ASSERT_TRUE(wedge) << side << ": no coloured wedge beside cell " << k;
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(image[ch], want[ch], 3) << side << " image cell " << k << " channel " << ch;
        EXPECT_NEAR((*wedge)[ch], want[ch], 3) << side << " wedge at value " << w.value(k) << " channel " << ch;
      }
    }
  }
}

// On a raster device (PNG) an image is painted pixel by pixel, each device pixel in the
// colour of the cell under its centre.  A transformation that places the cells nowhere (an
// offset and a width that are not finite, either way round) covers no pixel: the page is
// drawn and written without them.
TEST_F(HardcopyRender, ARasterImageWithoutFinitePlacesIsLeftOut) {
  const float inf = std::numeric_limits<float>::infinity();
  const float a[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  const struct {
    const char* file;
    float tr[6];
  } cases[] = {
      {"nowhere.png", {-inf, inf, 0.0f, -0.5f, 0.0f, 1.0f}},
      {"turned_nowhere.png", {-0.5f, 1.0f, 0.0f, inf, 0.0f, -inf}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_GT(pg::open(std::string(c.file) + "/PNG"), 0);
    pg::scir(16, 255);
    palett(3, 1.0f, 0.5f);
    pg::env(0.0f, 4.0f, 0.0f, 1.0f, 0, -2);
    pgimag_s(a, 4, 1, 1, 4, 1, 1, 0.0f, 1.0f, c.tr);
    pg::clos();
    EXPECT_GT(std::filesystem::file_size(c.file), 0u);
  }
}

// On the null device a wedge draws nothing and leaves the viewport, the world window and
// the character height as they were, whatever its side and range.
TEST_F(HardcopyRender, WedgeOnTheNullDeviceKeepsViewportWindowAndCharacterHeight) {
  ASSERT_GT(pg::open("/NULL"), 0);
  pg::svp(0.2f, 0.8f, 0.3f, 0.9f);
  pg::swin(-1.0f, 2.0f, 3.0f, 5.0f);
  pg::sch(1.3f);
  pg::scir(16, 255);
  palett(3, 1.0f, 0.5f);
  const struct {
    const char* side;
    float fg, bg;
  } cases[] = {{"BI", 0.0f, 1.0f}, {"LI", 5.0f, -2.0f}, {"TI", 1.0f, 1.0f}, {"RI", 0.0f, 1.0f}, {"RG", 0.0f, 1.0f}};
  for (const auto& c : cases) {
    pg::wedg(c.side, 3.0f, 5.0f, c.fg, c.bg, "unit");
    float x1, x2, y1, y2;
    pg::qvp(0, x1, x2, y1, y2);
    EXPECT_FLOAT_EQ(x1, 0.2f) << c.side;
    EXPECT_FLOAT_EQ(x2, 0.8f) << c.side;
    EXPECT_FLOAT_EQ(y1, 0.3f) << c.side;
    EXPECT_FLOAT_EQ(y2, 0.9f) << c.side;
    pg::qwin(x1, x2, y1, y2);
    EXPECT_FLOAT_EQ(x1, -1.0f) << c.side;
    EXPECT_FLOAT_EQ(x2, 2.0f) << c.side;
    EXPECT_FLOAT_EQ(y1, 3.0f) << c.side;
    EXPECT_FLOAT_EQ(y2, 5.0f) << c.side;
    EXPECT_FLOAT_EQ(pg::qch(), 1.3f) << c.side;
  }
}

// The rows of dark pixels (lines, text) of a rendered page, as the first and last row.
std::array<int, 2> dark_rows(const test::Image& im) {
  int first = -1, last = -1;
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x) {
      const auto p = im.at(x, y);
      if (p[0] + p[1] + p[2] < 384) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  return {first, last};
}

// A capital letter of character height h stands h/80 of the smaller side of the page (of
// the panel of a divided page) high: height 1 is 1/40 of that side, a capital half of it.
// The same on a wide page, a tall narrow page (the menu window's shape) and a panel of a
// 2 x 2 page.
TEST_F(HardcopyRender, CapitalLettersAreAnEightiethOfTheSmallerSidePerUnitHeight) {
  const struct {
    const char* name;
    float width, aspect;  // page (inches, height/width)
    int nx, ny;
    float height;
  } cases[] = {
      {"wide", 10.5f, 0.707f, 1, 1, 3.0f},
      {"tall", 2.5f, 2.7f, 1, 1, 4.0f},
      {"panel", 10.5f, 0.707f, 2, 2, 4.0f},
  };
  const int dpi = 144;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ps = std::string(c.name) + ".ps";
    ASSERT_GT(pg::open(ps + "/VCPS"), 0);
    pg::pap(c.width, c.aspect);
    pg::subp(c.nx, c.ny);
    pg::panl(1, 1);
    pg::svp(0.0f, 1.0f, 0.0f, 1.0f);
    pg::swin(0.0f, 1.0f, 0.0f, 1.0f);
    pg::sch(c.height);
    EXPECT_FLOAT_EQ(pg::qch(), c.height);
    pg::sci(1);
    pg::ptxt(0.5f, 0.5f, 0.0f, 0.5f, "HEH");
    EXPECT_EQ(pg::clos(), "");
    const test::Image im = test::render_postscript(ps, std::string(c.name) + ".png", dpi);
    ASSERT_FALSE(im.empty());
    const float side = std::min(c.width / c.nx, c.width * c.aspect / c.ny) * dpi;
    const auto rows = dark_rows(im);
    ASSERT_GE(rows[0], 0) << "no text on the page";
    EXPECT_NEAR(rows[1] - rows[0] + 1, c.height * side / 80.0f, 0.1f * c.height * side / 80.0f);
  }
}

// Every device keeps the colour table it was given: colours set for a second window and
// for a hard copy while the first is open change nothing of the first one's colours.
TEST_F(HardcopyRender, EachDeviceKeepsItsOwnColourTable) {
  const int plot = pg::open("plot.ps/CPS");
  ASSERT_GT(plot, 0);
  set_colours(plot_window_colours());
  const int menu = pg::open("menu.ps/CPS");
  ASSERT_GT(menu, 0);
  set_colours(menu_window_colours());
  pg::sci(1);
  const int copy = pg::open("copy.ps/CPS");
  ASSERT_GT(copy, 0);
  set_colours(hardcopy_colours());
  pg::sci(4);
  EXPECT_EQ(pg::clos(), "");
  pg::slct(plot);
  EXPECT_EQ(pg::qci(), 1);
  // wide filled bars in the colour indices 1 to 4 of the plot window
  pg::svp(0.0f, 1.0f, 0.0f, 1.0f);
  pg::swin(0.0f, 4.0f, 0.0f, 1.0f);
  pg::sfs(1);
  for (int ci = 1; ci <= 4; ++ci) {
    pg::sci(ci);
    pg::rect(ci - 1 + 0.2f, ci - 0.2f, 0.2f, 0.8f);
  }
  pg::slct(menu);
  EXPECT_EQ(pg::clos(), "");
  pg::slct(plot);
  EXPECT_EQ(pg::clos(), "");
  const test::Image im = test::render_postscript("plot.ps", "plot.png");
  ASSERT_FALSE(im.empty());
  const std::array<int, 3> want[] = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
  for (int ci = 1; ci <= 4; ++ci) {
    const auto p = im.at(static_cast<int>((ci - 0.5f) / 4.0f * im.width), im.height / 2);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], want[ci - 1][k], 3) << "colour index " << ci;
  }
}

// A hard copy whose file cannot hold the drawing (its name a link to a full device) is
// reported as not saved, with the name and the reason; the link, there before, stays; the
// next copy is saved as usual.
TEST_F(HardcopyRender, CopyThatCouldNotBeWrittenIsReportedNotSaved) {
  std::filesystem::create_symlink("/dev/full", "full.ps");
  const auto full = copy_to("full.cps\ny");
  ASSERT_FALSE(full.stopped) << full.text;
  EXPECT_EQ(full.text.find("saved to file:"), std::string::npos) << full.text;
  EXPECT_NE(full.text.find("NOT saved to file full.ps: it is not a regular file"), std::string::npos) << full.text;
  EXPECT_TRUE(std::filesystem::is_symlink("full.ps"));
  EXPECT_FALSE(logo(logo_word::hardcopy));
  const auto good = copy_to("good.cps");
  ASSERT_FALSE(good.stopped) << good.text;
  EXPECT_NE(good.text.find(test::saved_to_file_line("good.ps")), std::string::npos) << good.text;
  EXPECT_FALSE(test::render_postscript("good.ps", "good.png").empty());
}

// A copy that cannot be written in full leaves no file behind that it created (here a
// limit on the size of the files the process writes fails the writes, as a full disc
// would).
TEST_F(HardcopyRender, AFailedCopyLeavesNoFileItCreated) {
  test::Outcome big;
  {
    test::FileSizeLimit limit(2048);
    big = copy_to("big.cps");
  }
  ASSERT_FALSE(big.stopped) << big.text;
  EXPECT_NE(big.text.find("NOT saved to file big.ps: "), std::string::npos) << big.text;
  EXPECT_FALSE(std::filesystem::exists("big.ps"));
}

// A copy that fails part way onto an existing file (the file size limit again), or through
// a link whose target does not exist yet, leaves the earlier file whole, the link a link
// and nothing else behind; the same copies once the limit is lifted are complete and the
// link still a link.
TEST_F(HardcopyRender, AFailedCopyKeepsTheEarlierFileAndTheLink) {
  namespace fs = std::filesystem;
  const std::string mine = "%!PS mine\n";
  test::write_file("notes.ps", mine);
  fs::create_directory("sub");
  fs::create_symlink("sub/later.ps", "later.ps");
  const auto names = [] {
    std::set<std::string> n;
    for (const auto& e : fs::recursive_directory_iterator(".")) n.insert(e.path().lexically_normal().string());
    return n;
  };
  const std::set<std::string> before = names();
  for (const char* answer : {"notes.cps\ny", "later.cps"}) {
    SCOPED_TRACE(answer);
    test::Outcome big;
    {
      test::FileSizeLimit limit(2048);
      big = copy_to(answer);
    }
    ASSERT_FALSE(big.stopped) << big.text;
    EXPECT_NE(big.text.find("NOT saved to file "), std::string::npos) << big.text;
    EXPECT_EQ(test::read_file("notes.ps"), mine);
    EXPECT_TRUE(fs::is_symlink("later.ps"));
    EXPECT_EQ(names(), before);
  }
  for (const char* answer : {"notes.cps\ny", "later.cps"}) {
    SCOPED_TRACE(answer);
    const auto good = copy_to(answer);
    ASSERT_FALSE(good.stopped) << good.text;
    EXPECT_NE(good.text.find("saved to file:"), std::string::npos) << good.text;
  }
  EXPECT_FALSE(test::render_postscript("notes.ps", "notes.png").empty());
  EXPECT_FALSE(test::render_postscript("sub/later.ps", "later.png").empty());
  EXPECT_TRUE(fs::is_symlink("later.ps"));
}

// Multi-panel pages (2 x 2 as the beam viewer's phase spaces, 3 x 3 as the curve viewer's
// overview, 1 x 2) in a hard copy: every panel's frame with numbers, its three labels and
// the two title lines lie inside the page with a margin, and no panel's labels run into
// another panel's.
TEST_F(HardcopyRender, EveryLabelOfEveryPanelLiesInsideThePage) {
  const struct {
    int nx, ny;
  } layouts[] = {{2, 2}, {3, 3}, {1, 2}};
  for (const auto& l : layouts) {
    const std::string name = "panels" + std::to_string(l.nx) + std::to_string(l.ny);
    SCOPED_TRACE(name);
    reset_viewer_records();
    TerminalAnswers answers(name + ".cps\n");
    const auto out = test::run([&] {
      EXPECT_TRUE(open_file());
      c_pgsubp(l.nx, l.ny);
      for (int k = 0; k < l.nx * l.ny; ++k) {
        pg::sci(1);
        pg::env(-1500.0f, 1500.0f, -3000.0f, 3000.0f, 0, 1);
        pg::lab("x mm", "px/pz mrad", "Transverse Phase-Space");
      }
      // the page title stands in the bottom right corner by design: left out here
      chara.title = "";
      chara.title2 = "z = 1.5000E+00 m";
      titlez();
      close_file();
    });
    ASSERT_FALSE(out.stopped) << out.text;
    const test::Image im = test::render_postscript(name + ".ps", name + ".png");
    ASSERT_FALSE(im.empty());
    // no dark pixel within 0.6 % of the page's height of any edge (a label cut by the
    // edge of the page reaches it)
    const int margin = static_cast<int>(0.006f * im.height);
    int outside = 0;
    for (int y = 0; y < im.height; ++y)
      for (int x = 0; x < im.width; ++x) {
        const auto p = im.at(x, y);
        const bool dark = p[0] + p[1] + p[2] < 3 * 160;
        if (dark && (x < margin || y < margin || x >= im.width - margin || y >= im.height - margin)) ++outside;
      }
    EXPECT_EQ(outside, 0) << "dark pixels at the edge of the page " << name << ".png";
    // between two panels one above the other: an empty band between the upper panel's
    // x label and the lower panel's title
    for (int row = 1; row < l.ny; ++row) {
      const int boundary = row * im.height / l.ny;
      bool clear_band = false;
      for (int y = boundary - im.height / (8 * l.ny); y < boundary + im.height / (8 * l.ny) && !clear_band; ++y) {
        bool clear = true;
        for (int x = 0; x < im.width && clear; ++x) {
          const auto p = im.at(x, y);
          clear = p[0] + p[1] + p[2] >= 3 * 160;
        }
        clear_band = clear;
      }
      EXPECT_TRUE(clear_band) << "labels run into the next panel below row " << row;
    }
    const std::string text = test::postscript_text(name + ".ps");
    for (const char* t : {"Transverse", "mrad", "1.5000E+00"}) EXPECT_NE(text.find(t), std::string::npos) << t;
  }
}


// Attributes saved on a device come back on that device, whatever device opened or was
// restored in between: a window's attributes saved before a hard copy opens (the library
// itself forgets every saved attribute when a device opens), and a copy's restore never
// takes the window's.
TEST_F(HardcopyRender, SavedAttributesBelongToTheirDevice) {
  const int window = pg::open("/NULL");
  ASSERT_GT(window, 0);
  pg::slw(3);
  pg::sci(2);
  pg::sls(4);
  pg::sch(1.5f);
  pg::save();
  pg::slw(7);
  pg::sci(5);
  pg::sls(1);
  pg::sch(0.8f);
  const int copy = pg::open("copy.ps/CPS");
  ASSERT_GT(copy, 0);
  pg::slw(9);
  pg::sci(3);
  pg::save();
  pg::slw(1);
  pg::slct(window);
  pg::unsa();
  EXPECT_EQ(pg::qlw(), 3);
  EXPECT_EQ(pg::qci(), 2);
  EXPECT_EQ(pg::qls(), 4);
  EXPECT_FLOAT_EQ(pg::qch(), 1.5f);
  pg::slct(copy);
  pg::unsa();
  EXPECT_EQ(pg::qlw(), 9);
  EXPECT_EQ(pg::qci(), 3);
  EXPECT_EQ(pg::clos(), "");
}

// A window the plotting library would refuse (no width in single precision, or narrower
// than 1e-31: values all equal, a spread of a few denormal steps, values at the largest
// float) is widened about its centre, so that the library keeps it and the data stay in
// sight, instead of falling back to 0..1; windows it takes stay exactly as asked.
TEST_F(HardcopyRender, WindowsTheLibraryWouldRefuseAreWidenedAboutTheirCentre) {
  constexpr float most = std::numeric_limits<float>::max(), least = std::numeric_limits<float>::denorm_min();
  const struct {
    const char* what;
    float a, b;
    bool widened;
  } cases[] = {
      {"equal denormal values", least, least, true},
      {"a few denormal steps", least, 4 * least, true},
      {"below the library's least width", 0.0f, 1e-32f, true},
      {"equal values near 1e-20", 1e-20f, 1e-20f, true},
      {"equal values at 3e38", 3e38f, 3e38f, true},
      {"equal values at the largest float", most, most, true},
      {"equal values at the most negative float", -most, -most, true},
      {"turned, equal", 2.0f, 2.0f, true},
      {"an ordinary window", 0.0f, 1.0f, false},
      {"a turned window", 1.0f, 0.0f, false},
      {"a narrow window the library takes", 0.0f, 1e-20f, false},
      {"the whole single-precision range", -most, most, false},
  };
  TerminalAnswers answers("windows.ps\n");
  ASSERT_FALSE(test::run([] { EXPECT_TRUE(open_file()); }).stopped);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool frame : {false, true}) {
      if (frame)
        pg::env(c.a, c.b, c.a, c.b, 0, 0);
      else
        pg::swin(c.a, c.b, c.a, c.b);
      float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
      pg::qwin(x1, x2, y1, y2);
      EXPECT_EQ(x1, y1);
      EXPECT_EQ(x2, y2);
      if (!c.widened) {
        EXPECT_EQ(x1, c.a);
        EXPECT_EQ(x2, c.b);
        continue;
      }
      // Kept by the library (not its 0..1), wide enough, the same way round, finite, and
      // over the values asked for.
      const double width = static_cast<double>(x2) - x1;
      EXPECT_GE(std::abs(width), 1e-31);
      EXPECT_EQ(width > 0, c.a <= c.b);
      EXPECT_TRUE(std::isfinite(x1) && std::isfinite(x2));
      EXPECT_LE(std::min(x1, x2), std::min(c.a, c.b));
      EXPECT_GE(std::max(x1, x2), std::max(c.a, c.b));
    }
  }
  pg::pt1(1.0f, 1.0f, 1);
  logo(logo_word::hardcopy) = true;
  close_file();
}

}  // namespace
}  // namespace kvora::toolkit
