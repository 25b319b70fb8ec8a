// The texts of every plot of the curve viewer: the labels and titles of each frame and
// the legend entries, item by item, as the menu rows draw them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "viewers/curve/pages.hpp"
#include "viewers/curve/tables.hpp"
#include "viewers/curve/tests/curve_test_support.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"

namespace kvora::curveview {
namespace {

using Labels = std::array<std::string, 3>;  // abscissa, ordinate, title

// One menu item and the texts it must draw. Frames are compared in number, order and wording;
// legend entries are looked up one by one, in whatever order they were drawn.
struct LabelCase {
  int page, row;
  // An empty list means that the item draws no frame at all, as item 8 of page 2.
  std::vector<Labels> frames;       // one per frame, in the order drawn
  std::vector<std::string> legend;  // legend entries drawn (none: no legend)
};

const std::string z = "\\fiz m";
// The blank at the end belongs to the label. Strings are compared exactly, so trimming it here
// fails the items that use it.
const std::string emit = "\\ge \\gp \\fimrad mm ";
// Unlike emit, this label ends without a blank.
const std::string emit_z = "\\ge \\gp \\fikeV mm";
const std::vector<std::string> no_legend;

// Nothing is compared as an image: draw_row is called directly and the plot calls kept by rec()
// are read back.
class PlotTexts : public test::CurveTest {
 protected:
  void SetUp() override {
    CurveTest::SetUp();
    // The tests do not go through the main program, so a device has to be opened and selected here
    // before anything is drawn.
    open_device();
  }
  // Draws each case after the tables are opened and checks its frames and its legend.
  void check(const std::vector<LabelCase>& cases) {
    // Opening again on each call picks up tables written since the last one, such as the second
    // .track of the first page's test. The result is not used, because labels are also expected
    // where a test has written no table, as for page 2.
    open();
    for (const LabelCase& c : cases) {
      // Cleared for each case, so the counts and texts below belong to this item alone.
      rec().clear();
      // The page is held in the global window as well as passed to draw_row; the two must agree.
      toolkit::window.page = c.page;
      // The captured terminal output is dropped; only the recorded plot calls are checked.
      test::output_of([&] { draw_row(c.page, c.row); });
      const std::string item = "page " + std::to_string(c.page) + " row " + std::to_string(c.row);
      const auto labs = rec().all("lab");
      // This has to be an ASSERT, since the loop below uses the number of recorded calls to index
      // c.frames. It leaves check() only: the remaining cases of this call are skipped, but the
      // test goes on after it.
      ASSERT_EQ(labs.size(), c.frames.size()) << item;
      // A recorded label call holds abscissa, ordinate and title in that order, the order of
      // Labels. The array is copied to a vector only to compare like with like.
      for (std::size_t k = 0; k < labs.size(); ++k)
        EXPECT_EQ(labs[k]->s, std::vector<std::string>(c.frames[k].begin(), c.frames[k].end())) << item;
      for (const std::string& text : c.legend) EXPECT_TRUE(rec().drew_text(text)) << item << ": " << text;
      // Without a legend no box is drawn (page 2 draws its bars as boxes).
      if (c.legend.empty() && c.page != 2) {
        EXPECT_EQ(rec().count("rect"), 0) << item;
      }
    }
  }
};

// Item 16 is the one whose labels depend on the data, so it is checked twice. With 0.0 in the last
// column of both rows the frames show Ez and Er; with 1.0 and 2.0 they show Ex and Ey.
TEST_F(PlotTexts, EveryItemOfTheFirstPage) {
  // Probe tracks: one probe of the ring grid (third field column zero).
  write_table(".track", "(2I5,1P,6E12.4)", {{1, 3, 0.1, 1.0, 1.0, 5.0, 2.0, 0.0}, {1, 3, 0.2, 2.0, 1.5, 6.0, 3.0, 0.0}});
  // The .track table is the only one written, so the items that plot other quantities must still
  // draw their frames and labels without data.
  check({
      {1, 1, {{z, emit, "Transverse Emittance"}}, no_legend},
      {1, 2, {{z, "\\gs\\fix \\gs\\fiy \\fimm", "Beam Size"}}, no_legend},
      {1, 3, {{z, "\\fipx/pz  py/pz mrad", "Beam Divergence"}}, no_legend},
      {1, 4, {{z, "\\ge\\fiz \\gp \\fikeV mm", "Longitudinal Emittance"}}, no_legend},
      {1, 5, {{z, "\\gs\\fiz mm", "Bunch Length"}}, no_legend},
      {1, 6, {{z, "\\gD\\fiE keV", "rms Energy Spread"}}, no_legend},
      {1, 7, {{z, "\\gD\\fiE keV", "correlated Energy Spread"}}, no_legend},
      {1, 8, {{z, "\\fiE MeV", "average particle energy"}}, no_legend},
      {1, 9, {{z, "\\gb  (electrons)", "Particle velocity"}}, no_legend},
      {1, 10, {{z, "\\fip\\dz  MeV/c", "longitudinal momentum of reference particle"}}, no_legend},
      {1, 11, {{z, "\\fidp\\dz\\u/dz MeV/c/m", "momentum change of reference particle"}}, no_legend},
      {1, 12,
       {{z, "\\fix mm", "off-axis trajectory of reference particle (w.o. space charge)"}, {z, "\\fiy mm", ""}},
       no_legend},
      {1, 13, {{z, "\\fiLarmor angle  rad", "Larmor angle"}}, no_legend},
      {1, 14, {{z, "\\fix mm", "Probe Particle Trajectories"}, {z, "\\fiy mm", ""}}, no_legend},
      {1, 15, {{z, "\\fir mm", "Probe Particle Trajectories"}, {"\\fix mm", "\\fiy mm", ""}}, no_legend},
      {1, 16,
       {{z, "\\fiEz V/m", "longitudinal space charge field acting on Probe Particles"},
        {z, "\\fiEr V/m", "radial space charge field acting on Probe Particles"}},
       no_legend},
  });
  // The fields of a three-dimensional solver (third field column not zero).
  write_table(".track", "(2I5,1P,6E12.4)", {{1, 3, 0.1, 1.0, 1.0, 5.0, 2.0, 1.0}, {1, 3, 0.2, 2.0, 1.5, 6.0, 3.0, 2.0}});
  // Only item 16 is drawn again; check() reopens the tables first, which makes the rewritten
  // .track count.
  check({{1, 16,
          {{z, "\\fiEx V/m", "transverse space charge field acting on Probe Particles"},
           {z, "\\fiEy V/m", "transverse space charge field acting on Probe Particles"}},
          no_legend}});
}

// No table is written here, so the labels and legends must come from the items themselves and not
// depend on curves being there.
TEST_F(PlotTexts, EveryItemOfTheSecondPage) {
  // The abscissa of items 1 to 4 only; from item 5 on the page is plotted over z. ZOOM draws the
  // same line between items 4 and 5 when it chooses its window.
  const std::string phase = "\\fiphase deg";
  check({
      {2, 1, {{phase, "\\fiE\\dkin\\u MeV", "Energy vs. Phase"}}, no_legend},
      {2, 2, {{phase, "\\fidE/dz MeV/deg", "dE/dz vs. Phase"}}, no_legend},
      {2, 3, {{phase, "\\gs\\dz\\u/\\gs\\dz0\\u", "Compression factor vs. Phase"}}, no_legend},
      {2, 4, {{phase, "\\gs\\dz\\u\\gb\\d0\\u/\\gs\\dz0\\u\\gb", "Compression factor vs. Phase"}}, no_legend},
      {2, 5, {{z, "\\finumber of lost particles  m\\u-1\\d", "Particle loss vs. z"}}, no_legend},
      {2, 6, {{z, "\\fienergy deposition  J/m", "Energy deposition due to particle loss"}}, no_legend},
      {2, 7, {{z, "\\fibeam loading  J/m", "Energy transfer to the beam"}}, no_legend},
      {2, 8, {}, no_legend},
      {2, 9,
       {{z, "\\fiscaling factor ", "Scaling factors for space charge field"}},
       {"(\\gs\\dr0\\u/\\gs\\dr\\u)\\unr(r)", "(\\gs\\dz0\\u/\\gs\\dz\\u)\\unr(z)", "(\\gg/\\gg\\d0\\u)\\unr(\\gg)",
        "(\\gs\\dr0\\u/\\gs\\dr\\u)\\unz(r)", "(\\gs\\dz0\\u\\gg/\\gs\\dz\\u\\gg\\d0\\u)\\unz(\\gg)"}},
      {2, 10, {{z, "\\fiscaling counter ", "Scaling counter between space charge field"}}, no_legend},
      {2, 11, {{z, "\\gDt avr. ns ", "averaged time step for space charge calculation"}}, no_legend},
      {2, 12, {{z, "\\gb m  (electrons)", "\\gb functions"}}, {"  \\gb\\dx", "  \\gb\\dy"}},
      {2, 13, {{z, "\\ga  (electrons)", "\\ga functions"}}, {"  \\ga\\dx", "  \\ga\\dy"}},
      {2, 14, {{z, "\\gf deg  (electrons)", "\\fi Phase advance"}}, {"  \\gf\\dx", "  \\gf\\dy"}},
      {2, 15, {{z, "\\gl nm  (electrons)", "\\fi coherence length"}}, no_legend},
  });
}

// The wording of some items depends on which tables exist. The first round runs with none of them,
// the second after two have been added, so the order of the rounds matters.
TEST_F(PlotTexts, EveryItemOfTheFourthAndFifthPage) {
  // Items 1 and 2 share these entries and differ only in the title.
  const std::vector<std::string> reduced = {"\\fihor. emittance", "\\fiver. emittance", "\\fired. hor. emit.",
                                            "\\fired. ver. emit."};
  const std::string correlated = "Correlated Emittance Contributions";
  const std::string trace = "Phase Space Emittance & Trace Space Emittance";
  // The extra blank before the two-digit percentages is part of the text and must be kept.
  const std::vector<std::string> cores = {" \\fi100%", " \\fi 95%", " \\fi 90%", " \\fi 80%"};
  // The abscissa of items 15 to 17, which run over time while the rest of the page runs over z.
  const std::string time = "\\fit ns";
  check({
      {4, 1, {{z, emit, "Transverse emittance & reduced emittance Z"}}, reduced},
      {4, 2, {{z, emit, "Transverse emittance & reduced emittance Z & E"}}, reduced},
      {4, 3,
       {{z, emit, "Emittance Difference"}},
       {" \\fihor. emit. Z", " \\fiver. emit. Z", " \\fihor. emit. E", " \\fiver. emit. E"}},
      {4, 4,
       {{z, emit, correlated}},
       {"|\\fiK\\ux\\d\\d2,Z\\u|", "|\\fiK\\ux\\d\\d3,Z\\u|", "|\\fiK\\ux\\d\\d2,E\\u|", "|\\fiK\\ux\\d\\d3,E\\u|",
        "\\fiSum |\\fiK\\d\\fii\\u|"}},
      {4, 5,
       {{z, emit, correlated}},
       {"|\\fiK\\uy\\d\\d2,Z\\u|", "|\\fiK\\uy\\d\\d3,Z\\u|", "|\\fiK\\uy\\d\\d2,E\\u|", "|\\fiK\\uy\\d\\d3,E\\u|",
        "\\fiSum |\\fiK\\d\\fii\\u|"}},
      {4, 6,
       {{z, emit_z, "Long. emittance & long. emit. minus 2nd order corr."}},
       {"\\filong. emittance", "\\filong. emit. min. 2nd order", "\\filong. emit. min. 2nd & 3rd order"}},
      {4, 7, {{z, emit, trace}}, {"\\fihor Ph Sp emit", "\\fiver Ph Sp emit", "\\fihor Tr Sp emit", "\\fiver Tr Sp emit"}},
      {4, 8, {{z, "\\ge \\gp \\gm\\fim ", trace}}, {"\\filong. Ph Sp emit", "\\filong. Tr Sp emit"}},
      {4, 9, {{z, emit, "Horizontal core Emittance"}}, cores},
      {4, 10, {{z, emit, "Vertical core Emittance"}}, cores},
      {4, 11, {{z, emit_z, "Longitudinal core Emittance"}}, cores},
      {4, 12, {{z, emit, "Emittance with and without cross over particles"}}, no_legend},
      {4, 13, {{z, "\\gs\\fix \\gs\\fiy \\fi mm ", "beam size without cross over particles"}}, no_legend},
      {4, 14, {{z, "charge %", "Charge of cross over particles"}}, no_legend},
      {4, 15, {{time, "\\fiEz V/m", "Space Charge field at the Cathode"}}, no_legend},
      {4, 16, {{time, "\\fiQ nC", "Charge emission vs. time"}}, no_legend},
      {4, 17, {{time, "\\fiz m", "Bunch position vs.time"}}, {" head", " average", " tail"}},
      {5, 1, {{z, "\\ge \\gp \\fimrad\\u2\\d mm\\u2 ", "4D Emittance x-y"}}, no_legend},
      {5, 2, {{z, emit, "Coupling Emittance x-y"}}, no_legend},
      {5, 3, {{z, " m / rad", "Angular Momentum & Coupling Angle x-y"}}, no_legend},
      {5, 4, {{z, " ", "Trace x-y"}}, no_legend},
  });
  // With a sub-ensemble table and the core emittances of 99 % and more.
  write_text(".Sub_emit", "");
  // Both files are empty: their presence alone changes the texts. The entries of item 11 go from
  // 95, 90 and 80% to 99.99, 99.90 and 99.00%, and items 12 to 14 speak of a sub-ensemble instead
  // of cross over particles.
  write_text(".C99emit", "");
  check({
      {4, 11, {{z, emit_z, "Longitudinal core Emittance"}}, {" \\fi100%", " \\fi 99.99%", " \\fi 99.90%", " \\fi 99.00%"}},
      {4, 12, {{z, emit, "Sub-ensemble emittance"}}, no_legend},
      {4, 13, {{z, "\\gs\\fix \\gs\\fiy \\fi mm ", "Beam size of sub-ensemble"}}, no_legend},
      {4, 14, {{z, "charge %", "Charge of sub-ensemble"}}, no_legend},
  });
}

// While an overview page is produced the plots leave out the page title (the main program
// writes it once at the end), except those that always write it: the plots of the
// reference particle and of the probe particles, the rescale counter and the mean time
// step, and the core emittances.
TEST_F(PlotTexts, ThePageTitleDuringAnOverview) {
  write_table(".track", "(2I5,1P,6E12.4)", {{1, 3, 0.1, 1.0, 1.0, 5.0, 2.0, 0.0}, {1, 3, 0.2, 2.0, 1.5, 6.0, 3.0, 0.0}});
  open();
  toolkit::logo(toolkit::logo_word::auto_name) = true;  // an overview page is being produced
  // Each page is paired with the rows that write the page title even now; an empty list means that
  // no row of the page does. Page 2, for example, expects it for rows 10 and 11 but not for row 9.
  const std::vector<std::pair<int, std::vector<int>>> always = {
      {1, {10, 11, 12, 13, 14, 15, 16}}, {2, {10, 11}}, {3, {}}, {4, {9, 10, 11}}, {5, {}}};
  for (const auto& [page, rows] : always) {
    // Page 4 reaches 17 items. On pages with fewer the surplus rows are called as well, and being
    // in no list they must not write the title either.
    for (int row = 1; row <= 17; ++row) {
      if (page == 2 && row == 8) continue;  // draws nothing
      if (page == 5 && row > 4) break;
      rec().clear();
      toolkit::window.page = page;
      test::output_of([&] { draw_row(page, row); });
      const bool expected = std::find(rows.begin(), rows.end(), row) != rows.end();
      // The text looked for is the run's title from CurveTest::SetUp, not a plot's own title such
      // as "Beam Size". Comparing with expected catches both a title that is missing and one that
      // is drawn where it should be left out.
      EXPECT_EQ(rec().drew_text(toolkit::chara.title), expected) << "page " << page << " row " << row;
    }
  }
}

}  // namespace
}  // namespace kvora::curveview
