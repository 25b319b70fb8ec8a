// Transverse dipole wake about the element axis.  The source offsets enter through the
// line moments q x and q y (LAMBDA columns 2 and 3), the witness offsets through the
// longitudinal kick, which is linear in them.
//
// Method F, per metre of source and witness offset: the longitudinal wake w0 (first table,
// with the resistive spike c R and the capacitive step 1/C) and c times w1 (second table,
// with the inductive spike c L) on the derivative of the moments, as for the monopole; the
// transverse wake is minus the integral of the longitudinal one over s plus c (w1 + spike),
// so that the kicks obey the Panofsky-Wenzel relation d(kick_x)/ds = d(kick_s)/dx.
// Method P: one table, the transverse wake potential per metre of source offset.
#include <algorithm>
#include <fstream>

#include "tracking/core/textio.hpp"
#include "tracking/wakes/wake_file.hpp"
#include "tracking/wakes/wake_grid.hpp"
#include "tracking/wakes/wake_routines.hpp"

namespace kvora::wakes {

namespace {

// W2(i) = minus the running trapezoid integral of W0 over S, from the first row.
void minus_running_integral(const core::DArray<double>& S, const core::DArray<double>& W0,
                            core::DArray<double>& W2, int n) {
  W2(1) = 0.0;
  for (int i = 1; i <= n - 1; ++i) W2(i + 1) = W2(i) + 0.5 * (W0(i) + W0(i + 1)) * (S(i) - S(i + 1));
}

}  // namespace

double read_term_tables(WakeFile& file, int N0, int N1, TermTables& t) {
  file.check_row_counts(N0, N1);
  t.N0 = N0;
  t.N1 = N1;
  t.S.allocate(1, std::max(N0, 0));
  t.W0.allocate(1, std::max(N0, 0));
  t.ST.allocate(1, std::max(N1, 0));
  t.W1.allocate(1, std::max(N1, 0));
  double start = 0.0;
  swinput(file, N0, N1, t.S, t.W0, t.ST, t.W1, start);
  t.BEGIN = std::min(start, 0.0);
  return start;
}

void sample_method_f(const WakeGridRange& g, TermTables& t, double R, double L, double C,
                     bool transverse, core::DArray<double>& TW0, core::DArray<double>& TW1,
                     core::DArray<double>& TW2) {
  if (t.N0 > 0) {
    if (transverse) {
      t.W2.allocate(1, t.N0);
      minus_running_integral(t.S, t.W0, t.W2, t.N0);
      sample_wake(g.DELTA, g.IW1, g.IW2, t.N0, table(t.S), table(t.W2), TW2);
    }
    sample_wake(g.DELTA, g.IW1, g.IW2, t.N0, table(t.S), table(t.W0), TW0);
  }
  if (t.N1 > 0) sample_wake(g.DELTA, g.IW1, g.IW2, t.N1, table(t.ST), table(t.W1), TW1);
  add_resistive_capacitive(TW0, g, R, C);
  TW1(0) += c_light_si * L / g.DELTA;  // inductive spike
  const double CI = C > 0.0 ? 1.0 / C : 0.0;
  for (int m = g.IW1; m <= g.IW2; ++m) {
    TW1(m) = -c_light_si * TW1(m);
    if (!transverse) continue;
    TW2(m) -= TW1(m);
    if (m == 0) TW2(0) -= c_light_si * R / 2.0;
    if (m > 0) TW2(m) -= c_light_si * R + m * g.DELTA * CI;
  }
}

void dipole_wake_z(double A, double B, int NEQUI, const core::DArray2<double>& LAMBDA,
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
    file.read(N1, DUM);  // method P: the one table is the second table
  }
  TermTables t;
  read_term_tables(file, N0, N1, t);

  const WakeGridRange g = wake_grid_range(A, B, NEQUI, YPW, N, t.BEGIN);
  core::DArray<double> TW0, TW1, TW2;
  TW0.allocate(g.IW1, g.IW2);
  TW1.allocate(g.IW1, g.IW2);
  TW2.allocate(g.IW1, g.IW2);
  core::DArray<double> HXZ0, HXZ1, HYZ0, HYZ1, HXI, HXZ, HYI, HYZ;
  for (auto* h : {&HXZ0, &HXZ1, &HYZ0, &HYZ1, &HXI, &HXZ, &HYI, &HYZ}) h->allocate(g.IC, g.ID);
  core::DArray2<double> DLAMBDA;
  DLAMBDA.allocate(g.IA, g.IB, 1, 6);

  if (method_f) {
    sample_method_f(g, t, R, L, C, true, TW0, TW1, TW2);
  } else {
    // The table is the transverse wake potential per metre of source offset.
    if (N1 > 0) sample_wake(g.DELTA, g.IW1, g.IW2, N1, table(t.ST), table(t.W1), TW1);
    for (int m = g.IW1; m <= g.IW2; ++m) TW2(m) -= TW1(m);
  }

  derivative_column(LAMBDA, DLAMBDA, g, 2);
  derivative_column(LAMBDA, DLAMBDA, g, 3);
  convol(LAMBDA, g.IA, g.IB, TW0, g.IW1, g.IW2, HXZ0, g.IC, g.ID, 2);
  convol(DLAMBDA, g.IA, g.IB, TW1, g.IW1, g.IW2, HXZ1, g.IC, g.ID, 2);
  convol(LAMBDA, g.IA, g.IB, TW0, g.IW1, g.IW2, HYZ0, g.IC, g.ID, 3);
  convol(DLAMBDA, g.IA, g.IB, TW1, g.IW1, g.IW2, HYZ1, g.IC, g.ID, 3);
  convol(LAMBDA, g.IA, g.IB, TW2, g.IW1, g.IW2, HXI, g.IC, g.ID, 2);
  convol(LAMBDA, g.IA, g.IB, TW2, g.IW1, g.IW2, HYI, g.IC, g.ID, 3);
  for (int k = g.IC; k <= g.ID; ++k) {
    HXZ(k) = (HXZ0(k) - HXZ1(k)) * g.DELTA;
    HYZ(k) = (HYZ0(k) - HYZ1(k)) * g.DELTA;
    HXI(k) *= g.DELTA;
    HYI(k) *= g.DELTA;
  }

  for (int i = 1; i <= NP; ++i) {
    const double x = YPW(i, 1), y = YPW(i, 2), s = YPW(i, 3);
    if (g.covers(s)) {
      YPW(i, 1) = -interpolate(HXI, s, A, g.DELTA);
      YPW(i, 2) = -interpolate(HYI, s, A, g.DELTA);
      YPW(i, 3) = -(interpolate(HXZ, s, A, g.DELTA) * x + interpolate(HYZ, s, A, g.DELTA) * y);
    } else {
      YPW(i, 1) = YPW(i, 2) = YPW(i, 3) = 0.0;
    }
  }

  if (test_file_wanted(test_file)) {
    core::OutputFile out;
    if (open_test_file(out, wake_name(test_file))) {
      const core::Layout line("(7(e15.8,X),e15.8)");
      for (int I = g.IC; I <= g.ID; ++I) {
        line.write(out, A + (I - 1) * g.DELTA, grid_value(LAMBDA, I, 1, NEQUI),
                   grid_value(LAMBDA, I, 2, NEQUI), grid_value(LAMBDA, I, 3, NEQUI), -HXI(I),
                   -HYI(I), -HXZ(I), -HYZ(I));
      }
      out.close();  // a file that did not take every line stops the run
    }
  }
}

}  // namespace kvora::wakes
