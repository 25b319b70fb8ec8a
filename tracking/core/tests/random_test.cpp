/*
 * Checks the uniform, normal and Poisson generators in two ways: bit for bit against an
 * independent 64-bit calculation, and statistically against the exact distributions. All draws
 * advance one global state, so each sampling test seeds it first and the order of draws within a
 * test matters. The statistical limits are about four standard errors, and fixed seeds make each
 * result repeatable. The last tests run the seeding from the file NORRAN and compare the generator
 * state it leaves with that of a direct seeding.
 */
#include "tracking/core/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tracking/core/stop.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/core/units.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {
namespace {

// The combined generator written with 64-bit products (a s mod m, no Schrage steps), as
// an independent check of the 32-bit arithmetic.
class ReferenceGenerator {
 public:
  explicit ReferenceGenerator(int seed) {
    if (seed == 0) seed = 1;
    s2_ = -static_cast<std::int64_t>(seed);
    if (seed == INT_MIN) s2_ = INT_MIN;  // the 32-bit negation wraps
    s1_ = seed;
    // The first 8 steps are discarded. Step 9 then fills table_[31] and step 40 fills table_[0],
    // so the table is filled from the top down.
    for (int step = 1; step <= 40; ++step) {
      s1_ = mod(40014 * s1_, 2147483563);
      if (step >= 9) table_[40 - step] = s1_;
    }
    last_ = table_[0];
  }
  // Shuffles the first sequence through the table and subtracts the second. The previous output
  // picks the slot, and the slot must be read before the new s1_ replaces it.
  std::int64_t next_output() {
    s1_ = mod(40014 * s1_, 2147483563);
    s2_ = mod(40692 * s2_, 2147483399);
    // An output is at most 2147483562, and 32 * 67108862 = 2147483584 is larger, so the index
    // stays within 0..31.
    const int j = static_cast<int>(last_ / 67108862);
    last_ = table_[j] - s2_;
    table_[j] = s1_;
    // Brings a zero or negative difference back into the positive range: 0 becomes 2147483562.
    if (last_ < 1) last_ += 2147483562;
    return last_;
  }
  std::int64_t state1() const { return s1_; }

