#include "viewers/beam/slices.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "tracking/core/species.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/tests/edit_fixture.hpp"

namespace kvora::beamview::testing {
namespace {

using diagnostics::emitt;

class Slices : public EditTest {
 protected:
  // Slices of the loaded bunch; their printout kept in `printed`.
  bool slice_it() {
    bool failed = true;
    printed = test::output_of([&] { failed = calc_slice_emittance(); });
    return !failed;
  }
};

// Records of n particles (the reference the first) at z = z0 + k dz with x and px drawn
// from a seeded Gaussian, so that every slice has an emittance; charges q(k).
template <class Charge>
std::vector<core::ParticleFileRecord> line_bunch(int n, double dz, Charge q, unsigned seed = 3) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<core::ParticleFileRecord> r;
  r.push_back(record(1e-3 * g(gen), 1e-3 * g(gen), 1.0, 1e3 * g(gen), 1e3 * g(gen), 5e6, 0, q(0)));
  for (int k = 1; k < n; ++k)
    r.push_back(record(1e-3 * g(gen), 1e-3 * g(gen), k * dz, 1e3 * g(gen), 1e3 * g(gen), 0, 0, q(k)));
  return r;
}

// A bunch without correlation between z and the transverse planes: every slice has the
// projected emittance, the generating Twiss parameters and no mismatch, within the
// statistical error of 2000 particles a slice.
TEST_F(Slices, UncorrelatedGaussianBunchHasTheProjectedEllipseInEverySlice) {
  const double beta = 5.0, alpha = -1.5, beta_y = 3.0, eps = 2.0e-7;
  const GaussianBunch b = twiss_bunch(beta, alpha, beta_y, eps, 20001);
  ASSERT_TRUE(load(records(b)));
  ASSERT_TRUE(slice_it()) << printed;
  EXPECT_NE(printed.find("2000"), std::string::npos) << printed;
  EXPECT_NE(printed.find("particles per slice"), std::string::npos) << printed;

  const auto& c = com_slice;
  const double pc = b.p0, e0 = electron_e0();
  const double beta_rel = pc / std::sqrt(pc * pc + e0 * e0);
  for (int j = 1; j <= 10; ++j) {
    SCOPED_TRACE(j);
    EXPECT_NEAR(c.S_CHARGE(j), 2000 * b.q, 1e-12);
    EXPECT_NEAR(c.S_EMIT(pair::x_px, j), emitt.emit_x(1), 0.1 * emitt.emit_x(1));
    EXPECT_NEAR(c.S_EMIT(pair::y_py, j), emitt.emit_y(1), 0.1 * emitt.emit_y(1));
    EXPECT_NEAR(c.S_BETAX(j), beta, 0.1 * beta);
    EXPECT_NEAR(c.S_ALPHAX(j), alpha, 0.15);
    EXPECT_NEAR(c.S_BETAY(j), beta_y, 0.1 * beta_y);
    EXPECT_NEAR(c.S_ALPHAY(j), 0.0, 0.1);
    EXPECT_NEAR(c.S_ZETAX(j), 1.0, 0.02);
    EXPECT_NEAR(c.S_ZETAY(j), 1.0, 0.02);
    // No x-y coupling: the cross pairs have no correlation.
    EXPECT_LT(std::fabs(c.S_CORR(pair::x_py, j)), 0.1 * c.S_RMSP(pair::y_py, j));
    EXPECT_LT(std::fabs(c.S_CORR(pair::y_px, j)), 0.1 * c.S_RMSP(pair::x_px, j));
    // Energy spread: beta c times the momentum spread.
    EXPECT_NEAR(c.S_RMSP(pair::z_e, j), 1e-3 * beta_rel * b.spz, 0.1 * 1e-3 * b.spz);
    if (j > 1) {
      EXPECT_GT(c.S_MEAN(pair::z_e, j), c.S_MEAN(pair::z_e, j - 1));
    }
  }
  EXPECT_NEAR(c.AV_EMITX, emitt.emit_x(1), 0.03 * emitt.emit_x(1));
  EXPECT_NEAR(c.AV_EMITY, emitt.emit_y(1), 0.03 * emitt.emit_y(1));
}

// The emittances of the four transverse pairs of every slice against a computation by
// hand over the same particles (ordered by z, dealt out in equal numbers): a bunch whose
// px and py spreads differ by a factor of four and with x-py and y-px correlations, so
// that a pair that took the other momentum would be seen.
TEST_F(Slices, EveryTransversePairAgainstAHandComputation) {
  std::mt19937 gen(21);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<core::ParticleFileRecord> r{record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3)};
  for (int k = 1; k < 2000; ++k) {
    const double x = 1e-3 * g(gen), y = 0.5e-3 * g(gen);
    r.push_back(record(x, y, 1e-3 * g(gen), 2e3 * g(gen) + 4e5 * y, 0.5e3 * g(gen) + 3e5 * x, 0, 0, 1e-3));
  }
  ASSERT_TRUE(load(r));
  s_plot.n = 4;
  ASSERT_TRUE(slice_it()) << printed;

