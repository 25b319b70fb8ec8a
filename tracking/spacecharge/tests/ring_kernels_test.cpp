// The ring kernels against independent numerics: the elliptic integrals against their
// defining integrals, the field of a ring cell and of a thin ring against brute-force
// quadrature of Coulomb's law over the charge.

#include <gtest/gtest.h>

#include <cmath>

#include "tracking/spacecharge/ring_kernels.hpp"

namespace kvora::spacecharge {
namespace {

constexpr double pi = 3.14159265358979323846;

// A pair of values integrated together (E_r and E_z).
struct V2 {
  double r = 0, z = 0;
  V2& operator+=(const V2& o) {
    r += o.r;
    z += o.z;
    return *this;
  }
};
inline V2 operator*(double w, const V2& v) { return {w * v.r, w * v.z}; }
inline V2 operator+(V2 a, const V2& b) { return a += b; }

// Gauss-Legendre quadrature of f over [a, b] with n panels of 8 points each.
template <class T = double, class F>
T integrate(F f, double a, double b, int panels = 64) {
  static const double x8[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267, 0.9602898564975363};
  static const double w8[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};
  const double h = (b - a) / panels;
  T sum{};
  for (int p = 0; p < panels; ++p) {
    const double m = a + (p + 0.5) * h, half = 0.5 * h;
    for (int k = 0; k < 4; ++k) sum += (w8[k] * half) * (f(m - half * x8[k]) + f(m + half * x8[k]));
  }
  return sum;
}

// The same over [a, b] with panels graded geometrically towards the end `at`, where the
// integrand may be singular but integrable (the last 1e-11 of the interval is left out).
template <class T, class F>
T integrate_graded(F f, double a, double b, double at) {
  const double sigma = 0.2;
  const int levels = 16;
  const double len = b - a;
  T sum{};
  for (int k = 0; k < levels; ++k) {
    const double lo = std::pow(sigma, k + 1) * len, hi = std::pow(sigma, k) * len;
    sum += at == a ? integrate<T>(f, a + lo, a + hi, 1) : integrate<T>(f, b - hi, b - lo, 1);
  }
  return sum;
}

// Integral over [a, b], split at s when s lies inside and graded towards s where s is a
// point of the interval.
template <class T, class F>
T integrate_around(F f, double a, double b, double s) {
  if (s > a && s < b) return integrate_graded<T>(f, a, s, s) + integrate_graded<T>(f, s, b, s);
  if (s == a || s == b) return integrate_graded<T>(f, a, b, s);
  return integrate<T>(f, a, b, 16);
}

double K_quad(double m) {
  return integrate([&](double t) { return 1.0 / std::sqrt(1.0 - m * std::sin(t) * std::sin(t)); }, 0, pi / 2);
}
double E_quad(double m) {
  return integrate([&](double t) { return std::sqrt(1.0 - m * std::sin(t) * std::sin(t)); }, 0, pi / 2);
}
double Pi_quad(double n, double m) {
  return integrate(
      [&](double t) {
        const double s2 = std::sin(t) * std::sin(t);
        return 1.0 / ((1.0 - n * s2) * std::sqrt(1.0 - m * s2));
      },
      0, pi / 2);
}

// Field (per unit charge) at (r, z) of a thin ring of radius R at height zr, by quadrature
// of Coulomb's law over the azimuth.
void ring_quad(double R, double zr, double r, double z, double& er, double& ez) {
  er = integrate(
           [&](double phi) {
             const double dx = r - R * std::cos(phi), dy = -R * std::sin(phi), dz = z - zr;
             return dx / std::pow(dx * dx + dy * dy + dz * dz, 1.5);
           },
           0, 2 * pi) /
       (2 * pi);
  ez = integrate(
           [&](double phi) {
             const double dx = r - R * std::cos(phi), dy = -R * std::sin(phi), dz = z - zr;
             return dz / std::pow(dx * dx + dy * dy + dz * dz, 1.5);
           },
           0, 2 * pi) /
       (2 * pi);
}

// Field (per unit charge) of a thin ring of radius R at the axial distance dz below the
// observation point (r, dz), from the textbook closed form with the library's elliptic
// integrals; its distances are formed without cancellation, so it stays accurate right
// next to the ring.
V2 ring_textbook(double R, double dz, double r) {
  const double s2 = (R + r) * (R + r) + dz * dz, d2 = (R - r) * (R - r) + dz * dz;
  const double kc2 = d2 / s2, s = std::sqrt(s2);  // complementary modulus squared, 1 - 4 R r / s2
  double K, E;
  if (kc2 > 1e-12) {
    const double k = std::sqrt(1.0 - kc2);
    K = std::comp_ellint_1(k);
    E = std::comp_ellint_2(k);
  } else {  // next to the ring: the logarithmic limits
    const double L = std::log(4.0 / std::sqrt(kc2));
    K = L + 0.25 * kc2 * (L - 1.0);
    E = 1.0 + 0.5 * kc2 * (L - 0.5);
  }
  return {(K + (r * r - R * R - dz * dz) / d2 * E) / (pi * r * s), 2.0 / pi * dz * E / (d2 * s)};
}

// Field of a uniformly filled ring cell of total charge 1 by quadrature over r' and z' of
// the thin-ring field, with the panels graded towards the observation point where it lies
// in the cell or on its faces.
void cell_quad(double r1, double r2, double z1, double z2, double r, double z, double& er, double& ez) {
  const double volume = 0.5 * (r2 * r2 - r1 * r1) * (z2 - z1);
  auto over_z = [&](double rr) {
    auto f = [&](double zz) { return rr * ring_textbook(rr, z - zz, r); };
    return integrate_around<V2>(f, z1, z2, z);
  };
  const V2 total = integrate_around<V2>(over_z, r1, r2, r);
  er = total.r / volume;
  ez = total.z / volume;
}

TEST(EllipticIntegrals, AgmAgreesWithTheDefiningIntegrals) {
  for (double M : {1.0, 0.9, 0.5, 0.1, 1e-3, 1e-8}) {
    double a, S;
    k_e(M, a, S);
    const double K = pi / (2 * a), E = K * S, m = 1 - M;
    // The mean is taken as converged when its two sequences agree to 1e-7.
    if (M > 1e-4) {
      EXPECT_NEAR(K, K_quad(m), 1e-7 * K) << "M = " << M;
    }
    EXPECT_NEAR(E, E_quad(m), 1e-7) << "M = " << M;
  }
  double a, S;
  k_e(1.0, a, S);
  EXPECT_DOUBLE_EQ(a, 1.0);
  EXPECT_DOUBLE_EQ(S, 1.0);
  k_e(0.5, a, S);
  EXPECT_NEAR(pi / (2 * a), 1.854075, 1e-6);
  EXPECT_NEAR(pi / (2 * a) * S, 1.350644, 1e-6);
}

TEST(EllipticIntegrals, ThirdKindSeriesGivesPi) {
  struct Case {
    double N, M;
  };
  for (Case c : {Case{0.3, 0.5}, Case{0.9, 0.2}, Case{0.05, 0.7}, Case{2.5, 0.4}, Case{0.6, 1.0}}) {
    double a, S, T;
    k_e_pi(c.N, c.M, a, S, T);
    const double n = 1.0 - c.N;
    const double Pi = pi / (4 * a) * (2 + (n / (1 - n)) * (1 + T));
    if (n < 1) {
      EXPECT_NEAR(Pi, Pi_quad(n, 1 - c.M), 1e-7 * std::abs(Pi)) << "N = " << c.N << ", M = " << c.M;
    }
    double a2, S2;
    k_e(c.M, a2, S2);
    EXPECT_NEAR(a, a2, 1e-7);
    EXPECT_NEAR(S, S2, 1e-7);
  }
  double a, S, T;
  k_e_pi(0.3, 0.5, a, S, T);
  EXPECT_NEAR(pi / (4 * a) * (2 + (0.7 / 0.3) * (1 + T)), 3.562107, 1e-6);
}

TEST(EllipticIntegrals, DegenerateParameterEndsInsteadOfLooping) {
  double a, S;
  k_e(0.0, a, S);  // observation point on a ring: K is infinite
  EXPECT_GE(a, 0.0);
}

TEST(ThinRing, TextbookFormOfTheReferenceAgreesWithCoulombsLaw) {
  for (double R : {0.0, 0.3, 1.0})
    for (double dz : {-0.4, 0.0, 0.2}) {
      double er, ez;
      ring_quad(R, 0.0, 0.6, dz, er, ez);
      const V2 t = ring_textbook(R, dz, 0.6);
      EXPECT_NEAR(t.r, er, 1e-10 * (1 + std::abs(er)));
      EXPECT_NEAR(t.z, ez, 1e-10 * (1 + std::abs(ez)));
    }
}

TEST(ThinRing, GreensFunctionIsTwiceTheRingField) {
  struct Case {
    double R, dz, r;
  };
  for (Case c : {Case{0.7, 0.3, 0.5}, Case{0.2, -1.0, 0.9}, Case{1.0, 0.0, 0.4}, Case{0.0, 0.5, 0.3},
                 Case{0.5, 0.01, 0.55}}) {
    double gr, gz, er, ez;
    greensfctn(c.R, c.dz, c.r, gr, gz);
    ring_quad(c.R, c.dz, c.r, 0.0, er, ez);
    EXPECT_NEAR(gr, 2 * er, 1e-9 * (1 + std::abs(er))) << c.R << " " << c.dz << " " << c.r;
    EXPECT_NEAR(gz, 2 * ez, 1e-9 * (1 + std::abs(ez))) << c.R << " " << c.dz << " " << c.r;
  }
  double gr, gz;
  greensfctn(0.4, 0.0, 0.9, gr, gz);
  EXPECT_EQ(gz, 0.0);
}

TEST(RingCell, FieldAgreesWithQuadratureOfCoulombsLaw) {
  struct Case {
    double r1, r2, z1, z2, r, z;
  };
  const Case cases[] = {
      {0.2, 0.5, -0.1, 0.3, 0.8, 0.7},     // outside, above
      {0.2, 0.5, -0.1, 0.3, 0.6, 0.3},     // beside the upper face
      {0.2, 0.5, -0.1, 0.3, 0.1, 0.05},    // in the hole of the ring
      {0.2, 0.5, -0.1, 0.3, 0.3, -0.1},    // on the lower face
      {0.2, 0.5, -0.1, 0.3, 0.35, 0.2},    // inside the cell
      {0.0, 0.3, 0.0, 0.2, 0.1, 0.05},     // cell touching the axis, point inside
      {0.0, 0.3, 0.0, 0.2, 0.5, -0.4},     // cell touching the axis, point outside
      {1.0, 1.1, 0.0, 0.05, 1.05, 1e-9},   // thin cell, point nearly on the lower face
  };
  for (const Case& c : cases) {
    double er, ez, qr, qz;
    new_int_r_3(c.r1, c.r2, c.z1, c.z2, c.r, c.z, er, ez);
    cell_quad(c.r1, c.r2, c.z1, c.z2, c.r, c.z, qr, qz);
    const double scale = std::hypot(qr, qz);
    EXPECT_NEAR(er, qr, 1e-5 * scale) << c.r << " " << c.z;
    EXPECT_NEAR(ez, qz, 1e-5 * scale) << c.r << " " << c.z;
  }
}

TEST(RingCell, MidPlaneHasNoAxialFieldAndFarFieldIsCoulomb) {
  double er, ez;
  new_int_r_3(0.2, 0.5, -0.1, 0.3, 0.35, 0.1, er, ez);
  EXPECT_NEAR(ez, 0.0, 1e-12 * std::abs(er));
  new_int_r_3(0.2, 0.5, -0.1, 0.3, 0.7, 0.1, er, ez);
  EXPECT_NEAR(ez, 0.0, 1e-12 * std::abs(er));
  // Far away the cell is a point charge of 1 at its centroid.
  const double zc = 0.1, rc = 0.0;
  for (double d : {20.0, 50.0}) {
    const double r = d * 0.6, z = zc + d * 0.8;
    new_int_r_3(0.2, 0.5, -0.1, 0.3, r, z, er, ez);
    const double dist = std::hypot(r - rc, z - zc);
    EXPECT_NEAR(std::hypot(er, ez), 1.0 / (dist * dist), 2e-3 / (dist * dist));
  }
}

}  // namespace
}  // namespace kvora::spacecharge
