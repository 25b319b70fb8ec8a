/*
 * Loads small hand-made or generated bunches and checks the points, classes and plot windows
 * derived from them. The views against z and time take only selected particles while the z-plot
 * takes every loaded one, and some tests draw both from one bunch to hold that difference. In the
 * records z, pz and time after the first are offsets from the first, the reference particle. Each
 * test loads before it draws, because the windows come from the statistics in emitt.
 */
#include "viewers/beam/views.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/plot_particles.hpp"
#include "viewers/beam/plot_steering.hpp"
#include "viewers/beam/tests/viewer_fixture.hpp"

namespace kvora::beamview::testing {
namespace {

using diagnostics::emitt;

class Views : public ViewerTest {};

TEST_F(Views, WindowsAreMeanPlusMinusTwoAndAHalfRms) {
  GaussianBunch b;
  b.n = 1000;
  ASSERT_TRUE(load(records(b)));
  std::optional<ViewPoints> v;
  test::output_of([&] { v = views_z(); });
  ASSERT_TRUE(v);
  EXPECT_EQ(v->x.size(), 1000u);
  EXPECT_FLOAT_EQ(v->xmin, static_cast<float>(1000 * (emitt.cen_x(1) - 2.5 * emitt.rms_x(1))));
  EXPECT_FLOAT_EQ(v->xmax, static_cast<float>(1000 * (emitt.cen_x(1) + 2.5 * emitt.rms_x(1))));
  EXPECT_FLOAT_EQ(v->ymax, static_cast<float>(1000 * (emitt.cen_y(1) + 2.5 * emitt.rms_y(1))));
  // 2500 is 2.5 rms in mm. The coordinate l is already taken about the mean, so its window is
  // symmetric, unlike those of x and y.
  EXPECT_FLOAT_EQ(v->lmax, static_cast<float>(2500 * emitt.rms_z(1)));
  EXPECT_FLOAT_EQ(v->lmin, -v->lmax);
  // The generated sizes, within the statistics of 1000 particles.
  EXPECT_NEAR(v->xmax - v->xmin, 5000 * b.sx, 0.1 * 5000 * b.sx);
}

TEST_F(Views, LostParticlesAreOnlyInTheZPlot) {
  ASSERT_TRUE(load({record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3), record(1e-3, 0, 0.01, 0, 0, 0, 0, 1e-3, -15),
                    record(0, 1e-3, 0.02, 0, 0, 0, 0, 1e-3, 3)}));
  std::optional<ViewPoints> v;
  test::output_of([&] { v = views_z(); });
  ASSERT_TRUE(v);
  EXPECT_EQ(v->x.size(), 2u);
  EXPECT_EQ(v->cls, (std::vector<int>{5, 3}));
  const ZPlotPoints z = z_plot();
  EXPECT_EQ(z.z.size(), 3u);
  EXPECT_EQ(z.cls, (std::vector<int>{5, -15, 3}));
  EXPECT_FALSE(z.relative);
  EXPECT_FLOAT_EQ(z.z[1], 1.01f);
}

TEST_F(Views, ZPlotFarDownTheLineIsRelative) {
  ASSERT_TRUE(load({record(0, 0, 150.0, 0, 0, 5e6, 0, 1e-3), record(1e-3, -2e-3, 0.01, 0, 0, 0, 0, 1e-3),
                    record(-1e-3, 1e-3, -0.01, 0, 0, 0, 0, 1e-3), record(0, 0, 0, 0, 0, 0, 0, 1e-3),
                    record(0, 0, 0, 0, 0, 0, 0, 1e-3), record(0, 0, 0, 0, 0, 0, 0, 1e-3)}));
  // The offsets +0.01 and -0.01 cancel, so the mean stays at 150 m, beyond the 100 m where the
  // z-plot turns relative.
  ASSERT_DOUBLE_EQ(emitt.cen_z, 150.0);
  const ZPlotPoints z = z_plot();
  EXPECT_TRUE(z.relative);
  EXPECT_NEAR(z.z[1], 0.01, 1e-6);
  // Extremes widened: x and y by a fifth of themselves, z by 5 % of the extent.
  EXPECT_FLOAT_EQ(z.xmin, -1.2f);
  EXPECT_FLOAT_EQ(z.xmax, 1.2f);
  EXPECT_FLOAT_EQ(z.ymin, -2.4f);
  EXPECT_FLOAT_EQ(z.ymax, 1.2f);
  // The upper end is widened first: 0.01 + 0.05 * 0.02 = 0.011. The lower end then uses the extent
  // up to that new value, 0.05 * 0.021 = 0.00105, and lands at -0.01105.
  EXPECT_NEAR(z.zmax, 0.01 + 0.05 * 0.02, 1e-6);
  EXPECT_NEAR(z.zmin, -0.01 - 0.05 * (z.zmax + 0.01), 1e-6);
}

TEST_F(Views, SpeciesWithoutColourLeaveTheViewsNotTheZPlot) {
  test::write_file("Plot_steering.par", "&STEERING_PARAMETERS CP_IND_1 = 1, 0, 0 /\n");
  ASSERT_TRUE(load({record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3), record(1e-3, 0, 0.01, 0, 0, 0, 0, 1e-3, 5, 3),
                    record(0, 1e-3, 0.02, 0, 0, 0, 0, 1e-3)}));
  std::optional<ViewPoints> v;
  test::output_of([&] { v = views_z(); });
  ASSERT_TRUE(v);
  EXPECT_EQ(v->cls, (std::vector<int>{5, 5}));  // the electrons, in colour index 1 + 4
  // The z-plot makes no selection, so the species missing above is still there, as class 7.
  EXPECT_EQ(z_plot().cls, (std::vector<int>{5, 7, 5}));
}

