// The cuts dragged with the mouse (longitudinal phase space cut, slice cut, emittance cut)
// and the optimised bunch length and momentum cuts, driven by scripted clicks on the view
// surface of the recording plotter (the plot's viewport is 0.1 to 0.9 on both axes there).
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/edit_emittance_cut.hpp"
#include "viewers/beam/edit_longitudinal.hpp"
#include "viewers/beam/edit_markers.hpp"
#include "viewers/beam/edit_particles.hpp"
#include "viewers/beam/edit_status.hpp"
#include "viewers/beam/load.hpp"
#include "viewers/beam/tests/clicks.hpp"
#include "viewers/beam/tests/edit_fixture.hpp"
#include "viewers/beam/tests/terminal_lines.hpp"

namespace kvora::beamview::testing {
namespace {

using diagnostics::emitt;
using toolkit::CursorEvent;

constexpr float vp_lo = 0.1f, vp_hi = 0.9f;  // the recording plotter's standard viewport
const CursorEvent end_tool{0.5f, 0.5f, 'X'};

bool flag(int row, int i) { return cut_arrays.CUT(row, i); }
double pz_ev(int i) {
  return table_value(core::kPz, i) * core::konstanten(core::vector.iparticles(core::kSpecies, i), core::kRestEnergyEv);
}

class Cuts : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    GaussianBunch b;
    b.n = 800;
    ASSERT_TRUE(load_for_tool(records(b)));
  }
  // The window of the first plot drawn (x1, x2, y1, y2).
  std::array<float, 4> first_window() {
    const auto* env = rec().first("env");
    return {env->v[0], env->v[1], env->v[2], env->v[3]};
  }
  int marked(int row) {
    int n = 0;
    for (int i = 0; i < deck::input.n_particles; ++i) n += flag(row, i);
    return n;
  }
};

// ---------------------------------------------------------------------------------------
// Longitudinal phase space cuts

TEST_F(Cuts, FirstLimitsStandAtThePlotEdgesAndCutNothing) {
  interact(pgex_r8, "", {{0.5f, 0.5f, 'A'}, end_tool});
  for (int row = cut_row::z_low; row <= cut_row::p_high; ++row) EXPECT_EQ(marked(row), 0) << row;
  EXPECT_NE(printed.find("Particle Statistics"), std::string::npos);  // the limits were applied
  EXPECT_EQ(printed.find("Cut at"), std::string::npos);
  // Border in colour 10 while waiting, erased in colour 0 at the end.
  int c10 = 0, c0 = 0;
  for (const auto* r : rec().all("rect")) {
    c10 += r->ci == 10;
    c0 += r->ci == 0;
  }
  EXPECT_EQ(c10, 8);
  EXPECT_EQ(c0, 4);
  EXPECT_TRUE(rec().drew_text("\\gD\\fi p eV/c "));
}

// Dragging the lower z limit to the middle of the plot marks exactly the particles at or
// below it; the limit is printed once, when the right button ends the move.
TEST_F(Cuts, DraggedLowerZLimitMarksWhatLiesBelow) {
  const double zc = emitt.cen_z;
  const CursorEvent arrow{vp_lo + 0.001f, vp_lo - 0.025f, 'A'};
  interact(pgex_r8, "", {arrow, {0.3f, 0.6f, 'A'}, {0.5f, 0.3f, 'A'}, {0.5f, 0.3f, 'X'}, end_tool});
  const auto w = first_window();
  const double z1 = to_value(0.5f, vp_lo, vp_hi, w[0], w[1]) / 1000.0 + zc;
  for (int i = 0; i < deck::input.n_particles; ++i) {
    EXPECT_EQ(flag(cut_row::z_low, i), table_value(core::kZ, i) <= z1) << i;
    EXPECT_EQ(status_of_particle(i), table_value(core::kZ, i) <= z1 ? cut_status::pending : 5) << i;
  }
  EXPECT_GT(marked(cut_row::z_low), 200);
  EXPECT_EQ(marked(cut_row::z_high), 0);
  EXPECT_EQ(count_of(printed, "     Cut at                   z  < "), 1u) << printed;
  // The limit in mm from the bunch centre, in twelve places.
  std::vector<double> v;
  ASSERT_TRUE(fixed_width_line(printed, "     Cut at                   z  < ", 1, 12, " mm", &v));
  EXPECT_NEAR(v[0], (z1 - zc) * 1000.0, 1e-3 * (w[1] - w[0]));
  // While moving: the old line erased in colour 0, the new one in colour 2.
  int erased = 0;
  for (const auto* a : rec().all("arro")) erased += a->ci == 0;
  EXPECT_EQ(erased, 2);
}