  // Absolute z of each record (the others relative to the reference), then the order.
  std::vector<int> order(r.size());
  std::iota(order.begin(), order.end(), 0);
  auto z_of = [&](int k) { return k == 0 ? r[0].z : r[0].z + r[k].z; };
  std::sort(order.begin(), order.end(), [&](int a, int b) { return z_of(a) < z_of(b); });
  const double e0 = core::konstanten(core::kElectron, core::kRestEnergyEv);  // eV: momenta in m c
  using R = core::ParticleFileRecord;
  const struct {
    int pair;
    double (*u)(const R&);
    double (*v)(const R&);
  } pairs[] = {{pair::x_px, [](const R& p) { return p.x; }, [](const R& p) { return p.px; }},
               {pair::y_py, [](const R& p) { return p.y; }, [](const R& p) { return p.py; }},
               {pair::x_py, [](const R& p) { return p.x; }, [](const R& p) { return p.py; }},
               {pair::y_px, [](const R& p) { return p.y; }, [](const R& p) { return p.px; }}};
  for (int j = 1; j <= 4; ++j) {
    for (const auto& c : pairs) {
      double n = 0, su = 0, sv = 0, suu = 0, svv = 0, suv = 0;
      for (int m = 500 * (j - 1); m < 500 * j; ++m) {
        const R& p = r[order[m]];
        const double u = c.u(p), v = c.v(p) / e0;
        n += 1, su += u, sv += v, suu += u * u, svv += v * v, suv += u * v;
      }
      const double vu = suu / n - su * su / n / n, vv = svv / n - sv * sv / n / n, cuv = suv / n - su * sv / n / n;
      const double expect = std::sqrt(vu * vv - cuv * cuv) * 1e6;  // pi mrad mm
      EXPECT_NEAR(com_slice.S_EMIT(c.pair, j), expect, 1e-9 * expect) << "slice " << j << " pair " << c.pair;
    }
  }
  // The pairs differ clearly: the sample tells a wrong momentum apart.
  EXPECT_GT(com_slice.S_EMIT(pair::y_px, 2), 2 * com_slice.S_EMIT(pair::y_py, 2));
  EXPECT_LT(com_slice.S_EMIT(pair::x_py, 2), 0.5 * com_slice.S_EMIT(pair::x_px, 2));
}

TEST(SliceMismatch, EllipsesAgainstTheBunchEllipse) {
  const struct {
    double beta, alpha, beta0, alpha0, zeta;
  } cases[] = {{2, 0, 2, 0, 1.0},          {4, 0, 1, 0, (4.0 + 0.25) / 2},  {1, 0, 4, 0, (0.25 + 4.0) / 2},
               {3, 1.2, 3, 1.2, 1.0},      {1, 1, 1, 0, 1.5},               {0.5, -2, 0.5, -2, 1.0}};
  for (const auto& c : cases)
    EXPECT_NEAR(mismatch(c.beta, c.alpha, c.beta0, c.alpha0), c.zeta, 1e-12) << c.beta << " " << c.alpha;
}

