// Output-point table, laser step zones and dump naming: counts, positions, kinds, tags,
// merging of close positions, and the stops.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "setup_test_support.hpp"
#include "tracking/input/output_points.hpp"

namespace kvora::deck {
namespace {

using testing::fresh_pass;
using testing::Outcome;
using testing::run;

// Positions of the table entries of one kind, in table order.
std::vector<double> positions_of_kind(double kind) {
  // The table counts from 1, and ZEMIT is read after the build, when it holds the number of
  // entries rather than the number asked for. The kinds are small whole numbers stored as doubles,
  // so comparing them with == is exact.
  std::vector<double> z;
  for (int i = 1; i <= zdump.ZEMIT; ++i)
    if (zdump.kind(i) == kind) z.push_back(zdump.zpos(i));
  return z;
}

// The tag a dump at z gets in its file name.
long tag(double z) { return std::lround((z - zdump.tag_offset) * zdump.tag_scale); }

// ASSERT_EQ leaves only this helper, so a wrong count skips the element loop, which could
// otherwise index past the end of `want`, while the calling case carries on with its next check.
void expect_near_all(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << "entry " << i;
}

// The counts are requests: the build overwrites ZEMIT with the final table length. Both output
// flags are switched on here, so a case that wants one off has to clear it after this call.
void deck_range(double zstart, double zstop, int zemit, int zphase) {
  zdump.ZSTART = zstart;
  zdump.ZSTOP = zstop;
  zdump.ZEMIT = zemit;
  zdump.ZPHASE = zphase;
  contrl.EMITS = true;
  contrl.PHASES = true;
}

// The count is raised before it is used as the index, because the wake records are numbered from
// 1.
void add_wake(double z) {
  auto& w = wakes::wakefield;
  w.WK_Z(++w.n_wake) = z;
}

struct Case {
  const char* what;
  std::function<void()> deck;
  std::function<void(const Outcome&)> expect;
};

// The records are globals, so each case starts from `fresh_pass`, and its deck must come after
// that or the presets would overwrite it. An ASSERT in `expect` returns from that lambda only, so
// the remaining cases still run.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_pass();
    c.deck();
    // Naming comes second because it chooses tag offset and scale from the dump positions that the
    // build has put in the table.
    const Outcome o = run([] {
      build_output_points();
      name_dump_files();
    });
    c.expect(o);
  }
}

