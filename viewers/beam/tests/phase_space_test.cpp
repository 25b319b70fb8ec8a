#include "viewers/beam/phase_space.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tracking/core/species.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/tests/viewer_fixture.hpp"

namespace kvora::beamview::testing {
namespace {

using diagnostics::emitt;

class PhaseSpace : public ViewerTest {};

// Sum of height times width of a histogram whose first bin starts at `lo`: each centre is
// the middle of its bin, so the edges follow one from the other.
double integral(const Histogram& h, double lo) {
  double edge = lo, sum = 0.0;
  for (int k = 0; k < h.nb; ++k) {
    const double width = 2.0 * (h.centre[k] - edge);
    sum += h.height[k] * width;
    edge += width;
  }
  return sum;
}

// |q| of the values inside [lo, hi], and the smallest of them (where the first bin starts).
std::pair<double, double> charge_inside(const std::vector<float>& v, const std::vector<float>& q, float lo, float hi) {
  double sum = 0.0, smallest = hi;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (v[i] >= lo && v[i] <= hi) {
      sum += std::fabs(q[i]);
      smallest = std::min<double>(smallest, v[i]);
    }
  return {sum, smallest};
}

// Windows of mean +- 2.5 rms, histograms of peak 1 that hold the charge of their window.
TEST_F(PhaseSpace, TransverseWindowsAndDistributions) {
  GaussianBunch b;
  b.n = 3000;
  b.kx = 5e6;
  ASSERT_TRUE(load(records(b)));
  std::optional<TransversePhaseSpace> t;
  test::output_of([&] { t = transverse_phase_space(); });
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->at_rest);
  ASSERT_EQ(t->x.size(), 3000u);
  EXPECT_FLOAT_EQ(t->xmax, static_cast<float>(1000 * (emitt.cen_x(1) + 2.5 * emitt.rms_x(1))));
  EXPECT_FLOAT_EQ(t->ymin, static_cast<float>(1000 * (emitt.cen_y(1) - 2.5 * emitt.rms_y(1))));
  // x' window from the plotted angles, charge-weighted.
  double m = 0, m2 = 0;
  for (float v : t->xp) m += v, m2 += double(v) * v;
  m /= t->xp.size(), m2 /= t->xp.size();
  const double rms = std::sqrt(m2 - m * m);
  EXPECT_NEAR(t->xpmax, m + 2.5 * rms, 1e-4 * rms);
  EXPECT_NEAR(t->xpmin, m - 2.5 * rms, 1e-4 * rms);
  // The generated angle spread: x' = 1000 px / pz with px = kx x + noise.
  const double spread = 1000.0 * std::hypot(b.kx * b.sx, b.spx) / b.p0;
  EXPECT_NEAR(rms, spread, 0.05 * spread);

