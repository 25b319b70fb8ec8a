/*
 * Checks the helpers that prepare, summarise and draw curves. For the statistics, mami is called
 * once per point with curve and point numbers from 1 and gathers into a CurveStats; out_mami must
 * follow, since it turns the sums into averages and prints the report. The drawing tests open the
 * /NULL device and compare the recorded calls, then query the plotter to see that colour, window
 * and character height were put back.
 */
#include <gtest/gtest.h>

#include "viewers/toolkit/curves.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/terminal.hpp"
#include "viewers/toolkit/tests/support/viewer_test_support.hpp"

namespace kvora::toolkit {
namespace {

using test::run;

// Equal limits are moved apart by a tenth of their value: 5 gives 5 * 1.1 = 5.5 and 5 * 0.9 = 4.5.
// Factors cannot widen zero, so it gets a fixed 0.1 on either side.
TEST(Check, CollapsedRangesAreWidened) {
  struct Case { float max, min, want_max, want_min; };
  const Case cases[] = {
      {5.0f, 5.0f, 5.5f, 4.5f},
      {-2.0f, -2.0f, -2.2f, -1.8f},  // reversed, as the widening by factors gives it
      {0.0f, 0.0f, 0.1f, -0.1f},
      {3.0f, 1.0f, 3.0f, 1.0f},      // a true range stays
  };
  for (const auto& c : cases) {
    // The limits are changed in place, so the call works on copies and the case keeps its inputs
    // for the messages.
    float mx = c.max, mn = c.min;
    check(mx, mn);
    EXPECT_FLOAT_EQ(mx, c.want_max) << c.max;
    EXPECT_FLOAT_EQ(mn, c.want_min) << c.min;
  }
}

// Builds one expected report line: five blanks, the label, padding to 32 characters, then the
// number. A label of more than 27 characters would be cut by the resize.
std::string line(const char* label, const std::string& number) {
  std::string l = "     " + std::string(label);
  l.resize(32, ' ');
  return l + number + "\n";
}

TEST(Mami, ExtremesTheirAbscissaeAndTheAverage) {
  CurveStats s;
  const float x[] = {1, 2, 3, 4}, y[] = {3, 7, 7, 1};
  for (int i = 1; i <= 4; ++i) mami(1, i, s, x[i - 1], y[i - 1]);
  EXPECT_EQ(s.ymax(1), 7.0f);
  EXPECT_EQ(s.ymax(3), 2.0f);  // the first of the equal maxima
  EXPECT_EQ(s.ymin(1), 1.0f);
  EXPECT_EQ(s.ymin(3), 4.0f);
  EXPECT_EQ(s.ysum(1), 18.0f);
  EXPECT_EQ(s.xmin, 1.0f);
  EXPECT_EQ(s.xmax, 4.0f);
  const auto out = run([&] { out_mami(4, 1, s, y, y); });
  // out_mami overwrites the sum with the average, 18 / 4 = 4.5, so the sum has to be checked
  // before the call.
  EXPECT_EQ(s.ysum(1), 4.5f);
  EXPECT_EQ(out.text, "\n       \n" + line("beginning:", "   3.000    ") + line("end:", "   1.000    ") +
                          line("minimum:", "   1.000      at z =    4.000    ") +
                          line("maximum:", "   7.000      at z =    2.000    ") +
                          line("average:", "   4.500    ") + "\n");
}

TEST(Mami, TwoCurvesAreReportedUnderTheirColours) {
  CurveStats s;
  // The second curve has one magnitude below 0.1 and one above 10000, to reach both ends of the
  // exponent form; the first averages (2 + 4) / 2 = 3 and stays in fixed form.
  const float x[] = {0.0f, 1.0f}, y1[] = {2.0f, 4.0f}, y2[] = {-1.0e-3f, 3.0e5f};
  for (int i = 1; i <= 2; ++i) {
    mami(1, i, s, x[i - 1], y1[i - 1]);
    mami(2, i, s, x[i - 1], y2[i - 1]);
  }
  const auto out = run([&] { out_mami(2, 2, s, y1, y2); });
  EXPECT_TRUE(out.prints("\n     1: black (horizontal): \n"));
  EXPECT_TRUE(out.prints("\n     2: red (vertical): \n"));
  EXPECT_TRUE(out.prints(line("beginning:", " -1.0000E-03")));  // exponent form outside 0.1 .. 10000
  EXPECT_TRUE(out.prints(line("maximum:", "  3.0000E+05  at z =    1.000    ")));
  EXPECT_TRUE(out.prints(line("average:", "   3.000    ")));
}

// Values near the largest single-precision number: their sum is kept in double precision,
// so the average is the values' own and no infinity.
TEST(Mami, TheAverageOfValuesNearTheLargestFloatIsFinite) {
  CurveStats s;
  // The sum, 7.5e38, is beyond single precision, while the average, 7.5e38 / 3 = 2.5e38, fits.
  const float x[] = {0.0f, 1.0f, 2.0f}, y[] = {3.0e38f, 3.0e38f, 1.5e38f};
  for (int i = 1; i <= 3; ++i) mami(1, i, s, x[i - 1], y[i - 1]);
  const auto out = run([&] { out_mami(3, 1, s, y, y); });
  // Single-precision numbers near 2.5e38 lie about 2e31 apart, so the tolerance is roughly half a
  // step.
  EXPECT_NEAR(s.ysum(1), 2.5e38, 1e31);
  EXPECT_TRUE(out.prints(line("average:", "  2.5000E+38"))) << out.text;
  EXPECT_FALSE(out.prints("Inf")) << out.text;
}

TEST(Mami, NoPointsClearTheExtremesAndPrintNothing) {
  CurveStats s;
  // Puts a 5 into the record first, so the zeros found below show that a report on no points
  // clears old extremes.
  mami(1, 1, s, 1.0f, 5.0f);
  const float y[] = {0.0f};
  const auto out = run([&] { out_mami(0, 1, s, y, y); });
  EXPECT_EQ(out.text, "");
  EXPECT_EQ(s.ymax(1), 0.0f);
  EXPECT_EQ(s.ymax(3), 0.0f);
}

class CurveDrawing : public test::ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    ASSERT_GT(pg::open("/NULL"), 0);
  }
};