TEST(OutputPoints, RegularPointsAndTheirDumps) {
  run_cases({
      {"100 points, 10 dumps", [] { deck_range(0.0, 1.0, 100, 10); },
       [](const Outcome& o) {
         ASSERT_FALSE(o.stopped);
         // The spacing is 1.0 / 100 = 0.01 and entry i lies at (i - 1) * 0.01 up to entry 99 at
         // 0.98. Entry 100 is ZSTOP itself, so the count stays at 100 and 0.99 is left out.
         ASSERT_EQ(zdump.ZEMIT, 100);
         EXPECT_EQ(zdump.zpos(1), 0.0);
         EXPECT_NEAR(zdump.zpos(2), 0.01, 1e-15);
         EXPECT_NEAR(zdump.zpos(99), 0.98, 1e-15);
         EXPECT_EQ(zdump.zpos(100), 1.0);  // the last gap is two spacings
         // 100 / 10 makes every tenth step a dump: entries 11, 21, up to 91, then ZSTOP. The start
         // at 0.0 is not a dump.
         expect_near_all(positions_of_kind(2.0), {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0});
         EXPECT_EQ(zdump.tag_scale, 100.0);
         EXPECT_EQ(zdump.tag_offset, 0.0);
         EXPECT_EQ(tag(0.1), 10);
         EXPECT_EQ(tag(1.0), 100);
         EXPECT_EQ(zdump.tol, 1e-4);
         EXPECT_EQ(input.n_warnings, 0);
       }},
      {"no emittance table: ZSTOP alone", [] { deck_range(0.0, 1.0, 100, 1); contrl.EMITS = false; },
       [](const Outcome&) {
         ASSERT_EQ(zdump.ZEMIT, 1);
         EXPECT_EQ(zdump.zpos(1), 1.0);
         EXPECT_EQ(zdump.kind(1), 2.0);
       }},
      {"more dumps than emittance points", [] { deck_range(0.0, 1.0, 10, 20); },
       [](const Outcome&) {
         // The larger request sets the table length, here 20. With one dump per step, all entries
         // but the first are dumps, which gives 19.
         ASSERT_EQ(zdump.ZEMIT, 20);
         EXPECT_EQ(zdump.kind(1), 1.0);
         EXPECT_EQ(positions_of_kind(2.0).size(), 19u);
       }},
      {"every third point a dump", [] { deck_range(0.0, 1.0, 100, 30); },
       [](const Outcome&) {
         const auto dumps = positions_of_kind(2.0);
         // 100 / 30 is cut to 3, so dumps fall on entries 4, 7, up to 97, at 0.03 to 0.96. These
         // are 32, and ZSTOP makes 33, more than the 30 requested.
         ASSERT_EQ(dumps.size(), 33u);
         EXPECT_NEAR(dumps.front(), 0.03, 1e-15);
         EXPECT_NEAR(dumps[31], 0.96, 1e-15);
         EXPECT_EQ(dumps.back(), 1.0);
       }},
      {"a negative start counts tags from ZSTART", [] { deck_range(-0.1, 1.0, 100, 11); },
       [](const Outcome& o) {
         EXPECT_EQ(input.n_warnings, 1);
         EXPECT_TRUE(o.prints("\n          WARNING: Switch to relative file name convention\n\n"));
         // With ZSTART as the offset, the dump at 1.0 gets (1.0 + 0.1) * 100 = 110.
         EXPECT_EQ(zdump.tag_offset, -0.1);
         EXPECT_EQ(zdump.tag_scale, 100.0);
         EXPECT_EQ(tag(1.0), 110);
       }},
      {"a single dump point on a zero-length line", [] { deck_range(0.5, 0.5, 1, 1); },
       [](const Outcome& o) {
         ASSERT_FALSE(o.stopped);
         // A lone dump has no neighbour to be told apart from, so zero length is accepted here,
         // unlike the cases with several points in RangesWithoutANameStop.
         EXPECT_EQ(zdump.ZEMIT, 1);
         EXPECT_EQ(zdump.tag_scale, 100.0);
       }},
      {"no regular point requested: still ZSTOP",
       [] { deck_range(0.0, 1.0, 0, 0); contrl.PHASES = false; },
       [](const Outcome& o) {
         ASSERT_FALSE(o.stopped);
         // A request for zero points switches EMITS off, yet ZSTOP stays in the table as a dump
         // even with PHASES off.
         EXPECT_FALSE(contrl.EMITS);
         ASSERT_EQ(zdump.ZEMIT, 1);
         EXPECT_EQ(zdump.zpos(1), 1.0);
         EXPECT_EQ(zdump.kind(1), 2.0);
       }},
  });
}

