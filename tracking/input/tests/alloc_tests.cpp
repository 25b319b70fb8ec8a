// Run-time allocation by category: shapes, conditions, the release chains of the
// space-charge solvers and the reuse of the particle tables.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tracking/cavities/cavity.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/diagnostics/core_emit.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/elements/laser.hpp"
#include "tracking/elements/quadrupole.hpp"
#include "tracking/elements/solenoid.hpp"
#include "tracking/input/alloc.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/curved_cathode.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/ring_grid.hpp"

namespace kvora::deck {
namespace {

namespace cav = ::kvora::cavities;
namespace el = ::kvora::elements;
namespace sc = ::kvora::spacecharge;

// Bounds of a run-time array as (lo, hi) per dimension.
using Bounds = std::vector<std::pair<long, long>>;

// The overloads bring arrays of every rank used here to one comparable form, so a single EXPECT_EQ
// covers the rank as well as the lower and upper bound of each dimension. Lower bounds matter
// because the tables start variously at 1, 0 or below zero.
template <class T>
Bounds bounds(const core::DArray<T>& a) { return {{a.lo(), a.hi()}}; }
template <class T>
Bounds bounds(const core::DArray2<T>& a) { return {{a.lo1(), a.hi1()}, {a.lo2(), a.hi2()}}; }
template <class T>
Bounds bounds(const core::DArray3<T>& a) {
  return {{a.lo1(), a.hi1()}, {a.lo2(), a.hi2()}, {a.lo3(), a.hi3()}};
}
// From rank 4 on the bounds are asked for by dimension number, counted from 1, instead of through
// named accessors.
template <class T>
Bounds bounds(const core::DArray4<T>& a) {
  return {{a.lo(1), a.hi(1)}, {a.lo(2), a.hi(2)}, {a.lo(3), a.hi(3)}, {a.lo(4), a.hi(4)}};
}
template <class T>
Bounds bounds(const core::DArray5<T>& a) {
  return {{a.lo(1), a.hi(1)}, {a.lo(2), a.hi(2)}, {a.lo(3), a.hi(3)}, {a.lo(4), a.hi(4)}, {a.lo(5), a.hi(5)}};
}

// One row of the shape table. `arrays` and `expected` run in parallel, so entry i of one belongs
// to entry i of the other and a new array needs its bounds at the same place. The arrays are given
// as functions because their bounds may be read only after the allocation of the row.
struct ShapeCase {
  const char* what;
  int category;
  std::function<void()> prepare;               // sizes and element counts
  std::vector<std::function<Bounds()>> arrays; // representative arrays of the category
  std::vector<Bounds> expected;
};

// The allocator works on run-wide global structures, so each test starts by putting all those it
// touches back to their initial state.
class AllocTest : public ::testing::Test {
 protected:
  // Also called directly by the table-driven tests at the start of each row, so that no arrays,
  // counts or switches carry over from the row before. A module whose arrays come under allocation
  // needs its reset added here.
  void SetUp() override {
    reset_alloc();
    reset_run_state();
    cav::reset_cavities();
    el::reset_apertures();
    el::reset_lasers();
    el::reset_quadrupoles();
    el::reset_solenoids();
    sc::reset_ring_grid();
    sc::reset_grid3d();
    sc::reset_curved_cathode();
    diagnostics::coreemit = diagnostics::CoreEmit{};
    core::reset_particle_records();
  }
};

// Each row gives different numbers to different sizes where it can, so that a swapped dimension
// shows up. The ring grid with NRAD = 10 and NLONG_IN = 20 has border cells on both axes: radial 1
// to 12 (NRAD + 2) and longitudinal -2 to 23 (NLONG_IN + 3), while the mirror array reaches 43 = 2
// * 20 + 3. Tables indexed by particle slot run from 0 to n_points - 1, as in 0 to 99 for 100
// points.
TEST_F(AllocTest, EveryCategoryGetsTheShapesOfItsSizes) {
  AllocValues& a = alloc_values;
  // The rows share one set of globals without a reset in between, so a row must set every size its
  // category reads and may find switches left on by an earlier row.
  const std::vector<ShapeCase> cases = {
      {"laser maps", 1,
       [&] { a.n_x = 3; a.n_y = 4; a.n_z = 5; a.n_freq = 2; el::laser.n_laser_map = 2; },
       {[] { return bounds(el::laser_map.las_fldr); }, [] { return bounds(el::laser_map.om_map); },
        [] { return bounds(el::laser_map.l_k); }, [] { return bounds(el::laser_map.ldz); }},
       {{{0, 3}, {0, 4}, {0, 5}, {1, 2}, {1, 2}}, {{1, 2}, {1, 2}}, {{1, 2}}, {{1, 2}}}},
      {"aperture profiles", 2, [&] { a.n_points = 7; el::c_aperture.n_aperture = 3; },
       {[] { return bounds(el::c_aperture.ap_profile); }}, {{{1, 7}, {1, 2}, {0, 3}}}},
      {"cavity tables", 3, [&] { a.n_points = 7; cav::cavity.n_cavity = 4; },
       {[] { return bounds(cav::cavity.c_table); }}, {{{1, 8}, {1, 5}, {1, 4}}}},
      {"3D cavity maps", 4,
       [&] { a.n_x = 2; a.n_y = 3; a.n_z = 4; cav::cavity3d.m_maf = 2; },
       {[] { return bounds(cav::cavity3d.bzcofld); }, [] { return bounds(cav::cavity3d.maf3xyzex); },
        [] { return bounds(cav::cavity3d.eq3dxyz); }, [] { return bounds(cav::cavity3d.lbco); },
        [] { return bounds(cav::cavity3d.bzi_oldz); }},
       {{{1, 2}, {1, 3}, {1, 4}, {1, 2}}, {{1, 9}, {1, 2}}, {{1, 9}, {1, 2}}, {{1, 2}}, {{1, 2}}}},
      {"FEM meshes", 5,
       [&] { a.n_tri = 6; a.n_curved = 2; cav::cavity.n_fem_map = 1; },
       {[] { return bounds(cav::femcavity.fit_triang); }, [] { return bounds(cav::femcavity.curvboun); },
        [] { return bounds(cav::femcavity.mytri); }, [] { return bounds(cav::fem_cavity.fem_rmax); }},
       {{{1, 6}, {1, 10}, {1, 1}}, {{1, 2}, {1, 4}, {1, 1}}, {{1, 500}, {1, 70}, {1, 2}, {1, 1}}, {{1, 1}}}},
      {"quadrupole profiles", 6, [&] { a.n_points = 5; el::quad.n_quadrupole = 2; },
       {[] { return bounds(el::quad.q_table); }}, {{{1, 5}, {1, 3}, {1, 2}}}},
      {"solenoid tables", 7, [&] { a.n_points = 5; el::sol.n_solenoid = 3; },
       {[] { return bounds(el::sol.s_table); }}, {{{1, 5}, {1, 5}, {1, 3}}}},
      {"cathode contour", 8, [] { sc::curve_cath.np_caco = 6; },
       {[] { return bounds(sc::curve_cath.cath_con); }, [] { return bounds(sc::curve_cath.matrix_a); }},
       {{{1, 4}, {1, 6}}, {{1, 6}, {1, 6}}}},
      {"ring grid", 9, [] { sc::grid.NRAD = 10; sc::grid.NLONG_IN = 20; },
       {[] { return bounds(sc::spch.er); }, [] { return bounds(sc::spch.c_ez); },
        [] { return bounds(sc::spch.msk); }, [] { return bounds(sc::spch.r_binc); },
        [] { return bounds(sc::spch.z_binc); }, [] { return bounds(sc::spch.s_charge); }},
       {{{1, 12}, {-2, 23}}, {{1, 4}, {1, 12}, {-2, 23}}, {{-2, 23}}, {{1, 6}, {0, 12}}, {{1, 6}, {-3, 23}},
        {{1, 10}, {1, 20}}}},
      {"velocity groups", 10,
       [] { sc::grid.NRAD = 10; sc::grid.NLONG_IN = 20; contrl.l_velocity_groups = true; },
       {[] { return bounds(sc::spch.c_bfi); }, [] { return bounds(sc::spch.beta_fi); },
        [] { return bounds(sc::spch.mel_mirror); }},
       {{{1, 4}, {1, 12}, {-2, 23}}, {{1, 10}, {1, 20}}, {{1, 12}}}},
      {"mirror charges", 11, [] { sc::grid.NRAD = 10; sc::grid.NLONG_IN = 20; contrl.LMIRROR = true; },
       {[] { return bounds(sc::spch.mez_gen); }}, {{{1, 12}, {-1, 43}}}},
      {"3D node fields", 12, [] { sc::spch3d.NXF = 8; sc::spch3d.NYF = 16; sc::spch3d.NZF = 32; },
       {[] { return bounds(sc::spch3d.sc3ezg); }}, {{{1, 9}, {1, 17}, {1, 33}}}},
      {"FFT work arrays", 13, [] { sc::spch3d.nx2 = 8; sc::spch3d.ny2 = 16; sc::spch3d.nz2 = 4; },
       {[] { return bounds(sc::spch3d.rtmp); }, [] { return bounds(sc::spch3d.rhoxtr); },
        [] { return bounds(sc::spch3d.rho); }},
       {{{1, 32}}, {{1, 4}, {1, 16}, {1, 8}}, {{1, 8}, {1, 16}, {1, 4}}}},
      {"box solver", 14, [] { sc::mg_fields.n_lines = 11; sc::mg_fields.n_nodes = 45; },
       {[] { return bounds(sc::mg_fields.box_lines); }, [] { return bounds(sc::mg_fields.solver_solution); }},
       {{{1, 11}}, {{1, 45}}}},
      {"transition node fields", 15, [] { sc::spch3d.NXF = 4; sc::spch3d.NYF = 4; sc::spch3d.NZF = 8; },
       {[] { return bounds(sc::spch3d.sc3exg); }}, {{{1, 5}, {1, 5}, {1, 9}}}},
      {"particle tables", 19, [&] { a.n_points = 100; input.n_comp = 10; input.n_icomp = 6; },
       {[] { return bounds(core::vector.particles); }, [] { return bounds(core::vector.iparticles); }},
       {{{1, 10}, {0, 99}}, {{1, 6}, {0, 99}}}},
      {"output-plane copies", 20, [&] { a.n_points = 100; contrl.LOCAL_EMIT = true; },
       {[] { return bounds(core::vector.cparticles); }}, {{{1, 8}, {0, 99}}}},
      {"core emittance", 21, [&] { a.n_points = 100; contrl.l_core_emit = true; },
       {[] { return bounds(diagnostics::coreemit.cemitz); }, [] { return bounds(diagnostics::coreemit.i_arry); }},
       {{{1, 100}}, {{1, 100}}}},
      {"secondary status", 22, [&] { a.n_points = 100; contrl.l_secondary = true; },
       {[] { return bounds(el::c_aperture.sec_status); }}, {{{0, 99}}}},
      {"cross-over marks", 23, [&] { a.n_points = 100; contrl.l_cross = true; },
       {[] { return bounds(core::crossover.lcross); }, [] { return bounds(core::crossover.quadrant2); }},
       {{{0, 99}}, {{0, 99}}}},
      {"3D particle positions", 24, [&] { a.n_points = 100; },
       {[] { return bounds(sc::spch3d.r_part); }}, {{{1, 3}, {0, 99}}}},
      {"plasma maps", 25, [&] { a.n_px = 2; a.n_py = 3; a.n_pz = 4; cav::cavity.n_plasma_map = 2; },
       {[] { return bounds(cav::plasmacavity.a0_map); }, [] { return bounds(cav::plasmacavity.pdz); }},
       {{{0, 2}, {0, 3}, {0, 4}, {1, 2}}, {{1, 2}}}},
  };
  // Bounds are checked straight after the row's own allocation, because a later row may release
  // them: the 3D node fields, for example, drop the ring grid allocated before.
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Sizes and counts have to be in place before the call, since the allocator takes them from
    // the globals and not from arguments.
    c.prepare();
    alloc(c.category);
    EXPECT_TRUE(alloc_values.allocated(c.category));
    for (std::size_t i = 0; i < c.arrays.size(); ++i) EXPECT_EQ(c.arrays[i](), c.expected[i]) << "array " << i;
  }
  // Agrees with the 3D cavity map row, where 2 + 3 + 4 axis points give the upper bound 9 of
  // maf3xyzex and eq3dxyz.
  EXPECT_EQ(alloc_values.n_axes, 9);
}

// With every condition false and every count zero, no category but the unconditional
// ones allocates anything.
TEST_F(AllocTest, CategoriesWhoseConditionFailsStayEmpty) {
  // A size that is not zero makes sure that the slot categories 20 to 23 stay empty because of
  // their switches and not for want of points.
  alloc_values.n_points = 50;
  for (int k : {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 20, 21, 22, 23, 25}) {
    SCOPED_TRACE(k);
    alloc(k);
    EXPECT_FALSE(alloc_values.allocated(k));
  }
  // Looks at the arrays themselves too, so that a flag left false over an array that was allocated
  // anyway would be noticed.
  EXPECT_FALSE(el::c_aperture.ap_profile.allocated());
  EXPECT_FALSE(cav::cavity.c_table.allocated());
  EXPECT_FALSE(core::vector.cparticles.allocated());
  EXPECT_FALSE(el::c_aperture.sec_status.allocated());
}

// The old arrays must go before the condition is tested. Otherwise a later pass without
// quadrupoles would keep the table of an earlier one.
TEST_F(AllocTest, ACountOfZeroReleasesWhatTheCategoryHeld) {
  alloc_values.n_points = 5;
  el::quad.n_quadrupole = 2;
  alloc(6);
  ASSERT_TRUE(el::quad.q_table.allocated());
  el::quad.n_quadrupole = 0;
  alloc(6);
  EXPECT_FALSE(alloc_values.allocated(6));
  EXPECT_FALSE(el::quad.q_table.allocated());
}

// Covers numbers below the range, the gap 16 to 18 and numbers above it. The second loop makes
// sure that such a call has not marked some valid category as allocated.
TEST_F(AllocTest, CategoryNumbersWithoutArraysDoNothing) {
  for (int k : {-1, 0, 16, 17, 18, 26, 100}) alloc(k);
  for (int k = 1; k <= n_alloc_categories; ++k) EXPECT_FALSE(alloc_values.allocated(k)) << k;
}

// Category 2 has two grounds for allocating: a count of apertures or the curved cathode. With a
// count of 0 the last dimension shrinks to 0 to 0, which leaves just the one profile slot.
TEST_F(AllocTest, CurvedCathodeWithoutAperturesKeepsSlotZeroOfTheProfileTable) {
  contrl.L_CURVED_CATHODE = true;
  alloc_values.n_points = 12;
  alloc(2);
  ASSERT_TRUE(alloc_values.allocated(2));
  EXPECT_EQ(bounds(el::c_aperture.ap_profile), (Bounds{{1, 12}, {1, 2}, {0, 0}}));
}

// The marked element lies inside both the old and the new shape, so reading 0.0 there afterwards
// shows that the contents were not carried over. Growing n_z to 6 and the map count to 3 changes
// the third and the fifth dimension, while n_x and n_y stay at 2.
TEST_F(AllocTest, SecondPassReallocatesLaserMapsToTheNewSizes) {
  el::laser.n_laser_map = 1;
  alloc_values.n_x = alloc_values.n_y = alloc_values.n_z = 2;
  alloc_values.n_freq = 1;
  alloc(1);
  el::laser_map.las_fldr(2, 2, 2, 1, 1) = 5.0;
  el::laser.n_laser_map = 3;
  alloc_values.n_z = 6;
  alloc(1);
  EXPECT_EQ(bounds(el::laser_map.las_fldi), (Bounds{{0, 2}, {0, 2}, {0, 6}, {1, 1}, {1, 3}}));
  EXPECT_EQ(el::laser_map.las_fldr(2, 2, 2, 1, 1), 0.0);
}

// Release chains of the space-charge solvers, one row per call sequence: which categories
// hold arrays afterwards.
TEST_F(AllocTest, SpaceChargeSolversReleaseTheSolversTheyReplace) {
  // `held` and `released` name only the categories a row is about, and one that is in neither list
  // is not checked.
  struct Case {
    const char* what;
    std::vector<int> calls;
    std::vector<int> held;
    std::vector<int> released;
    bool mg_reset;  // the box solver was released: reset code 2
    int contour_points;  // np_caco afterwards: the contour's count goes with its arrays
  };
  // Order within `calls` is what is tested. Category 12 starts a pure 3D solver and drops the ring
  // grid family 8 to 11, whereas 15 takes its place in the transition and leaves that family
  // alone. Calling 12 also clears np_caco when no contour was allocated: the first row never calls
  // 8, yet its count goes from 3 to 0. Neither 9 nor 13 does so, as the two rows that end with 3
  // show.
  const std::vector<Case> cases = {
      {"3D FFT then 2D grid", {12, 13, 9}, {9}, {12, 13}, false, 0},
      {"box solver then 2D grid", {12, 14, 9}, {9}, {12, 14}, true, 0},
      {"2D grid then 3D fields", {9, 10, 11, 8, 12}, {12}, {8, 9, 10, 11}, false, 0},
      {"box solver then FFT", {12, 14, 13}, {12, 13}, {14}, true, 0},
      {"FFT then box solver", {12, 13, 14}, {12, 14}, {13}, false, 0},
      {"2D-to-3D transition keeps the ring grid", {9, 10, 8, 15, 13}, {8, 9, 10, 13, 15}, {}, false, 3},
      {"2D grid with its contour", {9, 10, 11, 8}, {8, 9, 10, 11}, {}, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row needs a fresh start, because arrays left from the row before would themselves be
    // released and change the outcome.
    SetUp();
    // Without these two switches categories 10 and 11 would stay empty, and the rows that expect
    // them to be held would fail.
    contrl.l_velocity_groups = true;
    contrl.LMIRROR = true;
    sc::grid.NRAD = 4;
    sc::grid.NLONG_IN = 6;
    sc::curve_cath.np_caco = 3;
    sc::spch3d.NXF = sc::spch3d.NYF = sc::spch3d.NZF = 4;
    sc::spch3d.nx2 = sc::spch3d.ny2 = sc::spch3d.nz2 = 8;
    sc::mg_fields.n_lines = 15;
    sc::mg_fields.n_nodes = 729;
    // Starts at 1 so that both outcomes can be told apart: 2 after a release of the box solver, an
    // untouched 1 otherwise. In "FFT then box solver" category 14 is allocated for the first time,
    // nothing is released and the flag stays 1.
    sc::mg_fields.reset_flag = 1;
    for (int k : c.calls) alloc(k);
    for (int k : c.held) EXPECT_TRUE(alloc_values.allocated(k)) << "category " << k;
    for (int k : c.released) EXPECT_FALSE(alloc_values.allocated(k)) << "category " << k;
    EXPECT_EQ(sc::mg_fields.reset_flag, c.mg_reset ? 2 : 1);
    EXPECT_EQ(sc::curve_cath.np_caco, c.contour_points);
    // The count and the arrays must agree, since a count of 3 over released arrays would let later
    // code index storage that is gone.
    EXPECT_EQ(sc::curve_cath.cath_con.allocated(), c.contour_points > 0);
  }
}

// Repeats the switch from the FFT solver to the ring grid but asks the arrays instead of the
// category flags: sc3exg stands for category 12, rho and rtmp for 13.
TEST_F(AllocTest, ReleasedSolverArraysAreGone) {
  sc::spch3d.NXF = sc::spch3d.NYF = sc::spch3d.NZF = 4;
  sc::spch3d.nx2 = sc::spch3d.ny2 = sc::spch3d.nz2 = 8;
  alloc(12);
  alloc(13);
  sc::grid.NRAD = 4;
  sc::grid.NLONG_IN = 6;
  alloc(9);
  EXPECT_FALSE(sc::spch3d.sc3exg.allocated());
  EXPECT_FALSE(sc::spch3d.rho.allocated());
  EXPECT_FALSE(sc::spch3d.rtmp.allocated());
  EXPECT_TRUE(sc::spch.er.allocated());
}

// The particle tables of a scan point keep their storage when the next distribution has
// the same shape; a different slot count or record width replaces them.
TEST_F(AllocTest, ParticleTablesAreReusedOnlyForTheSameShape) {
  // The second request of each row. The first is the same throughout, 1001 slots with 9 real and 5
  // integer components, so `kept` is true just for the row that repeats it.
  struct Case {
    const char* what;
    int n_points, n_comp, n_icomp;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"same distribution again", 1001, 9, 5, true},
      {"one particle more", 1002, 9, 5, false},
      {"Larmor angle adds a real component", 1001, 10, 5, false},
      {"LOCAL_EMIT adds an integer component", 1001, 9, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    alloc_values.n_points = 1001;
    input.n_comp = 9;
    input.n_icomp = 5;
    alloc(19);
    // With 1001 slots counted from 0, slot 1000 is the last one, so the mark also shows that the
    // end of the table is kept.
    core::vector.particles(3, 1000) = 2.5;
    core::vector.iparticles(3, 7) = -1;
    // The address tells reuse from a copy into new storage. It is compared only when the table
    // should be kept, because an allocator may hand out the same address again after a release.
    const double* storage = core::vector.particles.data();
    alloc_values.n_points = c.n_points;
    input.n_comp = c.n_comp;
    input.n_icomp = c.n_icomp;
    alloc(19);
    EXPECT_TRUE(alloc_values.allocated(19));
    // The upper slot bound is one less than the count: 1002 points give 1001.
    EXPECT_EQ(core::vector.particles.hi2(), c.n_points - 1);
    EXPECT_EQ(core::vector.particles.hi1(), c.n_comp);
    EXPECT_EQ(core::vector.iparticles.hi1(), c.n_icomp);
    if (c.kept) {
      EXPECT_EQ(core::vector.particles.data(), storage);
      EXPECT_EQ(core::vector.particles(3, 1000), 2.5);
      EXPECT_EQ(core::vector.iparticles(3, 7), -1);
    } else {
      // A table of another shape starts at zero. The integer element read here was set to -1
      // before, so 0 means that nothing was carried over.
      EXPECT_EQ(core::vector.particles(3, 7), 0.0);
      EXPECT_EQ(core::vector.iparticles(3, 7), 0);
    }
  }
}

// Categories 20 to 24 are made anew on every call, even for the same size.
TEST_F(AllocTest, SlotArraysOtherThanTheParticleTablesAreAlwaysRenewed) {
  alloc_values.n_points = 10;
  contrl.l_secondary = true;
  alloc(22);
  // Slot 9 is the last of 10. Shape and switch stay the same for the second call, so only a
  // renewed array can turn the 4 back into 0.
  el::c_aperture.sec_status(9) = 4;
  alloc(22);
  EXPECT_EQ(el::c_aperture.sec_status(9), 0);
}

TEST_F(AllocTest, BoxSolverArraysStartAtZeroAndTheirReleaseResetsTheSolver) {
  sc::mg_fields.n_lines = 9;
  sc::mg_fields.n_nodes = 27;
  sc::mg_fields.reset_flag = 0;
  alloc(14);
  // The flag marks a release and not an allocation, so the first call leaves it as it was.
  EXPECT_EQ(sc::mg_fields.reset_flag, 0);  // nothing was released
  sc::mg_fields.node_charge(27) = 1.0;
  // Set to a value other than 2, so that the change after the second call can only come from the
  // release.
  sc::mg_fields.reset_flag = 1;
  alloc(14);
  EXPECT_EQ(sc::mg_fields.reset_flag, 2);
  EXPECT_EQ(sc::mg_fields.node_charge(27), 0.0);
}

// About 2e9 * 2e9 = 4e18 elements still fit a 64-bit count, but at 8 bytes each the 3.2e19 bytes
// exceed the unsigned limit of about 1.8e19. The product therefore has to be checked before it is
// used, as a wrapped size could look like a small valid request.
TEST_F(AllocTest, ARequestBeyondAnyMemoryStopsWithAMessage) {
  // (NRAD + 2)(NLONG_IN + 6) reals do not fit a 64-bit byte count.
  sc::grid.NRAD = 2000000000;
  sc::grid.NLONG_IN = 2000000000;
  std::string text;
  {
    // The inner block ends the capture before the checks below, so that their own failure messages
    // reach the real output.
    test::CaptureStdout out;
    EXPECT_THROW(alloc(9), core::ProgramStop);
    text = out.str();
  }
  EXPECT_NE(text.find("allocation category 9"), std::string::npos) << text;
  // A failed request must not leave the category marked as allocated, or later code would take its
  // arrays as present.
  EXPECT_FALSE(alloc_values.allocated(9));
}

// The argument is the lower bound and temp_file.L the upper one, so with L = 12 a start at 0 gives
// 13 elements and a start at 1 gives 12. The buffer is released before it is asked for again with
// another start.
TEST_F(AllocTest, ReadingBufferHasTheBoundsTheFamilyAsksFor) {
  temp_file.L = 12;
  allocate_temp_file(0);
  EXPECT_EQ(bounds(temp_file.work), (Bounds{{0, 12}}));
  release_temp_file();
  EXPECT_FALSE(temp_file.work.allocated());
  allocate_temp_file(1);
  EXPECT_EQ(bounds(temp_file.work), (Bounds{{1, 12}}));
}

}  // namespace
}  // namespace kvora::deck
