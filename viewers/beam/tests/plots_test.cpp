// The pages as drawn: the recorded drawing calls of the plot routines.
#include "viewers/beam/plots.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/core_plots.hpp"
#include "viewers/beam/draw.hpp"
#include "viewers/beam/phase_space.hpp"
#include "viewers/beam/plot_steering.hpp"
#include "viewers/beam/tests/clicks.hpp"
#include "viewers/beam/tests/finite_pages.hpp"
#include "viewers/beam/tests/terminal_lines.hpp"
#include "viewers/beam/tests/viewer_fixture.hpp"
#include "viewers/beam/views.hpp"
#include "viewers/beam/free_axes.hpp"
#include "viewers/toolkit/cursor.hpp"
#include "viewers/toolkit/fit_menu.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/terminal.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/windows.hpp"

namespace kvora::beamview::testing {
namespace {

using diagnostics::emitt;
namespace pg = toolkit::pg;
using toolkit::pg::PlotCall;

class Plots : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    toolkit::logo(toolkit::logo_word::colour) = true;
    toolkit::win_config.plot_mode_used = 1;
    pg::open("/xw");
  }
  // Draws with `pages` (nx x ny panels) and returns what it printed.
  std::string draw(void (*page)(int), int nx, int ny) {
    rec().clear();
    toolkit::c_pgsubp(nx, ny);
    return test::output_of([&] { page(deck::input.n_particles); });
  }
  std::vector<const PlotCall*> envs() { return rec().all("env"); }
};

void expect_window(const PlotCall* env, float x1, float x2, float y1, float y2) {
  ASSERT_TRUE(env);
  EXPECT_FLOAT_EQ(env->v[0], x1);
  EXPECT_FLOAT_EQ(env->v[1], x2);
  EXPECT_FLOAT_EQ(env->v[2], y1);
  EXPECT_FLOAT_EQ(env->v[3], y2);
}

// The transverse page: two phase spaces over mean +- 2.5 rms, two distributions of peak 1
// over the same x and y windows, the page title.
TEST_F(Plots, TransversePage) {
  GaussianBunch b;
  b.n = 1000;
  ASSERT_TRUE(load(records(b)));
  draw(pgex1, 2, 2);
  std::optional<TransversePhaseSpace> t;
  test::output_of([&] { t = transverse_phase_space(); });
  const auto e = envs();
  ASSERT_EQ(e.size(), 4u);
  expect_window(e[0], t->xmin, t->xmax, t->xpmin, t->xpmax);
  expect_window(e[1], t->ymin, t->ymax, t->ypmin, t->ypmax);
  expect_window(e[2], t->xmin, t->xmax, 0.0f, 1.2f);
  expect_window(e[3], t->ymin, t->ymax, 0.0f, 1.2f);
  EXPECT_FLOAT_EQ(e[0]->v[0], static_cast<float>(1000 * (emitt.cen_x(1) - 2.5 * emitt.rms_x(1))));
  const auto labs = rec().all("lab");
  ASSERT_EQ(labs.size(), 4u);
  EXPECT_EQ(labs[0]->s, (std::vector<std::string>{"\\fix mm", "\\fipx/pz mrad", "Transverse Phase-Space"}));
  EXPECT_EQ(labs[3]->s[2], "Transverse Distribution");
  // Every particle is an asterisk of its class (5: black).
  int points = 0;
  for (const PlotCall* p : rec().all("pt")) {
    points += static_cast<int>(p->x.size());
    EXPECT_EQ(p->ci, 1);
    EXPECT_EQ(p->v[0], 3.0f);
  }
  EXPECT_EQ(points, 2 * b.n);
  const auto lines = rec().all("line");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->x.size(), static_cast<std::size_t>(nbin(b.n)));
  EXPECT_FLOAT_EQ(*std::max_element(lines[0]->y.begin(), lines[0]->y.end()), 1.0f);
}

