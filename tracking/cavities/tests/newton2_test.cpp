// The solver of two nonlinear equations: its result classes on systems whose behaviour is
// known.
#include <gtest/gtest.h>

#include <cmath>

#include "tracking/cavities/newton2.hpp"

namespace kvora::cavities {
namespace {

// Checks the two-equation solver both by the code it returns and by the roots it finds. Small
// systems with known behaviour are passed as plain function pointers; a table pairs each with a
// start point, tolerances and an evaluation limit that should lead to one result code. A second
// test then compares converged solutions with closed-form roots.
struct SolveCase {
  const char* what;
  void (*f)(const double (&)[2], double (&)[2]);
  double x0[2];
  double ftol, xtol;
  int maxf;
  int expected;
};

void linear(const double (&x)[2], double (&f)[2]) {
  f[0] = 2.0 * x[0] + x[1] - 1.0;
  f[1] = x[0] - 3.0 * x[1] + 2.0;
}
void circle_line(const double (&x)[2], double (&f)[2]) {  // x^2 + y^2 = 1, y = x
  f[0] = x[0] * x[0] + x[1] * x[1] - 1.0;
  f[1] = x[1] - x[0];
}
// A full Newton step cuts the error in x[0] only to 2/3, for example 1 to 0.667 from the start at
// 2, so with ftol = 0 the step test is the one expected to end the run.
void triple_root(const double (&x)[2], double (&f)[2]) {  // converges linearly, never exactly
  f[0] = std::pow(x[0] - 1.0, 3);
  f[1] = x[1] - 0.5;
}
// The second equation is twice the first, so the Jacobian rows (1, 1) and (2, 2) have determinant
// 0 at every point.
void rank_one(const double (&x)[2], double (&f)[2]) {
  f[0] = x[0] + x[1] - 1.0;
  f[1] = 2.0 * x[0] + 2.0 * x[1] - 2.0;
}
void kinked(const double (&x)[2], double (&f)[2]) {  // |x| + 1 has no root and no descent at 0
  f[0] = std::fabs(x[0]) + 1.0;
  f[1] = x[1];
}

TEST(NonlinearSolver, ResultClasses) {
  const SolveCase cases[] = {
      {"residual", circle_line, {0.3, 0.9}, 1e-6, 1e-6, 200, solve_residual},
      {"step", triple_root, {2.0, 0.0}, 0.0, 1e-6, 500, solve_step},
      {"both", linear, {1.0 / 7.0 + 1e-9, 5.0 / 7.0}, 1e-6, 1e-6, 200, solve_both},
      {"evaluations", circle_line, {0.3, 0.9}, 1e-6, 1e-6, 4, solve_max_evaluations},
      {"singular", rank_one, {0.2, 0.3}, 1e-6, 1e-6, 200, solve_singular},
      {"no progress", kinked, {0.0, 0.0}, 1e-6, 1e-6, 200, solve_no_progress},
      {"improper", linear, {0.0, 0.0}, -1.0, 1e-6, 200, solve_improper},
      {"no evaluations", linear, {0.0, 0.0}, 1e-6, 1e-6, 0, solve_improper},
  };
  for (const SolveCase& c : cases) {
    // The solver works on a mutable copy, since the table entries are const.
    double x[2] = {c.x0[0], c.x0[1]};
    int n = -1;
    EXPECT_EQ(solve_nonlinear2(c.f, x, c.ftol, c.xtol, c.maxf, &n), c.expected) << c.what;
    // A count still at -1 passes too; the bound only catches overruns of maxf.
    EXPECT_LE(n, std::max(c.maxf, 0)) << c.what;
  }
}

TEST(NonlinearSolver, ConvergedSolutionsSolveTheSystem) {
  double x[2] = {0.3, 0.9};
  ASSERT_EQ(solve_nonlinear2(circle_line, x, 1e-12, 1e-12, 200), solve_residual);
  EXPECT_NEAR(x[0], std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(x[1], std::sqrt(0.5), 1e-12);
  double y[2] = {5.0, -4.0};
  const int info = solve_nonlinear2(linear, y, 1e-12, 1e-12, 200);
  // Either convergence test, or both, may end a linear solve, so a range of codes is accepted;
  // this relies on their numeric order.
  EXPECT_GE(info, solve_residual);
  EXPECT_LE(info, solve_both);
  EXPECT_NEAR(y[0], 1.0 / 7.0, 1e-12);
  EXPECT_NEAR(y[1], 5.0 / 7.0, 1e-12);
}

}  // namespace
}  // namespace kvora::cavities