TEST(OutputPoints, ScreensAndWakes) {
  run_cases({
      {"screens at, before and beyond ZSTOP; a wake at ZSTOP is dropped",
       [] {
         deck_range(0.0, 1.0, 10, 1);
         zdump.SCREEN(1) = 1.0;
         zdump.SCREEN(2) = 1.5;
         zdump.SCREEN(3) = -0.25;
         add_wake(1.0);
         add_wake(0.55);
       },
       [](const Outcome&) {
         // Ten regular points, the screens at 1.0 and -0.25, and the wake at 0.55. The screen at
         // 1.5 is dropped for lying beyond ZSTOP, whereas one ahead of ZSTART is kept and becomes
         // the first entry.
         ASSERT_EQ(zdump.ZEMIT, 10 + 2 + 1);
         EXPECT_EQ(zdump.zpos(1), -0.25);
         EXPECT_EQ(zdump.kind(1), 2.0);
         expect_near_all(positions_of_kind(3.0), {0.55});
         // The screen at ZSTOP and ZSTOP itself are one position: the earlier entry keeps
         // the dump, the later one is a plain emittance point.
         EXPECT_EQ(zdump.zpos(zdump.ZEMIT), 1.0);
         // One dump (2.0) and one plain point (1.0) add up to 3.0, so this check holds in either
         // order.
         EXPECT_EQ(zdump.kind(zdump.ZEMIT - 1) + zdump.kind(zdump.ZEMIT), 3.0);
       }},
      {"without dumps and lost-and-found lines the screens go",
       [] { deck_range(0.0, 1.0, 10, 5); contrl.PHASES = false; zdump.SCREEN(1) = 0.33; },
       [](const Outcome&) {
         EXPECT_EQ(zdump.ZEMIT, 10);
         // Dropping the dumps also clears the requested interval count, and the screen goes back
         // to the value that marks an empty entry. Only the dump at ZSTOP remains.
         EXPECT_EQ(zdump.ZPHASE, 0);
         expect_near_all(positions_of_kind(2.0), {1.0});
         EXPECT_EQ(zdump.SCREEN(1), -1.0e15);
       }},
      {"PHASES without dump intervals: PHASES off, the screens stay",
       [] { deck_range(0.0, 1.0, 10, 0); zdump.SCREEN(1) = 0.33; },
       [](const Outcome&) {
         EXPECT_FALSE(contrl.PHASES);
         EXPECT_EQ(zdump.ZEMIT, 11);
         expect_near_all(positions_of_kind(2.0), {0.33, 1.0});
       }},
      {"all 500 screens", [] {
         deck_range(0.0, 1.0, 1, 1);
         // The last screen, 0.002 * 500, falls on ZSTOP, and the two still take separate entries:
         // 500 + 1 = 501.
         for (int j = 1; j <= 500; ++j) zdump.SCREEN(j) = 0.002 * j;
       },
       [](const Outcome& o) {
         ASSERT_FALSE(o.stopped);
         EXPECT_EQ(zdump.ZEMIT, 501);
       }},
      {"a screen after an empty entry is ignored",
       [] { deck_range(0.0, 1.0, 1, 1); zdump.SCREEN(1) = 0.2; zdump.SCREEN(3) = 0.4; },
       [](const Outcome&) { expect_near_all(positions_of_kind(2.0), {0.2, 1.0}); }},
      {"a tilted screen behind a dump point hands its number to the earlier entry",
       [] {
         deck_range(0.0, 1.0, 10, 10);
         zdump.SCREEN(1) = 0.5 + 5e-5;
         zdump.SCR_XROT(1) = 0.25;
       },
       [](const Outcome&) {
         // The screen at 0.50005 lies within the 1e-4 tolerance of entry 6 at 0.5. Merging removes
         // no entry: the later one stays as a plain point, and the screen number moves to the
         // entry that keeps the dump, so the tilt can still be found.
         ASSERT_EQ(zdump.ZEMIT, 11);
         EXPECT_NEAR(zdump.zpos(6), 0.5, 1e-15);
         EXPECT_EQ(zdump.kind(6), 2.0);
         EXPECT_EQ(zdump.scrno(6), 1);
         EXPECT_EQ(zdump.kind(7), 1.0);
         // The tilt is kept as the cotangent of the angle.
         EXPECT_NEAR(zdump.SCR_XROT(1), 1.0 / std::tan(0.25), 1e-11);
         // A zero angle stays zero instead of being converted, since its cotangent is infinite.
         EXPECT_EQ(zdump.SCR_YROT(1), 0.0);
       }},
      {"a screen just before a dump point keeps its dump, the dump point is merged",
       [] { deck_range(0.0, 1.0, 10, 10); zdump.SCREEN(1) = 0.5 - 5e-5; },
       [](const Outcome&) {
         // Here the screen at 0.49995 is the earlier entry, so it is the regular point at 0.5 that
         // turns plain. An untilted screen leaves the screen number at 0.
         EXPECT_EQ(zdump.kind(6), 2.0);
         EXPECT_EQ(zdump.scrno(6), 0);
         EXPECT_EQ(zdump.kind(7), 1.0);
       }},
      {"a wake close to a dump point takes the earlier entry", [] { deck_range(0.0, 1.0, 10, 10); add_wake(0.3 + 5e-5); },
       [](const Outcome&) {
         EXPECT_NEAR(zdump.zpos(4), 0.3, 1e-15);
         // The earlier entry keeps its position but takes the wake's kind, so the wake wins over
         // the dump that stood at 0.3.
         EXPECT_EQ(zdump.kind(4), 3.0);
         EXPECT_EQ(zdump.kind(5), 1.0);
       }},
  });
}