// Distributions whose coordinates are finite in single precision but whose spreads are
// not (the sums of squares, the windows of mean +- 2.5 rms and the extents with their
// margins lie beyond 3.4e38): every page of phase spaces, views and free axes draws in
// finite, non-empty windows, puts every particle at a finite place and its page title.
// Fewer than five particles: the bunch counts as at rest and the momenta are shown in eV/c.
TEST_F(Plots, SpreadsBeyondSinglePrecisionStillGiveFiniteWindows) {
  const double q = 1e-3;
  toolkit::chara.title = "extreme spreads";
  struct Fixture {
    const char* what;
    std::vector<core::ParticleFileRecord> recs;
  };
  std::vector<core::ParticleFileRecord> far_apart;  // x and y at -+3e35 m: -+3e38 mm
  for (int i = 0; i < 6; ++i) {
    const double s = i % 2 == 0 ? 3e35 : -3e35;
    far_apart.push_back(record(s, -s, 1e-4 * i, 1e3 * i, 0, i == 0 ? 5e6 : 1e3 * i, 0, q));
  }
  // Positions about an uneven mean (three particles ahead, one behind): at -+3.3e35 m they
  // lie 5e35 m from the mean, 5e38 mm on the longitudinal page and the views; at -+3.3e38
  // m they lie 5e38 m from the mean of the z-plot, which shows z about its mean that far
  // down the line.
  const auto uneven = [&](double z) {
    std::vector<core::ParticleFileRecord> r{record(0, 0, z, 0, 0, 5e6, 0, q)};
    for (int i = 1; i < 6; ++i) r.push_back(record(1e-3 * i, -1e-3 * i, i < 4 ? 0.0 : -2.0 * z, 1e3 * i, 0, 1e3 * i, 0, q));
    return r;
  };
  const Fixture fixtures[] = {
      {"px -+3e38 eV/c", {record(0, 0, 0, 3e38, 0, 5e6, 0, q), record(1e-3, 0, 0, -3e38, 0, 0, 0, q)}},
      {"z -+3.3e35 m about an uneven mean", uneven(3.3e35)},
      {"z -+3.3e38 m about an uneven mean", uneven(3.3e38)},
      {"px and py at 3.3e38 eV/c", {record(0, 0, 0, 3.3e38, 3.3e38, 5e6, 0, q), record(1e-3, 0, 0, 3.3e38, 3.3e38, 0, 0, q)}},
      {"pz -+3e38 eV/c", {record(0, 0, 0, 0, 0, 3e38, 0, q), record(1e-3, 0, 1e-4, 0, 0, -6e38, 0, q)}},
      {"x and y -+3e35 m", far_apart},
  };
  const struct {
    const char* name;
    void (*page)(int);
  } pages[] = {{"transverse", pgex1},
               {"longitudinal", pgex2},
               {"against time", pgex3},
               {"views", pgex4},
               {"views against time", pgex5},
               {"z-plot", pgex10},
               {"free axes x, px", [](int n) { pgex200({1, 2}, n); }},
               {"free axes x, y", [](int n) { pgex200({1, 4}, n); }}};
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.what);
    ASSERT_TRUE(load(f.recs)) << printed;
    for (const auto& p : pages) {
      SCOPED_TRACE(p.name);
      draw(p.page, 2, 2);
      ASSERT_FALSE(rec().all("env").empty());
      expect_drawn_in_finite_windows(rec(), toolkit::chara.title);
    }
  }
}

