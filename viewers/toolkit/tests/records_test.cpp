/*
 * Checks that the viewer's global records can be reached by word number as well as by field name,
 * and that one call restores their starting values. The records outlive a test, so each test that
 * touches them calls reset_viewer_records first and does not depend on the order of the tests. The
 * last test needs no record, since fit_text works on its argument alone.
 */
#include <gtest/gtest.h>

#include "viewers/toolkit/records.hpp"

namespace kvora::toolkit {
namespace {

TEST(ViewerRecords, WindowWordsAreItsNamedFields) {
  reset_viewer_records();
  window(1) = 7;
  window(5) = 33;
  window(8) = 4;
  EXPECT_EQ(window.choice, 7);
  EXPECT_EQ(window.current, 33);
  EXPECT_EQ(window.npages, 4);
  // The other direction: a write by name must show through the word number.
  window.hardcopy_id = 9;
  EXPECT_EQ(window(4), 9);
}

TEST(ViewerRecords, ResetBringsEveryRecordBackToTheProgramStart) {
  logo(logo_word::colour) = true;
  chara.title = "x";
  menue.left(3) = "row 3";
  menue.nright = 2;
  win_config.LINE_WIDTH = 7;
  fit_variables.x_fit = {1, 2};
  fit_variables.n_fit = 2;
  geometry.NG = 4;
  labels(41).title = "t";
  fexist(22) = true;
  graph(2) = 3.0f;
  graph.nbin = 10;
  reset_viewer_records();
  EXPECT_FALSE(logo(logo_word::colour));
  EXPECT_TRUE(chara.title.empty());
  // Text 5 is left row 3, set above (3 + 2).
  EXPECT_TRUE(menue.text(5).empty());
  EXPECT_EQ(menue.nright, 0);
  // The starting width is 2, so clearing everything to zero would not be enough.
  EXPECT_EQ(win_config.LINE_WIDTH, 2);
  EXPECT_EQ(fit_variables.n_fit, 0);
  EXPECT_TRUE(fit_variables.x_fit.empty());
  EXPECT_EQ(geometry.NG, 0);
  EXPECT_TRUE(labels(41).title.empty());
  EXPECT_FALSE(fexist(22));
  EXPECT_EQ(graph(2), 0.0f);
  EXPECT_EQ(graph.nbin, 0);
}

// Left row i shows text i+2, right row i text i+53.
TEST(ViewerRecords, MenuRowsMapToTheirTexts) {
  reset_viewer_records();
  menue.left(1) = "first";
  menue.right(1) = "right first";
  EXPECT_EQ(menue.text(3), "first");
  EXPECT_EQ(menue.text(54), "right first");
}

// Each curve of a two-curve plot has its own abscissae and count.
TEST(ViewerRecords, FitCurvesKeepTheirOwnAbscissaeAndCounts) {
  reset_viewer_records();
  fit_variables.x(1) = {0, 1};
  fit_variables.y(1) = {2, 3};
  fit_variables.n(1) = 2;
  fit_variables.x(2) = {5, 6, 7};
  fit_variables.y(2) = {1, 1, 1};
  fit_variables.n(2) = 3;
  EXPECT_EQ(fit_variables.x_fit.size(), 2u);
  EXPECT_EQ(fit_variables.x_fit2.size(), 3u);
  EXPECT_EQ(fit_variables.n_fit2, 3);
  fit_variables.release();
  EXPECT_EQ(fit_variables.n_fit, 0);
  EXPECT_EQ(fit_variables.n_fit2, 0);
  EXPECT_TRUE(fit_variables.y_fit2.empty());
}

TEST(ViewerRecords, FixedTextsLoseTrailingBlanksAndAreCutToTheirLength) {
  EXPECT_EQ(fit_text("vuzer   "), "vuzer");
  EXPECT_EQ(fit_text(std::string(90, 'a')).size(), 80u);
  // The cut to 5 leaves "abc  ", whose blanks must then go too; trimming only before the cut would
  // keep them.
  EXPECT_EQ(fit_text("abc  def", 5), "abc");
}

}  // namespace
}  // namespace kvora::toolkit