// 1003 selected particles of equal charge in 10 slices: 100 a slice in the order of z,
// the three at the head in none.
TEST_F(Slices, EqualNumbersTailFirstTheRestInNoSlice) {
  ASSERT_TRUE(load(line_bunch(1003, 1e-5, [](int) { return 1e-3; })));
  ASSERT_TRUE(slice_it());
  EXPECT_NE(printed.find("        100   particles per slice "), std::string::npos) << printed;
  // Positions relative to the reference at 1 m: particle k at k * 1e-5 m, the reference
  // at 0; the bunch mean is 501e-5 m.
  for (int j = 1; j <= 10; ++j) {
    const double mean_k = 100.0 * (j - 1) + 49.5;
    EXPECT_NEAR(com_slice.S_MEAN(pair::z_e, j), (mean_k - 501.0) * 1e-5 * 1e3, 1e-9) << j;
    EXPECT_NEAR(com_slice.S_CHARGE(j), 0.1, 1e-12);
  }
}

// Unequal macro charges do not change the order: slices hold consecutive positions.
TEST_F(Slices, UnequalChargesKeepTheOrderOfZ) {
  auto q = [](int k) { return k % 2 == 0 ? 1e-3 : 3e-3; };
  ASSERT_TRUE(load(line_bunch(100, 1e-5, q)));
  double sq = 0, sqk = 0;
  for (int k = 0; k < 100; ++k) {
    sq += q(k);
    sqk += q(k) * k;
  }
  const double mean_k = sqk / sq;
  ASSERT_TRUE(slice_it());
  for (int j = 1; j <= 10; ++j) {
    double s = 0, sk = 0;
    for (int k = 10 * (j - 1); k < 10 * j; ++k) {
      s += q(k);
      sk += q(k) * k;
    }
    EXPECT_NEAR(com_slice.S_MEAN(pair::z_e, j), (sk / s - mean_k) * 1e-2, 1e-9) << j;
  }
}

TEST_F(Slices, FewerParticlesThanSlicesComputeNothing) {
  ASSERT_TRUE(load(line_bunch(100, 1e-5, [](int) { return 1e-3; })));
  ASSERT_TRUE(slice_it());
  const double kept = com_slice.S_EMIT(pair::x_px, 3);
  s_plot.n = 101;
  EXPECT_FALSE(slice_it());
  EXPECT_NE(printed.find("No active particles"), std::string::npos) << printed;
  EXPECT_EQ(com_slice.S_EMIT(pair::x_px, 3), kept);
  EXPECT_EQ(s_plot.n, 101);
}

TEST_F(Slices, SlicesOfFewerThanFiveParticlesAreEmpty) {
  ASSERT_TRUE(load(line_bunch(40, 1e-5, [](int) { return 1e-3; })));
  ASSERT_TRUE(slice_it());
  const auto& c = com_slice;
  for (int j = 1; j <= 10; ++j) {
    EXPECT_EQ(c.S_CHARGE(j), 0.0);
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(c.S_EMIT(k, j), 0.0);
    EXPECT_EQ(c.S_MEANP(pair::z_e, j), 1e-17);
    EXPECT_EQ(c.S_BETAX(j), 0.0);
    EXPECT_EQ(c.S_ALPHAY(j), 0.0);
    EXPECT_EQ(c.S_ZETAX(j), 1.0);
    EXPECT_EQ(c.S_ZETAY(j), 1.0);
  }
  EXPECT_EQ(c.AV_EMITX, 0.0);
}

TEST_F(Slices, ZeroEmittanceBeamIsNotSliced) {
  auto r = line_bunch(100, 1e-5, [](int) { return 1e-3; });
  for (auto& p : r) p.x = p.px = 0.0;
  ASSERT_TRUE(load(r));
  EXPECT_FALSE(slice_it());
  EXPECT_NE(printed.find("No calculation of Slice emittance for zero emittance beam"), std::string::npos) << printed;
}

