/*
 * These tests check window opening, titles, frame, panel layouts and colour tables through the
 * plotting calls they cause. A test calls the toolkit, then reads the recorder `rec()`, which
 * keeps calls under short names such as "scr" or "ptxt" with their device, numbers, strings and
 * drawing attributes. State that lasts, such as the viewport or line width, is asked back through
 * `pg` queries, which answer for the selected device. The toolkit takes its input from the shared
 * `win_config` and `chara` records, so a test fills these, or the settings file, before the call
 * it examines.
 */
#include <gtest/gtest.h>

#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/tests/support/viewer_test_support.hpp"
#include "viewers/toolkit/windows.hpp"

namespace kvora::toolkit {
namespace {

using test::run;

class Windows : public test::ViewerTest {
 protected:
  // The colour representations set on device `id`, in order.
  std::vector<std::vector<float>> colours_of(int id) {
    // Each entry is a colour index followed by red, green and blue from 0 to 1. Positions follow
    // the order of setting, not the index: in the plot window position 6 holds index 15.
    std::vector<std::vector<float>> r;
    for (const auto* c : rec().all("scr"))
      if (c->device == id) r.push_back(c->v);
    return r;
  }
};

TEST_F(Windows, OpenWindowSizesTheWindowsFromTheSettings) {
  // The file must exist before `open_window` runs, since the sizes and line width expected below
  // come from it.
  test::write_file("win_config.dat", "&WIN_CONFIG WIN102_SCALE = 1.5, WIN101_SCALE = 2, LINE_WIDTH = 3 /\n");
  int menu_id = 0, plot_id = 0;
  open_window(menu_id, plot_id);
  EXPECT_EQ(rec().devspec(plot_id), "102/XWINDOW");
  EXPECT_EQ(rec().devspec(menu_id), "101/XWINDOW");
  EXPECT_LT(plot_id, menu_id);  // the plot window opens first
  float w = 0, a = 0;
  rec().paper(plot_id, w, a);
  EXPECT_FLOAT_EQ(w, 12.0f);
  // Height is width times aspect: 12 x 0.707 = 8.484 here, and 5 x 2.7 = 13.5 for the menu window.
  EXPECT_NEAR(w * a, 8.484f, 1e-4);
  rec().paper(menu_id, w, a);
  EXPECT_FLOAT_EQ(w, 5.0f);
  EXPECT_NEAR(w * a, 13.5f, 1e-4);
  EXPECT_EQ(pg::qid(), menu_id);  // the menu window is selected on return
  float x1, x2, y1, y2;
  pg::qwin(x1, x2, y1, y2);
  EXPECT_EQ((std::array<float, 4>{x1, x2, y1, y2}), (std::array<float, 4>{0, 0.37f, 0, 1}));
  pg::qvp(0, x1, x2, y1, y2);
  EXPECT_EQ((std::array<float, 4>{x1, x2, y1, y2}), (std::array<float, 4>{0, 1, 0, 1}));
  EXPECT_EQ(chara.title, "PGPLOT");
  const auto* title = rec().first("ptxt");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->device, plot_id);
  EXPECT_EQ(title->s[0], "PGPLOT");
  // colours: white background and black lines in the plot window, grey and white in the menu
  const auto plot_colours = colours_of(plot_id);
  ASSERT_EQ(plot_colours.size(), 7u);
  EXPECT_EQ(plot_colours[0], (std::vector<float>{0, 1, 1, 1}));
  EXPECT_EQ(plot_colours[6], (std::vector<float>{15, 0.5f, 0.25f, 0.25f}));
  const auto menu_colours = colours_of(menu_id);
  ASSERT_EQ(menu_colours.size(), 5u);
  EXPECT_EQ(menu_colours[0], (std::vector<float>{0, 0.4f, 0.4f, 0.4f}));
  EXPECT_EQ(menu_colours[3], (std::vector<float>{3, 0, 0, 0}));
  // text settings of the plot window; no page prompt on either window
  pg::slct(plot_id);
  // The width 3 comes from the settings file; the file gives no character height, so 1.2 is what
  // holds without one.
  EXPECT_EQ(pg::qlw(), 3);
  EXPECT_FLOAT_EQ(pg::qch(), 1.2f);
  EXPECT_EQ(pg::qcf(), 2);
  const auto asks = rec().all("ask");
  ASSERT_EQ(asks.size(), 2u);
  for (const auto* c : asks) EXPECT_EQ(c->v[0], 0.0f);
}

TEST_F(Windows, WindowThatCannotBeOpenedStopsTheProgram) {
  // The plot window is opened first, so it is the one that fails and the one the message names.
  rec().fail_next_open();
  int menu_id = 0, plot_id = 0;
  const auto out = run([&] { open_window(menu_id, plot_id); });
  EXPECT_TRUE(out.stopped);
  EXPECT_NE(out.status, 0);
  EXPECT_TRUE(out.prints("Unable to open the window 102/XWINDOW"));
}

// After title, titlez and frame: one panel, the whole view surface, world 0 to 1.
TEST_F(Windows, TitleTitlezAndFrameLeaveTheWholeSurfaceAsWorld) {
  ASSERT_GT(pg::open("/NULL"), 0);
  win_config.LINE_WIDTH = 2;
  win_config.CHARACTER_HEIGHT = 1.5f;
  chara.title = "gun   17.06  10:15";
  chara.title2 = "\\fiz = 1.5 \\fim";
  // Each pass first upsets panels, viewport, world and colour, so the checks hold only if the
  // called function itself puts the surface back.
  for (int k = 0; k < 3; ++k) {
    pg::subp(2, 2);
    pg::svp(0.2f, 0.8f, 0.3f, 0.7f);
    pg::swin(-5, 5, 0, 100);
    pg::sci(4);
    if (k == 0) title();
    if (k == 1) titlez();
    if (k == 2) frame(10);
    EXPECT_EQ(rec().subpanels_x(), 1);
    EXPECT_EQ(rec().subpanels_y(), 1);
    float x1, x2, y1, y2;
    pg::qvp(0, x1, x2, y1, y2);
    EXPECT_EQ((std::array<float, 4>{x1, x2, y1, y2}), (std::array<float, 4>{0, 1, 0, 1}));
    pg::qwin(x1, x2, y1, y2);
    EXPECT_EQ((std::array<float, 4>{x1, x2, y1, y2}), (std::array<float, 4>{0, 1, 0, 1}));
    EXPECT_EQ(pg::qci(), 4);  // attributes are restored
  }
  const auto texts = rec().all("ptxt");
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0]->s[0], chara.title);
  // The numbers are x, y, angle and justification, where 0 is left, 0.5 centred and 1 right.
  EXPECT_EQ(texts[0]->v, (std::vector<float>{1.0f, 0.00225f, 0.0f, 1.0f}));  // right-aligned
  EXPECT_EQ(texts[0]->ci, 1);
  EXPECT_FLOAT_EQ(texts[0]->ch, 0.3f);
  EXPECT_EQ(texts[2]->s[0], chara.title2);
  EXPECT_EQ(texts[2]->v, (std::vector<float>{0.5f, 0.98f, 0.0f, 0.5f}));  // centred
  EXPECT_EQ(texts[2]->lw, 3);
  EXPECT_FLOAT_EQ(texts[2]->ch, 1.5f);
  EXPECT_EQ(pg::qlw(), 2);
  const auto rects = rec().all("rect");
  ASSERT_EQ(rects.size(), 4u);
  for (const auto* r : rects) {
    EXPECT_EQ(r->ci, 10);
    EXPECT_EQ(r->fs, 1);
    // A rectangle is recorded as x1, x2, y1, y2. Taking the smaller and larger side lets one check
    // serve both upright and level edges.
    const float w = r->v[1] - r->v[0], h = r->v[3] - r->v[2];
    EXPECT_NEAR(std::min(w, h), 0.002f, 1e-6) << "a thin edge";
    EXPECT_FLOAT_EQ(std::max(w, h), 1.0f);
  }
}