  for (const auto& [h, v, lo, hi] : {std::tuple{&t->hx, &t->x, t->xmin, t->xmax}, std::tuple{&t->hy, &t->y, t->ymin, t->ymax}}) {
    ASSERT_EQ(h->nb, nbin(3000));
    float peak = 0.0f;
    for (float x : h->height) peak = std::max(peak, x);
    EXPECT_FLOAT_EQ(peak, 1.0f);
    const auto [q, smallest] = charge_inside(*v, t->q, lo, hi);
    EXPECT_NEAR(integral(*h, smallest) * h->peak, q, 1e-3 * q);
  }
}

// The line charge density (nC/m) integrates to the charge inside +- 2.5 sigma_z, the
// current (A = nC/ns) to the charge inside +- 2.5 sigma_t.
TEST_F(PhaseSpace, LineDensityAndCurrentHoldTheCharge) {
  GaussianBunch b;
  b.n = 3000;
  ASSERT_TRUE(load(records(b)));
  std::optional<LongitudinalPhaseSpace> z, t;
  test::output_of([&] {
    z = longitudinal_phase_space_z();
    t = longitudinal_phase_space_t();
  });
  ASSERT_TRUE(z && t);
  {
    EXPECT_FLOAT_EQ(z->lmax, static_cast<float>(2500 * emitt.rms_z(1)));
    const auto [q, smallest] = charge_inside(z->l, z->q, z->lmin, z->lmax);
    EXPECT_NEAR(integral(z->hl, smallest) / 1000.0, q, 1e-3 * q);  // nC/m over mm
    // About 98.8 % of a Gaussian bunch lies inside +- 2.5 sigma.
    EXPECT_NEAR(q / (b.n * b.q), 0.9876, 0.01);
  }
  {
    const auto [q, smallest] = charge_inside(t->l, t->q, t->lmin, t->lmax);
    EXPECT_NEAR(integral(t->hl, smallest) / 1000.0, q, 1e-3 * q);  // A over ps
    // The arrival times of a relativistic bunch: sigma_t = sigma_z / (beta c).
    const double beta = b.p0 / std::hypot(b.p0, core::konstanten(core::kElectron, core::kRestEnergyEv));
    EXPECT_NEAR(t->lmax / 2.5, emitt.rms_z(1) / (beta * c_m_per_ps), 0.01 * t->lmax);
    EXPECT_NEAR(deck::bunch.t_rms, t->lmax / 2.5 * 1e-3, 1e-9);
  }
  // Momentum: relative deviation, window 2.5 times the rms about zero.
  double s2 = 0;
  for (float e : z->e) s2 += double(e) * e;
  EXPECT_NEAR(z->emax, 2.5 * std::sqrt(s2 / z->e.size()), 1e-5 * z->emax);
  EXPECT_NEAR(z->emax / 2.5, b.spz / b.p0, 0.05 * b.spz / b.p0);
  float peak = 0.0f;
  for (float h : z->he.height) peak = std::max(peak, h);
  EXPECT_FLOAT_EQ(peak, 1.0f);
}

TEST_F(PhaseSpace, BunchAtRestShowsMomentaInEvPerC) {
  std::vector<core::ParticleFileRecord> recs = {record(0, 0, 0, 0, 0, 0, 0, 1e-3)};
  for (int i = 1; i <= 10; ++i) recs.push_back(record(1e-4 * i, -1e-4 * i, 1e-5 * i, 10.0 * i, -5.0 * i, 0, 0, 1e-3));
  ASSERT_TRUE(load(recs));
  std::optional<TransversePhaseSpace> t;
  std::optional<LongitudinalPhaseSpace> z;
  const std::string out = test::output_of([&] {
    t = transverse_phase_space();
    z = longitudinal_phase_space_z();
  });
  ASSERT_TRUE(t && z);
  EXPECT_TRUE(t->at_rest);
  EXPECT_EQ(t->ignored, 0);
  EXPECT_NEAR(t->xp[3], 30.0, 1e-3);   // px of record 3 in eV/c
  EXPECT_NEAR(t->yp[3], -15.0, 1e-3);
  EXPECT_TRUE(z->at_rest);
  EXPECT_EQ(z->e[3], 0.0f);            // pz in eV/c
  EXPECT_EQ(out.find("ignored"), std::string::npos);
}

TEST_F(PhaseSpace, ParticleWithoutLongitudinalMomentumIsLeftOutAndCounted) {
  GaussianBunch b;
  b.n = 100;
  auto recs = records(b);
  recs[5].pz = -b.p0;  // pz = 0
  ASSERT_TRUE(load(recs));
  std::optional<TransversePhaseSpace> t;
  const std::string out = test::output_of([&] { t = transverse_phase_space(); });
  ASSERT_TRUE(t);
  EXPECT_EQ(t->x.size(), 99u);
  EXPECT_EQ(t->ignored, 1);
  EXPECT_NE(out.find("1  particle(s) ignored due to infinite divergence (pz = 0.0)"), std::string::npos) << out;
  std::optional<LongitudinalPhaseSpace> l;
  const std::string out_t = test::output_of([&] { l = longitudinal_phase_space_t(); });
  EXPECT_EQ(l->l.size(), 99u);
  EXPECT_NE(out_t.find("1  particle(s) ignored due to infinite time (pz = 0.0)"), std::string::npos) << out_t;
}

TEST_F(PhaseSpace, CathodeBunchAgainstTimeShowsEmissionTimes) {
  std::vector<core::ParticleFileRecord> recs = {record(0, 0, 0, 0, 0, 0, 0.005, 1e-3, -1)};
  for (int i = 1; i <= 10; ++i) recs.push_back(record(1e-4 * i, 0, 0, 0, 0, 1.0 * i, 0.001 * i, 1e-3, -1));
  ASSERT_TRUE(load(recs));
  std::optional<LongitudinalPhaseSpace> t;
  test::output_of([&] { t = longitudinal_phase_space_t(); });
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->time_mode);
  EXPECT_FLOAT_EQ(t->l[4], 4.0f);
}

TEST_F(PhaseSpace, NoParticles) {
  ASSERT_TRUE(load({record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3, -15)}));
  std::optional<TransversePhaseSpace> t;
  EXPECT_EQ(test::output_of([&] { t = transverse_phase_space(); }), " No particles on stack !!\n");
  EXPECT_FALSE(t);
  std::optional<LongitudinalPhaseSpace> l;
  EXPECT_EQ(test::output_of([&] { l = longitudinal_phase_space_z(); }), "");
  EXPECT_FALSE(l);
  EXPECT_EQ(test::output_of([&] { l = longitudinal_phase_space_t(); }), " No particles on stack !!\n");
  EXPECT_FALSE(l);
}

}  // namespace
}  // namespace kvora::beamview::testing