// Values that are finite in single precision, drawn in windows reaching past them by a
// margin that takes the window beyond 3.4e38: the ratio of the core emittances (to 1.2
// times its largest value), the brightness (to 1.05 times its maximum), the core bunch
// length (to 1.05 times the rms length of the whole bunch) and the line charge density of
// the longitudinal page (to 1.2 times its peak).  Each page is drawn in finite, non-empty
// windows, every point at a finite place, with its title.
TEST_F(Plots, MarginsOfCurvesNearTheSinglePrecisionLimitStayFinite) {
  toolkit::chara.title = "curves near the limit";
  const double e0 = 510998.95;  // eV, the electron's rest energy
  // Emittance ratio 3e38: eps_x / eps_y = (ax px) / (c py), alike at every core share.
  const double ax = 1e20, c = 1e-6, py = 1.0;
  const std::vector<core::ParticleFileRecord> ratio = corner_bunch(ax, 3e38 * c * py / ax, c, py, 1e-3);
  // Brightness 3.3e38 nC/(mm mrad)^2 of the ten particles nearest the axis: their charge
  // over eps_x eps_y, eps = 0.8 a px/E0 (1e6 times in mm mrad); two particles far out in x
  // make the whole beam less bright.
  const double q = 1e36, a = 1e-3, brightness = 3.3e38;
  const double p = e0 * std::sqrt(10.0 * q / brightness) / (0.8 * a * 1e6);
  std::vector<core::ParticleFileRecord> bright = corner_bunch(a, p, a, p, q);
  bright.push_back(record(10 * a, 0, 0, 0, 0, 0, 0, q));
  bright.push_back(record(-10 * a, 0, 0, 0, 0, 0, 0, q));
  // Rms length 3.3e38 mm: ten particles at z = -+3.3e35 m.
  std::vector<core::ParticleFileRecord> long_bunch;
  for (int i = 0; i < 10; ++i) {
    const double z = i == 0 ? 3.3e35 : i % 2 == 0 ? 0.0 : -6.6e35;  // relative to the first
    long_bunch.push_back(record(0, 0, z, 0, 0, i == 0 ? 5e6 : 0, 0, 1e-3));
  }
  // Line charge density 3e38 nC/m at its peak: six particles 0.2 mm apart, their charge
  // scaled from that of 1 nC each (the density grows in proportion to the charge).
  const auto row = [](double q) {
    std::vector<core::ParticleFileRecord> r;
    for (int i = 0; i < 6; ++i) r.push_back(record(0, 0, 2e-4 * i, 0, 0, i == 0 ? 5e6 : 1e3 * i, 0, q));
    return r;
  };
  ASSERT_TRUE(load(row(1.0))) << printed;
  std::optional<LongitudinalPhaseSpace> per_nc;
  test::output_of([&] { per_nc = longitudinal_phase_space_z(); });
  ASSERT_TRUE(per_nc && per_nc->hl.peak > 0.0f);
  const std::vector<core::ParticleFileRecord> dense = row(3e38 / per_nc->hl.peak);
  // Positions at -+1e30 m and momenta at -+1e30 eV/c: core emittances of about 6.5e59 pi
  // mrad mm, themselves beyond single precision, drawn at the edge of a window held there.
  const std::vector<core::ParticleFileRecord> far = corner_bunch(1e30, 1e30, 1e30, 1e30, 1e-3);
  const struct {
    const char* what;
    const std::vector<core::ParticleFileRecord>& recs;
    void (*page)(int);
  } cases[] = {
      {"core emittances, ratio 3e38", ratio, pgex6},
      {"core emittances of a bunch at 1e30", far, pgex6},
      {"brightness 3.3e38", bright, pgex8},
      {"core bunch length, rms 3.3e38 mm", long_bunch, pgex9},
      {"line charge density 3e38 nC/m", dense, pgex2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(load(k.recs)) << printed;
    draw(k.page, 2, 2);
    expect_drawn_in_finite_windows(rec(), toolkit::chara.title);
  }
}

// Windows whose squares, spreads or margins leave single precision while the coordinates do
// not, each against the value it must have:
//  - the angle window of the transverse phase space, mean -+ 2.5 rms of the plotted angles:
//    px at -+1e27 eV/c and pz 5e6 eV/c are angles of -+2e23 mrad, whose square (4e46) is
//    beyond single precision but whose window (-+5e23) is not;
//  - the z-plot's z window, the extent and 5 % of it on each side: positions at -+3.3e38 m
//    with their margins reach beyond the range, and the window is held at its ends;
//  - the time window of the longitudinal page and of the views against time, -+2.5 rms:
//    times of -+2e38 ps (positions 6e34 m apart at nearly the speed of light) give a
//    window of -+5e38 ps, held at the end of the range.
TEST_F(Plots, WindowsBeyondTheSquaresOfSinglePrecisionValues) {
  const double q = 1e-3, largest = std::numeric_limits<float>::max();
  std::vector<core::ParticleFileRecord> angles, positions, times;
  for (int i = 0; i < 6; ++i) {
    const double s = i % 2 == 0 ? 1.0 : -1.0;
    angles.push_back(record(1e-3 * i, 0, 1e-4 * i, s * 1e27, 0, i == 0 ? 5e6 : 0.0, 0, q));
    positions.push_back(record(1e-3 * i, 0, i == 0 ? 3.3e38 : i % 2 == 0 ? 0.0 : -6.6e38, 0, 0, i == 0 ? 5e6 : 0.0, 0, q));
    times.push_back(record(1e-3 * i, 0, i % 2 == 0 ? 0.0 : -1.2e35, 0, 0, i == 0 ? 5e6 : 0.0, 0, q));
  }
  struct Window {
    double lo, hi;
  };
  const auto phase_space = [] {
    std::optional<TransversePhaseSpace> t;
    test::output_of([&] { t = transverse_phase_space(); });
    return t.value_or(TransversePhaseSpace{});
  };
  const auto angle_window = [&] {
    const TransversePhaseSpace t = phase_space();
    return Window{t.xpmin, t.xpmax};
  };
  // The expected angle window: mean -+ 2.5 rms of the plotted angles (equal charges).
  const auto plotted_angle_window = [&] {
    const std::optional<TransversePhaseSpace> t = phase_space();
    double m = 0, m2 = 0;
    for (float v : t->xp) m += v, m2 += double(v) * v;
    m /= t->xp.size(), m2 /= t->xp.size();
    const double rms = std::sqrt(m2 - m * m);
    return Window{m - 2.5 * rms, m + 2.5 * rms};
  };
  const auto z_window = [] {
    const ZPlotPoints z = z_plot();
    return Window{z.zmin, z.zmax};
  };
  const auto time_window = [] {
    std::optional<LongitudinalPhaseSpace> s;
    test::output_of([&] { s = longitudinal_phase_space_t(); });
    return s ? Window{s->lmin, s->lmax} : Window{0, 0};
  };
  const auto views_time_window = [] {
    std::optional<ViewPoints> v;
    test::output_of([&] { v = views_t(); });
    return v ? Window{v->lmin, v->lmax} : Window{0, 0};
  };
  const auto held = [=] { return Window{-largest, largest}; };
  const struct {
    const char* what;
    const std::vector<core::ParticleFileRecord>& recs;
    std::function<Window()> window, expected;
  } cases[] = {
      {"angles of -+2e23 mrad", angles, angle_window, plotted_angle_window},
      {"z-plot of positions at -+3.3e38 m", positions, z_window, held},
      {"longitudinal page, times of -+2e38 ps", times, time_window, held},
      {"views, times of -+2e38 ps", times, views_time_window, held},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(load(c.recs)) << printed;
    const Window w = c.window(), e = c.expected();
    ASSERT_TRUE(std::isfinite(e.lo) && std::isfinite(e.hi));
    EXPECT_NEAR(w.lo, e.lo, 1e-5 * std::fabs(e.lo));
    EXPECT_NEAR(w.hi, e.hi, 1e-5 * std::fabs(e.hi));
  }
  // The angle window is that of the angles, far inside the range.
  ASSERT_TRUE(load(angles)) << printed;
  EXPECT_NEAR(angle_window().hi, 5e23, 0.1e23);
}

// Density maps: one image per phase-space panel, the charge grid of 1.5 ir x ir cells in
// the colour indices 16 to 255, empty cells unpainted; a panel of fewer than 75 particles
// falls back to the scatter plot.
TEST_F(Plots, DensityMapsInPlotMode2) {
  toolkit::win_config.plot_mode_used = density_map_mode;
  GaussianBunch b;
  b.n = 1500;  // 20 rows of 30 cells
  ASSERT_TRUE(load(records(b)));
  draw(pgex1, 2, 2);
  const auto images = rec().all("cells");
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0]->v[1], 30.0f);  // i2: columns
  EXPECT_EQ(images[0]->v[3], 20.0f);  // j2: rows
  int painted = 0, empty = 0;
  for (int ci : images[0]->cells) {
    if (ci < 0) {
      ++empty;
    } else {
      ++painted;
      EXPECT_GE(ci, 16);
      EXPECT_LE(ci, 255);
    }
  }
  EXPECT_GT(painted, 100);
  EXPECT_GT(empty, 0);  // the corners of a Gaussian beam hold no particle
  EXPECT_EQ(rec().count("pt"), 0);

  b.n = 74;
  ASSERT_TRUE(load(records(b)));
  draw(pgex1, 2, 2);
  EXPECT_EQ(rec().count("cells"), 0);
  EXPECT_GT(rec().count("pt"), 0);
}

