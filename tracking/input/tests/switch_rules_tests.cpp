// Consistency rules of the switches and the space-charge set-up: deck values in,
// switches, corrected grid sizes, warnings and stops out.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "setup_test_support.hpp"

namespace kvora::deck {
namespace {

using testing::fresh_pass;
using testing::Outcome;
using testing::run;

namespace sc = ::kvora::spacecharge;

// One row of a rule table. The loops below reset the shared state, let `deck` set the deck values
// of the case, run the set-up and hand its printed text and stop flag to `expect`. The lambdas
// refer to the global switches rather than to copies, so the table can be built once, before the
// first reset.
struct RuleCase {
  const char* what;
  std::function<void()> deck;
  std::function<void(const Outcome&)> expect;
};

// No case here may stop. The phase cases show how the mode number adds up: AUTO_PHASE is already
// on after the reset and counts 1, PHASE_SCAN counts 2, so both give 3 and the scan alone gives 2.
// LSCAN takes the 2 away again, which leaves 1.
TEST(SwitchRules, DeckValuesInSwitchesOut) {
  Contrl& c = contrl;
  const std::vector<RuleCase> cases = {
      {"without TRACK_ALL the reference table stays and every bunch table goes",
       [&] { c.TRACK_ALL = false; c.EMITS = c.PHASES = c.LANDFS = c.TCHECKS = c.LARMORS = c.T_PHASES = true; },
       [&](const Outcome&) {
         // The reference table survives here, but with LERROR also set and TRACK_ALL off it is no
         // longer forced on; a later case checks that difference.
         EXPECT_TRUE(c.REFS);
         // The list is longer than what the deck switched on: tables left off must not be turned
         // on by another rule, and derived flags such as l_emit2 and l_cross must be off as well.
         for (bool f : {c.EMITS, c.C_EMITS, c.l_emit2, c.TR_EMITS, c.DENSITYS, c.LANDFS, c.SIGMAS, c.PHASES,
                        c.T_PHASES, c.TRACKS, c.TCHECKS, c.CATHODES, c.LARMORS, c.l_cross})
           EXPECT_FALSE(f);
       }},
      {"TRACK_ON_AXIS acts as TRACK_ALL off", [&] { c.TRACK_ON_AXIS = true; c.EMITS = true; },
       [&](const Outcome&) { EXPECT_FALSE(c.TRACK_ALL); EXPECT_FALSE(c.EMITS); EXPECT_TRUE(c.REFS); }},
      {"an error study without the bunch does not force the reference table",
       [&] { c.TRACK_ALL = false; c.LERROR = true; }, [&](const Outcome&) { EXPECT_FALSE(c.REFS); }},
      {"T_PHASES with LOCAL_EMIT: one warning, LOCAL_EMIT off, LPROJECT_EMIT kept",
       [&] { c.T_PHASES = c.LOCAL_EMIT = c.LPROJECT_EMIT = true; c.PHASES = true; input.STEP_MAX = 7; input.MAX_STEP = 5; },
       [&](const Outcome& o) {
         EXPECT_EQ(input.n_warnings, 1);
         EXPECT_TRUE(o.prints("WARNING: Options Local_emit and T_PhaseS are incompatible,\nLocal_emit set to False\n"));
         EXPECT_FALSE(c.LOCAL_EMIT);
         // LPROJECT_EMIT gives way only to a LOCAL_EMIT that stays on, as the next case shows. The
         // conflict with T_PHASES therefore has to be settled first; in the other order both
         // options would be lost.
         EXPECT_TRUE(c.LPROJECT_EMIT);
         EXPECT_FALSE(c.PHASES);  // time-step dumps replace the position dumps
         // The deck gave STEP_MAX = 7 and MAX_STEP = 5, and the tracking limit must come out as 7.
         EXPECT_EQ(input.MAX_STEP, 7);
       }},
      {"LOCAL_EMIT alone switches LPROJECT_EMIT off", [&] { c.LOCAL_EMIT = c.LPROJECT_EMIT = true; },
       [&](const Outcome&) { EXPECT_TRUE(c.LOCAL_EMIT); EXPECT_FALSE(c.LPROJECT_EMIT); EXPECT_EQ(input.n_warnings, 0); }},
      {"a cross-over window switches the sub-ensemble emittance on",
       [&] { input.CROSS_START = 0.5; input.CROSS_END = 1.0; },
       [&](const Outcome&) {
         // The window itself switches SUB_EMITS on here, and yet it stays open. The rule that
         // closes a window for SUB_EMITS must therefore act on the deck's value, not on the one
         // derived from the window.
         EXPECT_TRUE(c.SUB_EMITS); EXPECT_TRUE(c.EMITS); EXPECT_TRUE(c.l_cross); EXPECT_TRUE(c.l_sub_emit);
       }},
      {"SUB_EMITS closes a given window", [&] { c.SUB_EMITS = true; input.CROSS_START = 0.5; input.CROSS_END = 1.0; },
       [&](const Outcome&) {
         // Closing means moving the start up to the end: 0.5 becomes 1.0, a window of no length,
         // while CROSS_END keeps its value.
         EXPECT_EQ(input.CROSS_START, 1.0); EXPECT_FALSE(c.l_cross); EXPECT_TRUE(c.EMITS); EXPECT_TRUE(c.l_sub_emit);
       }},
      {"H_MIN above H_MAX is lowered with a warning", [&] { input.H_MIN = 0.01; input.H_MAX = 0.002; },
       [&](const Outcome& o) {
         // Only the lower limit moves: 0.01 drops to the 0.002 of H_MAX. The value is copied, so
         // an exact comparison is right.
         EXPECT_EQ(input.H_MIN, 0.002); EXPECT_EQ(input.n_warnings, 1);
         EXPECT_TRUE(o.prints("\n     WARNING: H_min > H_max, reset H_min=H_max= "));
       }},
      {"Z_MIN and Z_CATHODE not given", [] {},
       [&](const Outcome&) {
         // A Z_MIN that is not given takes the value of ZSTOP, and the flag records that it is a
         // default. The next case shows that a given value is kept and the flag stays off.
         EXPECT_TRUE(c.l_zmin_default); EXPECT_EQ(input.Z_MIN, zdump.ZSTOP); EXPECT_TRUE(c.l_no_cathode);
         EXPECT_EQ(input.z_fields_end, zdump.ZSTART);
       }},
      {"Z_MIN and Z_CATHODE given", [] { input.Z_MIN = -0.5; zdump.Z_CATHODE = 0.0; },
       [&](const Outcome&) { EXPECT_FALSE(c.l_zmin_default); EXPECT_EQ(input.Z_MIN, -0.5); EXPECT_FALSE(c.l_no_cathode); }},
      {"C99_EMITS needs the core and the emittance tables", [&] { c.C99_EMITS = true; },
       [&](const Outcome&) { EXPECT_TRUE(c.C_EMITS); EXPECT_TRUE(c.EMITS); EXPECT_TRUE(c.l_core_emit); }},
      {"TR_EMITS", [&] { c.TR_EMITS = true; },
       [&](const Outcome&) { EXPECT_TRUE(c.EMITS); EXPECT_TRUE(c.l_trace_emit); }},
      {"LSUB_COR", [&] { c.LSUB_COR = true; }, [&](const Outcome&) { EXPECT_TRUE(c.EMITS); EXPECT_TRUE(c.l_emit2); }},
      {"LSUB_ROT", [&] { c.LSUB_ROT = true; }, [&](const Outcome&) { EXPECT_TRUE(c.LMAGNETIZED); }},
      {"LSUB_COUP with a decoupling angle", [&] { c.LSUB_COUP = true; diagnostics::emitt.ROT_ANG = 0.3; },
       [&](const Outcome&) { EXPECT_TRUE(c.l_rot_ang); }},
      {"LSUB_LARMOR replaces a given decoupling angle by the Larmor angle",
       [&] { c.LSUB_LARMOR = true; diagnostics::emitt.ROT_ANG = 0.3; },
       [&](const Outcome&) {
         // LSUB_LARMOR brings LSUB_COUP with it. With LSUB_COUP alone the same angle of 0.3 sets
         // l_rot_ang; here the angle is cleared, so that the given rotation and the Larmor angle
         // are not both in force.
         EXPECT_TRUE(c.LSUB_COUP); EXPECT_FALSE(c.l_rot_ang); EXPECT_TRUE(c.l_larmor);
         EXPECT_EQ(diagnostics::emitt.ROT_ANG, 0.0);
       }},
      {"DEBUNCH and LARMORS", [&] { bunch.DEBUNCH = 2.0; c.LARMORS = true; },
       [&](const Outcome&) { EXPECT_TRUE(c.l_debunch); EXPECT_TRUE(c.l_larmor); }},
      {"AUTO_PHASE alone", [] {}, [&](const Outcome&) { EXPECT_EQ(c.phase_mode, 1); }},
      {"PHASE_SCAN after AUTO_PHASE", [&] { c.PHASE_SCAN = true; }, [&](const Outcome&) { EXPECT_EQ(c.phase_mode, 3); }},
      {"PHASE_SCAN alone", [&] { c.PHASE_SCAN = true; c.AUTO_PHASE = false; },
       [&](const Outcome&) { EXPECT_EQ(c.phase_mode, 2); }},
      {"a parameter scan leaves out the phase scan", [&] { c.PHASE_SCAN = true; c.LSCAN = true; },
       [&](const Outcome&) { EXPECT_EQ(c.phase_mode, 1); }},
      {"scan modes: one extremum search and one objective",
       [&] {
         c.LSCAN = true;
         studies::scanning.L_MIN = studies::scanning.L_MAX = true;
         studies::scanning.O_MAX = studies::scanning.O_MATCH = true;
       },
       [&](const Outcome&) {
         const auto& s = studies::scanning;
         // The deck asked for both members of each pair. L_MIN wins over L_MAX and O_MAX over
         // O_MATCH, and the flags z_window and optimum_search follow from what remains.
         EXPECT_TRUE(c.l_scan_table); EXPECT_TRUE(s.L_MIN); EXPECT_FALSE(s.L_MAX); EXPECT_TRUE(s.z_window);
         EXPECT_TRUE(s.O_MAX); EXPECT_FALSE(s.O_MATCH); EXPECT_TRUE(s.optimum_search);
       }},
      {"without a scan its table flags are cleared", [&] { c.l_scan_table = c.l_scan_done = true; },
       [&](const Outcome&) { EXPECT_FALSE(c.l_scan_table); EXPECT_FALSE(c.l_scan_done); }},
  };
  for (const RuleCase& rc : cases) {
    SCOPED_TRACE(rc.what);
    // The reset has to come before the deck values, since switches, grids and the warning count
    // are shared by all cases; without it a count of 1 could include the warning of an earlier
    // case.
    fresh_pass();
    rc.deck();
    const Outcome o = run([] { apply_switch_rules(); });
    EXPECT_FALSE(o.stopped);
    rc.expect(o);
  }
}

// The formats are worked out when set_dump_formats is called, so it must be called again after
// HIGH_RES changes. The number of items per record stays the same and only the fields widen: a
// dump record grows from 8*12 + 2*4 = 104 characters to 8*20 + 2*4 = 168.
TEST(SwitchRules, DumpRecordFormatsFollowHighRes) {
  fresh_pass();
  set_dump_formats();
  EXPECT_EQ(fnames.fmt_dump, "(1P,8E12.4,2I4)");
  EXPECT_EQ(fnames.fmt_track, "(1P,9E12.4)");
  contrl.HIGH_RES = true;
  set_dump_formats();
  EXPECT_EQ(fnames.fmt_dump, "(1P,8E20.12,2I4)");
  EXPECT_EQ(fnames.fmt_track, "(1P,9E20.12)");
}

// ---- Space charge.

TEST(SpaceChargeSetUp, SolverChoiceAndItsSideEffects) {
  Contrl& c = contrl;
  // The cases also check which array groups get storage. Group 9 goes with the ring grid, 10 with
  // its velocity groups, 13 with the FFT solver and 14 with the box solver; 12 is there only for
  // the FFT solver without the ring grid, and 15 is checked for the transition between the two.
  const std::vector<RuleCase> cases = {
      {"no space charge at all", [&] { c.TCHECKS = c.CATHODES = c.L_CURVED_CATHODE = true; },
       [&](const Outcome& o) {
         EXPECT_TRUE(o.prints("     neglecting space charge forces \n"));
         EXPECT_FALSE(c.TCHECKS); EXPECT_FALSE(c.CATHODES); EXPECT_FALSE(c.L_CURVED_CATHODE);
       }},
      {"the analytic model replaces the grids", [&] { c.LANA = c.LSPCH = c.LGAUSS = true; c.L_CURVED_CATHODE = true; },
       [&](const Outcome& o) {
         // LANA wins when both models are asked for, and the choice has to be made before storage
         // is set up, as group 9 must stay unallocated.
         EXPECT_FALSE(c.LSPCH);
         EXPECT_TRUE(o.prints("space charge defocusing for a gaussian distribution"));
         EXPECT_FALSE(c.L_CURVED_CATHODE);  // no contour is read without the ring grid
         EXPECT_FALSE(alloc_values.allocated(9));
       }},
      {"ring grid with velocity groups", [&] { c.LSPCH = true; sc::grid.D_BETA = 0.5; },
       [&](const Outcome&) {
         EXPECT_TRUE(c.l_beta_groups); EXPECT_TRUE(c.l_velocity_groups);
         EXPECT_TRUE(alloc_values.allocated(9)); EXPECT_TRUE(alloc_values.allocated(10));
       }},
      {"MELANGE asks for velocity groups on the ring grid", [&] { c.LSPCH = true; c.MELANGE = 2; },
       [&](const Outcome&) { EXPECT_TRUE(c.l_velocity_groups); EXPECT_TRUE(alloc_values.allocated(10)); }},
      {"a MAX_SCALE of zero becomes tiny", [&] { c.LSPCH = true; sc::grid.MAX_SCALE = 0.0; },
       [&](const Outcome&) { EXPECT_EQ(sc::grid.MAX_SCALE, 1.0e-8); }},
      {"the FFT solver drops the box solver, the curved cathode and the mirror charges",
       [&] { c.LSPCH = c.LSPCH3D = c.LSPCH3DMG = c.L_CURVED_CATHODE = true; sc::grid.D_BETA = 0.5; },
       [&](const Outcome&) {
         // D_BETA = 0.5 gives velocity groups on the ring grid, but has no such effect here
         // because this solver runs without that grid.
         EXPECT_FALSE(c.LSPCH3DMG); EXPECT_FALSE(c.L_CURVED_CATHODE); EXPECT_FALSE(c.LMIRROR);
         EXPECT_FALSE(c.l_velocity_groups); EXPECT_FALSE(c.l_transition);
         EXPECT_TRUE(alloc_values.allocated(12)); EXPECT_TRUE(alloc_values.allocated(13));
         EXPECT_FALSE(alloc_values.allocated(9));
         EXPECT_EQ(sc::spch3d.nx2, 16);
       }},
      {"the 2D-to-3D transition keeps the ring grid beside the FFT arrays",
       [&] { c.LSPCH = c.L2D_3D = c.L2D_3DMG = c.LSPCH3D = true; c.l_mixing = true; },
       [&](const Outcome&) {
         // With both transitions requested the FFT one wins. LSPCH3D goes off although FFT arrays
         // are still allocated, because the transition has its own flag. l_mixing must start off:
         // while it is on, the box solver leaves the particles behind Z_TRANS to the ring grid.
         EXPECT_FALSE(c.L2D_3DMG); EXPECT_FALSE(c.LSPCH3D); EXPECT_TRUE(c.LMIRROR);
         EXPECT_TRUE(c.l_transition); EXPECT_FALSE(c.l_mixing);
         for (int k : {9, 13, 15}) EXPECT_TRUE(alloc_values.allocated(k)) << k;
         EXPECT_FALSE(alloc_values.allocated(12));
       }},
      {"box solver: node and mesh-line counts, faces and solver code",
       [&] {
         c.LSPCH = c.LSPCH3DMG = true;
         sc::spch3d.NXF = 100;
         sc::spch3d.NX0 = 1;
         sc::mg_fields.XLOW_MG = "dirichlet";
         sc::mg_fields.ZUPP_MG = "D";
         sc::mg_fields.SOLVER = "MGCG";
       },
       [&](const Outcome&) {
         const auto& m = sc::mg_fields;
         EXPECT_EQ(sc::spch3d.NXF, 100);  // no power of two needed
         // Storage is for 2N+1 lines per axis: 201 for NXF = 100 and 17 for each axis of 8 cells.
         // This is an upper bound. The field solver uses N plus twice its margin, here 100 + 2*48
         // = 196 and 8 + 2*2 = 12 lines, and then sets n_nodes to that smaller product.
         EXPECT_EQ(m.n_nodes, 201 * 17 * 17);
         EXPECT_EQ(m.n_lines, 2 * (100 + 8 + 8) + 3);
         // The codes run lower x, upper x, lower y, upper y, lower z, upper z, the order in which
         // the solver receives them. 0 is a Dirichlet face and a code above 0 an open one. The
         // full word in small letters and the single capital D both give 0.
         EXPECT_EQ(m.face_codes(1), 0);
         for (int i : {2, 3, 4, 5}) EXPECT_EQ(m.face_codes(i), 1) << i;
         EXPECT_EQ(m.face_codes(6), 0);
         EXPECT_EQ(m.solver_code, 1);
         EXPECT_TRUE(alloc_values.allocated(14));
         EXPECT_EQ(m.node_potential.hi(), m.n_nodes);
       }},
      {"a solver keyword in small letters keeps the solver code",
       [&] { c.LSPCH = c.LSPCH3DMG = true; sc::mg_fields.solver_code = 3; sc::mg_fields.SOLVER = "mg"; },
       [&](const Outcome&) { EXPECT_EQ(sc::mg_fields.solver_code, 3); }},
      {"EXP_CONTROL of zero stops", [&] { c.LSPCH = true; sc::grid.EXP_CONTROL = 0.0; },
       [&](const Outcome& o) {
         EXPECT_TRUE(o.stopped);
         // The whole output is compared, so nothing may be printed before this stop.
         EXPECT_EQ(o.text, " ERROR: Exp_control is zero\n Program stops\n");
       }},
      {"a ring grid without cells stops", [&] { c.LSPCH = true; sc::grid.NLONG_IN = 0; },
       [&](const Outcome& o) {
         EXPECT_TRUE(o.stopped);
         EXPECT_TRUE(o.prints(" ERROR: One grid parameter is zero\n Program stops\n"));
       }},
  };
  for (const RuleCase& rc : cases) {
    SCOPED_TRACE(rc.what);
    fresh_pass();
    rc.deck();
    const Outcome o = run([] { setup_space_charge(); });
    // Whether a case stops is left to its own checks, since the last two of the table must stop.
    rc.expect(o);
  }
}

TEST(SpaceChargeSetUp, NearestPowerOfTwo) {
  // Nearest is meant by ratio, not by difference. The border between 128 and 256 lies at
  // 128*sqrt(2) = 181.02, so 181 goes down and 182 goes up, although 182 is closer to 128 by
  // difference. In the same way 5 lies below 4*sqrt(2) = 5.66 and 6 above it.
  const std::vector<std::pair<int, int>> cases = {
      {4, 4},    {5, 4},     {6, 8},       {96, 128},    {100, 128},   {181, 128},    {182, 256},
      {1000, 1024}, {8192, 8192}, {32768, 32768}, {65535, 65536},
  };
  for (const auto& [n, power] : cases) EXPECT_EQ(nearest_power_of_two(n), power) << n;
  // Exact powers from 4 to 65536 must come back unchanged; a rounding error in a logarithm would
  // show here.
  for (int k = 2; k <= 16; ++k) EXPECT_EQ(nearest_power_of_two(1 << k), 1 << k) << k;
}

// Cell numbers of the FFT grid become powers of two; the box solver keeps them.
TEST(SpaceChargeSetUp, GridCellNumbersAndTheirWarnings) {
  struct Case {
    bool box_solver;
    int nxf_in, nxf_out, warnings;
  };
  // Numbers below 4 are raised to 4 without a warning for both solvers: 3 and 2 become 4 with a
  // count of 0. Only the rounding to a power of two warns, so 5 becoming 4 counts one.
  const std::vector<Case> cases = {
      {false, 100, 128, 1}, {false, 96, 128, 1}, {false, 5, 4, 1}, {false, 3, 4, 0},
      {false, 4, 4, 0},     {false, 64, 64, 0},  {true, 100, 100, 0}, {true, 2, 4, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.nxf_in) + (k.box_solver ? " box solver" : " FFT"));
    fresh_pass();
    contrl.LSPCH = true;
    (k.box_solver ? contrl.LSPCH3DMG : contrl.LSPCH3D) = true;
    sc::spch3d.NXF = k.nxf_in;
    // An oversize of 1 is allowed even on the smallest axis of 4 cells, so no oversize warning
    // mixes into the count.
    sc::spch3d.NX0 = 1;
    const Outcome o = run([] { setup_space_charge(); });
    EXPECT_FALSE(o.stopped);
    EXPECT_EQ(sc::spch3d.NXF, k.nxf_out);
    EXPECT_EQ(input.n_warnings, k.warnings);
    if (k.warnings == 1) {
      // The number is printed right-aligned in five columns, so 128 gets two blanks in front. The
      // padding below needs a number of at most five digits, because the unsigned difference would
      // wrap for a longer one.
      const std::string n = std::to_string(k.nxf_out);
      EXPECT_TRUE(o.prints("\n     WARNING: Reset transverse x grid cell number to: " + std::string(5 - n.size(), ' ') +
                           n + "\n"))
          << o.text;
    }
  }
}

// The upper limit is NXF/2 - 1, which gives 1 for 4 cells and 15 for 32. The box solver divides
// the bunch length by NXF - 2*NX0 - 1 cells: 15 leaves one cell, while 16 would make the divisor
// -1.
TEST(SpaceChargeSetUp, OversizeStaysBetweenOneAndHalfTheGrid) {
  struct Case {
    int nxf, nx0_in, nx0_out, warnings;
    const char* message;
  };
  const std::vector<Case> cases = {
      {4, 2, 1, 1, "\n     WARNING: Reset to maximum possible oversize: Nx0 =     1\n\n"},
      {4, 0, 1, 1, "\n     WARNING: Reset to minimum oversize: Nx0 = 1\n"},
      {32, 15, 15, 0, ""},
      {32, 16, 15, 1, "WARNING: Reset to maximum possible oversize: Nx0 =    15"},
      {32, -3, 1, 1, "WARNING: Reset to minimum oversize: Nx0 = 1"},
  };
  // Both solvers share the limits. The sizes 4 and 32 are powers of two, so the FFT rounding adds
  // no warning of its own.
  for (bool box : {false, true}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::to_string(k.nxf) + "/" + std::to_string(k.nx0_in) + (box ? " box" : " FFT"));
      fresh_pass();
      contrl.LSPCH = true;
      (box ? contrl.LSPCH3DMG : contrl.LSPCH3D) = true;
      sc::spch3d.NXF = k.nxf;
      sc::spch3d.NX0 = k.nx0_in;
      const Outcome o = run([] { setup_space_charge(); });
      EXPECT_EQ(sc::spch3d.NX0, k.nx0_out);
      EXPECT_EQ(input.n_warnings, k.warnings);
      EXPECT_TRUE(o.prints(k.message)) << o.text;
    }
  }
}