// Particles that row 2 of the steering table does not select (cut ones) are in no slice.
TEST_F(Slices, OnlyParticlesOfRowTwoAreSliced) {
  auto r = line_bunch(200, 1e-5, [](int) { return 1e-3; });
  for (int k = 150; k < 200; ++k) r[k].status = -30;
  ASSERT_TRUE(load(r));
  ASSERT_TRUE(slice_it());
  double q = 0;
  for (int j = 1; j <= 10; ++j) q += com_slice.S_CHARGE(j);
  EXPECT_NEAR(q, 0.150, 1e-12);
}

// Slices by energy of a bunch whose momentum rises with z are the slices by position.
TEST_F(Slices, EnergySlicesOfAChirpedBunchAreThePositionSlices) {
  auto r = line_bunch(1000, 1e-5, [](int) { return 1e-3; });
  for (std::size_t k = 1; k < r.size(); ++k) r[k].pz = 2e3 * static_cast<double>(k);
  ASSERT_TRUE(load(r));
  ASSERT_TRUE(slice_it());
  const ComSlice by_z = com_slice;
  s_plot.mode = slice_mode::energy;
  ASSERT_TRUE(slice_it());
  for (int j = 1; j <= 10; ++j) {
    EXPECT_DOUBLE_EQ(com_slice.S_EMIT(pair::x_px, j), by_z.S_EMIT(pair::x_px, j));
    if (j > 1) {
      EXPECT_GT(com_slice.S_ENERGY(j), com_slice.S_ENERGY(j - 1));
    }
  }
}

// A rigid rotation px = -w y, py = w x has the emittance w sigma_x sigma_y in each plane;
// with LSUB_ROT each slice's rotation is taken out and nothing is left.
TEST_F(Slices, RotationOfEverySliceIsRemovedOnRequest) {
  auto r = line_bunch(2000, 1e-6, [](int) { return 1e-3; });
  const double w = 2e5;  // eV/c per m
  for (std::size_t k = 0; k < r.size(); ++k) {
    r[k].px = -w * r[k].y;
    r[k].py = w * r[k].x;
  }
  ASSERT_TRUE(load(r));
  ASSERT_TRUE(slice_it());
  const double rotating = com_slice.S_EMIT(pair::x_px, 4);
  const double expect = w / electron_e0() * com_slice.S_RMS(pair::x_px, 4) * com_slice.S_RMS(pair::y_py, 4);
  // (the sample's own x-y correlation lowers it by a fraction of a per cent)
  EXPECT_NEAR(rotating, expect, 0.02 * expect);
  deck::contrl.LSUB_ROT = true;
  ASSERT_TRUE(slice_it());
  EXPECT_LT(com_slice.S_EMIT(pair::x_px, 4), 1e-6 * rotating);
  EXPECT_LT(com_slice.S_EMIT(pair::y_py, 4), 1e-6 * rotating);
  deck::contrl.LSUB_ROT = false;
}

// In the run log's solenoid field a round bunch without transverse momenta has the
// canonical-momentum emittance |q/2m| c Bz sigma_x sigma_y in every slice.
TEST_F(Slices, CanonicalMomentaInTheRunLogField) {
  GaussianBunch b;
  b.n = 5001;
  b.spx = b.spy = 0.0;
  b.sy = b.sx;
  const float bz = 0.1f;
  toolkit::bzlog = bz;
  ASSERT_TRUE(load(records(b), "bunch.ini", bz));
  s_plot.n = 5;
  ASSERT_TRUE(slice_it());
  const double k = 0.5 / electron_e0() * axial_field_c_b(bz);
  for (int j = 1; j <= 5; ++j) {
    const double expect = k * com_slice.S_RMS(pair::x_px, j) * com_slice.S_RMS(pair::y_py, j);
    EXPECT_NEAR(com_slice.S_EMIT(pair::x_px, j), expect, 0.05 * expect) << j;
    EXPECT_NEAR(com_slice.S_EMIT(pair::y_py, j), expect, 0.05 * expect) << j;
  }
}

}  // namespace
}  // namespace kvora::beamview::testing