TEST_F(Windows, PanelLayoutsSetTheirCharacterHeight) {
  ASSERT_GT(pg::open("/NULL"), 0);
  win_config.CHARACTER_HEIGHT = 1.2f;
  struct Case { int nx, ny; float height; };
  const Case cases[] = {{1, 1, 1.2f}, {1, 2, 1.8f}, {2, 2, 1.8f}, {3, 3, 1.5f}, {2, 1, 0.7f}, {1, 3, 0.7f}};
  for (const auto& c : cases) {
    // 0.7 is a marker: layouts 2 x 1 and 1 x 3 must leave it alone, while the others replace it.
    pg::sch(0.7f);
    c_pgsubp(c.nx, c.ny);
    EXPECT_FLOAT_EQ(pg::qch(), c.height) << c.nx << " x " << c.ny;
    EXPECT_EQ(rec().subpanels_x(), c.nx);
    EXPECT_EQ(rec().subpanels_y(), c.ny);
  }
}

TEST_F(Windows, ColourTablesOneToFiveAreLoadedOthersIgnored) {
  ASSERT_GT(pg::open("/NULL"), 0);
  palett(0, 1.0f, 0.5f);
  palett(6, 1.0f, 0.5f);
  // This has to come before the loop, because the recorded calls add up.
  EXPECT_EQ(rec().count("ctab"), 0);
  const int levels[] = {2, 9, 5, 10, 20};
  for (int t = 1; t <= 5; ++t) {
    palett(t, -1.0f, 0.4f);
    const auto* c = rec().last("ctab");
    ASSERT_NE(c, nullptr);
    // The call records the number of levels, then contrast and brightness just as given to
    // `palett`.
    EXPECT_EQ(c->v, (std::vector<float>{static_cast<float>(levels[t - 1]), -1.0f, 0.4f}));
    // levels ascend (equal neighbours give the sharp steps of the banded tables)
    for (std::size_t k = 1; k < c->x.size(); ++k) EXPECT_LE(c->x[k - 1], c->x[k]);
  }
  // the stepped table: constant colour in each tenth
  const auto* stepped = rec().last("ctab");
  // Table 5 was loaded last. Its 20 levels form ten pairs, (0, 1), (2, 3) and so on, and `y` holds
  // three colour parts per level, so level k starts at 3 * k.
  for (std::size_t k = 0; k + 1 < stepped->x.size(); k += 2) {
    for (int rgb = 0; rgb < 3; ++rgb) EXPECT_EQ(stepped->y[3 * k + rgb], stepped->y[3 * (k + 1) + rgb]);
  }
}

}  // namespace
}  // namespace kvora::toolkit