TEST_F(CurveDrawing, PolyLineTellsCurvesApartByStyleOrColour) {
  // 7 curves of 3 points, row r of the table holds curve r: y(r, j) = 10 r + j
  const int ld = 8, n = 3;
  // Points of one curve lie ld elements apart: y(2, 3) = 23 is at index 1 + 8 * 2 = 17. The table
  // has one row more than the curves drawn, so a stride taken from the curve count would pick
  // wrong values.
  std::vector<float> y(ld * n);
  for (int r = 1; r <= ld; ++r)
    for (int j = 1; j <= n; ++j) y[(r - 1) + ld * (j - 1)] = 10.0f * r + j;
  const float x[] = {0.0f, 1.0f, 2.0f};
  poly_line(ld, n, x, y.data(), 1, 7);
  auto lines = rec().all("line");
  ASSERT_EQ(lines.size(), 7u);
  // Five line styles are used in turn; the sixth curve starts again at style 1 and is told apart
  // by colour 15.
  const int ls[] = {1, 2, 3, 4, 5, 1, 2}, ci[] = {1, 1, 1, 1, 1, 15, 15};
  for (int r = 1; r <= 7; ++r) {
    EXPECT_EQ(lines[r - 1]->ls, ls[r - 1]) << r;
    EXPECT_EQ(lines[r - 1]->ci, ci[r - 1]) << r;
    EXPECT_EQ(lines[r - 1]->y, (std::vector<float>{10.0f * r + 1, 10.0f * r + 2, 10.0f * r + 3}));
  }
  EXPECT_EQ(pg::qci(), 1);
  rec().clear();
  logo(logo_word::colour) = true;
  poly_line(ld, n, x, y.data(), 2, 4);
  lines = rec().all("line");
  ASSERT_EQ(lines.size(), 3u);
  // In colour mode the colour is the row number in the table, not the place among the curves
  // drawn: the first line here is row 2, with colour 2.
  for (int r = 2; r <= 4; ++r) EXPECT_EQ(lines[r - 2]->ci, r);
}

