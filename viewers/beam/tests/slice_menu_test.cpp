// The slice menu, its dialog and driver, and the slice plots.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/main_loop.hpp"
#include "viewers/beam/slice_menu.hpp"
#include "viewers/beam/slice_plots.hpp"
#include "viewers/beam/slices.hpp"
#include "viewers/beam/tests/clicks.hpp"
#include "viewers/beam/tests/edit_fixture.hpp"
#include "viewers/beam/tests/finite_pages.hpp"
#include "viewers/toolkit/records.hpp"

namespace kvora::beamview::testing {
namespace {

using toolkit::CursorEvent;
using toolkit::logo;
namespace logo_word = toolkit::logo_word;

// A click on the bar of a slider at x.
CursorEvent slider(int row, float x) { return {x, slice_menu_row_y(row) - 0.01f, 'A'}; }

class SliceMenu : public EditTest {
 protected:
  void load_bunch(int n = 3000) {
    const GaussianBunch b = twiss_bunch(4.0, -1.0, 2.0, 2e-7, n);
    ASSERT_TRUE(load(records(b), "vuzer.0100.001"));
  }
};

TEST_F(SliceMenu, RowsSlidersAndMarks) {
  EXPECT_NEAR(slice_menu_row_y(1), 1.0f - 2.0f / 23.0f, 1e-7);
  EXPECT_NEAR(slice_menu_row_y(21), 1.0f / 23.0f, 1e-7);
  interact([] { EXPECT_EQ(slice_menu(0), 21); }, "", {{0.2f, 0.99f, 'A'}, slice_click(21)});
  EXPECT_TRUE(rec().drew_text("\\fiSLICE MENU"));
  EXPECT_TRUE(rec().drew_text(" theta =   12  Deg"));
  EXPECT_TRUE(rec().drew_text(" psi =   10  Deg"));
  EXPECT_TRUE(rec().drew_text("x-px; y-py;,x-py; y-px "));
  EXPECT_TRUE(rec().drew_text(" "));  // forward, backward: blank in file mode
  EXPECT_FALSE(rec().drew_text("forward"));
  // The slice mode marked green on row 10, no row red.
  int green = 0, red = 0;
  for (const auto* c : rec().all("circ")) {
    green += c->ci == 4 && std::fabs(c->v[1] - slice_menu_row_y(10)) < 1e-6;
    red += c->ci == 2;
  }
  EXPECT_EQ(green, 1);
  EXPECT_EQ(red, 1);  // the feedback on the row chosen
}

// A click on a slider moves it: -90 degrees at its left end and beyond, 0 in the middle,
// +90 at its right end.
TEST_F(SliceMenu, SliderClicksSetTheViewAngles) {
  const struct {
    float x;
    float degrees;
  } cases[] = {{0.02f, -90.0f}, {0.033f, -90.0f}, {0.185f, 0.0f}, {0.337f, 90.0f}, {0.355f, 90.0f}};
  for (const auto& c : cases) {
    interact([] { EXPECT_EQ(slice_menu(0), slice_row::theta); }, "", {slider(slice_row::theta, c.x)});
    EXPECT_NEAR(slider_angle(ANG(7)), c.degrees, 1e-3) << c.x;
  }
  interact([] { EXPECT_EQ(slice_menu(0), slice_row::psi); }, "", {slider(slice_row::psi, 0.185f)});
  EXPECT_NEAR(slider_angle(ANG(8)), 0.0f, 1e-3);
}

TEST_F(SliceMenu, NumberOfSlicesIsAskedAgainUntilItMakesSense) {
  interact(ask_slice_count, "0\n-3\nabc\n5000\n");
  EXPECT_EQ(count_of(printed, "     current number of slices :  10\n     input new number :  "), 4u) << printed;
  EXPECT_NE(printed.find("\n     maximum number of slices is 1000"), std::string::npos);
  EXPECT_EQ(s_plot.n, 1000);
}

// A plot, the pair selector (the plot follows at once), the slice mode (recomputed), the
// report into its file, a hard copy through the main program's cycle.
TEST_F(SliceMenu, DriverRunsPlotsSettingsReportAndHardCopy) {
  load_bunch();
  interact(slice, "ellipses.cps\n",
           {slice_click(4), slice_click(slice_row::pair_selector), slice_click(slice_row::by_energy), slice_click(slice_row::report),
            slice_click(slice_row::to_file)});
  EXPECT_EQ(count_of(printed, "particles per slice"), 2u) << printed;  // entry and the slice mode
  EXPECT_EQ(s_plot.pair, pair::y_py);
  EXPECT_EQ(s_plot.mode, slice_mode::energy);
  EXPECT_TRUE(std::filesystem::exists("SE_vuzer.0100.001"));
  EXPECT_TRUE(rec().drew_text("\\fiy mm"));
  EXPECT_EQ(rec().count("env"), 3);  // the plot, redrawn after each setting
  EXPECT_TRUE(loc_slice.hardcopy);
  EXPECT_FALSE(logo(logo_word::new_choice));
  EXPECT_EQ(slice_state.ID_S, 4);

  // Entered again with the hard copy selected: nothing recomputed, the plot drawn, the
  // copy closed, the menu back.
  rec().clear();
  interact(slice, "", {slice_click(slice_row::exit)});
  EXPECT_EQ(printed.find("particles per slice"), std::string::npos);
  EXPECT_EQ(rec().count("env"), 1);
  EXPECT_EQ(rec().count("clos"), 1);
  EXPECT_NE(printed.find(test::saved_to_file_line("ellipses.ps")), std::string::npos);
  EXPECT_FALSE(loc_slice.hardcopy);
}

TEST_F(SliceMenu, HandOverAndEarlyExits) {
  load_bunch();
  // "plot to file" before any plot leaves the menu; the run rows go to the main program.
  interact(slice, "", {slice_click(slice_row::to_file)});
  EXPECT_FALSE(logo(logo_word::hardcopy));
  interact(slice, "", {slice_click(1), slice_click(slice_row::next_run)});
  EXPECT_EQ(toolkit::window.choice, row::next_run);
  EXPECT_FALSE(logo(logo_word::new_choice));
  EXPECT_FALSE(loc_slice.show_menu);  // the plot is drawn again for the next distribution
  // A beam without emittance is not sliced.
  ASSERT_TRUE(load({record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3), record(0, 0, 1e-3, 0, 0, 0, 0, 1e-3)}));
  interact(slice);
  EXPECT_NE(printed.find("EMITTANCES NOT DEFINED !!"), std::string::npos);
}

// Row 13 subtracts the mean slice correlation from the stored results only.
TEST_F(SliceMenu, MeanCorrelationSubtractedFromTheResults) {
  load_bunch();
  interact(slice, "", {slice_click(5), slice_click(slice_row::subtract), slice_click(slice_row::exit)});
  double mean = 0.0;
  for (int j = 1; j <= s_plot.n; ++j) mean += com_slice.S_CORR(pair::x_px, j);
  EXPECT_NEAR(mean / s_plot.n, 0.0, 1e-12);
  EXPECT_EQ(rec().count("env"), 2);
}

// ---------------------------------------------------------------------------------------
// Plots

// The ellipse of a slice: half width the rms size, centre half height e/(bg R), area pi
// times the geometric emittance, about the slice centroid.
TEST_F(SliceMenu, SliceEllipseHasTheSlicesEmittance) {
  s_plot.n = 1;
  auto& c = com_slice;
  const double R = 1.5, e = 3.0, corr = 0.4, g = 9.0;  // mm, pi mrad mm, mrad, gamma - 1
  c.S_RMS(pair::x_px, 1) = R;
  c.S_EMIT(pair::x_px, 1) = e;
  c.S_CORR(pair::x_px, 1) = corr;
  c.S_MEANP(pair::z_e, 1) = g;
  c.S_MEAN(pair::x_px, 1) = 0.25;
  c.S_MEANP(pair::x_px, 1) = -0.5;
  const double bg = std::sqrt((1 + g) * (1 + g) - 1);
  const Ellipse el = slice_ellipse(pair::x_px, 1);
  EXPECT_NEAR(el.u[99], 0.25 + R, 1e-6);
  EXPECT_NEAR(el.u[199], 0.25 - R, 1e-6);
  EXPECT_NEAR(el.v[99], -0.5 + corr, 1e-6);
  double area = 0.0;
  for (int t = 0; t < ellipse_points; ++t) {
    const int u = (t + 1) % ellipse_points;
    area += static_cast<double>(el.u[t]) * el.v[u] - static_cast<double>(el.u[u]) * el.v[t];
  }
  EXPECT_NEAR(std::fabs(area) / 2.0, std::numbers::pi * e / bg, 2e-3 * std::numbers::pi * e / bg);
  // At the centre the half height is e / (bg R).
  EXPECT_NEAR(el.v[49] - (-0.5 + (el.u[49] - 0.25) * corr / R), e / (bg * R), 1e-3 * e / (bg * R));
  // Without emittance the ellipse is the line of the correlation.
  c.S_EMIT(pair::x_px, 1) = 0.0;
  const Ellipse line = slice_ellipse(pair::x_px, 1);
  for (int t = 0; t < ellipse_points; ++t)
    EXPECT_NEAR(line.v[t] + 0.5, (line.u[t] - 0.25) * corr / R, 1e-5) << t;
}

TEST_F(SliceMenu, PlotsOfTheSlices) {
  load_bunch();
  test::output_of([] { calc_slice_emittance(); });
  for (int id = 1; id <= 6; ++id) draw_slice_plot(id);
  for (const char* t : {"Slice Emittance", "Mismatch parameter", "Slice Energy Spread", "\\fiz mm", "\\fipx/pz avr.",
                        "\\fix rms", "\\fiX", "\\fiZ"})
    EXPECT_TRUE(rec().drew_text(t)) << t;
  // Ten ellipses in the colours 1 to 10, twice (flat and 3D).
  std::vector<int> colours;
  for (const auto* p : rec().all("poly")) colours.push_back(p->ci);
  ASSERT_EQ(colours.size(), 20u);
  for (int j = 0; j < 10; ++j) EXPECT_EQ(colours[j], j + 1);

  // Slices by energy: the energy axis.
  rec().clear();
  s_plot.mode = slice_mode::energy;
  test::output_of([] { calc_slice_emittance(); });
  pgex_s1();
  pgex_s6(ANG);
  EXPECT_TRUE(rec().drew_text("\\gD\\fiE keV"));
  EXPECT_TRUE(rec().drew_text("\\gD\\fiE"));
}

// The 3D ellipses are outlines, so that the z axis and its label show through them.  The
// plotting library's arrow may leave the fill style of its head in force (giza's does),
// so the outline style must stand after the last arrow, before every ellipse.
TEST_F(SliceMenu, ThreeDimensionalEllipsesAreOutlines) {
  load_bunch();
  test::output_of([] { calc_slice_emittance(); });
  pgex_s6(ANG);
  const auto& calls = rec().calls();
  std::size_t last_arrow = 0, outline_after = 0;
  int polys = 0;
  for (std::size_t k = 0; k < calls.size(); ++k) {
    if (calls[k].op == "arro") last_arrow = k;
    if (calls[k].op == "sfs" && k > last_arrow && last_arrow > 0 && calls[k].v.at(0) == 2.0f) outline_after = k;
    if (calls[k].op != "poly") continue;
    ++polys;
    EXPECT_EQ(calls[k].fs, 2) << "ellipse " << polys;
    EXPECT_GT(last_arrow, 0u);
    EXPECT_GT(outline_after, last_arrow) << "ellipse " << polys << ": no outline style after the arrows";
  }
  EXPECT_EQ(polys, 10);
  EXPECT_EQ(rec().count("arro"), 3);
}

// Seen head on (both angles 0) the 3D ellipses lie on the flat ones; a last slice at the
// bunch's mean position leaves the scale finite.
TEST_F(SliceMenu, ThreeDimensionalViewHeadOn) {
  load_bunch();
  test::output_of([] { calc_slice_emittance(); });
  SliderPositions flat = ANG;
  flat(7) = flat(8) = 0.185f;
  com_slice.S_MEAN(pair::z_e, s_plot.n) = 0.0;
  pgex_s6(flat);
  const auto polys = rec().all("poly");
  ASSERT_EQ(polys.size(), 10u);
  const Ellipse e3 = slice_ellipse(pair::x_px, 3);
  for (int t = 0; t < ellipse_points; t += 37) {
    EXPECT_NEAR(polys[2]->x[t], e3.u[t], 1e-5);
    EXPECT_NEAR(polys[2]->y[t], e3.v[t], 1e-5);
  }
  for (const auto* p : polys)
    for (float v : p->x) ASSERT_TRUE(std::isfinite(v));
}

// Slices whose values are finite in single precision but whose plots' windows, with their
// margins, would not be: two slices of five particles 6.4e35 m apart about x = 3.2e35 m
// (mean z -+3.2e38 mm, mean x 3.2e38 mm; the 3D view turns their ellipses beyond 3.4e38
// and its window spans more than that), and two slices of emittance 3e38 pi mrad mm (the
// emittance plot reaches to 1.2 times it).  Every slice plot is drawn in finite,
// non-empty windows, every curve, ellipse, arrow and frame at finite places, with the
// page title.
TEST_F(SliceMenu, PlotsOfSlicesNearTheSinglePrecisionLimitHaveFiniteWindows) {
  toolkit::chara.title = "slices near the limit";
  // Two slices of a corner bunch's five first and five last particles (corners of
  // (-+a, -+px) about x0 in x-px, of (-+1e-3 m, -+1e3 eV/c) in y-py, one particle at the
  // centre), at z -+dz.
  const auto two_slices = [](double x0, double a, double px, double dz) {
    std::vector<core::ParticleFileRecord> r;
    for (int k = 0; k < 10; ++k) {
      const int c = k % 5;
      const double su = c == 4 ? 0.0 : (c & 1) ? -1.0 : 1.0, sp = c == 4 ? 0.0 : (c & 2) ? -1.0 : 1.0;
      const double z = k == 0 ? -dz : k < 5 ? 0.0 : 2 * dz;  // relative to the first
      r.push_back(record(x0 + su * a, su * 1e-3, z, sp * px, sp * 1e3, k == 0 ? 5e6 : 0.0, 0.0, 1e-3));
    }
    return r;
  };
  // A slice of four corners and the centre: rms emittance 0.8 a px/E0 (m rad).
  const double emittance = 3e38, a = 1e30;
  const struct {
    const char* what;
    std::vector<core::ParticleFileRecord> recs;
  } fixtures[] = {
      {"slices at z -+3.2e35 m about x 3.2e35 m", two_slices(3.2e35, 1e33, 1e3, 3.2e35)},
      {"slice emittances 3e38 pi mrad mm", two_slices(0.0, a, emittance * electron_e0() / (0.8 * a * 1e6), 1e-3)},
  };
  const char* const names[] = {"emittance", "mismatch", "energy spread", "ellipses", "means and rms", "3D ellipses"};
  for (const auto& f : fixtures) {
    SCOPED_TRACE(f.what);
    ASSERT_TRUE(load(f.recs)) << printed;
    s_plot.n = 2;
    test::output_of([] { EXPECT_FALSE(calc_slice_emittance()); });
    for (int id = 1; id <= 6; ++id) {
      SCOPED_TRACE(names[id - 1]);
      rec().clear();
      draw_slice_plot(id);
      expect_drawn_in_finite_windows(rec(), toolkit::chara.title);
    }
  }
}

}  // namespace
}  // namespace kvora::beamview::testing