TEST_F(Plots, LongitudinalPageAgainstTime) {
  GaussianBunch b;
  b.n = 1000;
  ASSERT_TRUE(load(records(b)));
  draw(pgex3, 2, 2);
  const auto labs = rec().all("lab");
  ASSERT_EQ(labs.size(), 3u);
  EXPECT_EQ(labs[0]->s, (std::vector<std::string>{"\\gD\\fit ps", "\\gD\\fipz/pz", "Longitudinal Phase-Space"}));
  EXPECT_EQ(labs[1]->s[2], "Momentum Spread");
  EXPECT_EQ(labs[2]->s, (std::vector<std::string>{"\\gD\\fit ps", "\\ficurrent A", "Longitudinal Distribution"}));
  // The current axis ends 20 % above the peak current.
  const auto lines = rec().all("line");
  ASSERT_EQ(lines.size(), 2u);
  const float peak = *std::max_element(lines[1]->y.begin(), lines[1]->y.end());
  EXPECT_FLOAT_EQ(envs()[2]->v[3], 1.2f * peak);
}

// Lost particles appear in the z-plot only, red filled circles on a colour device.
TEST_F(Plots, ZPlotDrawsEveryParticleInTheColourOfItsClass) {
  std::vector<core::ParticleFileRecord> recs = {record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3)};
  for (int i = 1; i <= 6; ++i) recs.push_back(record(1e-4 * i, 0, 1e-3 * i, 0, 0, 0, 0, 1e-3, i == 3 ? -15 : 5));
  ASSERT_TRUE(load(recs));
  draw(pgex10, 1, 2);
  ASSERT_EQ(envs().size(), 2u);
  int lost = 0;
  for (const PlotCall* p : rec().all("pt"))
    if (p->v[0] == 17.0f) {
      EXPECT_EQ(p->ci, 2);
      lost += static_cast<int>(p->x.size());
    }
  EXPECT_EQ(lost, 2);  // one particle in each panel
  EXPECT_EQ(rec().all("lab")[0]->s[2], "Longitudinal particle position");
}

