// The fit mode: FIT MENU geometry and scripted clicks, the dispatcher's hand-back of the
// fitted curves in fit_variables, and the overlay a plot routine draws, through the
// recording plotter.
#include "viewers/toolkit/fit_menu.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "viewers/toolkit/menu.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/tests/support/viewer_test_support.hpp"
#include "viewers/toolkit/windows.hpp"

namespace kvora::toolkit {
namespace {

class FitMode : public test::ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    test::output_of([] { open_window(window.menu_id, window.plot_id); });
    rec().clear();
  }
  static CursorEvent row(int r, char key = 'A') { return {0.03f, fit_menu_row_y(r), key}; }
};

TEST_F(FitMode, RowsLieOneTwentiethApart) {
  const std::vector<std::pair<int, float>> rows = {{1, 0.9f}, {11, 0.4f}, {12, 0.35f},
                                                    {16, 0.15f}, {17, 0.1f}, {18, 0.05f}};
  for (const auto& [r, y] : rows) EXPECT_NEAR(fit_menu_row_y(r), y, 1e-6) << r;
}

struct FitClick {
  const char* what;
  std::vector<CursorEvent> clicks;  // the last one decides; earlier ones miss
  int choice;
};

TEST_F(FitMode, ScriptedClicksChooseTheRightRows) {
  const std::vector<FitClick> cases = {
      {"between rows 6 and 7: the first row tested", {{0.03f, 0.625f, 'A'}}, 6},
      {"beside row 6", {{0.2f, 0.65f, 'A'}, row(3)}, 3},
      {"on the title", {{0.03f, 0.95f, 'A'}, row(1)}, 1},
      {"0.029 from row 18", {{0.059f, 0.05f, 'X'}}, 18},
      {"0.031 from row 18", {{0.061f, 0.05f, 'A'}, row(17)}, 17},
      {"a blank row", {row(13)}, 13},
      {"no key", {row(4, '\0')}, 0},
  };
  for (const FitClick& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedClicks script(c.clicks);
    int id = 5;
    fit_menu(id);
    EXPECT_EQ(id, c.choice);
    EXPECT_EQ(script.clicks_left(), 0u);
    EXPECT_EQ(pg::qid(), window.plot_id);  // back in the plot window
  }
}

TEST_F(FitMode, DrawsItsRowsAndMarksTheLastChoice) {
  ScriptedClicks script({row(9)});
  int id = 13;
  fit_menu(id);
  const auto circles = rec().all("circ");
  ASSERT_EQ(circles.size(), 18u + 2u);  // 18 buttons, the mark of row 13, the click on row 9
  for (int r = 1; r <= 18; ++r) {
    EXPECT_NEAR(circles[r - 1]->v[1], fit_menu_row_y(r), 1e-6);
    EXPECT_NEAR(circles[r - 1]->v[2], 0.02f, 1e-6);
    EXPECT_EQ(circles[r - 1]->ci, 1);
    EXPECT_EQ(circles[r - 1]->device, window.menu_id);
  }
  EXPECT_NEAR(circles[18]->v[1], fit_menu_row_y(13), 1e-6);
  EXPECT_EQ(circles[18]->ci, 2);
  EXPECT_NEAR(circles[19]->v[1], fit_menu_row_y(9), 1e-6);
  EXPECT_EQ(circles[19]->ci, 2);
  for (const char* text : {"\\fiFIT MENU", "A/r fit", "3rd order polynom ", "odd polynom of 5th order",
                           "double gauss ", "read reference file", "store reference file", "EXIT sub menu"})
    EXPECT_TRUE(rec().drew_text(text)) << text;
  float r = 0, g = 0, b = 0;
  pg::slct(window.menu_id);
  pg::qcr(0, r, g, b);
  EXPECT_FLOAT_EQ(r, 0.8f);  // light grey behind the black texts
  EXPECT_EQ(id, 9);
}

const std::vector<float> xs = {0, 1, 2, 3};