TEST(OutputPoints, ReversedTables) {
  run_cases({
      {"REVERSE_OUTPUT on a rising line: descending table, positive spacing",
       [] { deck_range(0.0, 1.0, 10, 5); contrl.REVERSE_OUTPUT = true; },
       [](const Outcome& o) {
         ASSERT_FALSE(o.stopped);
         EXPECT_EQ(zdump.zpos(1), 1.0);
         EXPECT_EQ(zdump.zpos(10), 0.0);
         expect_near_all(positions_of_kind(2.0), {1.0, 0.8, 0.6, 0.4, 0.2});
         EXPECT_EQ(zdump.tag_scale, 100.0);
       }},
      {"REVERSE_OUTPUT: the four digits hold for the farthest dump, not the last one",
       [] { deck_range(0.0, 150.0, 750, 750); contrl.REVERSE_OUTPUT = true; },
       [](const Outcome& o) {
         ASSERT_FALSE(o.stopped);
         EXPECT_EQ(zdump.zpos(1), 150.0);
         // At scale 100 the dump at 150.0 would get 15000, five digits, so the scale falls to 10
         // and the tag to 1500. In the reversed table the last dump is at 0.2, whose tag of 20
         // would have let 100 pass.
         EXPECT_EQ(zdump.tag_scale, 10.0);
         EXPECT_LT(tag(150.0), 10000);
       }},
      {"ZSTOP below ZSTART with REVERSE_OUTPUT runs the line backwards",
       [] {
         deck_range(1.0, 0.0, 10, 5);
         contrl.REVERSE_OUTPUT = true;
         zdump.SCREEN(1) = 0.45;
         zdump.SCREEN(2) = -0.5;  // beyond ZSTOP in the direction of travel
         add_wake(0.75);
       },
       [](const Outcome& o) {
         ASSERT_FALSE(o.stopped) << o.text;
         // Ten regular points, the screen at 0.45 and the wake at 0.75. On a falling line "beyond
         // ZSTOP" means below it, which drops the screen at -0.5.
         ASSERT_EQ(zdump.ZEMIT, 12);
         EXPECT_EQ(zdump.zpos(1), 1.0);
         EXPECT_EQ(zdump.zpos(12), 0.0);
         expect_near_all(positions_of_kind(2.0), {0.8, 0.6, 0.45, 0.4, 0.2, 0.0});
         expect_near_all(positions_of_kind(3.0), {0.75});
         // ZSTOP - ZSTART is -1 here, so tolerance and scale must come from magnitudes; a negative
         // scale would turn the tags negative.
         EXPECT_EQ(zdump.tol, 1e-4);
         EXPECT_GT(zdump.tag_scale, 0.0);
         EXPECT_GE(tag(0.0), 0);
       }},
  });
}