TEST_F(Cuts, DraggedUpperMomentumLimitMarksWhatLiesAbove) {
  const double pc = emitt.pz_mean * emitt.e0_mom;
  const CursorEvent arrow{vp_lo - 0.025f, vp_hi - 0.001f, 'A'};
  interact(pgex_r8, "", {arrow, {0.4f, 0.6f, 'A'}, {0.4f, 0.6f, 'X'}, end_tool});
  const auto w = first_window();
  const double p2 = to_value(0.6f, vp_lo, vp_hi, w[2], w[3]) + pc;
  for (int i = 0; i < deck::input.n_particles; ++i) EXPECT_EQ(flag(cut_row::p_high, i), pz_ev(i) >= p2) << i;
  EXPECT_GT(marked(cut_row::p_high), 50);
  std::vector<double> v;
  ASSERT_TRUE(fixed_width_line(printed, "     Cut at            delta pz  > ", 1, 12, " eV/c", &v));
  EXPECT_NEAR(v[0], p2 - pc, 1e-3 * (w[3] - w[2]));
}

// An arrow is picked only strictly within 0.01 of its limit; a limit moved past every
// particle marks them all.
TEST_F(Cuts, ArrowPickedOnlyStrictlyWithinItsBand) {
  const CursorEvent beside{vp_lo + 0.001f + 0.0105f, vp_lo - 0.025f, 'A'};
  interact(pgex_r8, "", {beside, end_tool});
  EXPECT_EQ(printed.find("Cut at"), std::string::npos);
  const CursorEvent arrow{vp_lo + 0.001f + 0.009f, vp_lo - 0.025f, 'A'};
  interact(pgex_r8, "", {arrow, {0.95f, 0.5f, 'A'}, {0.95f, 0.5f, 'X'}, end_tool});
  EXPECT_EQ(marked(cut_row::z_low), deck::input.n_particles);
}

// Into a hard copy the tool draws its plot and, unless the answer is N, its markers; it
// cuts nothing.
TEST_F(Cuts, HardCopyDrawsTheLimitsWithoutCutting) {
  for (const char* answer : {"n\n", "Y\n"}) {
    rec().clear();
    loc_reduce.hardcopy = true;
    interact(pgex_r8, answer);
    EXPECT_NE(printed.find("\n     Plot Arrows and Cut Levels? (Y,N): "), std::string::npos);
    EXPECT_EQ(rec().count("arro"), answer[0] == 'n' ? 0 : 4);
    EXPECT_EQ(marked(cut_row::z_low), 0);
    EXPECT_FALSE(loc_reduce.hardcopy);
    EXPECT_EQ(rec().count("rect"), 0);  // no waiting border
  }
}

// The slice cut: its two z limits over the distance from the axis; it replaces the z
// marks of the longitudinal cut and leaves its momentum marks.
TEST_F(Cuts, SliceCutReplacesTheZMarksOnly) {
  interact(pgex_r8, "",
           {{vp_lo + 0.001f, vp_lo - 0.025f, 'A'}, {0.3f, 0.5f, 'A'}, {0.3f, 0.5f, 'X'},
            {vp_lo - 0.025f, vp_lo + 0.001f, 'A'}, {0.5f, 0.3f, 'A'}, {0.5f, 0.3f, 'X'}, end_tool});
  const int momentum_marks = marked(cut_row::p_low);
  ASSERT_GT(momentum_marks, 0);
  ASSERT_GT(marked(cut_row::z_low), 0);
  rec().clear();
  const double zc = emitt.cen_z;
  interact(pgex_r8c, "", {{vp_hi - 0.001f, vp_lo - 0.025f, 'A'}, {0.6f, 0.5f, 'A'}, {0.6f, 0.5f, 'X'}, end_tool});
  EXPECT_TRUE(rec().drew_text("r mm "));
  const auto w = first_window();
  const double z2 = to_value(0.6f, vp_lo, vp_hi, w[0], w[1]) / 1000.0 + zc;
  for (int i = 0; i < deck::input.n_particles; ++i) {
    EXPECT_FALSE(flag(cut_row::z_low, i)) << i;
    EXPECT_EQ(flag(cut_row::z_high, i), table_value(core::kZ, i) >= z2) << i;
  }
  EXPECT_EQ(marked(cut_row::p_low), momentum_marks);
  EXPECT_EQ(count_of(printed, "     Cut at                   z  > "), 1u);
}

// ---------------------------------------------------------------------------------------
// Optimised cuts

