// The space-charge solvers over several processes give the field of one process: every
// process deposits its own block of the same bunch, the sums and grids are combined, and
// every process ends with the field the serial solver computes, bit for bit with one
// process and to round-off with more, also where processes own no particle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "parallel/tests/process_test_support.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/green3d.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "tracking/spacecharge/scaling.hpp"
#include "tracking/spacecharge/tests/grid3d_test_support.hpp"
#include "tracking/spacecharge/tests/sc_test_support.hpp"

namespace kvora::spacecharge {
namespace {

using deck::contrl;

// Named arrays and values of a solver's result.
struct Snapshot {
  std::vector<std::string> names;
  std::vector<std::vector<double>> values;

  template <class A>
  void array(const std::string& name, const A& a) {
    names.push_back(name);
    values.emplace_back(a.data(), a.data() + a.size());
  }
  void scalars(const std::string& name, std::vector<double> v) {
    names.push_back(name);
    values.push_back(std::move(v));
  }
};

// Every value of `parallel` against `serial`: bit for bit with one process, else within
// 1e-12 of the largest magnitude of its array (sums taken in another order).
void expect_same(const Snapshot& serial, const Snapshot& parallel) {
  ASSERT_EQ(serial.names, parallel.names);
  const bool one = core::procs().size() == 1;
  for (std::size_t k = 0; k < serial.values.size(); ++k) {
    const auto& a = serial.values[k];
    const auto& b = parallel.values[k];
    ASSERT_EQ(a.size(), b.size()) << serial.names[k];
    if (one) EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0) << serial.names[k];
    double scale = 0.0;
    for (double v : a) scale = std::max(scale, std::abs(v));
    const double tolerance = one ? 0.0 : 1e-12 * scale;
    int reported = 0;
    for (std::size_t i = 0; i < a.size() && reported < 3; ++i)
      if (!(std::abs(a[i] - b[i]) <= tolerance)) {
        ++reported;
        ADD_FAILURE() << serial.names[k] << "[" << i << "]: serial " << a[i] << ", parallel " << b[i];
      }
  }
}

// What every process must hold alike after a full calculation, whatever it computed.
void expect_alike_on_every_process(const Snapshot& s) {
  std::vector<double> mine;
  for (const auto& v : s.values) mine.insert(mine.end(), v.begin(), v.end());
  std::vector<double> low = mine, high = mine;
  core::procs().min(low);
  core::procs().max(high);
  EXPECT_EQ(std::memcmp(low.data(), high.data(), low.size() * sizeof(double)), 0);
}

// The solver run as one process and then over the processes of the run, each on the state
// `prepare` makes afresh: its results agree, and every process holds the same result.
void expect_result_of_one_process(const std::function<void()>& prepare, void (*solve)(), Snapshot (*result)(),
                                  bool field) {
  prepare();
  kvora::test::as_one_process(solve);
  const Snapshot serial = result();
  prepare();
  solve();
  const Snapshot parallel = result();
  expect_same(serial, parallel);
  expect_alike_on_every_process(parallel);
  EXPECT_EQ(contrl.l_no_field, !field);
}

// ---- Ring grid.

Snapshot ring_result() {
  const auto& s = spch;
  const auto& sf = scalefac;
  const auto& em = diagnostics::emitt;
  Snapshot r;
  r.scalars("flags and extent", {double(contrl.l_no_field), double(contrl.MELANGE), double(contrl.LMIRROR),
                                 double(grid.nlong), grid.zmin, grid.zmax, grid.rmax});
  r.scalars("bunch", {em.q_total(0), em.gamma_sc, em.beta_sc});
  r.scalars("reference values", {sf.gam0, sf.bet0, sf.q0, sf.sigz0, sf.sigr0, sf.a_ratio, sf.field_ratio});
  if (contrl.l_no_field) return r;
  r.array("r_bin", s.r_bin);
  r.array("z_bin", s.z_bin);
  r.array("s_charge", s.s_charge);
  r.array("er", s.er);
  r.array("ez", s.ez);
  r.array("c_er", s.c_er);
  r.array("c_ez", s.c_ez);
  if (contrl.l_velocity_groups) r.array("bfi", s.bfi);
  return r;
}

struct RingCase {
  const char* name;
  std::function<void()> prepare;  // grid, switches and particles
  bool field = true;
};

// n particles of 0.01 nC spread over a helix of radius 1 mm, axial momenta rising along it.
std::vector<test::Particle> helix(int n, double pz0, double dpz) {
  std::vector<test::Particle> ps;
  for (int i = 0; i < n; ++i) {
    test::Particle p;
    p.x = 1e-3 * std::cos(i), p.y = 1e-3 * std::sin(i), p.z = 1e-4 * i;
    p.pz = pz0 + dpz * i;
    p.q = 0.01;
    ps.push_back(p);
  }
  return ps;
}

const RingCase ring_cases[] = {
    {"Sphere",
     [] {
       test::make_ring_grid({.nrad = 8, .nlong = 16});
       test::load_particles(test::uniform_sphere(1.0, 1e-3, 0.01, 64, 0.2));
     }},
    {"MirrorWhileEmitting",
     [] {
       // Particles still waiting at the cathode widen the radius only; the grid starts at
       // the cathode and the image of the bunch sits behind it.
       test::make_ring_grid({.nrad = 8, .nlong = 16, .mirror = true});
       deck::zdump.Z_CATHODE = 0.0;
       contrl.l_cathode = contrl.l_emission = true;
       scalefac.field_ratio = 1.0;
       auto ps = test::uniform_sphere(1.0, 0.5e-3, 0.7e-3, 48);
       for (int k = 0; k < 3; ++k) {
         test::Particle w;
         w.x = (0.6 + 0.1 * k) * 1e-3, w.q = 5.0, w.status = -1;
         ps.insert(ps.begin() + 40 * k, w);
       }
       test::load_particles(ps);
     }},
    {"VelocityGroupsByBeta",
     [] {
       test::make_ring_grid({.nrad = 6, .nlong = 12, .velocity_groups = true});
       grid.D_BETA = 0.02;
       contrl.l_beta_groups = true;
       test::load_particles(helix(300, 0.05, 4e-4));
     }},
    {"FewerParticlesThanProcessesWouldNeed",
     [] {
       // Six particles: with seven processes one owns none and still combines its sums.
       test::make_ring_grid({.nrad = 4, .nlong = 6});
       test::load_particles(helix(6, 0.1, 0.0));
     }},
    {"TooFewParticles",
     [] {
       test::make_ring_grid({.nrad = 4, .nlong = 6});
       auto ps = helix(8, 0.1, 0.0);
       for (int i = 0; i < 4; ++i) ps[2 * i].status = 1;  // four active
       test::load_particles(ps);
     },
     false},
};

class RingGridOverProcesses : public ::testing::TestWithParam<RingCase> {};

TEST_P(RingGridOverProcesses, NodeFieldsAreThoseOfOneProcess) {
  expect_result_of_one_process(GetParam().prepare, setup_field, ring_result, GetParam().field);
}

INSTANTIATE_TEST_SUITE_P(Bunches, RingGridOverProcesses, ::testing::ValuesIn(ring_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Box grid (multigrid and the other methods of the box solver).

Snapshot box_result() {
  const auto& s = spch3d;
  const auto& m = mg_fields;
  const auto& sf = scalefac;
  Snapshot r;
  r.scalars("flags", {double(contrl.l_no_field)});
  r.scalars("box", {s.xgmi, s.ygmi, s.zgmi, s.xgma, s.ygma, s.zgma, s.grid3hx, s.grid3hy, s.grid3hz});
  r.scalars("reference values", {sf.gam0, sf.bet0, sf.q0});
  if (contrl.l_no_field) return r;
  r.scalars("node charges", {m.node_charge.data(), m.node_charge.data() + m.n_nodes});
  r.scalars("potential", {m.node_potential.data(), m.node_potential.data() + m.n_nodes});
  r.array("ex", s.sc3exg);
  r.array("ey", s.sc3eyg);
  r.array("ez", s.sc3ezg);
  return r;
}

struct BoxCase {
  const char* name;
  int solver;  // 0 multigrid, 1 preconditioned conjugate gradients, 2 conjugate gradients, 3 SOR
  std::function<std::vector<test3d::Particle>()> bunch;
  bool emission = false;
  bool field = true;
};

std::vector<test3d::Particle> ellipsoid() { return test3d::uniform_ellipsoid(1e-3, 1.5e-3, 3e-3, 4000, 1.0, 0.0, 2.0); }

const BoxCase box_cases[] = {
    {"EllipsoidMultigrid", 0, ellipsoid},
    {"EllipsoidConjugateGradients", 2, ellipsoid},
    {"WaitingParticlesWidenTheBoxWhileEmitting", 0,
     [] {
       auto ps = test3d::gaussian_bunch(1e-3, 1e-3, 1e-3, 600, 0.5);
       for (int k = 0; k < 3; ++k) ps.insert(ps.begin() + 100 * k, {(10.0 + k) * 1e-3, 0.0, 0.0, 0, 0, 0, 0.1, -1});
       return ps;
     },
     true},
    {"SixParticles", 0, [] { return test3d::gaussian_bunch(1e-3, 1e-3, 1e-3, 6, 1.0); }},
    {"TooFewParticles", 0,
     [] {
       auto ps = test3d::gaussian_bunch(1e-3, 1e-3, 1e-3, 8, 1.0);
       for (int i = 0; i < 4; ++i) ps[2 * i].status = 1;
       return ps;
     },
     false, false},
};

class BoxGridOverProcesses : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxGridOverProcesses, NodeFieldsAreThoseOfOneProcess) {
  const BoxCase& c = GetParam();
  auto prepare = [&] {
    deck::reset_run_state();
    test3d::load(c.bunch());
    test3d::box_grid(16, 16, 16, 2, c.solver, 2.0);
    contrl.l_emission = c.emission;
  };
  expect_result_of_one_process(prepare, setup_3dfield_mg, box_result, c.field);
}

INSTANTIATE_TEST_SUITE_P(Bunches, BoxGridOverProcesses, ::testing::ValuesIn(box_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- FFT solver on the doubled grid.

Snapshot fft_result() {
  const auto& s = spch3d;
  const auto& sf = scalefac;
  const auto& em = diagnostics::emitt;
  Snapshot r;
  r.scalars("flags", {double(contrl.l_no_field)});
  r.scalars("bunch", {em.q_total(0), em.gamma_sc});
  r.scalars("box", {s.xgmi, s.ygmi, s.zgmi, s.xgma, s.ygma, s.zgma, s.grid3hx, s.grid3hy, s.grid3hz, s.grid3hxi,
                    s.grid3hyi, s.grid3hzi});
  r.scalars("reference values", {sf.gam0, sf.bet0, sf.q0, sf.sigx0, sf.sigy0, sf.sigz0});
  if (contrl.l_no_field) return r;
  std::vector<double> matrices;
  for (int a = 1; a <= 3; ++a)
    for (int b = 1; b <= 3; ++b) matrices.insert(matrices.end(), {s.b_mat(a, b), s.g_mat(a, b), s.field_mat(a, b), s.field_mat(a + 3, b)});
  r.scalars("lookup matrices", matrices);
  r.array("ex", s.sc3exg);
  r.array("ey", s.sc3eyg);
  r.array("ez", s.sc3ezg);
  return r;
}

// The potential (smoothed, as the node fields took it) in the node planes of this
// process's slab: each process keeps only the planes it needed.
Snapshot slab_potential() {
  const auto& s = spch3d;
  const core::Block slab = core::procs().block(s.NZF + 1);
  std::vector<double> potential;
  for (int k = slab.lo + 1; k <= slab.hi + 1; ++k)
    for (int j = 1; j <= s.NYF + 1; ++j)
      for (int i = 1; i <= s.NXF + 1; ++i) potential.push_back(s.rho(i, j, k).real());
  Snapshot r;
  r.scalars("potential", potential);
  return r;
}

struct FftCase {
  const char* name;
  int nf[3];  // nodes along x, y, z
  std::function<std::vector<test3d::Particle>()> bunch;
  int smooth = 0;
  bool field = true;
};

const FftCase fft_cases[] = {
    {"TiltedMovingEllipsoid", {16, 16, 16}, [] { return test3d::uniform_ellipsoid(1e-3, 1.5e-3, 3e-3, 5000, 1.0, 0.3, 2.0); }},
    {"GaussianSmoothed", {8, 8, 8}, [] { return test3d::gaussian_bunch(1e-3, 2e-3, 1e-3, 3000, 0.5, 0.5); }, 1},
    // Planes, columns and rows of the transforms shared in other numbers along each axis.
    {"LongBunchOnAnUnevenGrid", {8, 16, 32}, [] { return test3d::gaussian_bunch(0.5e-3, 1e-3, 4e-3, 3000, 2.0, 0.2); }},
    // Node planes shared in slabs thinner than the reach of the smoothing along z.
    {"SmoothedFurtherThanASlabReaches", {8, 8, 12}, [] { return test3d::gaussian_bunch(1e-3, 1e-3, 2e-3, 3000, 1.0, 0.3); }, 3},
    // Fewer planes of charge than processes (7): some transform no plane at all.
    {"FewerPlanesThanProcesses", {8, 6, 6}, [] { return test3d::gaussian_bunch(1e-3, 1e-3, 2e-3, 2000, 1.0, 0.4); }, 2},
    {"SixParticles", {8, 8, 8}, [] { return test3d::gaussian_bunch(1e-3, 1e-3, 1e-3, 6, 1.0); }},
    {"TooFewParticles", {8, 8, 8},
     [] {
       auto ps = test3d::gaussian_bunch(1e-3, 1e-3, 1e-3, 8, 1.0);
       for (int i = 0; i < 4; ++i) ps[2 * i].status = 1;
       return ps;
     },
     0, false},
};

void PrintTo(const FftCase& c, std::ostream* os) { *os << c.name; }

class FftGridOverProcesses : public ::testing::TestWithParam<FftCase> {};

TEST_P(FftGridOverProcesses, NodeFieldsAreThoseOfOneProcess) {
  const FftCase& c = GetParam();
  auto prepare = [&] {
    deck::reset_run_state();
    test3d::load(c.bunch());
    test3d::fft_grid(c.nf[0], c.nf[1], c.nf[2]);
    spch3d.SMOOTH_X = spch3d.SMOOTH_Y = spch3d.SMOOTH_Z = c.smooth;
  };
  expect_result_of_one_process(prepare, setup_3dfield, fft_result, c.field);
  if (!c.field) return;
  prepare();
  kvora::test::as_one_process(setup_3dfield);
  const Snapshot serial = slab_potential();
  prepare();
  setup_3dfield();
  expect_same(serial, slab_potential());
}

INSTANTIATE_TEST_SUITE_P(Bunches, FftGridOverProcesses, ::testing::ValuesIn(fft_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The table of the Green's function, divided between the processes by rows and joined,
// is the table of one process bit for bit; also with more processes than rows (a grid
// of 3 x 2 rows leaves some processes without one).
TEST(GreenTableOverProcesses, JoinsToTheTableOfOneProcess) {
  struct Grid {
    int nx, ny, nz;
    double h[3];
  };
  for (const Grid& g : {Grid{8, 8, 8, {1e-4, 2e-4, 5e-5}}, Grid{16, 8, 4, {3e-4, 1e-4, 1e-3}}, Grid{4, 2, 1, {1e-4, 1e-4, 1e-4}}}) {
    SCOPED_TRACE(g.nx * 100 + g.ny * 10 + g.nz);
    deck::reset_run_state();
    test3d::load(test3d::gaussian_bunch(1e-3, 1e-3, 1e-3, 10, 1.0));
    test3d::fft_grid(g.nx, g.ny, g.nz);
    auto& s = spch3d;
    const std::size_t n = static_cast<std::size_t>(g.nx + 1) * (g.ny + 1) * (g.nz + 1);
    const double* table = reinterpret_cast<const double*>(s.grnxtr.data());
    kvora::test::as_one_process([&] { green_table(s, g.h); });
    const std::vector<double> one(table, table + n);
    s.grnxtr.fill({0.0, 0.0});
    green_table(s, g.h);
    EXPECT_EQ(std::memcmp(one.data(), table, n * sizeof(double)), 0);
    // The cell at the field point: 1/r averaged over a cube of side h is 2.38008/h.
    if (g.h[0] == g.h[1] && g.h[1] == g.h[2]) EXPECT_NEAR(table[0] * g.h[0], 2.38008 * one_over_four_pi, 1e-6);
  }
}

}  // namespace
}  // namespace kvora::spacecharge