TEST_F(Views, NoSelectedParticleDrawsNothing) {
  ASSERT_TRUE(load({record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3, -15)}));
  std::optional<ViewPoints> v;
  EXPECT_EQ(test::output_of([&] { v = views_z(); }), " No particles on stack !!\n");
  EXPECT_FALSE(v);
  // The z-plot still has its particle.
  EXPECT_EQ(z_plot().z.size(), 1u);
}

// A bunch still at the cathode: emission times relative to the reference particle.
TEST_F(Views, CathodeDistributionShowsEmissionTimes) {
  // The reference starts at 0.01 ns and the others 1 to 8 ps after it, so l[i] is i in ps.
  std::vector<core::ParticleFileRecord> recs = {record(0, 0, 0, 0, 0, 0, 0.01, 1e-3, -1)};
  for (int i = 1; i <= 8; ++i) recs.push_back(record(1e-4 * i, 0, 0, 0, 0, 0, 0.001 * i, 1e-3, -1));
  ASSERT_TRUE(load(recs));
  std::optional<ViewPoints> v;
  const std::string out = test::output_of([&] { v = views_t(); });
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->time_mode);
  for (int i = 0; i <= 8; ++i) EXPECT_FLOAT_EQ(v->l[i], static_cast<float>(i));
  // rms of 0..8 ps with equal charges: sqrt(60/9).
  EXPECT_NEAR(v->lmax, 2.5 * std::sqrt(60.0 / 9.0), 1e-5);
  // views_t also stores the rms in the bunch record, in ns: about 2.582 ps becomes 0.002582. With
  // zero total charge it would leave the old value.
  EXPECT_NEAR(deck::bunch.t_rms, std::sqrt(60.0 / 9.0) * 1e-3, 1e-9);
  EXPECT_EQ(out.find("Time is not"), std::string::npos);
}

// Emitted particles: (z - <z>) gamma / (pz c) with their own velocity; a particle of the
// other kind says so once per drawing; an emitted particle with pz = 0 has no time.
TEST_F(Views, ArrivalTimesOfAnEmittedBunch) {
  const double e0 = 511e3;  // only the ratio gamma / pz matters
  // The second particle has the reference's pz; the third has 1e6 - 1e6 = 0 and so no time. The
  // last two, of class -1, are still waiting.
  ASSERT_TRUE(load({record(0, 0, 1.0, 0, 0, 1e6, 0, 1e-3), record(0, 0, 1e-3, 0, 0, 0, 0, 1e-3),
                    record(0, 0, 0, 0, 0, -1e6, 0, 1e-3), record(0, 0, 0, 0, 0, 0, 0.001, 1e-3, -1),
                    record(0, 0, 0, 0, 0, 0, 0.002, 1e-3, -1)}));
  std::optional<ViewPoints> v;
  const std::string out = test::output_of([&] { v = views_t(); });
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->time_mode);
  EXPECT_EQ(v->dropped, 1);
  // The dropped third particle leaves no gap, so l[2] is the first waiting one.
  ASSERT_EQ(v->l.size(), 4u);
  // Momentum in units of m c, about 1.957, which gives gamma = sqrt(1 + pz^2) of about 2.198.
  const double pz = 1e6 / core::konstanten(core::kElectron, core::kRestEnergyEv);
  const double gamma = std::sqrt(1 + pz * pz);
  EXPECT_NEAR(v->l[1], (1.001 - emitt.cen_z) * gamma / pz / c_m_per_ps, 1e-3);
  EXPECT_NEAR(v->l[2], 1.0, 1e-4);  // waiting: clock difference 1 ps
  // find equals rfind when the text occurs once or not at all; the next check excludes the latter.
  // Two waiting particles must give one message.
  EXPECT_EQ(out.find("Time is not uniquley defind"), out.rfind("Time is not uniquley defind"));
  EXPECT_NE(out.find(" Time is not uniquley defind\n"), std::string::npos) << out;
  EXPECT_NE(out.find("1  particle(s) ignored due to infinite time (pz = 0.0)"), std::string::npos) << out;
  (void)e0;
}

// Pairs such as 500 and 501 sit on either side of a step. The bin count is not monotone in n: 2600
// gives 21 but 2601 gives 19, and 4000 gives 29 but 4001 gives 19.
TEST(Nbin, BinCountsOfTheProjections) {
  const struct {
    int n, nb;
  } cases[] = {{100, 15}, {500, 15}, {501, 21}, {2600, 21}, {2601, 19}, {4000, 29}, {4001, 19},
               {9001, 29}, {21001, 51}, {100000, 199}, {500000, 713}, {600000, 3199}};
  for (const auto& c : cases) EXPECT_EQ(nbin(c.n), c.nb) << c.n;
}

}  // namespace
}  // namespace kvora::beamview::testing