TEST_F(CurveDrawing, LegendBoxInTheTopRightCorner) {
  // A window unlike the legend's own 0 to 1 frame, so that a missing restore at the end would
  // show.
  pg::swin(-3.0f, 3.0f, 0.0f, 50.0f);
  const std::string texts[] = {"x rms", "y rms"};
  const int styles[] = {1, 2};
  float xpos = 0.0f;
  legend(texts, styles, xpos, "TR");
  // For "TR" the legend picks the position itself and hands it back through xpos; the samples then
  // run from 0.01 to 0.05 right of it, and the text starts at 0.065.
  EXPECT_FLOAT_EQ(xpos, 0.77f);
  const auto rects = rec().all("rect");
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0]->ci, 0);  // erased under the box
  EXPECT_EQ(rects[0]->fs, 1);
  EXPECT_EQ(rects[1]->ci, 1);  // its outline
  EXPECT_EQ(rects[1]->fs, 2);
  for (const auto* r : rects) {
    EXPECT_FLOAT_EQ(r->v[0], 0.77f);
    EXPECT_FLOAT_EQ(r->v[1], 0.9825f);
    EXPECT_FLOAT_EQ(r->v[2], 0.035f);
    EXPECT_FLOAT_EQ(r->v[3], 3.4f * 0.035f);
    EXPECT_EQ(r->win, (std::array<float, 4>{0, 1, 1, 0}));  // counted from the top
  }
  const auto samples = rec().all("draw");
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[1]->ls, 2);
  EXPECT_FLOAT_EQ(samples[1]->x[0], 0.78f);
  EXPECT_FLOAT_EQ(samples[1]->x[1], 0.82f);
  // The second row lies at 0.091 from the top, inside the box that spans 0.035 to 0.119.
  EXPECT_FLOAT_EQ(samples[1]->y[0], 2.6f * 0.035f);
  const auto* text = rec().last("ptxt");
  EXPECT_EQ(text->s[0], "y rms");
  EXPECT_FLOAT_EQ(text->v[0], 0.835f);
  EXPECT_FLOAT_EQ(text->ch, 0.8f);
  float x1, x2, y1, y2;
  pg::qwin(x1, x2, y1, y2);
  EXPECT_EQ((std::array<float, 4>{x1, x2, y1, y2}), (std::array<float, 4>{-3, 3, 0, 50}));
  EXPECT_FLOAT_EQ(pg::qch(), 1.0f);
}

TEST_F(CurveDrawing, LegendInTheTopLeftCornerAndWithoutBox) {
  const std::string texts[] = {"a"};
  const int styles[] = {7};
  float xpos = 0.6f;
  legend(texts, styles, xpos, "TL");
  const auto* box = rec().first("rect");
  EXPECT_FLOAT_EQ(box->v[0], 0.0175f);
  EXPECT_FLOAT_EQ(box->v[1], 0.4f);
  EXPECT_EQ(rec().last("draw")->ci, 15);  // style 7: line style 2 in brown
  EXPECT_EQ(rec().last("draw")->ls, 2);
  rec().clear();
  // A corner code other than the two above draws no box and uses the caller's xpos: the sample
  // starts at 0.6 + 0.01 = 0.61.
  legend(texts, styles, xpos, "XX");
  EXPECT_EQ(rec().count("rect"), 0);
  EXPECT_FLOAT_EQ(rec().last("draw")->x[0], 0.61f);
}

TEST_F(CurveDrawing, ChangeTitleTakesFortyCharactersPerAnswer) {
  window.current = 33;
  fexist(22) = true;
  fexist(8) = true;
  // The first answer has 15 + 40 = 55 characters and is cut to 40, leaving 25 exclamation marks.
  // The surplus must not spill into the next answer, which is an empty line and gives an empty
  // abscissa label.
  TerminalAnswers answers("\\ge\\dn\\u growth" + std::string(40, '!') + "\n\nz [m]\n");
  const auto out = run([] { change_title(); });
  EXPECT_TRUE(out.prints("     \\d  = subscript & end superscribt\n"));
  EXPECT_TRUE(out.prints("     Title:      Label of the abscissa:      Label of the ordinate: "));
  const LabelEntry& e = labels(43);  // right item 3 uses entry 43
  EXPECT_EQ(e.title.size(), 40u);
  EXPECT_EQ(e.title.substr(0, 17), "\\ge\\dn\\u growth!!");
  EXPECT_EQ(e.abscissa, "");
  EXPECT_EQ(e.ordinate, "z [m]");
  // Both flags were raised before the call; for window 33 the new title clears 22 and leaves 8
  // alone.
  EXPECT_FALSE(fexist(22));
  EXPECT_TRUE(fexist(8));
}

TEST_F(CurveDrawing, ChangeTitleWithoutAPlotOnShowAsksNothing) {
  window.current = 0;
  TerminalAnswers answers("");
  const auto out = run([] { change_title(); });
  EXPECT_FALSE(out.stopped);
  EXPECT_EQ(out.text, "");
}

TEST(Ssrt, RootsAndTheReportOfNegativeValues) {
  EXPECT_FLOAT_EQ(ssrt(4.0f, "x"), 2.0f);
  EXPECT_EQ(ssrt(0.0f, "x"), 0.0f);
  // The same small negative value gives 0 under both labels, but silently for emit_x and with a
  // report for x rms, whose trailing blanks are dropped from the message.
  auto out = run([] { EXPECT_EQ(ssrt(-1e-9f, "emit_x"), 0.0f); });
  EXPECT_EQ(out.text, "");
  out = run([] { EXPECT_EQ(ssrt(-1e-9f, "x rms   "), 0.0f); });
  EXPECT_EQ(out.text, " Square root of a negative value at position: x rms\n");
}

}  // namespace
}  // namespace kvora::toolkit
