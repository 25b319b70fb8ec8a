// The space-charge viewer's loop through the field viewer's menu row "Space charge fields",
// with the recording plotter, scripted clicks and scripted answers: the first drawing, the
// sub-menu rows, the hard copy handed to the main menu, the 3D view with its solver switch,
// the velocity pages, the line count and the run stepping.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "sc_test_support.hpp"
#include "viewers/field/tests/field_test_support.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "viewers/field/field_viewer.hpp"
#include "viewers/field/sc_menu.hpp"
#include "viewers/field/sc_records.hpp"
#include "viewers/field/space_charge_entry.hpp"
#include "viewers/toolkit/cursor.hpp"
#include "viewers/toolkit/menu.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::fieldview::test {
namespace {

using toolkit::CursorEvent;
namespace sc = ::kvora::spacecharge;

CursorEvent main_row(int r) { return menu_click(r, 16); }
CursorEvent sub_row(int r) { return menu_click(r, sub_menu_rows); }

const std::string cylinder_deck_charge = "  Nrad=10, Nlong_in=40, Cell_var=1.0, LMirror=F";

class SpaceChargeViewer : public SpaceChargeTest {
 protected:
  void SetUp() override {
    SpaceChargeTest::SetUp();
    reset_space_charge_viewer();
  }
  // The deck "vuzer.in" with a cylinder bunch (moving with beta gamma `pz`) and `charge`.
  void write_deck(const std::string& charge = cylinder_deck_charge, double pz = 1.0) {
    write_bunch("cylinder.ini", uniform_cylinder(1.0, 1e-3, 0.5, 20e-3, 80, 10, 6, pz));
    write_file("vuzer.in", "&NEWRUN\n  RUN=1\n  Distribution='cylinder.ini'\n  ZSTART=0.0, ZSTOP=1.0\n/\n&CHARGE\n  LSPCH=T\n" +
                               charge + "\n/\n");
  }
  // The field viewer with the main menu's row 10, the sub-menu clicks, and EXIT.
  Outcome run_rows(const std::vector<CursorEvent>& sub_clicks, const std::string& answers = "") {
    std::vector<CursorEvent> clicks{main_row(10)};
    clicks.insert(clicks.end(), sub_clicks.begin(), sub_clicks.end());
    clicks.push_back(main_row(16));
    toolkit::ScriptedClicks c(clicks);
    toolkit::TerminalAnswers a(answers);
    const char* argv[] = {"field_viewer", "vuzer"};
    Outcome o = kvora::test::run([&] { field_viewer(2, argv); });
    clicks_left = c.clicks_left();
    answers_left = a.lines_left();
    return o;
  }
  std::vector<const toolkit::pg::PlotCall*> on(int device, const char* op) {
    std::vector<const toolkit::pg::PlotCall*> out;
    for (const auto* c : rec().all(op))
      if (c->device == device) out.push_back(c);
    return out;
  }
  std::vector<std::string> labels(int device) {
    std::vector<std::string> out;
    for (const auto* c : on(device, "lab")) out.push_back(c->s.at(2));
    return out;
  }
  std::size_t clicks_left = 0, answers_left = 0;
};

// The first call reads the deck's distribution, computes the field on the ring grid and
// draws the radial lines of E_r: five lines of 200 points with their legend.
TEST_F(SpaceChargeViewer, FirstCallDrawsFiveRadialLinesOfEr) {
  write_deck();
  const Outcome o = run_rows({sub_row(26)});
  ASSERT_FALSE(o.stopped) << o.text;
  const int plot = toolkit::window.plot_id;
  ASSERT_EQ(labels(plot), std::vector<std::string>{"radial electric field"});
  const auto lines = on(plot, "line");
  int curves = 0;
  for (const auto* l : lines)
    if (l->x.size() == 200u) ++curves;
  EXPECT_EQ(curves, 5);
  EXPECT_TRUE(rec().drew_text("z/\\gs\\dz\\u = 0.00")) << "legend of the middle line";
  EXPECT_TRUE(o.prints(" EXIT sub menu")) << o.text;
  EXPECT_EQ(clicks_left, 0u);
}

// The sub-menu: 26 rows under its title, the current item red, the direction blue.
TEST_F(SpaceChargeViewer, SubMenuRowsAndMarks) {
  write_deck();
  const Outcome o = run_rows({sub_row(26)});
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_TRUE(rec().drew_text("\\fiSPACE CHARGE FIELDS"));
  const int menu = toolkit::window.menu_id;
  int red = 0, blue = 0;
  for (const auto* c : on(menu, "circ")) {
    if (c->ci == 2 && std::abs(c->v[1] - toolkit::menu_row_y(1, sub_menu_rows)) < 1e-6f) ++red;
    if (c->ci == 4 && std::abs(c->v[1] - toolkit::menu_row_y(9, sub_menu_rows)) < 1e-6f) ++blue;
  }
  EXPECT_GE(red, 1);   // item 1 "Er"
  EXPECT_GE(blue, 1);  // "radial"
  const auto texts = sub_menu_texts(1, false);
  EXPECT_EQ(texts[0], "Er");
  EXPECT_EQ(texts[1], "");
  EXPECT_EQ(texts[14], "switch mirror charge on");
  EXPECT_EQ(texts[15], "velocity profile \\gb\\dz\\u");
  EXPECT_EQ(texts[20], "");  // no run list: forward is empty
  EXPECT_EQ(sub_menu_texts(3, true)[15], "velocity profile \\gb\\dz\\u");
}

// A click 0.0299 from a row's circle chooses it; one 0.03 away does not.
TEST_F(SpaceChargeViewer, ClickRadiusOfTheSubMenu) {
  write_deck();
  const float y = toolkit::menu_row_y(26, sub_menu_rows);
  const Outcome o = run_rows({{0.03f + 0.03f, y, 'A'}, {0.03f + 0.0299f, y, 'A'}});
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(clicks_left, 0u);
  EXPECT_TRUE(o.prints(" EXIT sub menu")) << o.text;
}

// Empty rows change nothing: the sub-menu comes again.  Without a run list, "forward" ends
// the call like "EXIT sub menu".
TEST_F(SpaceChargeViewer, EmptyRowsAndRowsWithoutARunList) {
  write_deck();
  const Outcome o = run_rows({sub_row(2), sub_row(4), sub_row(6), sub_row(21)});
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(clicks_left, 0u);
  EXPECT_EQ(labels(toolkit::window.plot_id).size(), 1u);
}

// The quantities of the line plots and the effective field of the moving bunch.
TEST_F(SpaceChargeViewer, QuantityRowsRedrawTheStoredLines) {
  write_deck();
  const Outcome o = run_rows({sub_row(3), sub_row(5), sub_row(7), sub_row(10), sub_row(13), sub_row(26)});
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(labels(toolkit::window.plot_id),
            (std::vector<std::string>{"radial electric field", "longitudinal electric field", "azimuthal magnetic field",
                                      "effective radial field E+\\gbxc*B", "effective radial field E+\\gbxc*B",
                                      "effective radial field E+\\gbxc*B"}));
  // Longitudinal lines: the abscissa label; the grid lines off for the last drawing.
  EXPECT_EQ(rec().last("lab")->s.at(0), "\\gD\\fiz m");
  EXPECT_FALSE(logo3(logo3_word::grid_lines));
}

// The line count: 11 is refused, 1 is taken (one line at +sigma_z); an unreadable answer
// ends the call.
TEST_F(SpaceChargeViewer, LineCountDialog) {
  write_deck();
  Outcome o = run_rows({sub_row(8), sub_row(26)}, "11\n1\n");
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_TRUE(o.prints("      maximum 10 lines!\n")) << o.text;
  EXPECT_TRUE(rec().drew_text("z/\\gs\\dz\\u = 1.00"));
  o = run_rows({sub_row(8)}, "many\n");
  EXPECT_TRUE(o.prints("\n     Input error\n")) << o.text;
}

// The deck names a distribution that is not there: the viewer says so and has no charge
// to show; "change distribution" asks again after a name of no file, then reads the file
// named and draws its field.
TEST_F(SpaceChargeViewer, MissingDistributionAndChangeOfDistribution) {
  // No bunch of an earlier test in memory: the missing file leaves nothing to show.
  deck::input.n_particles = 0;
  write_deck();
  write_file("vuzer.in", "&NEWRUN\n  Distribution='missing.ini'\n/\n&CHARGE\n  LSPCH=T\n" + cylinder_deck_charge +
                             "\n/\n");
  const Outcome o = run_rows({sub_row(20), sub_row(26)}, "nothere.ini\ncylinder.ini\n");
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(clicks_left, 0u);
  EXPECT_EQ(answers_left, 0u);
  EXPECT_TRUE(o.prints("     distribution not found: missing.ini\n")) << o.text;
  EXPECT_TRUE(o.prints("     no active charge in the bunch!\n")) << o.text;
  EXPECT_TRUE(o.prints("    current particle distribution is: missing.ini")) << o.text;
  EXPECT_TRUE(o.prints("\n  file not found!\n     enter name of new distribution:   ")) << o.text;
  // Only the file that exists is drawn; on leaving, it is the deck's distribution.
  EXPECT_EQ(labels(toolkit::window.plot_id), std::vector<std::string>{"radial electric field"});
  EXPECT_EQ(deck::fnames.DISTRIBUTION, "cylinder.ini");
}

// "to file" hands the main menu's "to file" back: the plot goes into the file, the file
// is closed, and the plot and the sub-menu are on the screen again.
TEST_F(SpaceChargeViewer, HardCopyOfTheLinePlot) {
  write_deck();
  const Outcome o = run_rows({sub_row(3), sub_row(23), sub_row(26)}, "lines.ps\n");
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_TRUE(o.prints(test::saved_to_file_line("lines.ps"))) << o.text;
  const int copy = toolkit::window.hardcopy_id;
  EXPECT_EQ(labels(copy), std::vector<std::string>{"longitudinal electric field"});
  // After the copy the plot is drawn on the screen again.
  EXPECT_EQ(labels(toolkit::window.plot_id).back(), "longitudinal electric field");
  EXPECT_FALSE(toolkit::logo(toolkit::logo_word::hardcopy));
  EXPECT_EQ(clicks_left, 0u);
}

// The charge density, the line charge density and the velocity pages (each click on the
// velocity row turns the page; the hard copy shows the page on the screen).
TEST_F(SpaceChargeViewer, DensityAndVelocityPlots) {
  write_deck(cylinder_deck_charge + ", MELANGE=2", 1.0);
  const Outcome o = run_rows({sub_row(17), sub_row(18), sub_row(16), sub_row(16), sub_row(23), sub_row(16),
                              sub_row(16), sub_row(26)},
                             "v.ps\n");
  ASSERT_FALSE(o.stopped) << o.text;
  const int plot = toolkit::window.plot_id;
  std::vector<std::string> titles;
  for (const auto* c : on(plot, "mtxt"))
    if (c->s.at(0) == "t") titles.push_back(c->s.at(1));
  EXPECT_EQ(titles, (std::vector<std::string>{"Charge density", "longitudinal velocity \\gb\\dz\\u",
                                              "longitudinal velocity \\gb\\dr\\u", "longitudinal velocity \\gb\\dr\\u",
                                              "longitudinal velocity \\gb\\d\\gf\\u",
                                              "longitudinal velocity \\gb\\dz\\u"}));
  EXPECT_EQ(labels(plot).back(), "Line Charge density");
  EXPECT_TRUE(o.prints("     Maximum charge density is :")) << o.text;
  for (const auto* c : on(toolkit::window.hardcopy_id, "mtxt"))
    if (c->s.at(0) == "t") {
      EXPECT_EQ(c->s.at(1), "longitudinal velocity \\gb\\dr\\u");
    }
}

// The 3D view: the box solver of the deck on 12 nodes, switched to the FFT solver (the
// node count becomes 16) with grid lines on: every drawing has a grid line at each node
// of its own grid; the lines along y and z; back to the ring grid and out.
TEST_F(SpaceChargeViewer, ThreeDimensionalViewAndItsSolverSwitch) {
  write_deck(cylinder_deck_charge + ", LSPCH3DMG=T, NXF=12, NYF=12, NZF=12, NX0=4, NY0=2, NZ0=2");
  const Outcome o =
      run_rows({sub_row(18), sub_row(11), sub_row(12), sub_row(10), sub_row(19), sub_row(26)});
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(clicks_left, 0u);
  EXPECT_TRUE(o.prints("WARNING: Reset transverse x grid cell number to:    16")) << o.text;
  EXPECT_TRUE(o.prints(" 3D FFT solver")) << o.text;
  EXPECT_TRUE(o.prints(" 2D calculation")) << o.text;
  // Each drawing of the plot window: its abscissa label and its dashed red grid lines.
  struct Drawing {
    std::string abscissa;
    int grid_lines = 0;
  };
  std::vector<Drawing> drawings;
  for (const auto& c : rec().calls()) {
    if (c.device != toolkit::window.plot_id) continue;
    if (c.op == "env") drawings.emplace_back();
    if (drawings.empty()) continue;
    if (c.op == "lab") drawings.back().abscissa = c.s.at(0);
    if (c.op == "draw" && c.ci == 2 && c.ls == 2) ++drawings.back().grid_lines;
  }
  ASSERT_EQ(drawings.size(), 6u);  // MG x, FFT x, y, z, x, then the ring grid
  const std::vector<std::string> abscissae{"\\fix m", "\\fix m", "\\fiy m", "\\gD\\fiz m", "\\fix m", "\\fir m"};
  const std::vector<int> nodes{12, 16, 16, 16, 16};
  for (std::size_t k = 0; k < drawings.size(); ++k) {
    EXPECT_EQ(drawings[k].abscissa, abscissae[k]) << k;
    if (k < nodes.size()) {
      EXPECT_EQ(drawings[k].grid_lines, nodes[k]) << k;
    }
  }
  EXPECT_FALSE(deck::contrl.LSPCH3D);
  EXPECT_FALSE(deck::contrl.LSPCH3DMG);
}

// The 3D view opened from a density plot draws its first quantity, and its hard copy
// brings it back on the screen (the ring grid's plot item is no item of the view).
TEST_F(SpaceChargeViewer, ThreeDimensionalViewAfterADensityPlotAndItsHardCopy) {
  write_deck();
  const Outcome o = run_rows({sub_row(18), sub_row(19), sub_row(23), sub_row(26)}, "view.ps\n");
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(clicks_left, 0u);
  EXPECT_EQ(labels(toolkit::window.hardcopy_id), std::vector<std::string>{"transverse electric field"});
  EXPECT_EQ(labels(toolkit::window.plot_id).back(), "transverse electric field");
  EXPECT_TRUE(o.prints(test::saved_to_file_line("view.ps"))) << o.text;
}

// A hard copy of the 3D view shows the bunch in memory and leaves it there: a bunch whose
// energy was scaled keeps that energy on the screen afterwards.
TEST_F(SpaceChargeViewer, AHardCopyOfTheThreeDimensionalViewKeepsTheBunchInMemory) {
  write_deck();
  const Outcome o = run_rows({sub_row(19), sub_row(15), sub_row(23), sub_row(26)}, "3.0\nview.ps\n");
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(clicks_left, 0u);
  EXPECT_EQ(answers_left, 0u);
  EXPECT_TRUE(o.prints(test::saved_to_file_line("view.ps"))) << o.text;
  EXPECT_NEAR(diagnostics::emitt.out_e_kin, 3.0, 1e-6);
}

// "next run" steps the run number up to 999 and no further; "previous run" not below 1.
// No run has a dump here: the run of the bunch on show stays.
TEST_F(SpaceChargeViewer, RunStepping) {
  write_deck();
  struct Case {
    int run, row, after;
  };
  for (const Case& c : {Case{998, 24, 999}, Case{999, 24, 999}, Case{1, 25, 1}, Case{5, 25, 4}}) {
    SCOPED_TRACE(c.run);
    reset_space_charge_viewer();
    rec().clear();
    write_file("vuzer.in", "&NEWRUN\n  RUN=" + std::to_string(c.run) +
                               "\n  Distribution='cylinder.ini'\n/\n&CHARGE\n  LSPCH=T\n" + cylinder_deck_charge + "\n/\n");
    const Outcome o = run_rows({sub_row(c.row), sub_row(26)});
    ASSERT_FALSE(o.stopped) << o.text;
    EXPECT_TRUE(o.prints("     new run number:  ." + core::fmt_i(c.after, 3, 3))) << o.text;
    EXPECT_EQ(deck::input.RUN, c.run);
  }
}

// "next run" to a run without a log looks for the dump of that run; without it nothing is
// read, the terminal says so and the bunch shown stays; with it, that dump is read.
TEST_F(SpaceChargeViewer, NextRunWithoutALogReadsTheRunsDumpOrSaysNothingWasLoaded) {
  write_deck();
  Outcome o = run_rows({sub_row(24), sub_row(26)});
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(clicks_left, 0u);
  const std::string lead = "     Try to find file: ";
  const std::size_t at = o.text.find(lead);
  ASSERT_NE(at, std::string::npos) << o.text;
  const std::string tried = o.text.substr(at + lead.size(), o.text.find('\n', at) - at - lead.size());
  EXPECT_NE(tried.find(".002"), std::string::npos) << tried;
  EXPECT_TRUE(o.prints("     nothing loaded: the bunch shown is still cylinder.ini\n")) << o.text;
  EXPECT_EQ(labels(toolkit::window.plot_id).size(), 1u);  // the first drawing only
  EXPECT_EQ(deck::fnames.DISTRIBUTION, "cylinder.ini");

  // The dump of run 2 is there: it is read and drawn.
  write_bunch(tried, uniform_cylinder(0.5, 1e-3, 0.5, 10e-3, 40, 10, 6, 1.0));
  reset_space_charge_viewer();
  rec().clear();
  o = run_rows({sub_row(24), sub_row(26)});
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_FALSE(o.prints("nothing loaded")) << o.text;
  EXPECT_EQ(labels(toolkit::window.plot_id).size(), 2u);
  EXPECT_EQ(deck::fnames.DISTRIBUTION, tried);
}

// "scale energy" takes only a finite kinetic energy from 0 to 1e6 MeV: NaN, infinities,
// 1e308 and negative energies are asked again, and the bunch gets the energy finally typed.
TEST_F(SpaceChargeViewer, ScaleEnergyRefusesEnergiesOutOfRange) {
  write_deck();
  const Outcome o = run_rows({sub_row(14), sub_row(26)}, "nan\ninf\n1e308\n-1\n-inf\n3.0\n");
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(clicks_left, 0u);
  EXPECT_EQ(answers_left, 0u);
  // NaN and the infinities are refused by the terminal reader as no finite number; 1e308
  // and -1 by the range of the energy.
  const auto count = [&](const std::string& refusal) {
    std::size_t n = 0;
    for (std::size_t at = o.text.find(refusal); at != std::string::npos; at = o.text.find(refusal, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Not a finite number\n"), 3u) << o.text;
  EXPECT_EQ(count("     the kinetic energy cannot be negative\n"), 1u) << o.text;
  EXPECT_EQ(count("     the kinetic energy is at most 1e6 MeV\n"), 1u) << o.text;
  // Every particle had the same momentum: all now have 3 MeV.
  EXPECT_NEAR(diagnostics::emitt.out_e_kin, 3.0, 1e-6);
}

// A line count of no line or fewer is refused and asked again.
TEST_F(SpaceChargeViewer, LineCountBelowOneIsRefused) {
  write_deck();
  const Outcome o = run_rows({sub_row(8), sub_row(26)}, "0\n-4\n2\n");
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(answers_left, 0u);
  std::size_t refused = 0;
  for (std::size_t at = o.text.find("      at least 1 line!\n"); at != std::string::npos;
       at = o.text.find("      at least 1 line!\n", at + 1))
    ++refused;
  EXPECT_EQ(refused, 2u) << o.text;
  EXPECT_TRUE(rec().drew_text("z/\\gs\\dz\\u = 1.00"));  // two lines: at -sigma_z and +sigma_z
}

// The two pages of the deck's curved cathode after every setting of the space-charge view
// that touches the cathode's arrays or switch: the 3D solvers release the tracking
// program's contour, the ring solver clears L_CURVED_CATHODE with the mirror charge.  Each
// page draws the deck's contour (and its charge points) and the surface field map.
TEST_F(SpaceChargeViewer, CathodePagesDrawAfterEverySolverSetting) {
  // A concave cathode z = 2 r^2 out to 4 mm in a gun gap; the bunch at 0.5 m.
  std::string contour;
  std::vector<float> contour_z;
  for (double r : {0.0, 0.001, 0.002, 0.003, 0.004}) {
    const double tz = 4 * r, n = std::hypot(tz, 1.0);
    contour += std::to_string(2 * r * r) + ' ' + std::to_string(r) + ' ' + std::to_string(tz / n) + ' ' +
               std::to_string(1 / n) + '\n';
    contour_z.push_back(static_cast<float>(2 * r * r));
  }
  write_file("contour.dat", contour);
  write_file("gun.dat", half_wave_table(0.2, 101));
  write_deck(cylinder_deck_charge + ", L_Curved_Cathode=T, Cathode_Contour='contour.dat'");
  const std::string deck = read_file("vuzer.in") +
                           "&CAVITY LEFIELD=T FILE_EFIELD(1)='gun.dat' NUE(1)=1.3 MAXE(1)=60 C_POS(1)=-0.1 /\n";
  write_file("vuzer.in", deck);
  const std::string fft_grid = "8\n2\n0\n8\n2\n0\n8\n2\n0\n";  // cells, oversize, smoothing of x, y, z
  const struct {
    const char* what;
    std::vector<CursorEvent> clicks;  // in the space-charge view, after its first drawing
    std::string answers;
  } cases[] = {
      {"ring grid", {sub_row(26)}, ""},
      {"3D FFT solver", {sub_row(19), sub_row(26)}, ""},
      {"FFT, then the box solver", {sub_row(19), sub_row(18), sub_row(26)}, ""},
      {"FFT with a new grid", {sub_row(19), sub_row(13), sub_row(26)}, fft_grid},
      {"FFT, then the ring grid again", {sub_row(19), sub_row(19), sub_row(26)}, ""},
      {"FFT, left, the view opened again", {sub_row(19), sub_row(26), main_row(10), sub_row(26)}, ""},
      {"ring grid changed", {sub_row(11), sub_row(26)}, "10\n1.0\n40\n"},
      {"mirror charge on", {sub_row(15), sub_row(26)}, "0.0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset_space_charge_viewer();
    rec().clear();
    std::vector<CursorEvent> clicks = c.clicks;
    clicks.push_back(main_row(8));
    clicks.push_back(main_row(9));
    const Outcome o = run_rows(clicks, c.answers);
    ASSERT_FALSE(o.stopped) << o.text;
    EXPECT_EQ(clicks_left, 0u);
    EXPECT_EQ(answers_left, 0u);
    const int plot = toolkit::window.plot_id;
    // The contour through its five points, in file order, and a charge point behind each.
    const toolkit::pg::PlotCall* line = nullptr;
    for (const auto* l : on(plot, "line"))
      if (l->ci == 3 && l->x.size() == contour_z.size()) line = l;
    ASSERT_NE(line, nullptr) << o.text;
    EXPECT_EQ(line->x, contour_z);
    ASSERT_FALSE(on(plot, "pt").empty());
    EXPECT_EQ(on(plot, "pt").back()->x.size(), contour_z.size());
    // The surface field map, with cells inside the cathode's radius.
    const auto maps = on(plot, "cells");
    ASSERT_FALSE(maps.empty()) << o.text;
    int painted = 0;
    for (int ci : maps.back()->cells) painted += ci >= 0;
    EXPECT_GT(painted, 1000);
    EXPECT_TRUE(rec().drew_text("Cathode Surface Field Map"));
  }
}

// The bunch the space-charge view has loaded is on show: "Generate field table" refuses
// its name (and the run log that named a dump) and asks again.
TEST_F(SpaceChargeViewer, TheFieldTableNeverReplacesTheBunchOnShow) {
  write_pillbox("pill", 0.1, 0.05, 4, 2, [](double r, double) { return 0.5 * r * r; });
  write_deck();
  write_file("vuzer.in", read_file("vuzer.in") + "&CAVITY LEFIELD=T FILE_EFIELD(1)='FEM.pill' MODE(1)=1 MAXE(1)=10 /\n");
  write_bunch("other.ini", uniform_cylinder(0.5, 1e-3, 0.5, 10e-3, 40, 10, 6, 1.0));
  const std::string bunch = read_file("other.ini");
  const CursorEvent title_line{0.03f, 0.99f, 'A'};
  const Outcome o = run_rows({sub_row(20), sub_row(26), title_line, title_line, title_line, main_row(6)},
                             "other.ini\nother.ini\ntab.dat\n0.01\n");
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(clicks_left, 0u);
  EXPECT_EQ(answers_left, 0u);
  EXPECT_TRUE(o.prints("     Refused: other.ini would replace other.ini (particle distribution)")) << o.text;
  EXPECT_TRUE(o.prints("     Saved table to file: tab.dat")) << o.text;
  EXPECT_TRUE(read_file("other.ini") == bunch) << "other.ini was changed";
}

// A bunch without enough particles for a field: the note instead of every plot, the
// sub-menu stays usable.
TEST_F(SpaceChargeViewer, NoActiveChargeLeavesTheSubMenuUsable) {
  std::vector<Particle> ps(3);
  for (int i = 0; i < 3; ++i) ps[i].z = 0.1 * i, ps[i].q = 0.1;
  write_bunch("few.ini", ps);
  write_file("vuzer.in", "&NEWRUN\n  Distribution='few.ini'\n/\n&CHARGE\n  LSPCH=T\n/\n");
  const Outcome o = run_rows({sub_row(1), sub_row(17), sub_row(26)});
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_TRUE(o.prints(" " + std::string(74, '-') + "\n     no active charge in the bunch!\n")) << o.text;
  EXPECT_TRUE(labels(toolkit::window.plot_id).empty());
  EXPECT_EQ(clicks_left, 0u);
}

// A step to another bunch either reads it as a new bunch or, finding no file, puts back all
// that names the bunch on show.  The bunch shown first is the dump vuzer.0030.001 (typed
// under "change distribution": run 1, no log); run 2 has a log that lists two dumps at 0.3
// and 0.7 m (its last entry is the one "next run" takes), and whether the dump at 0.7 m is
// there decides.
//  - read: the reading starts anew, as at the first reading: a cathode position typed for
//    the mirror charge of the bunch shown before (switched on, then off again) is not
//    taken as known for the new bunch;
//  - not found: the positions of the run list (those of the bunch on show, here none) come
//    back, not those of the log just read, and the sub-menu marks the item on show again
//    (row 1, "Er" on the ring grid, "Ex" in the FFT view), not the step.
TEST_F(SpaceChargeViewer, AStepReadsTheNextBunchAnewOrPutsBackWhatIsShown) {
  write_deck();
  write_bunch("vuzer.0030.001", uniform_cylinder(1.0, 1e-3, 0.5, 20e-3, 80, 10, 6, 1.0));
  const int distribution = 20, mirror = 15, fft = 19, next_run = 24, exit_row = 26;
  const std::string dump_shown = "vuzer.0030.001\n";
  const Outcome shown = run_rows({sub_row(distribution), sub_row(exit_row)}, dump_shown);
  ASSERT_FALSE(shown.stopped) << shown.text;
  std::vector<double> positions_shown;
  for (int i = 0; i <= 10; ++i) positions_shown.push_back(deck::zdump.zpos(i));
  write_file("vuzer.Log.002", "Test head\nvuzer.0030.002   0.3   0.0  F\nvuzer.0070.002   0.7   0.0  F\n");
  const struct {
    const char* what;
    bool dump;  // vuzer.0070.002 is there
    std::vector<int> rows;
    std::string answers;
  } cases[] = {
      {"mirror charge on and off, next run read", true, {distribution, mirror, mirror, next_run, exit_row},
       dump_shown + "-10.0\n"},
      {"next run onto a missing dump", false, {distribution, next_run, exit_row}, dump_shown},
      {"FFT view, next run onto a missing dump", false, {distribution, fft, next_run, exit_row}, dump_shown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("vuzer.0070.002");
    if (c.dump) write_bunch("vuzer.0070.002", uniform_cylinder(0.5, 1e-3, 0.5, 10e-3, 40, 10, 6, 1.0));
    reset_space_charge_viewer();
    rec().clear();
    std::vector<CursorEvent> clicks;
    for (int r : c.rows) clicks.push_back(sub_row(r));
    const Outcome o = run_rows(clicks, c.answers);
    ASSERT_FALSE(o.stopped) << o.text;
    EXPECT_EQ(clicks_left, 0u);
    EXPECT_EQ(answers_left, 0u);
    if (c.dump) {
      EXPECT_FALSE(o.prints("nothing loaded")) << o.text;
      EXPECT_EQ(deck::fnames.DISTRIBUTION, "vuzer.0070.002") << o.text;
      EXPECT_FALSE(vel_profile.known);
      continue;
    }
    EXPECT_TRUE(o.prints("     nothing loaded: the bunch shown is still vuzer.0030.001\n")) << o.text;
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(deck::zdump.zpos(i), positions_shown[i]) << i;
    // The last mark of the sub-menu before EXIT: on row 1 or on row 24.
    int last_marked = 0;
    for (const auto* m : on(toolkit::window.menu_id, "circ")) {
      if (m->ci != 2) continue;
      for (int row : {1, next_run})
        if (std::abs(m->v[1] - toolkit::menu_row_y(row, sub_menu_rows)) < 1e-6f) last_marked = row;
    }
    EXPECT_EQ(last_marked, 1);
  }
}

}  // namespace
}  // namespace kvora::fieldview::test
