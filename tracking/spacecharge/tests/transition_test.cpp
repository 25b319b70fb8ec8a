#include <gtest/gtest.h>

#include <cmath>

#include "tracking/spacecharge/scaling.hpp"
#include "tracking/spacecharge/tests/grid3d_test_support.hpp"
#include "tracking/spacecharge/tests/sc_test_support.hpp"

namespace kvora::spacecharge {
namespace {

namespace ring = test;
namespace g3 = test3d;

// A uniformly charged sphere (radius R, charge Q) moving with beta*gamma bg, straddling
// Z_TRANS at its centre, tracked on the ring grid with the hand-over to the FFT grid
// (fft) or the box grid armed.
struct Straddle {
  static constexpr double R = 1e-3, Q = 1.0, zc = 0.05;
  double bg = 0.0;
  std::vector<ring::Particle> ps;

  void make(bool fft, double bg_, double z_trans) {
    bg = bg_;
    ring::make_ring_grid({.nrad = 10, .nlong = 20});
    auto& c = deck::contrl;
    (fft ? c.L2D_3D : c.L2D_3DMG) = true;
    c.l_transition = true;
    grid.Z_TRANS = z_trans;
    grid.MIN_GRID_TRANS = 0.0;
    ps = ring::uniform_sphere(Q, R, zc, 40, bg);
    ring::load_particles(ps);
    deck::alloc_values.n_points = static_cast<int>(ps.size());
    deck::alloc(24);
    if (fft)
      g3::fft_grid(16, 16, 16, 2, true);
    else
      g3::box_grid(16, 16, 16, 2, 0, grid.CELL_VAR, true);
    core::vector.iact_part(core::kStatus) = 5;
  }
  double charge_ahead() const {
    double q = 0;
    for (const auto& p : ps)
      if (p.z > grid.Z_TRANS) q += p.q;
    return q;
  }
};

// Lab field of the moving sphere: the rest-frame ellipsoid (R, R, gamma R) gives
// E'_i = rho'/eps0 N_i x'_i; lab E_perp = gamma E'_perp, E_z = E'_z.
std::array<double, 3> sphere_lab_field(double bg, double x, double y, double z) {
  const double gamma = std::sqrt(1 + bg * bg), R = Straddle::R;
  const auto N = g3::depolarisation({R, R, gamma * R});
  const double rho_eps0 = Straddle::Q * inv_eps0_nc / (4.0 / 3.0 * g3::pi * R * R * gamma * R);
  return {gamma * rho_eps0 * N[0] * x, gamma * rho_eps0 * N[1] * y, rho_eps0 * N[2] * gamma * z};
}

TEST(Transition, EachGridHoldsItsSideAndSeesTheWholeBunch) {
  for (bool fft : {false, true}) {
    for (double bg : {0.0, 3.0}) {
      SCOPED_TRACE(testing::Message() << (fft ? "FFT" : "box") << " grid, beta gamma " << bg);
      Straddle s;
      s.make(fft, bg, Straddle::zc);
      setup_field();
      ASSERT_TRUE(deck::contrl.l_mixing);
      ASSERT_FALSE(deck::contrl.l_no_field);
      ASSERT_FALSE(spch3d.l_empty);
      if (!fft) {
        double q = 0;
        for (long i = 1; i <= mg_fields.node_charge.size(); ++i) q += mg_fields.node_charge(i);
        EXPECT_NEAR(q, s.charge_ahead(), 1e-12);  // the part behind Z_TRANS is on the ring grid only
      }
      const double gamma = std::sqrt(1 + bg * bg), R = Straddle::R;
      const auto& em = diagnostics::emitt;
      double emax = 0, err = 0;
      // Points ahead of the plane from the 3D lookup, behind it from the ring lookup.
      const double pts[][3] = {{0.4, 0.0, 0.4}, {0.0, 0.5, 0.5}, {0.3, 0.3, -0.4}, {0.5, 0.0, -0.5}, {0.2, -0.4, 0.6}};
      for (const auto& p : pts) {
        const double x = p[0] * R, y = p[1] * R, z = p[2] * R / gamma;  // lab offsets from the centre
        const auto ref = sphere_lab_field(bg, x, y, z);
        emax = std::max({emax, std::abs(ref[0]), std::abs(ref[1]), std::abs(ref[2])});
        const double dz = Straddle::zc + z - em.cen_z0;
        double e[3];
        if (Straddle::zc + z > grid.Z_TRANS) {
          const g3::Field6 f = g3::lookup(x - em.cen_x(0), y - em.cen_y(0), dz);
          e[0] = f.e[0], e[1] = f.e[1], e[2] = f.e[2];
        } else {
          const double r = std::hypot(x, y);
          const ring::Field f = ring::lookup(dz, r);
          e[0] = f.er * x / r, e[1] = f.er * y / r, e[2] = f.ez;
        }
        for (int i = 0; i < 3; ++i) err = std::max(err, std::abs(e[i] - ref[i]));
      }
      // Coarse grids on both sides; a field boosted twice or a missing half would be off
      // by far more.
      EXPECT_LT(err, 0.2 * emax);
    }
  }
}

// The box grid lays a node plane on Z_TRANS.  A particle just ahead of the plane takes
// its field from the 3D lookup, between that node plane and the next; one just behind it
// from the ring lookup.  Both must give the field of the whole bunch, whatever the last
// bits of the node plane's offset and of the bunch centre: the field is continuous across
// the plane.  Were the ring field left off the node plane on Z_TRANS, the field ahead of
// the plane would lack the field of the rear part of the bunch.
TEST(Transition, TheFieldIsContinuousAcrossTheNodePlaneOnZTrans) {
  for (double at : {-0.45, -0.3, -0.15, 0.0, 0.1, 0.25, 0.4, 0.55}) {
    SCOPED_TRACE(testing::Message() << "Z_TRANS at " << at << " R from the centre");
    Straddle s;
    s.make(false, 3.0, Straddle::zc + at * Straddle::R);
    setup_field();
    ASSERT_TRUE(deck::contrl.l_mixing);
    ASSERT_FALSE(spch3d.l_empty);
    const auto& em = diagnostics::emitt;
    const double R = Straddle::R;
    const double plane = grid.Z_TRANS - em.cen_z0, step = 1e-7 * R;
    double emax = 0, err = 0;
    for (const auto& p : {std::array{0.3, 0.0}, {0.0, -0.4}, {0.25, 0.25}}) {
      const double x = p[0] * R, y = p[1] * R, r = std::hypot(x, y);
      const auto ref = sphere_lab_field(3.0, x, y, grid.Z_TRANS - Straddle::zc);
      emax = std::max({emax, std::abs(ref[0]), std::abs(ref[1]), std::abs(ref[2])});
      const g3::Field6 ahead = g3::lookup(x - em.cen_x(0), y - em.cen_y(0), plane + step);
      const ring::Field behind = ring::lookup(plane - step, r);
      err = std::max({err, std::abs(ahead.e[0] - behind.er * x / r), std::abs(ahead.e[1] - behind.er * y / r),
                      std::abs(ahead.e[2] - behind.ez)});
    }
    // Coarse grids on both sides agree to some 10 % of the largest field; without the
    // rear part of the bunch ahead of the plane they part by 40 % to 75 %.
    EXPECT_LT(err, 0.15 * emax);
  }
}

// The tail of the bunch crosses the plane: the part still behind it is one layer of
// particles, a sliver of any length down to none (the layer on the plane itself).  The
// field on either side stays that of the whole bunch: ahead of the plane from the 3D grid
// (which takes the field of the sliver from the ring grid), at the sliver from the ring
// grid.  A ring grid cut at the plane would shrink to the sliver, and the 3D nodes ahead
// of it would take its field extrapolated over millions of its slices (1e4 to 1e12 times
// the field of the bunch); with no length left it gave no field at all.
TEST(Transition, TheFieldStaysThatOfTheBunchWhileTheTailCrossesThePlane) {
  for (bool fft : {false, true}) {
    for (double behind : {0.02, 1e-5, 1e-9, 0.0}) {
      SCOPED_TRACE(testing::Message() << (fft ? "FFT" : "box") << " grid, rear part " << behind << " R long");
      Straddle s;
      s.make(fft, 3.0, Straddle::zc);
      double z_tail = s.ps.front().z;
      for (const auto& p : s.ps) z_tail = std::min(z_tail, p.z);
      grid.Z_TRANS = z_tail + behind * Straddle::R;
      setup_field();
      ASSERT_TRUE(deck::contrl.l_mixing);
      ASSERT_FALSE(deck::contrl.l_no_field);
      ASSERT_FALSE(spch3d.l_empty);
      const auto& em = diagnostics::emitt;
      const double R = Straddle::R;
      double emax = 0, err = 0;
      // Inside the sphere ahead of the plane (lab offsets in units of R) ...
      const double pts[][3] = {{0.4, 0.0, 0.4}, {0.0, 0.5, 0.5}, {0.3, 0.3, -0.4}, {0.5, 0.0, -0.5}, {0.2, -0.4, 0.6},
                               {0.0, 0.3, -0.8}};
      for (const auto& p : pts) {
        const double x = p[0] * R, y = p[1] * R, z = p[2] * R;
        const auto ref = sphere_lab_field(3.0, x, y, z);
        emax = std::max({emax, std::abs(ref[0]), std::abs(ref[1]), std::abs(ref[2])});
        const g3::Field6 f = g3::lookup(x - em.cen_x(0), y - em.cen_y(0), Straddle::zc + z - em.cen_z0);
        for (int i = 0; i < 3; ++i) err = std::max(err, std::abs(f.e[i] - ref[i]));
      }
      EXPECT_LT(err, 0.2 * emax) << "ahead of the plane";
      // ... and on the particles of the sliver, from the ring grid.
      double err_tail = 0;
      for (const auto& p : s.ps) {
        if (p.z > grid.Z_TRANS) continue;
        const double r = std::hypot(p.x, p.y);
        const auto ref = sphere_lab_field(3.0, p.x, p.y, p.z - Straddle::zc);
        const ring::Field f = ring::lookup(p.z - em.cen_z0, r);
        err_tail = std::max({err_tail, std::abs(f.er - std::hypot(ref[0], ref[1])), std::abs(f.ez - ref[2])});
      }
      EXPECT_LT(err_tail, 0.2 * emax) << "on the sliver";
    }
  }
}

TEST(Transition, ShortRearPartHandsTheWholeBunchToTheBoxGrid) {
  Straddle s;
  s.make(false, 0.0, Straddle::zc - 0.9 * Straddle::R);
  grid.MIN_GRID_TRANS = 0.5 * Straddle::R;
  setup_field();
  auto& c = deck::contrl;
  EXPECT_TRUE(c.LSPCH3DMG);
  EXPECT_FALSE(c.L2D_3DMG);
  EXPECT_TRUE(c.l_trans_done_mg);
  EXPECT_FALSE(c.l_transition);
  EXPECT_FALSE(c.l_mixing);
  EXPECT_GT(scalefac.gam0, 0.0);  // a full 3D calculation at once
  double q = 0;
  for (long i = 1; i <= mg_fields.node_charge.size(); ++i) q += mg_fields.node_charge(i);
  EXPECT_NEAR(q, Straddle::Q, 1e-12);
}

TEST(Transition, NoThreeDimensionalFieldYetLeavesTheRingFieldAlone) {
  // The head has just crossed: too few particles ahead for a 3D field.
  Straddle s;
  s.make(false, 0.0, Straddle::zc + 0.96 * Straddle::R);
  int ahead = 0;
  for (std::size_t i = 0; i < s.ps.size(); ++i)
    if (s.ps[i].z > grid.Z_TRANS && ++ahead > min_field_particles - 1) s.ps[i].status = 1;
  ASSERT_GE(ahead, min_field_particles);  // one fewer than a field needs stay active
  ring::load_particles(s.ps);
  setup_field();
  EXPECT_TRUE(deck::contrl.l_mixing);
  EXPECT_FALSE(deck::contrl.l_no_field);
  EXPECT_TRUE(spch3d.l_empty);
  const g3::Field6 f = g3::lookup(0.0, 0.0, 0.97 * Straddle::R);
  EXPECT_EQ(f.e[2], 0.0);
  const ring::Field r = ring::lookup(0.5 * Straddle::R, 0.0);
  EXPECT_GT(r.ez, 0.0);
}

TEST(Transition, RingAndThreeDimensionalGridsAgreeOnARoundBunch) {
  // The hand-over at Z_TRANS assumes that both grids give the same field for a round
  // bunch.  A round Gaussian bunch (rms radius 1 mm, rest-frame length 2 mm), at rest and
  // at gamma 5: the ring grid, the FFT grid and the box grid agree with each other and
  // with the rest-frame integrals, inside the bunch and beyond it.
  const double sr = 1e-3, sz = 2e-3, Q = 1.0, zc = 0.05;
  const double pts[][2] = {{0.5, 0.0}, {1.0, 0.0}, {2.0, 0.0}, {3.0, 0.0}, {1.0, 1.0}, {0.5, -1.5}, {0.0, 1.0}, {2.0, 1.5}};
  for (double bg : {0.0, std::sqrt(24.0)}) {
    SCOPED_TRACE(testing::Message() << "beta gamma " << bg);
    const double gamma = std::sqrt(1 + bg * bg);
    ring::make_ring_grid({.nrad = 16, .nlong = 32});
    std::vector<ring::Particle> ps;
    for (const g3::Particle& p : g3::gaussian_bunch(sr, sr, sz, 60000, Q, bg)) {
      ring::Particle r;
      r.x = p.x, r.y = p.y, r.z = p.z - 0.02 + zc, r.pz = bg, r.q = p.q;
      ps.push_back(r);
    }
    ring::load_particles(ps);
    setup_field();
    ASSERT_FALSE(deck::contrl.l_no_field);
    deck::alloc_values.n_points = static_cast<int>(ps.size());
    deck::alloc(24);
    core::vector.iact_part(core::kStatus) = 5;
    const auto& em = diagnostics::emitt;
    // Radial and longitudinal field at (r, z) in units of the rms sizes (rest-frame z).
    std::vector<std::array<double, 2>> analytic, on_ring;
    double emax = 0;
    for (const auto& p : pts) {
      const auto e = g3::gaussian_field(Q, {sr, sr, sz}, {p[0] * sr, 0.0, p[1] * sz});
      analytic.push_back({gamma * e[0], e[2]});
      emax = std::max({emax, gamma * std::abs(e[0]), std::abs(e[2])});
      const ring::Field f = ring::lookup(zc + p[1] * sz / gamma - em.cen_z0, p[0] * sr);
      on_ring.push_back({f.er, f.ez});
    }
    for (bool fft : {true, false}) {
      SCOPED_TRACE(fft ? "FFT grid" : "box grid");
      if (fft) {
        g3::fft_grid(32, 32, 32);
        setup_3dfield();
      } else {
        g3::box_grid(32, 32, 32, 2, 0, 2.0);
        setup_3dfield_mg();
      }
      ASSERT_FALSE(deck::contrl.l_no_field);
      for (std::size_t i = 0; i < std::size(pts); ++i) {
        SCOPED_TRACE(testing::Message() << "r " << pts[i][0] << " z " << pts[i][1]);
        // At 45 degrees in x and y, as the hand-over samples the 3D grid.
        const double xy = pts[i][0] * sr / std::sqrt(2.0);
        const g3::Field6 f = g3::lookup(xy - em.cen_x(0), xy - em.cen_y(0), zc + pts[i][1] * sz / gamma - em.cen_z0);
        const double er = (f.e[0] + f.e[1]) / std::sqrt(2.0);
        EXPECT_NEAR(er, on_ring[i][0], 0.04 * emax);
        EXPECT_NEAR(f.e[2], on_ring[i][1], 0.04 * emax);
        EXPECT_NEAR(er, analytic[i][0], 0.07 * emax);
        EXPECT_NEAR(f.e[2], analytic[i][1], 0.07 * emax);
      }
    }
  }
}

}  // namespace
}  // namespace kvora::spacecharge