TEST(OutputPoints, RangesWithoutANameStop) {
  run_cases({
      {"two screens 0.2 mm apart at 15 m on a 20 m line",
       [] { deck_range(0.0, 20.0, 10, 1); zdump.SCREEN(1) = 15.0; zdump.SCREEN(2) = 15.0002; },
       [](const Outcome& o) {
         // At scale 1000 both screens round to 15000, already five digits, so no scale both
         // separates them and fits four digits. Counting from ZSTART gains nothing because the
         // line starts at 0.
         EXPECT_TRUE(o.stopped);
         EXPECT_TRUE(o.prints("WARNING: Switch to relative file name convention"));
         EXPECT_TRUE(o.prints("\n          No solution for file name definition,\n"
                              "          reduce number of output positions or split beam line.\n"
                              "          Program stops\n\n"))
             << o.text;
       }},
      {"ZSTOP below ZSTART without REVERSE_OUTPUT", [] { deck_range(1.0, 0.0, 10, 5); },
       [](const Outcome& o) {
         EXPECT_TRUE(o.stopped);
         EXPECT_TRUE(o.prints("lies below ZSTART")) << o.text;
         EXPECT_TRUE(o.prints("No solution for file name definition,"));
       }},
      {"ZSTOP equal to ZSTART with several points", [] { deck_range(0.5, 0.5, 10, 5); },
       [](const Outcome& o) {
         EXPECT_TRUE(o.stopped);
         EXPECT_TRUE(o.prints("with 10 output points")) << o.text;
       }},
      {"a line so short that no tag scale of a double resolves it", [] { deck_range(0.0, 1e-320, 50, 5); },
       [](const Outcome& o) {
         // Separating dumps this close takes a scale above 1e308, more than a double can hold, so
         // the search has to end in the stop instead of running on to infinity.
         EXPECT_TRUE(o.stopped);
         EXPECT_TRUE(o.prints("No solution for file name definition,")) << o.text;
       }},
      {"two dump points at one position on a zero-length line",
       [] { deck_range(0.5, 0.5, 1, 1); zdump.SCREEN(1) = 0.5; },
       [](const Outcome& o) {
         // Two dumps at exactly the same position get equal tags at whatever scale is tried.
         EXPECT_TRUE(o.stopped);
         EXPECT_TRUE(o.prints("No solution for file name definition,"));
       }},
  });
}

TEST(OutputPoints, CapacityOfTheRequestedPoints) {
  struct Case {
    int zemit, zphase;
    bool stops;
  };
  // The limit of 4050 is inclusive and applies to ZEMIT and ZPHASE separately: the last two rows
  // exceed it in one of them each.
  for (const Case& c : std::vector<Case>{{4050, 4050, false}, {4051, 1, true}, {100, 4051, true}}) {
    fresh_pass();
    zdump.ZEMIT = c.zemit;
    zdump.ZPHASE = c.zphase;
    const Outcome o = run([] { check_output_capacity(); });
    EXPECT_EQ(o.stopped, c.stops) << c.zemit << " " << c.zphase;
    if (c.stops) {
      // The whole output is compared, so the message has to be the same whichever of the two
      // counts is too high.
      EXPECT_EQ(o.text,
                " Number of requested output points is too high\n Maximum is set to: 4050\n"
                " Reduce number of points, or\n increase parameter M_Zlist and recompile\n Program stops\n");
    }
  }
}

TEST(StepZones, LasersWithAStepSortedAlongZ) {
  fresh_pass();
  auto& l = elements::laser;
  l.n_laser = 4;
  // The third laser has step 0.0 and must yield no zone; the starts are out of order on purpose,
  // so the sort has something to do.
  const double z1[] = {0.5, 0.1, 0.7, 0.3}, h[] = {1e-4, 2e-4, 0.0, 3e-4};
  for (int j = 1; j <= 4; ++j) {
    l.L_Z1(j) = z1[j - 1];
    l.L_Z2(j) = z1[j - 1] + 0.05;
    l.L_H(j) = h[j - 1];
  }
  input.H_MIN = 1e-5;
  input.H_MAX = 2e-3;
  build_step_zones();
  // Zone 0 holds the general entry 0.0, H_MIN, H_MAX and is included in the count, so three lasers
  // with a step give 4.
  EXPECT_EQ(input.n_step_zones, 4);
  EXPECT_EQ(input.step_zones(1, 0), 0.0);
  EXPECT_EQ(input.step_zones(2, 0), 1e-5);
  EXPECT_EQ(input.step_zones(3, 0), 2e-3);
  // Each row is start, end and step of one laser, here lasers 2, 4 and 1. The step has to move
  // along with its range when the zones are sorted.
  const double want[3][3] = {{0.1, 0.15, 2e-4}, {0.3, 0.35, 3e-4}, {0.5, 0.55, 1e-4}};
  for (int i = 1; i <= 3; ++i)
    for (int k = 1; k <= 3; ++k) EXPECT_DOUBLE_EQ(input.step_zones(k, i), want[i - 1][k - 1]) << i << "," << k;

  fresh_pass();
  // With the laser records reset, only zone 0 is left and the count is 1, not 0.
  build_step_zones();
  EXPECT_EQ(input.n_step_zones, 1);
}

}  // namespace
}  // namespace kvora::deck