TEST(SpaceChargeSetUp, SmoothingWiderThanTheFftGridStops) {
  // p passes of the 1-2-1 filter spread a node over sqrt(p/2) cells: up to 2 N^2 passes
  // on an axis of N cells, checked on the grid as rounded to a power of two.
  struct Case {
    int nzf, smooth;
    bool stops;
  };
  // For 8 cells the limit is 2*8*8 = 128, so 128 passes and 129 stops. An axis of 10 cells is
  // rounded to 8 first and just meets the same limit. For 64 cells the limit is 8192.
  for (const Case& k : {Case{8, 128, false}, Case{8, 129, true}, Case{10, 128, false}, Case{64, 8192, false},
                        Case{64, 100000000, true}}) {
    SCOPED_TRACE(std::to_string(k.nzf) + "/" + std::to_string(k.smooth));
    fresh_pass();
    contrl.LSPCH = contrl.LSPCH3D = true;
    sc::spch3d.NZF = k.nzf;
    sc::spch3d.SMOOTH_Z = k.smooth;
    const Outcome o = run([] { setup_space_charge(); });
    EXPECT_EQ(o.stopped, k.stops) << o.text;
    // The expected text uses the NZF of the deck. That works because the stopping cases have
    // powers of two, for which the given and the rounded number agree.
    if (k.stops)
      EXPECT_TRUE(o.prints(" ERROR: SMOOTH_Z = " + std::to_string(k.smooth) +
                           " smoothing passes spread the potential beyond the whole grid\n of NZF = " +
                           std::to_string(k.nzf) + " cells; at most " + std::to_string(2 * k.nzf * k.nzf) +
                           " passes make sense\n Program stops\n"))
          << o.text;
  }
  // The box solver does not smooth: its passes are not looked at.
  fresh_pass();
  contrl.LSPCH = contrl.LSPCH3DMG = true;
  sc::spch3d.SMOOTH_X = 100000000;
  EXPECT_FALSE(run([] { setup_space_charge(); }).stopped);
}