TEST_F(Plots, CustomColoursDrawEachSpeciesInItsOwnColour) {
  test::write_file("Plot_steering.par", "&STEERING_PARAMETERS CP_IND_3 = 0.0, 0.0, 1.0 /\n");
  std::vector<core::ParticleFileRecord> recs = {record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3, 5, 3)};
  for (int i = 1; i <= 10; ++i) recs.push_back(record(1e-4 * i, 0, 1e-4 * i, 0, 0, 0, 0, 1e-3, 5, i % 2 ? 3 : 1));
  ASSERT_TRUE(load(recs));
  rec().clear();
  define_species_colours();
  const PlotCall* scr = rec().last("scr");
  ASSERT_TRUE(scr);
  EXPECT_EQ(scr->v, (std::vector<float>{7, 0, 0, 1}));
  draw(pgex4, 2, 2);
  int protons = 0;
  for (const PlotCall* p : rec().all("pt")) {
    EXPECT_EQ(p->ci, 7);
    EXPECT_EQ(p->v[0], 3.0f);
    protons += static_cast<int>(p->x.size());
  }
  EXPECT_EQ(protons, 3 * 6);  // the six protons in each of the three views; no electron
}

TEST_F(Plots, CoreEmittancePage) {
  GaussianBunch b;
  b.n = 500;
  ASSERT_TRUE(load(records(b)));
  const std::string out = draw(pgex6, 2, 2);
  EXPECT_NE(out.find("horizontal:"), std::string::npos);
  const auto e = envs();
  ASSERT_EQ(e.size(), 4u);
  expect_window(e[0], 0.0f, 100.0f, 0.0f, static_cast<float>(emitt.emit_x(1)));
  EXPECT_NEAR(e[0]->v[3], emitt.emit_x(1), 1e-5 * emitt.emit_x(1));
  const auto pts = rec().all("pt");
  ASSERT_EQ(pts.size(), 4u);
  EXPECT_EQ(pts[3]->x.size(), 500u);
  EXPECT_EQ(rec().all("lab")[3]->s[2], "emittance ratio \\ge\\dx\\u/\\ge\\dy\\u");
}

