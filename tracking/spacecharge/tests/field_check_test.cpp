// A space-charge field that cannot be held in double precision stops the run naming the
// solver, for every solver and for the field rescaled between full calculations; a field
// of an ordinary bunch passes the check and leaves its peak for the rescale law.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tracking/spacecharge/field_check.hpp"
#include "tracking/spacecharge/scaling.hpp"
#include "tracking/spacecharge/tests/grid3d_test_support.hpp"
#include "tracking/spacecharge/tests/sc_test_support.hpp"

namespace kvora::spacecharge {
namespace {

const std::string stops = "Program stops";

std::string field_stop(std::string_view solver) {
  return "The space-charge field of the " + std::string(solver) + " is not finite at z =";
}

// A uniformly charged sphere of radius R at rest has its largest field k Q / R^2 on its
// surface; the nodes of the ring grid lie at the ring centres, just inside it, or outside.
TEST(FieldCheck, RingGridFieldBeyondTheLargestDoubleStopsNamingTheSolver) {
  const double R = 1.0e-3;
  test::make_ring_grid({.nrad = 6, .nlong = 8});
  test::load_particles(test::uniform_sphere(1.0, R, 0.05, 32));
  auto o = kvora::test::run([] { setup_field(); });
  ASSERT_FALSE(o.stopped) << o.text;
  const double surface = test::k_coulomb / (R * R);
  EXPECT_LE(spch.er_peak, surface);
  EXPECT_GT(spch.er_peak, 0.7 * surface);
  EXPECT_LE(spch.ez_peak, 1.05 * surface);
  EXPECT_GT(spch.ez_peak, 0.5 * surface);

  // 1e300 nC: the field of each ring cell is beyond the largest double.
  test::make_ring_grid({.nrad = 6, .nlong = 8});
  std::vector<test::Particle> huge = test::uniform_sphere(1.0, R, 0.05, 32);
  for (test::Particle& p : huge) p.q *= 1.0e300;
  test::load_particles(huge);
  o = kvora::test::run([] { setup_field(); });
  EXPECT_TRUE(o.stopped);
  EXPECT_EQ(o.status, core::exit_status::fatal);
  EXPECT_TRUE(o.prints(field_stop(ring_solver_name) + "  5.0000E-02 m:\n")) << o.text;
  EXPECT_TRUE(o.prints("the bunch charge is  1.0000+300 nC\n")) << o.text;
  EXPECT_TRUE(o.prints(": a value at a node of the grid is ")) << o.text;
  EXPECT_TRUE(o.prints(stops)) << o.text;
}

// A bunch of charges +-q on the corners of nested boxes about its centre, each charge
// next to its mirror image: every first moment sums to exactly zero, so the frame and the
// axes of the FFT grid stay finite for any q, while the field of q = 1e300 nC does not.
std::vector<test3d::Particle> mirrored_lattice(double q_each) {
  std::vector<test3d::Particle> ps;
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j)
      for (int k = 1; k <= 4; ++k)
        for (int s = 0; s < 8; ++s) {
          const double x = (s & 1 ? -1 : 1) * i * 1e-4, y = (s & 2 ? -1 : 1) * j * 1e-4,
                       z = (s & 4 ? -1 : 1) * k * 2e-4;
          ps.push_back({x, y, z, 0.0, 0.0, 0.0, q_each});
        }
  return ps;
}

TEST(FieldCheck, ThreeDimensionalFieldBeyondTheLargestDoubleStopsNamingTheSolver) {
  struct Case {
    const char* name;
    bool box;
    std::vector<test3d::Particle> bunch;
    const char* what;  // the quantity the message names
  };
  const Case cases[] = {
      // The sums that turn the FFT grid onto the bunch's axes overflow first.
      {"FFT, Gaussian bunch", false, test3d::gaussian_bunch(1e-3, 1e-3, 2e-3, 2000, 1.0e300),
       "the charge-weighted sums over the bunch that lay out its grid are not finite"},
      {"FFT, mirrored lattice", false, mirrored_lattice(1.0e300), "a value at a node of the grid is"},
      {"box, Gaussian bunch", true, test3d::gaussian_bunch(1e-3, 1e-3, 2e-3, 2000, 1.0e307),
       "the potential: a value at a node of the grid is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    deck::reset_run_state();
    test3d::load(c.bunch);
    if (c.box)
      test3d::box_grid(8, 8, 8);
    else
      test3d::fft_grid(8, 8, 8);
    const auto o = kvora::test::run([&c] { c.box ? setup_3dfield_mg() : setup_3dfield(); });
    EXPECT_TRUE(o.stopped);
    EXPECT_TRUE(o.prints(field_stop(c.box ? box_solver_name : fft_solver_name))) << o.text;
    EXPECT_TRUE(o.prints(c.what)) << o.text;
    EXPECT_TRUE(o.prints(stops)) << o.text;
  }
  // The same bunches at 1 nC have a field, its peaks kept for the rescale law.
  for (bool box : {false, true}) {
    SCOPED_TRACE(box ? "box" : "FFT");
    deck::reset_run_state();
    test3d::load(test3d::gaussian_bunch(1e-3, 1e-3, 2e-3, 20000, 1.0));
    if (box)
      test3d::box_grid(16, 16, 16);
    else
      test3d::fft_grid(16, 16, 16);
    const auto o = kvora::test::run([box] { box ? setup_3dfield_mg() : setup_3dfield(); });
    ASSERT_FALSE(o.stopped) << o.text;
    ASSERT_FALSE(deck::contrl.l_no_field);
    // The field of a round Gaussian bunch of rms radius sigma peaks below that of a
    // spherical one, 0.21 Q / (4 pi eps0 sigma^2); the cells, two thirds of sigma, smooth
    // it some more.
    const double scale = inv_eps0_nc / (4.0 * test3d::pi * 1e-6);
    for (int c = 0; c < 3; ++c) {
      EXPECT_GT(spch3d.e3_peak[c], 0.05 * scale) << c;
      EXPECT_LT(spch3d.e3_peak[c], 0.25 * scale) << c;
    }
  }
}

// Between full calculations the lookup multiplies the node fields by the amplitude
// factors of the rescale law: a factor, or a rescaled field, beyond the largest double
// stops the run before the push, naming the solver and the component.
TEST(FieldCheck, RescaledFieldBeyondTheLargestDoubleStops) {
  const double largest = std::numeric_limits<double>::max();
  test::make_ring_grid({.nrad = 6, .nlong = 8});
  test::load_particles(test::uniform_sphere(1.0, 1.0e-3, 0.05, 32));
  setup_field();
  spch.er_scale = 2.0;
  spch.ez_scale = 0.5;
  EXPECT_FALSE(kvora::test::run([] { check_rescaled_fields(); }).stopped);
  spch.er_scale = largest;
  auto o = kvora::test::run([] { check_rescaled_fields(); });
  EXPECT_TRUE(o.stopped);
  EXPECT_TRUE(o.prints(field_stop(ring_solver_name))) << o.text;
  EXPECT_TRUE(o.prints("E_r rescaled by the factor")) << o.text;
  spch.er_scale = 1.0;
  spch.ez_scale = std::nan("");
  o = kvora::test::run([] { check_rescaled_fields(); });
  EXPECT_TRUE(o.stopped);
  EXPECT_TRUE(o.prints("E_z rescaled by the factor         NaN")) << o.text;

  deck::reset_run_state();
  test3d::load(test3d::gaussian_bunch(1e-3, 1e-3, 2e-3, 2000, 1.0));
  test3d::fft_grid(8, 8, 8);
  deck::contrl.LSPCH3D = true;
  setup_3dfield();
  spch3d.ey_scale = 3.0;
  EXPECT_FALSE(kvora::test::run([] { check_rescaled_fields(); }).stopped);
  spch3d.ey_scale = largest;
  o = kvora::test::run([] { check_rescaled_fields(); });
  EXPECT_TRUE(o.stopped);
  EXPECT_TRUE(o.prints(field_stop(fft_solver_name))) << o.text;
  EXPECT_TRUE(o.prints("E_y rescaled by the factor")) << o.text;
}

// The box solver's potential and node fields of a bunch of 1e300 nC in 1 mm stay below
// the largest double (some 1e306 V/m): it gives the field as finite numbers, the field of
// 1 nC times 1e300 at every node, as the Poisson equation is linear in the charge.  Such a
// field blows the bunch apart in the first step, and the run stops on the moments of the
// bunch that are not finite (the charge-weighted sums of the momenta), not on the field.
TEST(FieldCheck, TheBoxFieldOfABunchOf1e300nCIsFiniteAndThatOf1nCTimes1e300) {
  std::vector<double> fields[2];
  for (double q : {1.0, 1e300}) {
    SCOPED_TRACE(q);
    test::reset_all();
    test3d::load(test3d::gaussian_bunch(1e-3, 1e-3, 2e-3, 2000, q));
    test3d::box_grid(8, 8, 8);
    const auto o = kvora::test::run([] { setup_3dfield_mg(); });
    ASSERT_FALSE(o.stopped) << o.text;
    ASSERT_FALSE(deck::contrl.l_no_field);
    std::vector<double>& f = fields[q == 1.0 ? 0 : 1];
    for (auto* a : {&spch3d.sc3exg, &spch3d.sc3eyg, &spch3d.sc3ezg})
      for (int k = 1; k <= spch3d.NZF; ++k)
        for (int j = 1; j <= spch3d.NYF; ++j)
          for (int i = 1; i <= spch3d.NXF; ++i) f.push_back((*a)(i, j, k));
  }
  ASSERT_EQ(fields[0].size(), fields[1].size());
  double peak = 0;
  for (double v : fields[0]) peak = std::max(peak, std::abs(v));
  ASSERT_GT(peak, 1e5);  // V/m: the field of 1 nC in a millimetre
  for (std::size_t n = 0; n < fields[0].size(); ++n) {
    ASSERT_TRUE(std::isfinite(fields[1][n])) << n;
    EXPECT_NEAR(fields[1][n] / 1e300, fields[0][n], 1e-9 * peak) << n;
  }
}

// Every check stops on a value that is infinite as on one that is NaN, wherever the value
// sits: the node fields each solver leaves, the coefficients of the ring lookup, the
// amplitude factors of the rescale law for each solver, and the 3D node fields once the
// hand-over has added the ring field to them.  Each case computes a finite field, plants
// one value that is not finite and calls the routine that must find it.
TEST(FieldCheck, EveryCheckStopsOnAnInfiniteValueAsOnANaN) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan(""),
               largest = std::numeric_limits<double>::max();
  // A finite field of each kind: the ring grid, the FFT or box grid alone, or the ring grid
  // sharing a sphere with the box grid at Z_TRANS through its centre.
  enum class Field { ring, fft, box, shared };
  auto make = [](Field f) {
    if (f == Field::ring || f == Field::shared) {
      test::make_ring_grid({.nrad = 6, .nlong = 8});
      std::vector<test::Particle> sphere = test::uniform_sphere(1.0, 1e-3, 0.05, 24);
      test::load_particles(sphere);
      if (f == Field::shared) {
        deck::contrl.L2D_3DMG = true;
        deck::contrl.l_transition = true;
        grid.Z_TRANS = 0.05;
        deck::alloc_values.n_points = static_cast<int>(sphere.size());
        deck::alloc(24);
        test3d::box_grid(8, 8, 8, 2, 0, grid.CELL_VAR, true);
      }
      setup_field();
      return;
    }
    test::reset_all();
    test3d::load(test3d::gaussian_bunch(1e-3, 1e-3, 2e-3, 2000, 1.0));
    if (f == Field::fft) {
      test3d::fft_grid(8, 8, 8);
      deck::contrl.LSPCH3D = true;
      setup_3dfield();
    } else {
      test3d::box_grid(8, 8, 8);
      deck::contrl.LSPCH3DMG = true;
      setup_3dfield_mg();
    }
  };
  struct Case {
    const char* name;
    Field field;
    std::function<void()> plant, check;
    std::string_view solver;
    const char* what;  // the quantity and the kind of value the message names
  };
  const auto ring_nodes = [] { check_ring_fields(grid.nlong); };
  const auto nodes_3d = [](std::string_view solver) { return [solver] { check_3d_fields(solver); }; };
  const auto rescale = [] { check_rescaled_fields(); };
  const Case cases[] = {
      {"ring node E_r infinite", Field::ring, [&] { spch.er(3, 4) = inf; }, ring_nodes, ring_solver_name,
       "E_r: a value at a node of the grid is infinite"},
      {"ring node E_z minus infinite", Field::ring, [&] { spch.ez(1, 1) = -inf; }, ring_nodes, ring_solver_name,
       "E_z: a value at a node of the grid is infinite"},
      {"ring node E_z NaN", Field::ring, [&] { spch.ez(2, 5) = nan; }, ring_nodes, ring_solver_name,
       "E_z: a value at a node of the grid is NaN"},
      {"ring coefficient infinite", Field::ring, [&] { spch.c_er(2, 3, 4) = inf; }, ring_nodes, ring_solver_name,
       "the z-interpolation coefficients of the field: a value at a node of the grid is infinite"},
      {"FFT node E_y infinite", Field::fft, [&] { spch3d.sc3eyg(2, 3, 4) = -inf; }, nodes_3d(fft_solver_name),
       fft_solver_name, "E_y: a value at a node of the grid is infinite"},
      {"box node E_x infinite", Field::box, [&] { spch3d.sc3exg(4, 4, 4) = inf; }, nodes_3d(box_solver_name),
       box_solver_name, "E_x: a value at a node of the grid is infinite"},
      {"box node E_z NaN", Field::box, [&] { spch3d.sc3ezg(5, 4, 3) = nan; }, nodes_3d(box_solver_name),
       box_solver_name, "E_z: a value at a node of the grid is NaN"},
      {"ring rescale infinite", Field::ring, [&] { spch.ez_scale = inf; }, rescale, ring_solver_name,
       "E_z rescaled by the factor"},
      {"FFT rescale beyond the largest double", Field::fft, [&] { spch3d.ex_scale = largest; }, rescale,
       fft_solver_name, "E_x rescaled by the factor"},
      {"box rescale beyond the largest double", Field::box, [&] { spch3d.ez3_scale = largest; }, rescale,
       box_solver_name, "E_z rescaled by the factor"},
      {"box rescale NaN", Field::box, [&] { spch3d.ey_scale = nan; }, rescale, box_solver_name,
       "E_y rescaled by the factor         NaN"},
      // The ring field at the 3D nodes ahead of the plane comes from the ring lookup: an
      // infinite ring node reaches the 3D nodes through it, and the 3D check of the
      // hand-over finds it before the ring solver's own check runs.
      {"hand-over, ring field infinite", Field::shared, [&] { spch.ez(3, grid.nlong) = inf; }, [] { add_fields_a(); },
       box_solver_name, "a value at a node of the grid is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make(c.field);
    ASSERT_FALSE(deck::contrl.l_no_field);
    if (c.field == Field::shared) ASSERT_TRUE(deck::contrl.l_mixing);
    // Unplanted, the field passes.
    const auto clean = kvora::test::run(c.check);
    ASSERT_FALSE(clean.stopped) << clean.text;
    c.plant();
    const auto o = kvora::test::run(c.check);
    EXPECT_TRUE(o.stopped);
    EXPECT_EQ(o.status, core::exit_status::fatal);
    EXPECT_TRUE(o.prints(field_stop(c.solver))) << o.text;
    EXPECT_TRUE(o.prints(c.what)) << o.text;
    EXPECT_TRUE(o.prints(stops)) << o.text;
  }
}

// The lookup interpolates in z with the polynomial coefficients of every cell from the
// guard cell behind the grid (-2) to the one ahead of it (nlong + 2), for E_r, E_z and,
// with velocity groups, c*B_phi: a value that is not finite in any of them stops the run,
// at the first and last node of the radial line and for the lowest and highest power.
TEST(FieldCheck, EveryCoefficientCellOfTheRingLookupIsChecked) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const bool groups : {false, true}) {
    SCOPED_TRACE(groups ? "velocity groups" : "one group");
    test::make_ring_grid({.nrad = 6, .nlong = 8, .velocity_groups = groups});
    test::load_particles(test::uniform_sphere(1.0, 1e-3, 0.05, 24));
    setup_field();
    ASSERT_FALSE(deck::contrl.l_no_field);
    const int nlong = grid.nlong, n_nodes = grid.NRAD + 2;
    struct Table {
      const char* name;
      core::DArray3<double>* c;
    };
    std::vector<Table> tables = {{"E_r", &spch.c_er}, {"E_z", &spch.c_ez}};
    if (groups) {
      ASSERT_TRUE(spch.c_bfi.allocated());
      tables.push_back({"c*B_phi", &spch.c_bfi});
    }
    ASSERT_FALSE(kvora::test::run([nlong] { check_ring_fields(nlong); }).stopped);
    for (const Table& t : tables)
      for (int j = -2; j <= nlong + 2; ++j)
        for (const int i : {1, n_nodes})
          for (const int k : {1, 4}) {
            SCOPED_TRACE(std::string(t.name) + " cell " + std::to_string(j) + " node " + std::to_string(i) +
                         " power " + std::to_string(k - 1));
            double& value = (*t.c)(k, i, j);
            const double kept = value;
            value = inf;
            const auto o = kvora::test::run([nlong] { check_ring_fields(nlong); });
            value = kept;
            EXPECT_TRUE(o.stopped);
            EXPECT_TRUE(o.prints("the z-interpolation coefficients of the field: a value at a node of the grid is infinite"))
                << o.text;
          }
  }
}

}  // namespace
}  // namespace kvora::spacecharge