// A plot of two curves, straight line fit: the model once, each curve's results under its
// label, and each curve handed back on its own abscissae.
TEST_F(FitMode, HandsBackEachCurveOfATwoCurvePlot) {
  const std::vector<float> y1 = {1, 3, 5, 7}, y2 = {0, -1, -2, -3};
  const std::string out = test::output_of([&] {
    fit(3, 1, 2, 4, xs, y1);
    fit(3, 2, 2, 4, xs, y2);
  });
  EXPECT_EQ(out.find("straight line fit"), out.rfind("straight line fit"));
  EXPECT_LT(out.find("black line: "), out.find("red line: "));
  EXPECT_EQ(fit_variables.n_fit, 2);
  EXPECT_EQ(fit_variables.n_fit2, 2);
  EXPECT_EQ(fit_variables.y_fit1, (std::vector<float>{1, 7}));
  EXPECT_EQ(fit_variables.y_fit2, (std::vector<float>{0, -3}));
  EXPECT_FALSE(fit_variables.ref_curve);

  // The power law spans the abscissae of the points it used, which differ per curve.
  test::output_of([&] {
    fit(5, 1, 2, 4, xs, std::vector<float>{1, 1, 4, 9});      // x = 0 left out
    fit(5, 2, 2, 4, xs, std::vector<float>{-1, -1, 4, 9});    // only x = 2, 3
  });
  ASSERT_EQ(fit_variables.n_fit, 100);
  ASSERT_EQ(fit_variables.n_fit2, 100);
  EXPECT_FLOAT_EQ(fit_variables.x_fit.front(), 1.0f);
  EXPECT_FLOAT_EQ(fit_variables.x_fit2.front(), 2.0f);
}

// Curve 1 cannot be fitted, curve 2 can: only curve 2 has something to draw.
TEST_F(FitMode, AFailedCurveLeavesTheOtherOne) {
  const std::string out = test::output_of([&] {
    fit(6, 1, 2, 4, xs, std::vector<float>{-1, -2, -3, -4});
    fit(6, 2, 2, 4, xs, std::vector<float>{1, 2, 4, 8});
  });
  EXPECT_NE(out.find("no valid data points"), std::string::npos);
  EXPECT_EQ(fit_variables.n_fit, 0);
  EXPECT_EQ(fit_variables.n_fit2, 100);
}

TEST_F(FitMode, BlankRowsNoKeyAndExitHandBackNothing) {
  for (int id : {0, 12, 13, 15, 19, 18}) {
    logo(logo_word::fit_mode) = true;
    test::output_of([&] { fit(3, 1, 1, 4, xs, xs); });
    ASSERT_EQ(fit_variables.n_fit, 2);
    const std::string out = test::output_of([&] { fit(id, 1, 1, 4, xs, xs); });
    EXPECT_EQ(out, "") << id;
    EXPECT_EQ(fit_variables.n_fit, 0) << id;
    EXPECT_EQ(logo(logo_word::fit_mode), id != 18) << id;
  }
}

// The steps of a plot routine in fit mode: the FIT MENU, the fit of each curve, the dashed
// overlay (curve 1 in the plot's colour, curve 2 red), the arrays released.
TEST_F(FitMode, OverlayOfAPlotInFitMode) {
  const std::vector<float> y1 = {1, 3, 5, 7}, y2 = {2, 2, 2, 2};
  logo(logo_word::fit_mode) = true;
  pg::slct(window.plot_id);
  int id_f = 0;
  {
    ScriptedClicks script({row(3)});
    test::output_of([&] { fit_overlay(id_f, xs, y1, y2, 4); });
  }
  EXPECT_EQ(id_f, 3);
  const auto lines = rec().all("line");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->ls, 2);
  EXPECT_EQ(lines[0]->ci, 4);
  EXPECT_EQ(lines[0]->device, window.plot_id);
  EXPECT_EQ(lines[0]->y, (std::vector<float>{1, 7}));
  EXPECT_EQ(lines[1]->ls, 2);
  EXPECT_EQ(lines[1]->ci, 2);
  EXPECT_EQ(lines[1]->y, (std::vector<float>{2, 2}));
  EXPECT_EQ(pg::qls(), 1);
  EXPECT_EQ(pg::qci(), 1);
  EXPECT_EQ(fit_variables.n_fit + fit_variables.n_fit2, 0);
  EXPECT_TRUE(fit_variables.x_fit.empty());

  // A hard copy repeats the plot's choice without the FIT MENU.
  rec().clear();
  logo(logo_word::hardcopy) = true;
  const std::string out = test::output_of([&] { fit_overlay(id_f, xs, y1); });
  EXPECT_NE(out.find("straight line fit"), std::string::npos);
  EXPECT_EQ(rec().count("circ"), 0);
  EXPECT_EQ(rec().count("line"), 1);
  logo(logo_word::hardcopy) = false;

  // No key in the FIT MENU: no overlay.
  rec().clear();
  {
    ScriptedClicks script({row(3, '\0')});
    test::output_of([&] { fit_overlay(id_f, xs, y1); });
  }
  EXPECT_EQ(id_f, 0);
  EXPECT_EQ(rec().count("line"), 0);

  // Out of fit mode the plot is left alone.
  rec().clear();
  logo(logo_word::fit_mode) = false;
  fit_overlay(id_f, xs, y1);
  EXPECT_TRUE(rec().calls().empty());
}

}  // namespace
}  // namespace kvora::toolkit