TEST_F(Plots, BrightnessPrintsItsMaximumUnlessFitting) {
  GaussianBunch b;
  b.n = 300;
  ASSERT_TRUE(load(records(b)));
  const std::string out = draw(pgex8, 1, 1);
  EXPECT_NE(out.find("     maximum brightness:        "), std::string::npos) << out;
  EXPECT_NE(out.find("nC/(mrad mm)^2"), std::string::npos) << out;
  EXPECT_EQ(rec().last("pt")->x.size(), 30u);
  std::optional<CoreCurve> c;
  test::output_of([&] { c = core_brightness(0.0); });
  expect_window(envs()[0], c->charge.front(), c->charge.back(), 0.0f, 1.05f * c->maximum);
  std::vector<double> v;
  ASSERT_TRUE(fixed_width_line(out, "     maximum brightness:        ", 1, 12, "nC/(mrad mm)^2", &v));
  EXPECT_NEAR(v[0], c->maximum, 1e-3 * c->maximum);
}

TEST_F(Plots, CoreBunchLengthLineStartsAtTheOrigin) {
  GaussianBunch b;
  b.n = 200;
  ASSERT_TRUE(load(records(b)));
  draw(pgex9, 1, 1);
  const PlotCall* l = rec().last("line");
  ASSERT_TRUE(l);
  ASSERT_EQ(l->x.size(), 200u);
  EXPECT_EQ(l->x[0], 0.0f);
  EXPECT_EQ(l->y[8], 0.0f);
  EXPECT_GT(l->y[9], 0.0f);
  EXPECT_FLOAT_EQ(envs()[0]->v[3], 1.05f * l->y.back());
}

TEST_F(Plots, FreeAxesWithProjections) {
  GaussianBunch b;
  b.n = 1000;
  ASSERT_TRUE(load(records(b)));
  deck::contrl.LPROJECT_EMIT = true;
  rec().clear();
  test::output_of([&] { pgex200({1, 3}, deck::input.n_particles); });
  ASSERT_TRUE(rec().first("subp"));
  EXPECT_EQ(rec().first("subp")->v, (std::vector<float>{2, 2}));
  const auto e = envs();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0]->v[5], 0.0f);  // no zero lines
  const auto labs = rec().all("lab");
  EXPECT_EQ(labs[0]->s, (std::vector<std::string>{"\\fix mm", "\\fipx/pz mrad", " "}));
  EXPECT_EQ(labs[1]->s[0], "\\fipx/pz mrad");
  EXPECT_EQ(labs[2]->s[0], "\\fix mm");
  const PlotCall* box = rec().first("box");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->s, (std::vector<std::string>{"bcnts", "bcnts"}));
  EXPECT_EQ(toolkit::graph.nbin, nbin(1000));
}

