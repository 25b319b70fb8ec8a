// The full ring-grid calculation against analytic fields: a uniformly charged sphere and a
// long uniform cylinder (at rest and moving slowly), the image field of a grounded cathode
// plane, and the bookkeeping of the grid (radial widths, slice count, no-field cases,
// velocity groups).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sc_test_support.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/ring_solver_detail.hpp"

namespace kvora::spacecharge::test {
namespace {

// Largest deviation of the ring-grid field from the field of a uniform sphere (charge q,
// radius R, centre at the bunch centre) at points inside it and outside it within the
// grid, relative to the field at its surface.
double sphere_error(double q, double R) {
  double worst = 0;
  const double e_surface = k_coulomb * q / (R * R);
  struct Point {
    double d, angle_deg;
  };
  for (Point p : {Point{0.2, 15}, Point{0.2, 75}, Point{0.45, 45}, Point{0.7, 15}, Point{0.7, 75}, Point{0.9, 15},
                  Point{0.9, 45}, Point{0.9, 75}, Point{1.1, 45}, Point{1.25, 45}, Point{1.35, 45}}) {
    const double a = p.angle_deg * pi / 180.0;
    const double r = p.d * R * std::sin(a), z = p.d * R * std::cos(a);
    const double e = sphere_field(q, R, p.d * R);
    for (double sz : {-1.0, 1.0}) {
      const Field f = lookup(sz * z, r);
      worst = std::max(worst, std::abs(f.er - e * std::sin(a)) / e_surface);
      worst = std::max(worst, std::abs(f.ez - sz * e * std::cos(a)) / e_surface);
    }
  }
  return worst;
}

// n particles of 0.01 nC on a helix of radius 1 mm, 0.1 mm apart in z, particle i with the
// axial momentum pz_of(i) (beta*gamma).
template <class F>
std::vector<Particle> helix_bunch(int n, F pz_of) {
  std::vector<Particle> ps;
  for (int i = 0; i < n; ++i) {
    Particle p;
    p.pz = pz_of(i);
    p.x = 1e-3 * std::cos(i);
    p.y = 1e-3 * std::sin(i);
    p.z = 1e-4 * i;
    p.q = 0.01;
    ps.push_back(p);
  }
  return ps;
}

// The cells represent the sphere's surface to within their size: the error falls with
// the grid (first order, set by the cells cut by the surface).
TEST(RingSolver, UniformSphereAtRestGivesItsCoulombFieldAndConverges) {
  const double q = 1.0, R = 1.0e-3, zc = 0.01;
  const auto bunch = uniform_sphere(q, R, zc, 256);
  double previous = 1.0;
  for (int n : {2, 4, 8}) {
    make_ring_grid({.nrad = n, .nlong = 2 * n, .cell_var = 1.0});
    load_particles(bunch);
    setup_field();
    ASSERT_FALSE(deck::contrl.l_no_field);
    const double err = sphere_error(q, R);
    EXPECT_LT(err, n == 2 ? 0.25 : (n == 4 ? 0.06 : 0.012)) << "NRAD = " << n;
    EXPECT_LT(err, 0.6 * previous) << "refining the grid to NRAD = " << n;
    previous = err;
  }
}

TEST(RingSolver, GrowingRingWidthsServeAsWell) {
  make_ring_grid({.nrad = 8, .nlong = 16, .cell_var = 2.0});
  load_particles(uniform_sphere(2.0, 1.0e-3, 0.0, 256));
  setup_field();
  EXPECT_LT(sphere_error(2.0, 1.0e-3), 0.012);
}

// Mid-plane field of a long uniform cylinder: 2 k q r / (R^2 L) inside, 2 k q / (L r)
// outside, also for a bunch moving with gamma near 1 (E_r then carries c B_phi = beta E_r).
TEST(RingSolver, LongUniformCylinderAtRestAndMovingSlowly) {
  const double q = 1.0, R = 1.0e-3, L = 60.0e-3;
  for (double pz : {0.0, 0.2}) {
    make_ring_grid({.nrad = 16, .nlong = 60});
    load_particles(uniform_body(q, -0.5 * L, 0.5 * L, [&](double) { return R; }, 240, 64, 4, pz));
    setup_field();
    const double e_edge = 2 * k_coulomb * q / (L * R);
    for (double r : {0.1 * R, 0.35 * R, 0.6 * R, 0.85 * R}) {
      const Field f = lookup(0.0, r);
      EXPECT_NEAR(f.er, e_edge * r / R, 0.01 * e_edge) << "pz = " << pz << ", r = " << r;
      EXPECT_NEAR(f.ez, 0.0, 1e-6 * e_edge);
      const double beta = pz / std::sqrt(1 + pz * pz);
      EXPECT_NEAR(f.bphi, beta * f.er, 1e-12 * e_edge);
    }
    // Outside the grid radius the field decays along the hyperbola through the two outer
    // nodes, which is exact for a 1/r field.
    for (double r : {1.2 * R, 2.0 * R, 5.0 * R}) {
      const Field f = lookup(0.0, r);
      EXPECT_NEAR(f.er, e_edge * R / r, 0.01 * e_edge) << "pz = " << pz << ", r = " << r;
    }
  }
}

// A sphere of radius a moving with gamma = 3 is, in its rest frame, a prolate spheroid
// (semi-axes a, a, gamma a) of charge density rho' = 3 Q / (4 pi gamma a^3).  Inside, the
// rest-frame field is linear, E'_i = (rho'/eps0) N_i x'_i with the depolarisation factors
// N_z = (1 - e^2)/e^3 (artanh e - e), N_r = (1 - N_z)/2, e^2 = 1 - 1/gamma^2.  In the
// laboratory E_r = gamma E'_r and E_z = E'_z at z' = gamma z: E_r = 3 k Q N_r r / a^3,
// E_z = 3 k Q N_z z / a^3, and c B_phi = beta E_r.
TEST(RingSolver, MovingSphereGivesTheBoostedFieldOfItsRestFrameSpheroid) {
  const double q = 1.0, a = 1.0e-3, gamma = 3.0;
  const double pz = std::sqrt(gamma * gamma - 1.0), beta = pz / gamma;
  const double e = std::sqrt(1.0 - 1.0 / (gamma * gamma));
  const double n_z = (1.0 - e * e) / (e * e * e) * (std::atanh(e) - e), n_r = 0.5 * (1.0 - n_z);
  make_ring_grid({.nrad = 8, .nlong = 16, .cell_var = 1.0});
  load_particles(uniform_sphere(q, a, 0.0, 256, pz));
  setup_field();
  ASSERT_FALSE(deck::contrl.l_no_field);
  const double e_scale = k_coulomb * q / (a * a);
  for (double d : {0.3, 0.6}) {
    for (double angle_deg : {20.0, 50.0, 80.0}) {
      const double t = angle_deg * pi / 180.0, r = d * a * std::sin(t), z = d * a * std::cos(t);
      const double er = 3 * k_coulomb * q * n_r * r / (a * a * a), ez = 3 * k_coulomb * q * n_z * z / (a * a * a);
      for (double sz : {-1.0, 1.0}) {
        const Field f = lookup(sz * z, r);
        EXPECT_NEAR(f.er, er, 0.015 * e_scale) << d << " " << angle_deg;
        EXPECT_NEAR(f.ez, sz * ez, 0.015 * e_scale) << d << " " << angle_deg;
        EXPECT_NEAR(f.bphi, beta * f.er, 1e-12 * e_scale);
      }
    }
  }
}

TEST(RingSolver, RadialWidthsAndSliceCount) {
  make_ring_grid({.nrad = 10, .nlong = 12, .cell_var = 2.0});
  load_particles(uniform_sphere(1.0, 1.0e-3, 0.0, 20));
  setup_field();
  const auto& rb = spch.r_bin;
  const double w1 = rb(2) - rb(1), w10 = rb(11) - rb(10);
  EXPECT_NEAR(w1, 2.0 * w10, 1e-15);
  EXPECT_NEAR(rb(11), grid.rmax, 1e-15);
  EXPECT_NEAR(rb(12) - rb(11), w1, 1e-15);
  EXPECT_EQ(grid.nlong, 12);

  // A short bunch with MIN_GRID above three slice lengths: int(length/MIN_GRID) + 3 slices.
  const double length = grid.zmax - grid.zmin;
  grid.MIN_GRID = 0.4 * length;
  setup_field();
  EXPECT_EQ(grid.nlong, 5);
  EXPECT_NEAR(spch.z_bin(6) - spch.z_bin(1), length, 1e-15);

  make_ring_grid({.nrad = 4, .nlong = 12, .cell_var = 1.0});
  load_particles(uniform_sphere(1.0, 1.0e-3, 0.0, 20));
  setup_field();
  for (int i = 1; i <= 5; ++i) EXPECT_NEAR(spch.r_bin(i + 1) - spch.r_bin(i), 0.25 * grid.rmax, 1e-15);
}

TEST(RingSolver, TooFewParticlesOrADegenerateBunchGiveNoField) {
  make_ring_grid({});
  auto few = [](int n, double r_scale, double z_scale) {
    std::vector<Particle> ps;
    for (int i = 0; i < n; ++i) {
      Particle p;
      p.x = r_scale * std::cos(i);
      p.y = r_scale * std::sin(i);
      p.z = 0.1 + z_scale * i;
      p.q = 0.1;
      ps.push_back(p);
    }
    return ps;
  };
  load_particles(few(min_field_particles, 1e-3, 1e-4));
  setup_field();
  EXPECT_FALSE(deck::contrl.l_no_field);

  struct Case {
    const char* what;
    int n;
    double r_scale, z_scale;
  };
  for (Case c : {Case{"one particle too few", min_field_particles - 1, 1e-3, 1e-4},
                 Case{"all on the axis", 20, 0.0, 1e-4}, Case{"all at one z", 20, 1e-3, 0.0}}) {
    load_particles(few(c.n, c.r_scale, c.z_scale));
    deck::contrl.l_no_field = false;  // as if the per-step moments had found a field
    scalefac.gam0 = 1.0;
    setup_field();
    EXPECT_TRUE(deck::contrl.l_no_field) << c.what;
    EXPECT_EQ(scalefac.gam0, 0.0) << c.what << ": the next check must compute anew";
    const Field f = lookup(0.0, 1e-4);
    EXPECT_EQ(f.er, 0.0);
    EXPECT_EQ(f.ez, 0.0);
  }
}

// The image of a bunch at distance t from a grounded cathode plane: the difference of the
// fields with and without LMIRROR is the field of the opposite charge at the mirror point.
TEST(RingSolver, MirrorChargeIsTheImageInAGroundedPlane) {
  const double q = 1.0, R = 1.0e-3, z_cathode = 0.0, zc = 3.0e-3;
  Field with[6], without[6];
  const double pts[6][2] = {{0, 0.3e-3}, {0.5e-3, 0.2e-3}, {-0.8e-3, 0.1e-3}, {0.8e-3, 0.5e-3}, {-0.3e-3, 0.8e-3},
                            {0.0, 1.0e-3}};
  for (bool mirror : {false, true}) {
    make_ring_grid({.nrad = 16, .nlong = 32, .mirror = mirror});
    deck::zdump.Z_CATHODE = z_cathode;
    deck::contrl.l_cathode = true;
    scalefac.field_ratio = 1.0;
    load_particles(uniform_sphere(q, R, zc, 48));
    setup_field();
    for (int k = 0; k < 6; ++k) (mirror ? with : without)[k] = lookup(pts[k][0], pts[k][1]);
    if (mirror) {
      EXPECT_GT(scalefac.field_ratio, 0.001);
      EXPECT_FALSE(deck::contrl.l_cathode) << "more than half a slice from the cathode";
    }
  }
  for (int k = 0; k < 6; ++k) {
    const double z = zc + pts[k][0], r = pts[k][1];
    const double dz = z - (2 * z_cathode - zc), d = std::hypot(dz, r);
    const double e_img = -k_coulomb * q / (d * d);
    EXPECT_NEAR(with[k].er - without[k].er, e_img * r / d, 0.02 * std::abs(e_img)) << k;
    EXPECT_NEAR(with[k].ez - without[k].ez, e_img * dz / d, 0.02 * std::abs(e_img)) << k;
  }
}

TEST(RingSolver, BunchFarFromTheCathodeSwitchesTheMirrorOff) {
  make_ring_grid({.nrad = 8, .nlong = 16, .mirror = true});
  deck::zdump.Z_CATHODE = 0.0;
  scalefac.field_ratio = 1.0;
  load_particles(uniform_sphere(1.0, 1.0e-3, 0.5, 24));
  setup_field();
  EXPECT_LE(scalefac.field_ratio, 0.001);
  EXPECT_TRUE(deck::contrl.LMIRROR);
  CaptureStdout out;
  setup_field();
  EXPECT_FALSE(deck::contrl.LMIRROR);
  EXPECT_EQ(out.str(), "     mirror charge switched off at:          0.5000     m\n");
}

// A bunch touching the cathode: on the cathode plane E_r vanishes and E_z is twice the
// bunch's own field there; between bunch and cathode the field is that of bunch and image.
TEST(RingSolver, BunchAtTheCathodeSeesTheGroundedPlane) {
  const double q = 1.0, R = 1.0e-3, z_cathode = 0.2;
  const double zc = z_cathode + R + 1.0e-6;
  make_ring_grid({.nrad = 16, .nlong = 32, .mirror = true});
  deck::zdump.Z_CATHODE = z_cathode;
  deck::contrl.l_cathode = true;
  scalefac.field_ratio = 1.0;
  load_particles(uniform_sphere(q, R, zc, 48));
  setup_field();
  ASSERT_TRUE(deck::contrl.l_cathode);
  const double zm = diagnostics::emitt.cen_z0;
  const double plane = z_cathode - zm;
  EXPECT_NEAR(spch.z_binc(1, 0), plane, 1e-12) << "guard node 0 on the cathode plane";
  const double e_scale = k_coulomb * q / (R * R);
  for (double r : {0.0, 0.2e-3, 0.5e-3, 0.8e-3}) {
    const Field f = lookup(plane, r);
    const double dz = z_cathode - zc, d = std::hypot(dz, r);
    const double ez_bunch = k_coulomb * q * dz / (d * d * d);
    EXPECT_NEAR(f.er, 0.0, 1e-9 * e_scale) << r;
    EXPECT_NEAR(f.ez, 2 * ez_bunch, 0.02 * e_scale) << r;
  }
  // Guard nodes below the plane: E_r odd about it, E_z equal.
  for (int m = 1; m <= grid.NRAD + 2; ++m) {
    EXPECT_EQ(spch.er(m, -1), -spch.er(m, 1));
    EXPECT_EQ(spch.ez(m, -2), spch.ez(m, 0));
  }

  // Without the mirror charge the guard nodes carry no field.
  make_ring_grid({.nrad = 16, .nlong = 32, .mirror = false});
  deck::zdump.Z_CATHODE = z_cathode;
  deck::contrl.l_cathode = true;
  load_particles(uniform_sphere(q, R, zc, 48));
  setup_field();
  for (int j = -2; j <= 0; ++j)
    for (int m = 1; m <= grid.NRAD + 2; ++m) {
      EXPECT_EQ(spch.er(m, j), 0.0);
      EXPECT_EQ(spch.ez(m, j), 0.0);
    }
}

// While particles are emitted the grid starts at the cathode, the particles still waiting
// there widen it without carrying charge into it, and the image of the bunch is exact.
TEST(RingSolver, DuringEmissionTheGridStartsAtTheCathode) {
  const double z_cathode = 0.0, R = 0.5e-3, zc = 0.7e-3;
  const double pts[3][2] = {{0.0, 0.2e-3}, {-0.3e-3, 0.1e-3}, {0.2e-3, 0.4e-3}};
  Field with[3], without[3];
  for (bool mirror : {false, true}) {
    make_ring_grid({.nrad = 12, .nlong = 24, .mirror = mirror});
    deck::zdump.Z_CATHODE = z_cathode;
    deck::contrl.l_cathode = true;
    deck::contrl.l_emission = true;
    scalefac.field_ratio = 1.0;
    auto ps = uniform_sphere(1.0, R, zc, 128);
    Particle waiting;
    waiting.x = 0.8e-3;
    waiting.z = z_cathode;
    waiting.q = 5.0;
    waiting.status = -1;
    ps.push_back(waiting);
    load_particles(ps);
    setup_field();
    ASSERT_FALSE(deck::contrl.l_no_field);
    EXPECT_NEAR(grid.zmin, z_cathode - diagnostics::emitt.cen_z0, 1e-15);
    EXPECT_NEAR(grid.rmax, 0.8e-3, 1e-15);
    EXPECT_NEAR(diagnostics::emitt.q_total(0), 1.0, 1e-12) << "the waiting particle carries no charge in";
    EXPECT_EQ(scalefac.a_ratio, 1.0) << "during emission the aspect ratio is not fitted";
    for (int k = 0; k < 3; ++k) (mirror ? with : without)[k] = lookup(pts[k][0], pts[k][1]);
  }
  for (int k = 0; k < 3; ++k) {
    const double z = zc + pts[k][0], r = pts[k][1];
    const double dz = z + zc, d = std::hypot(dz, r);
    const double e_img = -k_coulomb / (d * d);
    EXPECT_NEAR(with[k].er - without[k].er, e_img * r / d, 0.01 * std::abs(e_img)) << k;
    EXPECT_NEAR(with[k].ez - without[k].ez, e_img * dz / d, 0.01 * std::abs(e_img)) << k;
  }
}

// Velocity groups, by beta (D_BETA below 1) or by status (MELANGE groups: status 3 and 5
// in group 1, 3g + 1 in group g): each group in its own rest frame, the fields adding up.
TEST(RingSolver, VelocityGroupsAddTheirFields) {
  const double R = 1.0e-3;
  const double pz1 = 0.05, pz2 = 0.12;
  const double beta1 = pz1 / std::sqrt(1 + pz1 * pz1), beta2 = pz2 / std::sqrt(1 + pz2 * pz2);
  const double pts[3][2] = {{0.0, 0.4e-3}, {0.5e-3, 0.7e-3}, {-0.9e-3, 0.2e-3}};
  auto sphere = [&](int which, int status) {
    auto ps = uniform_sphere(which == 0 ? 0.5 : 0.7, R, 0.0, 24, which == 0 ? pz1 : pz2);
    for (auto& p : ps) p.status = status;
    return ps;
  };

  // Each sphere on its own, without velocity groups.
  Field single[2][3];
  for (int s = 0; s < 2; ++s) {
    make_ring_grid({.nrad = 12, .nlong = 24});
    load_particles(sphere(s, 5));
    setup_field();
    for (int k = 0; k < 3; ++k) single[s][k] = lookup(pts[k][0], pts[k][1]);
  }
  for (bool by_beta : {true, false}) {
    make_ring_grid({.nrad = 12, .nlong = 24, .velocity_groups = true});
    auto both = sphere(0, 5);
    const auto second = sphere(1, by_beta ? 5 : 7);
    both.insert(both.end(), second.begin(), second.end());
    if (by_beta) {
      grid.D_BETA = 0.01;
      deck::contrl.l_beta_groups = true;
    } else {
      deck::contrl.MELANGE = 2;
    }
    load_particles(both);
    setup_field();
    if (by_beta) {
      EXPECT_EQ(deck::contrl.MELANGE, static_cast<int>(std::lround((beta2 - beta1) / 0.01)) + 1);
    }
    for (int k = 0; k < 3; ++k) {
      const Field f = lookup(pts[k][0], pts[k][1]);
      const double er = single[0][k].er + single[1][k].er, ez = single[0][k].ez + single[1][k].ez;
      const double scale = std::hypot(er, ez);
      EXPECT_NEAR(f.er, er, 1e-3 * scale) << by_beta << " " << k;
      EXPECT_NEAR(f.ez, ez, 1e-3 * scale) << by_beta << " " << k;
      EXPECT_NEAR(f.bphi, beta1 * single[0][k].er + beta2 * single[1][k].er, 1e-3 * scale) << by_beta << " " << k;
    }
    // The moments of the whole bunch are kept, not those of the last group.
    EXPECT_NEAR(diagnostics::emitt.q_total(0), 1.2, 1e-12);
  }
}

// Velocity groups at the cathode with the mirror charge: each group takes its own image,
// so that on the cathode plane the radial field of the whole bunch vanishes and its
// normal field is twice that of the bunch (two spheres moving slowly enough for their
// fields to be the static ones to 1e-3).
TEST(RingSolver, VelocityGroupsAtTheCathodeSeeTheGroundedPlane) {
  const double R = 1.0e-3, z_cathode = 0.2, zc = z_cathode + R + 1.0e-6;
  const double q_slow = 0.5, q_fast = 0.7;
  make_ring_grid({.nrad = 16, .nlong = 32, .mirror = true, .velocity_groups = true});
  grid.D_BETA = 0.01;
  deck::contrl.l_beta_groups = true;
  deck::zdump.Z_CATHODE = z_cathode;
  deck::contrl.l_cathode = true;
  scalefac.field_ratio = 1.0;
  auto ps = uniform_sphere(q_slow, R, zc, 48, 0.02);
  const auto fast = uniform_sphere(q_fast, R, zc, 48, 0.06);
  ps.insert(ps.end(), fast.begin(), fast.end());
  load_particles(ps);
  setup_field();
  ASSERT_GE(deck::contrl.MELANGE, 2);
  ASSERT_TRUE(deck::contrl.l_cathode);
  const double plane = z_cathode - diagnostics::emitt.cen_z0;
  const double e_scale = k_coulomb * (q_slow + q_fast) / (R * R);
  for (double r : {0.0, 0.2e-3, 0.5e-3, 0.8e-3}) {
    SCOPED_TRACE(r);
    const Field f = lookup(plane, r);
    const double dz = z_cathode - zc, d = std::hypot(dz, r);
    const double ez_bunch = k_coulomb * (q_slow + q_fast) * dz / (d * d * d);
    EXPECT_NEAR(f.er, 0.0, 1e-9 * e_scale);
    EXPECT_NEAR(f.ez, 2 * ez_bunch, 0.02 * e_scale);
  }
}

TEST(RingSolver, BetaSpreadSetsTheNumberOfGroupsAndTheFastestIsInTheLast) {
  make_ring_grid({.nrad = 4, .nlong = 8, .velocity_groups = true});
  grid.D_BETA = 0.01;
  deck::contrl.l_beta_groups = true;
  // beta_z from 0.1 to 0.132: round(3.2) + 1 = 4 groups.
  load_particles(helix_bunch(40, [](int i) {
    const double beta = 0.1 + 0.032 * i / 39.0;
    return beta / std::sqrt(1 - beta * beta);
  }));
  setup_field();
  EXPECT_EQ(deck::contrl.MELANGE, 4);
  // The last group computed is the fastest quarter: its charge is what the group deposits.
  double expected = 0;
  for (int i = 30; i < 40; ++i) expected += 0.01;
  double deposited = 0;
  for (int j = 1; j <= grid.nlong; ++j)
    for (int i = 1; i <= grid.NRAD; ++i) deposited += spch.s_charge(i, j);
  EXPECT_NEAR(deposited, expected, 1e-12);
  // The mean velocities of the cells (kept for the space-charge viewer) belong to every
  // particle of the cell, whichever velocity group it is in.
  double charge = 0, beta_sum = 0;
  for (int j = 1; j <= grid.nlong; ++j)
    for (int i = 1; i <= grid.NRAD; ++i) {
      charge += spch.as_charge(i, j);
      beta_sum += spch.beta_z(i, j) * spch.as_charge(i, j);
    }
  EXPECT_NEAR(charge, 0.4, 1e-12);
  EXPECT_NEAR(beta_sum / charge, 0.116, 1e-12);  // the mean beta_z of all 40 particles
}

// A bunch whose particles all move with one beta_z has no spread: the one group there is
// holds every particle, and the field is that of the bunch without velocity groups.
TEST(RingSolver, BetaGroupsOfAColdBunchHoldEveryParticle) {
  const double pts[3][2] = {{0.0, 0.4e-3}, {0.5e-3, 0.7e-3}, {-0.9e-3, 0.2e-3}};
  Field plain[3];
  for (bool by_beta : {false, true}) {
    make_ring_grid({.nrad = 8, .nlong = 16, .velocity_groups = by_beta});
    if (by_beta) {
      grid.D_BETA = 0.01;
      deck::contrl.l_beta_groups = true;
    }
    load_particles(uniform_sphere(1.0, 1.0e-3, 0.0, 24, 0.3));
    setup_field();
    ASSERT_FALSE(deck::contrl.l_no_field);
    for (int k = 0; k < 3; ++k) {
      const Field f = lookup(pts[k][0], pts[k][1]);
      if (!by_beta) {
        plain[k] = f;
        continue;
      }
      const double scale = std::hypot(plain[k].er, plain[k].ez);
      ASSERT_GT(scale, 0.0);
      EXPECT_NEAR(f.er, plain[k].er, 1e-9 * scale) << k;
      EXPECT_NEAR(f.ez, plain[k].ez, 1e-9 * scale) << k;
    }
  }
  EXPECT_EQ(deck::contrl.MELANGE, 1);
  double deposited = 0;
  for (int j = 1; j <= grid.nlong; ++j)
    for (int i = 1; i <= grid.NRAD; ++i) deposited += spch.s_charge(i, j);
  EXPECT_NEAR(deposited, 1.0, 1e-12);
}

// A group width far below the beta spread asks for more groups than there are particles:
// at most one group per particle is made, so the calculation ends.
TEST(RingSolver, NoMoreBetaGroupsThanParticles) {
  make_ring_grid({.nrad = 4, .nlong = 8, .velocity_groups = true});
  grid.D_BETA = 1.0e-300;
  deck::contrl.l_beta_groups = true;
  load_particles(helix_bunch(12, [](int i) { return 0.1 + 0.01 * i; }));
  setup_field();
  EXPECT_EQ(deck::contrl.MELANGE, 12);
  EXPECT_FALSE(deck::contrl.l_no_field);
  EXPECT_NEAR(diagnostics::emitt.q_total(0), 0.12, 1e-12);
}

// One ring is the whole grid radius.
TEST(RingSolver, SingleRingCoversTheBunch) {
  for (double cell_var : {1.0, 2.0}) {
    make_ring_grid({.nrad = 1, .nlong = 8, .cell_var = cell_var});
    load_particles(uniform_sphere(1.0, 1.0e-3, 0.0, 32));
    setup_field();
    ASSERT_FALSE(deck::contrl.l_no_field);
    EXPECT_NEAR(spch.r_bin(2), grid.rmax, 1e-15) << cell_var;
    EXPECT_NEAR(spch.r_bin(3) - spch.r_bin(2), grid.rmax, 1e-15) << "guard ring as wide as ring 1";
  }
}

// A particle pushed back behind the cathode plane: the bunch counts as at the cathode, the
// guard node 0 lies on the plane below the first slice node, and the field stays finite.
TEST(RingSolver, ChargeBehindTheCathodeKeepsTheNodesInOrder) {
  const double z_cathode = 0.0;
  make_ring_grid({.nrad = 8, .nlong = 16, .mirror = true});
  deck::zdump.Z_CATHODE = z_cathode;
  deck::contrl.l_cathode = true;
  scalefac.field_ratio = 1.0;
  auto ps = uniform_sphere(1.0, 1.0e-3, 1.2e-3, 24);
  Particle behind;
  behind.x = 0.1e-3;
  behind.z = z_cathode - 0.5e-3;
  behind.q = 1.0e-3;
  ps.push_back(behind);
  load_particles(ps);
  setup_field();
  ASSERT_FALSE(deck::contrl.l_no_field);
  for (int j = -2; j <= grid.nlong + 2; ++j) EXPECT_GT(spch.z_binc(1, j + 1), spch.z_binc(1, j)) << j;
  EXPECT_NEAR(spch.z_binc(1, 0), grid.zmin, 1e-15) << "guard node 0 on the lower end of the grid";
  for (double z : {grid.zmin, grid.zmin + 0.3e-3, 0.0}) {
    const Field f = lookup(z, 0.3e-3);
    EXPECT_TRUE(std::isfinite(f.er) && std::isfinite(f.ez)) << z;
  }
  // Away from the stray charge the field is that of the sphere and its image in the
  // grounded cathode plane: on the plane twice the sphere's own normal field and no
  // radial field.
  const double q = 1.0, R = 1.0e-3, zc = 1.2e-3;
  const double surface = k_coulomb * q / (R * R);
  const double pts[4][2] = {{0.0, 0.3e-3}, {0.0, 0.8e-3}, {zc, 0.5e-3}, {zc + 0.8e-3, 0.2e-3}};
  for (const auto& pt : pts) {
    SCOPED_TRACE(std::to_string(pt[0]) + " " + std::to_string(pt[1]));
    double er = 0.0, ez = 0.0;
    for (const double sign : {1.0, -1.0}) {  // the sphere, then its image behind the plane
      const double dz = pt[0] - sign * zc, d = std::hypot(dz, pt[1]);
      const double e = sign * sphere_field(q, R, d);
      er += e * pt[1] / d;
      ez += e * dz / d;
    }
    const Field f = lookup(pt[0] - diagnostics::emitt.cen_z0, pt[1]);
    EXPECT_NEAR(f.er, er, 0.05 * surface);
    EXPECT_NEAR(f.ez, ez, 0.05 * surface);
  }
}

// The tables of one source ring, built from shared edge and plane primitives, against the
// closed-form cell field evaluated on its own: the ordinary offsets, the own-slice entry of
// the own ring, and the image entries beyond the ordinary table (far from the cathode and
// while emitting).
TEST(RingSolver, RingTablesEqualTheCellFieldEvaluatedAlone) {
  make_ring_grid({.nrad = 6, .nlong = 8, .mirror = true});
  load_particles(uniform_sphere(1.0, 1.0e-3, 0.0, 32));
  setup_field();
  const int nr = grid.NRAD, n = 8;
  const double z2 = 0.3e-3;
  for (bool emitting : {false, true}) {
    const double z_mir = emitting ? 0.0 : 4.37 * z2;
    std::vector<char> rings(nr + 2, 1);
    detail::prepare_ring_tables(rings, n, z2, z_mir, true, emitting);
    for (int h : {1, 3, nr}) {
      detail::build_ring_tables(h, n, z2, z_mir, true, emitting);
      const double r1 = spch.r_bin(h), r2 = spch.r_bin(h + 1);
      for (int m = 1; m <= nr + 2; ++m) {
        const double rp = spch.r_binc(1, m);
        double er, ez;
        for (int J = 1; J <= n + 3; ++J) {
          if (J == 1 && m == h) {
            new_int_r_3(r1, r2, 0.0, z2, rp, 0.5 * z2, er, ez);  // the whole cell at its centre
            EXPECT_NEAR(spch.er_gen(m, 1), er, 1e-9 * std::abs(er));
            EXPECT_EQ(spch.ez_gen(m, 1), 0.0);
            continue;
          }
          new_int_r_3(r1, r2, 0.0, z2, rp, (J - 0.5) * z2, er, ez);
          const double scale = std::hypot(er, ez);
          EXPECT_NEAR(spch.er_gen(m, J), er, 1e-10 * scale) << h << " " << m << " " << J;
          EXPECT_NEAR(spch.ez_gen(m, J), ez, 1e-10 * scale) << h << " " << m << " " << J;
        }
        // Image entries computed beyond the ordinary table.
        const int first = emitting ? n + 4 : n + 3 - 4;
        for (int J = first; J <= 2 * n + 3; ++J) {
          new_int_r_3(r1, r2, 0.0, z2, rp, (J - 0.5) * z2 + z_mir, er, ez);
          const double scale = std::hypot(er, ez);
          EXPECT_NEAR(spch.mer_gen(m, J), er, 1e-10 * scale) << h << " " << m << " " << J;
          EXPECT_NEAR(spch.mez_gen(m, J), ez, 1e-10 * scale) << h << " " << m << " " << J;
        }
      }
    }
  }
}

// The hand-over to a three-dimensional solver at Z_TRANS needs the 3D solvers, which this
// build does not have: the run stops with a message instead of going on without them.
TEST(RingSolver, HandOverAtZTransSharesTheBunchOrSwitchesToTheFftGrid) {
  for (double min_grid_trans : {0.0, 10.0e-3}) {
    make_ring_grid({.nrad = 6, .nlong = 12});
    deck::contrl.L2D_3D = true;
    deck::contrl.l_transition = true;
    grid.Z_TRANS = 0.1;
    grid.MIN_GRID_TRANS = min_grid_trans;
    const auto ps = uniform_sphere(1.0, 1.0e-3, 0.1005, 32);
    load_particles(ps);
    auto& s3 = spch3d;
    s3.NXF = s3.NYF = s3.NZF = 8;
    s3.NX0 = s3.NY0 = s3.NZ0 = 2;
    s3.nx2 = s3.ny2 = s3.nz2 = 16;
    deck::alloc(15);
    deck::alloc(13);
    deck::alloc_values.n_points = static_cast<int>(ps.size());
    deck::alloc(24);
    setup_field();
    const bool switched = min_grid_trans > 0.0;
    EXPECT_EQ(deck::contrl.l_transition, !switched) << "the hand-over is final";
    EXPECT_EQ(deck::contrl.l_mixing, !switched);
    EXPECT_EQ(deck::contrl.LSPCH3D, switched);
    EXPECT_EQ(deck::contrl.l_trans_done, switched);
    EXPECT_FALSE(deck::contrl.l_no_field);
  }
}

TEST(RingSolver, RingGridSettingsAreCheckedBeforeAllocation) {
  reset_all();
  grid.NRAD = 10;
  grid.CELL_VAR = 2.0;
  grid.D_BETA = 2.0;  // the deck default
  for (int n : {1, 2}) {
    grid.NLONG_IN = n;
    CaptureStdout out;
    EXPECT_THROW(check_ring_grid_settings(), core::ProgramStop);
    EXPECT_NE(out.str().find("NLONG_IN must be at least 3"), std::string::npos) << out.str();
  }
  grid.NLONG_IN = 3;
  EXPECT_NO_THROW(check_ring_grid_settings());
  grid.CELL_VAR = 0.0;
  CaptureStdout out;
  EXPECT_THROW(check_ring_grid_settings(), core::ProgramStop);
}

TEST(RingSolver, VelocityGroupWidthMustBePositive) {
  reset_all();
  grid.NRAD = 10;
  grid.NLONG_IN = 10;
  grid.CELL_VAR = 2.0;
  grid.D_BETA = 0.01;
  EXPECT_NO_THROW(check_ring_grid_settings());
  for (double d_beta : {0.0, -0.01}) {
    grid.D_BETA = d_beta;
    CaptureStdout out;
    EXPECT_THROW(check_ring_grid_settings(), core::ProgramStop);
    EXPECT_NE(out.str().find("D_BETA must be positive"), std::string::npos) << out.str();
  }
}

}  // namespace
}  // namespace kvora::spacecharge::test