TEST(SpaceChargeSetUp, OversizedGridsStopWithAMessage) {
  fresh_pass();
  contrl.LSPCH = contrl.LSPCH3DMG = true;
  // 65536 cells make 131073 lines per axis and about 2.25e15 nodes, far more than the int n_nodes
  // can hold. The size has to be tested before it is narrowed or used to allocate.
  sc::spch3d.NXF = sc::spch3d.NYF = sc::spch3d.NZF = 1 << 16;
  const Outcome o = run([] { setup_space_charge(); });
  EXPECT_TRUE(o.stopped);
  EXPECT_TRUE(o.prints("Too many nodes for the box solver")) << o.text;
}

TEST(SwitchRules, StepLimitsThatAreNotPositiveStop) {
  // Each case spoils one limit and leaves the others at their reset values, so the message must
  // name the limit that was changed.
  const std::vector<std::pair<std::function<void()>, const char*>> cases = {
      {[] { input.H_MAX = 0.0; }, "H_MAX must be positive"},
      {[] { input.H_MAX = -1e-3; }, "H_MAX must be positive"},
      {[] { input.MAX_STEP = 0; }, "MAX_STEP must be at least 1"},
  };
  for (const auto& [deck, message] : cases) {
    fresh_pass();
    deck();
    const Outcome o = run([] { apply_switch_rules(); });
    EXPECT_TRUE(o.stopped) << message;
    EXPECT_TRUE(o.prints(message)) << o.text;
  }
}

