// The Levenberg-Marquardt engine: the Gauss-Jordan solver returns the inverse and the
// solution, singular and not-a-number systems end in order, and the stop rule, the
// damping and the iteration limit behave as the fits rely on.
#include "viewers/toolkit/lm_engine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tracking/core/tests/support/test_support.hpp"

namespace kvora::toolkit {
namespace {

using Matrix = core::DArray2<double>;
using Vector = core::DArray<double>;

Matrix matrix(const std::vector<std::vector<double>>& rows) {
  Matrix m;
  const int n = static_cast<int>(rows.size());
  m.allocate(1, n, 1, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) m(i, j) = rows[i - 1][j - 1];
  return m;
}

Vector vec(const std::vector<double>& v) {
  Vector b;
  b.allocate(1, static_cast<long>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) b(static_cast<long>(i) + 1) = v[i];
  return b;
}

// Systems that need row and column exchanges (zero and small diagonal entries) and a
// random dense one: the returned inverse times the matrix is the unit matrix, and the
// returned solution solves the system.
TEST(Gaussj, ReturnsTheInverseAndTheSolution) {
  std::mt19937 gen(4);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<std::vector<double>> dense(6, std::vector<double>(6));
  for (auto& row : dense)
    for (double& x : row) x = u(gen);
  const std::vector<std::vector<std::vector<double>>> systems = {
      {{0.0, 2.0, 1.0}, {1.0, 0.0, 0.0}, {3.0, 1.0, 1e-3}},
      {{1e-12, 1.0}, {1.0, 1.0}},
      {{4.0}},
      dense,
  };
  for (const auto& rows : systems) {
    const int n = static_cast<int>(rows.size());
    std::vector<double> rhs(rows.size());
    for (int i = 0; i < n; ++i) rhs[i] = i + 1.0;
    Matrix a = matrix(rows);
    Vector b = vec(rhs);
    bool fail = false;
    const std::string out = test::output_of([&] { gaussj(a, n, b, fail); });
    ASSERT_FALSE(fail) << "n " << n;
    EXPECT_EQ(out, "");
    for (int i = 1; i <= n; ++i) {
      double residual = -rhs[i - 1];
      for (int k = 1; k <= n; ++k) residual += rows[i - 1][k - 1] * b(k);
      EXPECT_NEAR(residual, 0.0, 1e-10) << "n " << n << " row " << i;
      for (int j = 1; j <= n; ++j) {
        double product = 0.0;
        for (int k = 1; k <= n; ++k) product += rows[i - 1][k - 1] * a(k, j);
        EXPECT_NEAR(product, i == j ? 1.0 : 0.0, 1e-10) << "n " << n << " (" << i << "," << j << ")";
      }
    }
  }
}

TEST(Gaussj, SingularOrNotANumberEndsWithTheMessage) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<std::vector<double>>> systems = {
      {{1.0, 2.0}, {2.0, 4.0}},                  // dependent rows
      {{1.0, 0.0}, {0.0, 0.0}},                  // a parameter without effect
      {{nan, nan}, {nan, nan}},                  // no pivot candidate at all
      {{1.0, nan, 0.0}, {nan, nan, nan}, {0.0, nan, 2.0}},
  };
  for (const auto& rows : systems) {
    Matrix a = matrix(rows);
    Vector b = vec(std::vector<double>(rows.size(), 1.0));
    bool fail = false;
    const std::string out = test::output_of([&] { gaussj(a, static_cast<int>(rows.size()), b, fail); });
    EXPECT_TRUE(fail);
    EXPECT_EQ(out, "\n     Singluar matrix; no solution for fit\n\n");
  }
}

// Models that count their calls: a fit of n points costs n calls at the start and n per
// iteration, so the calls tell how many iterations ran.
int calls = 0;

void line_model(double x, std::span<const double> a, double& y, std::span<double> dyda) {
  ++calls;
  y = a[0] + a[1] * x;
  dyda[0] = 1.0;
  dyda[1] = x;
}

// A model that drifts away from the data from call to call by a constant offset (the
// number of calls so far), which no change of its slope can make up: every trial point
// is worse than the start.
void drifting_model(double x, std::span<const double> a, double& y, std::span<double> dyda) {
  ++calls;
  y = a[0] * x + calls;
  dyda[0] = x;
}

// Ignores its second parameter.
void blind_model(double x, std::span<const double> a, double& y, std::span<double> dyda) {
  ++calls;
  y = a[0] * x;
  dyda[0] = x;
  dyda[1] = 0.0;
}

struct Data {
  std::vector<double> x, y, sig;
};

Data line_data(double a0, double a1) {
  Data d;
  for (int i = 0; i < 5; ++i) {
    d.x.push_back(i);
    d.y.push_back(a0 + a1 * i);
  }
  d.sig.assign(5, 0.0);
  return d;
}

TEST(Mrqmin, AnEqualChiSquareEndsTheFitAtOnce) {
  Data d = line_data(1.0, 2.0);
  std::vector<double> a = {1.0, 2.0};  // already the solution: the step changes nothing
  double chisq = -1.0;
  bool fail = false;
  calls = 0;
  const std::string out = test::output_of([&] { mrqmin(d.x, d.y, d.sig, 5, a, 2, chisq, line_model, fail); });
  EXPECT_EQ(calls, 10);  // start and one iteration
  EXPECT_EQ(out, "");
  EXPECT_FALSE(fail);
  EXPECT_EQ(chisq, 0.0);
  EXPECT_EQ(a[0], 1.0);
  EXPECT_EQ(a[1], 2.0);
  EXPECT_EQ(d.sig, std::vector<double>(5, 1.0));  // zero deviations became ones
}

TEST(Mrqmin, ASmallImprovementIsTakenAndEndsTheFit) {
  Data d = line_data(1.0, 2.0);
  std::vector<double> a = {1.005, 2.0};  // chi-square 1.25e-4 at the start
  double chisq = -1.0;
  bool fail = false;
  calls = 0;
  const std::string out = test::output_of([&] { mrqmin(d.x, d.y, d.sig, 5, a, 2, chisq, line_model, fail); });
  EXPECT_EQ(calls, 10);
  EXPECT_EQ(out, "");
  EXPECT_NEAR(a[0], 1.0, 1e-4);  // the damped step of a linear model nearly solves it
  EXPECT_NEAR(a[1], 2.0, 1e-4);
  EXPECT_LT(chisq, 1.25e-4);
}

TEST(Mrqmin, RecoversALineFromAFarStart) {
  Data d = line_data(-3.0, 0.5);
  d.sig.assign(5, 0.1);  // weights 100: chi-square is scaled, the solution is not
  std::vector<double> a = {10.0, -4.0};
  double chisq = -1.0;
  bool fail = false;
  const std::string out = test::output_of([&] { mrqmin(d.x, d.y, d.sig, 5, a, 2, chisq, line_model, fail); });
  EXPECT_EQ(out, "");
  EXPECT_NEAR(a[0], -3.0, 1e-4);
  EXPECT_NEAR(a[1], 0.5, 1e-4);
  EXPECT_LT(chisq, 1e-6);
}

TEST(Mrqmin, StepsThatRaiseChiSquareRunIntoTheLimit) {
  Data d = line_data(0.0, 2.0);
  std::vector<double> a = {2.0};
  double chisq = -1.0;
  bool fail = false;
  calls = 0;
  const std::string out = test::output_of([&] { mrqmin(d.x, d.y, d.sig, 5, a, 1, chisq, drifting_model, fail); });
  EXPECT_EQ(calls, 5 * 51);  // start and 50 iterations
  EXPECT_EQ(out, "  No convergence after 50 iterations  \n");
  EXPECT_FALSE(fail);
  EXPECT_EQ(a[0], 2.0);  // every step rejected: the start values are the best
  EXPECT_DOUBLE_EQ(chisq, 1 + 4 + 9 + 16 + 25);
}

TEST(Mrqmin, AParameterWithoutEffectIsASingularMatrix) {
  Data d = line_data(0.0, 2.0);
  std::vector<double> a = {1.0, 7.0};
  double chisq = -1.0;
  bool fail = false;
  const std::string out = test::output_of([&] { mrqmin(d.x, d.y, d.sig, 5, a, 2, chisq, blind_model, fail); });
  EXPECT_TRUE(fail);
  EXPECT_EQ(out, "\n     Singluar matrix; no solution for fit\n\n");
  EXPECT_EQ(a, (std::vector<double>{1.0, 7.0}));
  EXPECT_DOUBLE_EQ(chisq, 1 + 4 + 9 + 16);
}

TEST(Mrqmin, DataThatAreNotNumbersEndInOrder) {
  Data d = line_data(1.0, 2.0);
  d.y[2] = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> a = {0.0, 1.0};
  double chisq = -1.0;
  bool fail = false;
  const std::string out = test::output_of([&] { mrqmin(d.x, d.y, d.sig, 5, a, 2, chisq, line_model, fail); });
  // Whichever way it ends, it ends with a message: a singular system or the limit.
  EXPECT_TRUE(fail || out.find("No convergence") != std::string::npos) << out;
}

}  // namespace
}  // namespace kvora::toolkit
