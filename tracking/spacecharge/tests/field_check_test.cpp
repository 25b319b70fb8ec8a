// A space-charge field that cannot be held in double precision stops the run naming the
// solver, for every solver and for the field rescaled between full calculations; a field
// of an ordinary bunch passes the check and leaves its peak for the rescale law.
#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
}  // namespace kvora::spacecharge