// Merge definitions (first cell, last cell, factor): checked ones become (first, factor,
// merged cells - 1).
TEST(SpaceChargeSetUp, MergedCellsOfTheRingGrid) {
  struct Case {
    const char* what;
    std::vector<std::array<int, 3>> merges;  // MERGE_1, MERGE_2, ...
    bool stops;
    int n_merge;
    std::array<int, 3> first_checked;
  };
  // Cells 1 to 9 merged by 3 give three merged cells, stored as (1, 3, 2). Each failing case
  // breaks one rule only: (5, 24, 4) covers 20 cells and splits evenly but ends beyond cell 20,
  // and (0, 8, 3) covers nine cells but starts below 1.
  const std::vector<Case> cases = {
      {"(1, 9, 3) splits evenly", {{1, 9, 3}}, false, 1, {1, 3, 2}},
      {"two definitions", {{1, 4, 2}, {5, 10, 3}}, false, 2, {1, 2, 1}},
      {"(1, 10, 3) does not split evenly", {{1, 10, 3}}, true, 1, {}},
      {"a gap before an active definition", {{0, 0, 0}, {1, 9, 3}}, true, 1, {}},
      {"beyond the last cell", {{5, 24, 4}}, true, 1, {}},
      {"before the first cell", {{0, 8, 3}}, true, 1, {}},
      {"none", {}, false, 0, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fresh_pass();
    contrl.LSPCH = true;
    sc::grid.NLONG_IN = 20;
    // Only the first two definitions can be filled from the table, so a case may list at most two.
    core::FArray<int, 1, 3>* defs[] = {&sc::merge_plot.MERGE_1, &sc::merge_plot.MERGE_2};
    for (std::size_t i = 0; i < k.merges.size(); ++i)
      for (int j = 1; j <= 3; ++j) (*defs[i])(j) = k.merges[i][j - 1];
    const Outcome o = run([] { setup_space_charge(); });
    EXPECT_EQ(o.stopped, k.stops);
    // The count is checked for stopping cases too: a rejected definition still counts as 1.
    EXPECT_EQ(sc::grid.n_merge, k.n_merge);
    EXPECT_EQ(contrl.l_merge, k.n_merge > 0);
    if (k.stops) {
      EXPECT_TRUE(o.prints(" Error in the definition of Merge arrays\n")) << o.text;
    } else if (k.n_merge > 0) {
      for (int j = 1; j <= 3; ++j) EXPECT_EQ(sc::grid.merge(j, 1), k.first_checked[j - 1]);
      // The copy keeps the definitions as read.
      for (int j = 1; j <= 3; ++j) EXPECT_EQ(sc::merge_plot.merge_copy(j, 1), k.merges[0][j - 1]);
    }
  }
}

// A viewer sets the grids up again at every distribution it loads: the merge table is
// built anew, not counted on top of the last one.
TEST(SpaceChargeSetUp, RepeatedGridSetUpKeepsTheMergeCount) {
  fresh_pass();
  contrl.LSPCH = true;
  sc::grid.NLONG_IN = 20;
  sc::merge_plot.MERGE_1(1) = 1;
  sc::merge_plot.MERGE_1(2) = 9;
  sc::merge_plot.MERGE_1(3) = 3;
  for (int pass = 1; pass <= 2; ++pass) {
    const Outcome o = run([] { setup_space_charge_grids(); });
    EXPECT_FALSE(o.stopped) << o.text;
    EXPECT_EQ(sc::grid.n_merge, 1) << "pass " << pass;
    // The third entry must be 2 after both passes. The table has to be built from MERGE_1 each
    // time; taking the checked (1, 3, 2) as a new definition would give something else.
    EXPECT_EQ(sc::grid.merge(3, 1), 2) << "pass " << pass;
  }
  // A factor of zero makes the definition inactive even though its first and last cell are still 1
  // and 9. The count and the flag must both fall back, not keep the values of the last pass.
  sc::merge_plot.MERGE_1(3) = 0;
  run([] { setup_merged_cells(); });
  EXPECT_EQ(sc::grid.n_merge, 0);
  EXPECT_FALSE(contrl.l_merge);
}

TEST(SpaceChargeSetUp, CurvedCathodeMeasuresItsContourFile) {
  // The directory must outlive the run, because the contour file is read during the set-up and not
  // when its name is stored.
  testing::ScratchDir dir;
  fresh_pass();
  contrl.LSPCH = contrl.L_CURVED_CATHODE = true;
  sc::grid.CATHODE_CONTOUR = dir.write("cathode.dat", "0.0 0.0 0 1\n0.0 0.002 0 1\n0.0 0.004 0 1\n");
  const Outcome o = run([] { setup_space_charge(); });
  // The number of points comes from the file, one for each of its three lines, and the contour
  // array is then sized to it along its second index.
  EXPECT_EQ(sc::curve_cath.np_caco, 3);
  EXPECT_TRUE(alloc_values.allocated(8));
  EXPECT_EQ(sc::curve_cath.cath_con.hi2(), 3);
  EXPECT_TRUE(o.prints(" " + std::string(74, '-') + "\n Curved Cathode:\n\n")) << o.text;
}

}  // namespace
}  // namespace kvora::deck