TEST_F(Plots, FormFactorOnALogarithmicAxis) {
  GaussianBunch b;
  b.n = 200;
  ASSERT_TRUE(load(records(b)));
  const std::string out = draw(pgex301, 1, 1);
  EXPECT_NE(out.find("rms width:"), std::string::npos);
  const PlotCall* box = rec().first("box");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->s[0], "BCNSTL2");
  expect_window(envs()[0], 11.0f, std::log10(3e13f), 0.0f, envs()[0]->v[3]);
  const PlotCall* l = rec().last("line");
  ASSERT_EQ(l->x.size(), 2000u);
  EXPECT_EQ(rec().last("lab")->s[2], "Bunch Form Factor");
}

// The transverse transform: one panel per plane, each in the library's own frame with a
// logarithmic abscissa (AXIS 10) over its 2000 frequencies, from the smallest amplitude to
// 1.15 times the largest; the rms widths on the terminal.
TEST_F(Plots, TransverseTransformInTwoLogarithmicPanels) {
  GaussianBunch b;
  b.n = 200;
  ASSERT_TRUE(load(records(b)));
  const std::string out = draw(pgex302, 1, 2);
  EXPECT_NE(out.find("rms width in x:"), std::string::npos) << out;
  EXPECT_NE(out.find("rms width in y:"), std::string::npos) << out;
  EXPECT_EQ(rec().count("box"), 0);
  const auto e = envs();
  ASSERT_EQ(e.size(), 2u);
  const auto lines = rec().all("line");
  ASSERT_EQ(lines.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(e[k]->v[5], 10.0f);
    ASSERT_EQ(lines[k]->x.size(), 2000u);
    const auto [lo, hi] = std::minmax_element(lines[k]->y.begin(), lines[k]->y.end());
    expect_window(e[k], lines[k]->x.front(), lines[k]->x.back(), *lo, 1.15f * *hi);
  }
  EXPECT_EQ(rec().all("lab")[0]->s, (std::vector<std::string>{"\\gn [1/m]", "norm. Amplitude", " "}));
}

// The page title and the position of the distribution close every page of the plots.
TEST_F(Plots, PagesEndWithTheirTitles) {
  GaussianBunch b;
  b.n = 100;
  ASSERT_TRUE(load(records(b)));
  toolkit::chara.title = "bunch.ini  01.02  03:04";
  toolkit::chara.title2 = "\\fiz = 1.0000 \\fim";
  draw(pgex2, 2, 2);
  EXPECT_TRUE(rec().drew_text("bunch.ini  01.02  03:04"));
  EXPECT_TRUE(rec().drew_text("\\fiz = 1.0000 \\fim"));
}

// ---------------------------------------------------------------------------------------
// Fits

constexpr int gauss_fit = 10, straight_line_fit = 3, read_reference = 16, store_reference = 17;

// The fits of the transverse page go through the two distributions, each drawn red in its
// own panel and window; the hard copy fits again with the same choice, without the menu.
TEST_F(Plots, FitsOfTheDistributionsInTheirPanels) {
  GaussianBunch b;
  b.n = 2000;
  ASSERT_TRUE(load(records(b)));
  toolkit::logo(toolkit::logo_word::fit_mode) = true;
  {
    toolkit::ScriptedClicks clicks({fit_row(gauss_fit)});
    draw(pgex1, 2, 2);
    EXPECT_EQ(clicks.clicks_left(), 0u);
  }
  EXPECT_EQ(fit_choices.pgex1, gauss_fit);
  std::optional<TransversePhaseSpace> t;
  test::output_of([&] { t = transverse_phase_space(); });
  const auto panels = rec().all("panl");
  ASSERT_EQ(panels.size(), 2u);
  EXPECT_EQ(panels[0]->v, (std::vector<float>{1, 2}));
  EXPECT_EQ(panels[1]->v, (std::vector<float>{2, 2}));
  // The window set right after each panel is chosen: the panel's own.
  std::vector<std::vector<float>> windows;
  const auto& calls = rec().calls();
  for (std::size_t k = 0; k + 1 < calls.size(); ++k)
    if (calls[k].op == "panl" && calls[k + 1].op == "swin") windows.push_back(calls[k + 1].v);
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0], (std::vector<float>{t->xmin, t->xmax, 0.0f, 1.2f}));
  EXPECT_EQ(windows[1], (std::vector<float>{t->ymin, t->ymax, 0.0f, 1.2f}));
  int red = 0;
  for (const PlotCall* l : rec().all("line")) red += l->ci == 2;
  EXPECT_EQ(red, 2);

  toolkit::logo(toolkit::logo_word::hardcopy) = true;
  draw(pgex1, 2, 2);  // no click left: the menu must not be read
  red = 0;
  for (const PlotCall* l : rec().all("line")) red += l->ci == 2;
  EXPECT_EQ(red, 2);
}