 private:
  // The C++ remainder takes the sign of the dividend, so negative seeds need the second step:
  // mod(-3, 5) goes from -3 to 2.
  static std::int64_t mod(std::int64_t v, std::int64_t m) { return ((v % m) + m) % m; }
  std::int64_t s1_, s2_, last_;
  std::int64_t table_[32];
};

std::vector<double> uniforms(int n) {
  std::vector<double> v(n);
  r_unif(v.data(), n);
  return v;
}

TEST(RandomUniform, MatchesSixtyFourBitReferenceBitForBit) {
  // The seeds include negative values and the ends of the int range, where 32-bit arithmetic is
  // most likely to differ.
  for (int seed : {12, 1, 7, -5, 2147483562, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(seed);
    // A copy, because r_unif_in takes a variable and may replace its value.
    int s = seed;
    r_unif_in(s);
    ReferenceGenerator ref(seed);
    int state = 0;
    r_unif_out(state);
    EXPECT_EQ(state, ref.state1());  // state after the 40 warm-up steps
    const std::vector<double> v = uniforms(5000);
    for (double u : v) ASSERT_EQ(u, static_cast<double>(ref.next_output()) * 4.656613057391769e-10);
  }
}

TEST(RandomUniform, SameSeedSameSequenceAndZeroSeedIsOne) {
  int seed = 4711;
  r_unif_in(seed);
  const std::vector<double> a = uniforms(1000);
  r_unif_in(seed);
  const std::vector<double> b = uniforms(1000);
  EXPECT_EQ(a, b);

  int zero = 0;
  r_unif_in(zero);
  EXPECT_EQ(zero, 1);  // replaced in the caller's variable too
  const std::vector<double> c = uniforms(100);
  int one = 1;
  r_unif_in(one);
  EXPECT_EQ(c, uniforms(100));

  // n < 1 draws nothing and leaves the state alone.
  const CRUnif before = c_r_unif;
  // No draw can be -1, so any write to the variable would show.
  double untouched = -1.0;
  r_unif(&untouched, 0);
  r_unif(&untouched, -3);
  EXPECT_EQ(untouched, -1.0);
  EXPECT_EQ(c_r_unif.state1, before.state1);
  EXPECT_EQ(c_r_unif.last, before.last);
}

// Mean 1/2, variance 1/12, never 0 or 1, and the Kolmogorov-Smirnov distance to the
// uniform distribution below its 1 % critical value.
TEST(RandomUniform, IsUniformOnOpenUnitInterval) {
  int seed = 12;
  r_unif_in(seed);
  const int n = 200000;
  std::vector<double> v = uniforms(n);
  double sum = 0, sum2 = 0;
  for (double u : v) {
    ASSERT_GT(u, 0.0);
    ASSERT_LT(u, 1.0);
    sum += u;
    sum2 += u * u;
  }
  const double mean = sum / n, var = sum2 / n - mean * mean;
  EXPECT_NEAR(mean, 0.5, 4.0 * std::sqrt(1.0 / 12.0 / n));
  // The squared deviation (u - 1/2)^2 has variance 1/80 - 1/144 = 1/180, which sets this standard
  // error.
  EXPECT_NEAR(var, 1.0 / 12.0, 4.0 * std::sqrt(1.0 / 180.0 / n));
  std::sort(v.begin(), v.end());
  double d = 0;
  // The empirical distribution jumps from i/n to (i+1)/n at v[i], so the distance is taken on both
  // sides of the jump.
  for (int i = 0; i < n; ++i) d = std::max({d, (i + 1.0) / n - v[i], v[i] - double(i) / n});
  EXPECT_LT(d * std::sqrt(double(n)), 1.63);
  // Successive pairs are uncorrelated.
  r_unif_in(seed);
  // Drawn afresh because sorting v destroyed the order that the pair test depends on.
  const std::vector<double> w = uniforms(n);
  double c = 0;
  for (int i = 0; i + 1 < n; ++i) c += (w[i] - 0.5) * (w[i + 1] - 0.5);
  // Dividing by the variance 1/12 turns the covariance into a correlation, whose standard error is
  // about 1/sqrt(n).
  EXPECT_NEAR(c / (n - 1) * 12.0, 0.0, 4.0 / std::sqrt(double(n)));
}

// Written with erfc, not 1 + erf, to keep the relative precision in the lower tail.
double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

TEST(RandomNormal, MomentsTailsAndDistribution) {
  int seed = 99;
  r_unif_in(seed);
  const int n = 200000;
  std::vector<double> v(n);
  r_gaus(v.data(), n);
  double sum = 0, sum2 = 0, sum4 = 0;
  int beyond2 = 0, beyond3 = 0;
  for (double x : v) {
    sum += x;
    sum2 += x * x;
    sum4 += x * x * x * x;
    if (std::fabs(x) > 2) ++beyond2;
    if (std::fabs(x) > 3) ++beyond3;
  }
  EXPECT_NEAR(sum / n, 0.0, 4.0 / std::sqrt(double(n)));
  // For a unit normal, x^2 has variance 2 and x^4 has variance 105 - 9 = 96; these give the limits
  // here and on the next line.
  EXPECT_NEAR(sum2 / n, 1.0, 4.0 * std::sqrt(2.0 / n));
  EXPECT_NEAR(sum4 / n, 3.0, 4.0 * std::sqrt(96.0 / n));  // kurtosis of a normal
  const double p2 = std::erfc(2 / std::sqrt(2.0)), p3 = std::erfc(3 / std::sqrt(2.0));
  // The counts are binomial with variance close to n p: about 9100 expected beyond 2 with a limit
  // of 382, and about 540 beyond 3 with a limit of 93.
  EXPECT_NEAR(beyond2, n * p2, 4.0 * std::sqrt(n * p2));
  EXPECT_NEAR(beyond3, n * p3, 4.0 * std::sqrt(n * p3));
  std::sort(v.begin(), v.end());
  double d = 0;
  for (int i = 0; i < n; ++i) {
    const double f = normal_cdf(v[i]);
    d = std::max({d, (i + 1.0) / n - f, f - double(i) / n});
  }
  EXPECT_LT(d * std::sqrt(double(n)), 1.63);
}

// The polar method as given: pairs (w1, w2) from two output integers, w2 f returned
// first, w1 f kept as the spare.
TEST(RandomNormal, PairsFollowThePolarMethod) {
  int seed = 3;
  r_unif_in(seed);
  ReferenceGenerator ref(3);
  std::vector<double> expected;
  while (expected.size() < 1000) {
    double w1, w2, s;
    do {
      // Maps the output integers onto the interval from -1 to 1. Both draws are used up even when
      // the pair is rejected.
      w1 = ref.next_output() * 9.313226114783538e-10 - 1.0;
      w2 = ref.next_output() * 9.313226114783538e-10 - 1.0;
      s = w1 * w1 + w2 * w2;
    } while (s >= 1.0 || s == 0.0);
    // The factor uses log(1 - s), not log(s). Both give normal deviates, but only the same form
    // can match exactly.
    const double f = std::sqrt(-2.0 * std::log(1.0 - s) / s);
    expected.push_back(w2 * f);
    expected.push_back(w1 * f);
  }
  std::vector<double> got(1000);
  r_gaus(got.data(), 1000);
  EXPECT_EQ(got, expected);
}

TEST(RandomNormal, GausNeverBeyondTheCut) {
  int seed = 12;
  r_unif_in(seed);
  for (double cut : {3.0, 1.0, 0.25}) {
    double largest = 0;
    for (int i = 0; i < 20000; ++i) largest = std::max(largest, std::fabs(gaus(cut)));
    EXPECT_LE(largest, cut);
    // Guards against a cut that is too tight. For cut 3, about 85 of the 20000 draws should fall
    // between 2.7 and 3.
    EXPECT_GT(largest, 0.9 * cut);
  }
}

// A cut of 0 or less (or not a number) cannot be met: it is taken as no cut.
TEST(RandomNormal, GausWithoutUsableCutReturnsTheFirstDeviate) {
  for (double cut : {0.0, -1.0, std::nan("")}) {
    int seed = 21;
    // A deviate is half of a pair, so resetting and reseeding makes both draws start at the
    // beginning of the same pair.
    reset_random();
    r_unif_in(seed);
    // No deviate reaches 1e300, so this is the first one, uncut.
    const double first = gaus(1e300);
    reset_random();
    r_unif_in(seed);
    EXPECT_EQ(gaus(cut), first) << cut;
  }
}

struct PoissonMoments { double mean, var; };

PoissonMoments poisson_moments(float xm, int n) {
  double sum = 0, sum2 = 0;
  for (int i = 0; i < n; ++i) {
    const float k = poidev(xm);
    EXPECT_EQ(k, std::trunc(k));
    EXPECT_GE(k, 0.0f);
    sum += k;
    sum2 += double(k) * k;
  }
  const double mean = sum / n;
  // Divides by n, not n - 1; the bias is var/n, far below the limits used by the caller.
  return {mean, sum2 / n - mean * mean};
}

// Mean and variance both equal xm, for the product method (xm < 12) and the rejection
// method (xm >= 12).
TEST(RandomPoisson, MeanEqualsVariance) {
  int seed = 12;
  r_unif_in(seed);
  const int n = 40000;
  // 11.9 and 12 lie on either side of the switch between the two methods.
  for (float xm : {0.5f, 5.0f, 11.9f, 12.0f, 50.0f, 1000.0f}) {
    SCOPED_TRACE(xm);
    const PoissonMoments m = poisson_moments(xm, n);
    EXPECT_NEAR(m.mean, xm, 4.5 * std::sqrt(xm / n));
    // var of the sample variance of a Poisson variable: (xm + 2 xm^2) / n
    EXPECT_NEAR(m.var, xm, 4.5 * std::sqrt((xm + 2.0 * xm * xm) / n));
  }
}

// Probabilities of single counts against exp(-xm) xm^k / k!.
TEST(RandomPoisson, CountFrequenciesFollowThePoissonLaw) {
  int seed = 5;
  r_unif_in(seed);
  const int n = 50000;
  for (float xm : {3.0f, 20.0f}) {
    std::vector<int> count(200, 0);
    // Counts past the table are gathered in the last bin, which the loop below does not examine.
    for (int i = 0; i < n; ++i) ++count[std::min(199, int(poidev(xm)))];
    for (int k = 0; k < 60; ++k) {
      const double p = std::exp(-xm + k * std::log(double(xm)) - std::lgamma(k + 1.0));
      // Skips rare counts, where a normal limit is a poor fit. For xm = 3, k = 10 expects about 40
      // and is checked, while k = 11 expects about 11 and is not.
      if (n * p < 20) continue;
      EXPECT_NEAR(count[k], n * p, 4.5 * std::sqrt(n * p * (1 - p))) << xm << " k=" << k;
    }
  }
}

// Below 12 the count is 0 exactly when the first uniform is at or below exp(-xm).
TEST(RandomPoisson, SmallMeanIsZeroWhenFirstUniformAtOrBelowExp) {
  int seed = 77;
  r_unif_in(seed);
  const float g = std::exp(-0.5f);
  int zeros = 0;
  for (int i = 0; i < 2000; ++i) {
    // Peeks at the next uniform and puts the state back, so poidev starts from the same number.
    const CRUnif saved = c_r_unif;
    double u;
    r_unif(&u, 1);
    c_r_unif = saved;
    const float k = poidev(0.5f);
    EXPECT_EQ(k == 0.0f, static_cast<float>(u) <= g) << u;
    zeros += (k == 0.0f);
  }
  // Both outcomes must occur or the comparison proves little; about 2000 * exp(-0.5) = 1213 zeros
  // are expected.
  EXPECT_GT(zeros, 0);
  EXPECT_LT(zeros, 2000);
}

TEST(RandomPoisson, MeanThatIsNotFiniteStops) {
  int seed = 12;
  r_unif_in(seed);
  // 1e37 is finite but must stop as well, so the check covers the size of the mean too.
  for (float xm : {std::nanf(""), INFINITY, 1e37f}) {
    std::string text;
    {
      test::CaptureStdout captured;
      EXPECT_THROW(poidev(xm), ProgramStop) << xm;
      // The text is copied out while the capture is still alive.
      text = captured.str();
    }
    EXPECT_NE(text.find("Error: Mean of Poisson deviate out of range"), std::string::npos);
  }
}

TEST(RandomPoisson, GammlnAgreesWithLgamma) {
  for (float x : {0.05f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 7.25f, 12.0f, 51.0f, 1001.0f, 1e6f, 1e20f}) {
    const double exact = std::lgamma(double(x));
    // The tolerance is relative for large values and absolute near x = 1 and 2, where ln gamma is
    // zero.
    EXPECT_NEAR(gammln(x), exact, 2e-7 * std::max(1.0, std::fabs(exact))) << x;
  }
  // The factorials: ln 10! exactly.
  EXPECT_FLOAT_EQ(gammln(11.0f), static_cast<float>(std::log(3628800.0)));
}

// ---------------------------------------------------------------------------------------
// ini_random and the seed file

class IniRandomTest : public test::InWorkDir {
 protected:
  void SetUp() override {
    deck::reset_run_state();
    reset_random();
    InWorkDir::SetUp();
  }
  // Gives the state that a direct seeding leaves, then restores the generator so that the state
  // under test is not disturbed.
  static int state_after_seed(int seed) {
    CRUnif saved = c_r_unif;
    r_unif_in(seed);
    int s;
    r_unif_out(s);
    c_r_unif = saved;
    return s;
  }
};

TEST_F(IniRandomTest, SeedFromFileOrTwelve) {
  struct Case { const char* content; int seed; };
  const Case cases[] = {
      {nullptr, 12},               // no file
      {"0\n", 1},                  // 0 becomes 1
      {"  4711  \n", 4711},
      {"-8,3\n", -8},
      {"\n\n  25\n", 25},          // list-directed reading goes on over empty lines
      {"junk\n", 12},
      {"3.5\n", 12},
      {"99999999999\n", 12},       // not a 4-byte integer
      {"", 12},
      {",7\n", 12},                // empty first item
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content ? c.content : "(missing)");
    // Removes the file of the previous case, which the case without a file would otherwise read.
    std::filesystem::remove("NORRAN");
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // ini_random reads it.
    if (c.content) std::ofstream("NORRAN") << c.content;
    // Cleared so that the check below shows this call set it.
    deck::contrl.l_seeded = false;
    ini_random();
    int s;
    r_unif_out(s);
    EXPECT_EQ(s, state_after_seed(c.seed));
    EXPECT_TRUE(deck::contrl.l_seeded);
  }
}

TEST_F(IniRandomTest, SeedLineInRunLogOnlyWhenLogIsWritten) {
  ASSERT_TRUE(open_unit(19, "run.Log.001", OpenMode::replace));
  deck::contrl.l_log = true;
  ini_random();
  std::ofstream("NORRAN") << "0\n";
  ini_random();
  close_unit(19);
  // The log shows the seed as read: the second line says 0 although the generator then starts from
  // 1.
  EXPECT_EQ(test::read_file("run.Log.001"), " Random Seed =           12\n Random Seed =            0\n");

  ASSERT_TRUE(open_unit(19, "quiet.Log.001", OpenMode::replace));
  // The unit is open here, so only the flag keeps the line out.
  deck::contrl.l_log = false;
  ini_random();
  close_unit(19);
  EXPECT_EQ(test::read_file("quiet.Log.001"), "");
}

}  // namespace
}  // namespace kvora::core