TEST(BestWindow, MostChargeEarliestOnATie) {
  const struct {
    const char* what;
    std::vector<double> at, q;
    double width;
    WindowKind kind;
    double start;
  } cases[] = {
      {"the window reaching the last particle wins", {0, 10, 11}, {1, 1, 1}, 2.0, WindowKind::length, 10.0 - 1e-6},
      {"equal charge: the earlier window", {0, 1, 5, 6}, {1, 1, 1, 1}, 1.5, WindowKind::length, 0.0},
      {"one window holds everything", {0, 1, 2}, {1, 1, 1}, 5.0, WindowKind::length, -1e-6},
      {"a heavier single particle", {0, 1, 5}, {1, 1, 3}, 1.5, WindowKind::length, 5.0 - 1e-6},
      {"width 0", {0, 1, 2}, {1, 1, 1}, 0.0, WindowKind::length, 0.0},
      {"negative width", {0, 1, 2}, {1, 1, 1}, -1.0, WindowKind::length, 0.0},
      {"momentum: first window best", {-100, 50, 60}, {3, 1, 1}, 20.0, WindowKind::momentum, -100.0 - 1e-3},
      {"momentum: a later window", {-100, 50, 60}, {1, 1, 1}, 20.0, WindowKind::momentum, 50.0 - 5e-4},
      {"momentum: one window holds everything", {-100, 50}, {1, 1}, 500.0, WindowKind::momentum, -100.0 - 1e-6},
  };
  for (const auto& c : cases) EXPECT_NEAR(best_window_start(c.at, c.q, c.width, c.kind), c.start, 1e-12) << c.what;
}

class OptimizedCut : public ToolTest {};

// Particles of equal charge at 0, 10, 11, 11.5 and 11.8 mm: a bunch length of 2 mm keeps
// the four at the head.
TEST_F(OptimizedCut, KeepsTheWindowWithTheMostCharge) {
  std::vector<core::ParticleFileRecord> r = {record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3)};
  for (double dz : {10.0, 11.0, 11.5, 11.8}) r.push_back(record(1e-4 * dz, 0, 1e-3 * dz, 10 * dz, 0, 100 * dz, 0, 1e-3));
  ASSERT_TRUE(load_for_tool(r));
  interact(pgex_r8a, "2\n");
  EXPECT_NE(printed.find("\n     Specify total bunch length after cut [mm]: "), std::string::npos);
  EXPECT_TRUE(flag(cut_row::z_low, 0));
  for (int i = 1; i <= 4; ++i) {
    EXPECT_FALSE(flag(cut_row::z_low, i)) << i;
    EXPECT_FALSE(flag(cut_row::z_high, i)) << i;
  }
  EXPECT_NE(printed.find("     Cut at                   z  < "), std::string::npos);
  // The limits drawn over the plot of what is left: one line in colour 2 (the upper limit
  // lies beyond the plot).
  int red = 0;
  for (const auto* l : rec().all("line")) red += l->ci == 2;
  EXPECT_GE(red, 1);
}

TEST_F(OptimizedCut, LengthOfTheBunchCutsNothingZeroCutsAll) {
  GaussianBunch b;
  b.n = 300;
  ASSERT_TRUE(load_for_tool(records(b)));
  interact(pgex_r8a, "100\n");
  for (int i = 0; i < 300; ++i) EXPECT_EQ(status_of_particle(i), 5) << i;
  interact(pgex_r8a, "0\n");
  for (int i = 0; i < 300; ++i) EXPECT_EQ(status_of_particle(i), cut_status::pending) << i;
}

// The momentum window keeps the most charge; rows 6 and 7 say what lies outside it.
TEST_F(OptimizedCut, MomentumWindow) {
  GaussianBunch b;
  b.n = 1000;
  ASSERT_TRUE(load_for_tool(records(b)));
  interact(pgex_r8b, "abc\n20000\n");  // a reply that is no number is asked again
  EXPECT_NE(printed.find("Specify total momentum spread after cut [eV/c]: "), std::string::npos);
  int kept = 0;
  double lo = 1e300, hi = -1e300;
  for (int i = 0; i < 1000; ++i) {
    const bool out = flag(cut_row::p_low, i) || flag(cut_row::p_high, i);
    if (!out) {
      ++kept;
      lo = std::min(lo, pz_ev(i));
      hi = std::max(hi, pz_ev(i));
    }
  }
  EXPECT_LT(hi - lo, 20000.0);
  // A window of two rms momentum spreads about the middle of a Gaussian holds about 68 %.
  EXPECT_NEAR(kept, 683, 60);
  // Repeated after an accept it only draws.
  loc_reduce.after_accept = true;
  interact(pgex_r8b);
  EXPECT_FALSE(loc_reduce.after_accept);
}

// ---------------------------------------------------------------------------------------
// Emittance cut

