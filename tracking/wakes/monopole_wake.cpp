// Longitudinal (monopole) wake: the wake potential of the bunch from a wake function
// file, read at every particle.
//
// Method F, with lambda the line charge density, lambda' its derivative, u the distance
// of the source ahead of the witness and w0, w1 the two tables of the file:
//   W(z) = -[ int lambda(z+u) w0(u) du + c R lambda(z) + Q_ahead(z) / C
//             + c int lambda'(z+u) w1(u) du + c^2 L lambda'(z) ]
// (the capacitive step counts the witness's own grid point half).  Method P: the one
// table is a wake potential, W(z) = int lambda(z+u) w(u) du.
#include <cmath>
#include <fstream>

#include "tracking/core/textio.hpp"
#include "tracking/wakes/wake_file.hpp"
#include "tracking/wakes/wake_grid.hpp"
#include "tracking/wakes/wake_routines.hpp"

namespace kvora::wakes {

void monopole_wake_z(double A, double B, int NEQUI, const core::DArray2<double>& LAMBDA,
                     std::string_view wake_file, core::DArray2<double>& YPW, int NP, int N,
                     std::string_view test_file, bool method_f) {
  WakeFile file(wake_file);
  int N0 = 0, N1 = 0;
  double R = 0.0, L = 0.0, C = 0.0, DUM = 0.0;
  if (method_f) {
    file.read(N0, N1);
    file.read(R, L);
    file.read(C, DUM);
  } else {
    file.read(N0, DUM);
  }
  TermTables t;
  if (read_term_tables(file, N0, N1, t) > 0.0) {
    // The wake is zero before the first row; the samples start at the witness itself,
    // where the resistive and capacitive terms sit.
    wake_warning({"WARNING: The wake tables of " + file.name() + " start above s = 0;",
                  "         the wake is taken as zero down to s = 0"});
  }

  const WakeGridRange g = wake_grid_range(A, B, NEQUI, YPW, N, t.BEGIN);
  core::DArray<double> TW0, TW1, WAKE, WAKE2;
  core::DArray2<double> DLAMBDA;
  TW0.allocate(g.IW1, g.IW2);
  TW1.allocate(g.IW1, g.IW2);
  WAKE.allocate(g.IC, g.ID);
  WAKE2.allocate(g.IC, g.ID);
  DLAMBDA.allocate(g.IA, g.IB, 1, 6);

  if (N0 > 0) sample_wake(g.DELTA, g.IW1, g.IW2, N0, table(t.S), table(t.W0), TW0);
  if (N1 > 0) sample_wake(g.DELTA, g.IW1, g.IW2, N1, table(t.ST), table(t.W1), TW1);
  add_resistive_capacitive(TW0, g, R, C);

  convol(LAMBDA, g.IA, g.IB, TW0, g.IW1, g.IW2, WAKE, g.IC, g.ID, 1);
  for (int n = g.IC; n <= g.ID; ++n) WAKE(n) *= g.DELTA;
  if (method_f) {
    derivative_column(LAMBDA, DLAMBDA, g, 1);
    TW1(0) += c_light_si * L / g.DELTA;  // inductive spike
    convol(DLAMBDA, g.IA, g.IB, TW1, g.IW1, g.IW2, WAKE2, g.IC, g.ID, 1);
    for (int n = g.IC; n <= g.ID; ++n) WAKE(n) = -(WAKE(n) + WAKE2(n) * c_light_si * g.DELTA);
  }

  for (int i = 1; i <= NP; ++i) {
    const double s = YPW(i, 3);
    YPW(i, 1) = 0.0;
    YPW(i, 2) = 0.0;
    YPW(i, 3) = g.covers(s) ? interpolate(WAKE, s, A, g.DELTA) : 0.0;
  }

  if (test_file_wanted(test_file)) {
    core::OutputFile out;
    if (open_test_file(out, wake_name(test_file))) {
      const core::Layout line("(e15.8,X,e15.8,X,e15.8)");
      for (int I = g.IC; I <= g.ID; ++I)
        line.write(out, A + (I - 1) * g.DELTA, grid_value(LAMBDA, I, 1, NEQUI), WAKE(I));
      out.close();  // a file that did not take every line stops the run
    }
  }
}

}  // namespace kvora::wakes