// Without projections the fit goes through the points in the order of their abscissae:
// a straight line through x against x' has the slope of the beam's correlation.
TEST_F(Plots, FreeAxesFitGoesThroughTheSortedPoints) {
  GaussianBunch b;
  b.n = 2000;
  b.kx = 2e7;
  ASSERT_TRUE(load(records(b)));
  toolkit::logo(toolkit::logo_word::fit_mode) = true;
  toolkit::ScriptedClicks clicks({fit_row(straight_line_fit)});
  rec().clear();
  test::output_of([&] { pgex200({1, 3}, deck::input.n_particles); });
  const PlotCall* l = rec().last("line");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->ci, 2);
  EXPECT_EQ(l->lw, 6);
  std::optional<FreeAxesPoints> p;
  test::output_of([&] { p = free_axes_points(1, 3, true); });
  const float slope = (l->y.back() - l->y.front()) / (l->x.back() - l->x.front());
  EXPECT_NEAR(slope, p->slope, 1e-3 * std::fabs(p->slope));
  EXPECT_FLOAT_EQ(l->x.front(), *std::min_element(p->xs.begin(), p->xs.end()));
}

// A distribution stored as a reference file comes back over a second one as particles of
// class 1, or in the density-map form as a map with the turned colour scale.
TEST_F(Plots, StoredDistributionComesBackAsParticles) {
  GaussianBunch b;
  b.n = 300;
  ASSERT_TRUE(load(records(b)));
  toolkit::logo(toolkit::logo_word::fit_mode) = true;
  {
    toolkit::ScriptedClicks clicks({fit_row(store_reference)});
    toolkit::TerminalAnswers answers("first.ref\n");
    rec().clear();
    test::output_of([&] { pgex200({1, 4}, deck::input.n_particles); });
  }
  ASSERT_EQ(test::read_rows("first.ref").size(), 300u);
  b.seed = 99;
  ASSERT_TRUE(load(records(b)));
  {
    toolkit::ScriptedClicks clicks({fit_row(read_reference)});
    toolkit::TerminalAnswers answers("first.ref\n");
    rec().clear();
    test::output_of([&] { pgex200({1, 4}, deck::input.n_particles); });
  }
  // Class 1 is a green plus sign; the distribution shown is made of black asterisks.
  int reference = 0;
  for (const PlotCall* p : rec().all("pt"))
    if (p->v[0] == 2.0f) {
      EXPECT_EQ(p->ci, 4);
      reference += static_cast<int>(p->x.size());
    }
  EXPECT_EQ(reference, 300);

  toolkit::win_config.plot_mode_used = density_map_mode;
  {
    toolkit::ScriptedClicks clicks({fit_row(read_reference)});
    toolkit::TerminalAnswers answers("first.ref\n");
    rec().clear();
    test::output_of([&] { pgex200({1, 4}, deck::input.n_particles); });
  }
  EXPECT_EQ(rec().count("cells"), 2);  // the distribution shown, then the stored one
}

TEST_F(Plots, NoParticlesDrawsNothing) {
  ASSERT_TRUE(load({record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3, -15)}));
  for (void (*page)(int) : {pgex1, pgex2, pgex3, pgex4, pgex5}) {
    draw(page, 2, 2);
    EXPECT_EQ(rec().count("env"), 0);
    EXPECT_EQ(rec().count("pt"), 0);
  }
}

}  // namespace
}  // namespace kvora::beamview::testing