// With equal charges the mean single-particle emittance is twice the rms emittance, with
// or without an x-px correlation.
TEST_F(Cuts, MeanSingleParticleEmittanceIsTwiceTheRmsEmittance) {
  for (const double kx : {0.0, 2e6}) {
    GaussianBunch b;
    b.n = 1500;
    b.kx = kx;
    ASSERT_TRUE(load_for_tool(records(b)));
    const Invariants inv = single_particle_emittances(0.0);
    ASSERT_EQ(inv.ex.size(), 1500u);
    const double mx = std::accumulate(inv.ex.begin(), inv.ex.end(), 0.0) / 1500.0;
    const double my = std::accumulate(inv.ey.begin(), inv.ey.end(), 0.0) / 1500.0;
    EXPECT_NEAR(mx, 2.0 * emitt.emit_x(1), 1e-9 * mx) << kx;
    EXPECT_NEAR(my, 2.0 * emitt.emit_y(1), 1e-9 * my) << kx;
  }
}

TEST_F(Cuts, EmittanceCutLeftAtOnceCutsNothing) {
  interact(pgex_r4, "", {{0.5f, 0.5f, 'X'}});
  for (int row = 1; row <= 3; ++row) EXPECT_EQ(marked(row), 0);
  EXPECT_TRUE(rec().drew_text("\\ge\\dx\\u \\gp \\fimrad mm "));
  const auto* box = rec().first("box");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->s[0], "IABCNST");
}

// Dragging the eps_x line: after the marking has settled, the marks are those of the level
// against the single-particle emittances of the beam that is left.
TEST_F(Cuts, EmittanceCutSettlesOnTheBeamThatIsLeft) {
  const CursorEvent arrow{vp_hi - 0.001f, vp_lo - 0.025f, 'A'};
  interact(pgex_r4, "", {{0.5f, 0.5f, 'D'}, {0.3f, 0.3f, 'A'}, arrow, {0.5f, 0.5f, 'A'}, {0.5f, 0.5f, 'X'}, end_tool});
  const double level = emittance_cut_levels.X2;
  std::vector<double> v;
  ASSERT_TRUE(fixed_width_line(printed, "     Cut at              eps  x = ", 1, 12, " pi mrad mm", &v));
  EXPECT_NEAR(v[0], level, 1e-3 * level);
  const Invariants inv = single_particle_emittances(0.0);
  int cut = 0;
  for (std::size_t k = 0; k < inv.index.size(); ++k) {
    EXPECT_EQ(flag(cut_row::emit_x, inv.index[k]), inv.ex[k] >= level) << k;
    cut += inv.ex[k] >= level;
  }
  EXPECT_GT(cut, 20);
  EXPECT_LT(cut, 700);
  EXPECT_EQ(marked(cut_row::emit_y), 0);
  EXPECT_EQ(marked(cut_row::emit_sum), 0);
}

// A level below every particle cuts the whole beam; the marking ends although no beam is
// left to define the invariants.
TEST_F(Cuts, EmittanceCutOfTheWholeBeamEnds) {
  const CursorEvent arrow{vp_hi - 0.001f, vp_lo - 0.025f, 'A'};
  interact(pgex_r4, "", {arrow, {0.05f, 0.5f, 'A'}, {0.05f, 0.5f, 'X'}, end_tool});
  EXPECT_EQ(marked(cut_row::emit_x), deck::input.n_particles);
  EXPECT_LE(iterate_emittance_cut(0.0, -1.0, 1e9, 1e9), max_emittance_cut_passes);
}

// The sum line starts through the top right corner (its arrow right of the plot); dragged
// down it takes its foot on the bottom edge and marks eps_x + eps_y at or above its level.
TEST_F(Cuts, SumLineMarksTheSumOfBothEmittances) {
  const CursorEvent arrow{vp_hi + 0.02f, vp_hi - 0.02f, 'A'};
  interact(pgex_r4, "", {arrow, {0.45f, 0.2f, 'A'}, {0.45f, 0.2f, 'X'}, end_tool});
  const double level = emittance_cut_levels.XY2;
  std::vector<double> v;
  ASSERT_TRUE(fixed_width_line(printed, "     Cut at     eps  x + eps  y = ", 1, 12, " pi mrad mm", &v));
  EXPECT_NEAR(v[0], level, 1e-3 * level);
  const Invariants inv = single_particle_emittances(0.0);
  int cut = 0;
  for (std::size_t k = 0; k < inv.index.size(); ++k) {
    EXPECT_EQ(flag(cut_row::emit_sum, inv.index[k]), inv.ex[k] + inv.ey[k] >= level) << k;
    cut += flag(cut_row::emit_sum, inv.index[k]);
  }
  EXPECT_GT(cut, 20);
}

TEST_F(Cuts, EmittanceCutRepeatOnlyDraws) {
  loc_reduce.after_accept = true;
  interact(pgex_r4);
  EXPECT_EQ(rec().count("arro"), 3);
  EXPECT_FALSE(loc_reduce.after_accept);
  for (int row = 1; row <= 3; ++row) EXPECT_EQ(marked(row), 0);
}

}  // namespace
}  // namespace kvora::beamview::testing
