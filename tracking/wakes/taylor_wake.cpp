// Wake expanded to second order in four offsets: the source's x and y, carried by the line
// moment that is convolved, and the witness's x and y, carried by the coefficient array
// that receives the result.  Every term of the file is a method F wake function (two
// tables, resistive, inductive and capacitive coefficients) with a code naming the product
// of offsets it multiplies; terms in the witness offsets also give a transverse wake, minus
// the integral of the longitudinal one (Panofsky-Wenzel).
#include <algorithm>
#include <fstream>

#include "tracking/core/textio.hpp"
#include "tracking/wakes/wake_file.hpp"
#include "tracking/wakes/wake_grid.hpp"
#include "tracking/wakes/wake_routines.hpp"

namespace kvora::wakes {

namespace {

// Coefficient arrays of the witness offsets x, y, over the output points.
struct TaylorCoefficients {
  core::DArray<double> HZ1, HZ2, HZ3, HZ4, HZ5;  // along s: 1, x, y, x y, x x - y y
  core::DArray<double> HX1, HX2, HX3;            // along x: 1, x, y
  core::DArray<double> HY1, HY2, HY3;            // along y: 1, x, y
};

// Where one term code goes: the moment column convolved, the longitudinal array with its
// factor, up to two transverse arrays with factors in units of DELTA, and whether the
// arrays are overwritten instead of added to.
struct TermTarget {
  int column = 0;  // 0: the code adds nothing
  core::DArray<double>* hz = nullptr;
  double hz_factor = 0;
  core::DArray<double>* h1 = nullptr;
  double h1_factor = 0;
  core::DArray<double>* h2 = nullptr;
  double h2_factor = 0;
  bool set = false;
  bool witness() const { return h1 != nullptr; }
};

TermTarget target_of(int code, TaylorCoefficients& h) {
  switch (code) {
    case 0: return {1, &h.HZ1, 1.0};
    case 1: return {2, &h.HZ1, 1.0};
    case 2: return {3, &h.HZ1, 1.0};
    case 3: return {1, &h.HZ2, 1.0, &h.HX1, 1.0};
    case 4: return {1, &h.HZ3, 1.0, &h.HY1, 1.0};
    case 11: return {4, &h.HZ1, 1.0};
    case 12: return {5, &h.HZ1, 2.0};
    case 13: return {2, &h.HZ2, 2.0, &h.HX1, 2.0};
    case 14: return {2, &h.HZ3, 2.0, &h.HY1, 2.0};
    case 22: return {6, &h.HZ1, 1.0};
    case 23: return {3, &h.HZ2, 2.0, &h.HX1, 2.0};
    case 24: return {3, &h.HZ3, 2.0, &h.HY1, 2.0};
    case 33: return {1, &h.HZ5, 1.0, &h.HX2, 2.0, &h.HY3, -2.0, true};
    case 34: return {1, &h.HZ4, 2.0, &h.HX3, 2.0, &h.HY2, 2.0, true};
    default: return {};
  }
}

void receive(core::DArray<double>& target, const core::DArray<double>& value, double factor,
             bool set, const WakeGridRange& g) {
  for (int n = g.IC; n <= g.ID; ++n) target(n) = set ? factor * value(n) : target(n) + factor * value(n);
}

}  // namespace

void taylor_wake_f(double A, double B, int NEQUI, const core::DArray2<double>& LAMBDA,
                   std::string_view wake_file, core::DArray2<double>& YPW, int NP, int N,
                   std::string_view test_file) {
  WakeFile file(wake_file);
  WakeGridRange g = wake_grid_range(A, B, NEQUI, YPW, N, 0.0);

  core::DArray2<double> DLAMBDA;
  DLAMBDA.allocate(g.IA, g.IB, 1, 6);
  for (int m = 1; m <= 6; ++m) derivative_column(LAMBDA, DLAMBDA, g, m);
  TaylorCoefficients h;
  for (auto* a : {&h.HZ1, &h.HZ2, &h.HZ3, &h.HZ4, &h.HZ5, &h.HX1, &h.HX2, &h.HX3, &h.HY1, &h.HY2,
                  &h.HY3})
    a->allocate(g.IC, g.ID);  // zero
  core::DArray<double> HST;
  HST.allocate(g.IC, g.ID);

  int NK = 0;
  double DUM = 0.0;
  file.read(NK, DUM);
  for (int K = 1; K <= NK; ++K) {
    int N0 = 0, N1 = 0, CF = 0;
    double R = 0.0, L = 0.0, C = 0.0;
    file.read(N0, N1);
    file.read(R, L);
    file.read(C, CF);
    TermTables tables;
    read_term_tables(file, N0, N1, tables);
    const TermTarget t = target_of(CF, h);
    if (t.column == 0) continue;  // a code outside the expansion: read and dropped

    g.IW1 = first_sample(g, tables.BEGIN);
    core::DArray<double> TW0, TW1, TW2;
    TW0.allocate(g.IW1, g.IW2);
    TW1.allocate(g.IW1, g.IW2);
    TW2.allocate(g.IW1, g.IW2);
    sample_method_f(g, tables, R, L, C, t.witness(), TW0, TW1, TW2);

    take_conv(LAMBDA, DLAMBDA, TW0, TW1, HST, g.IW1, g.IW2, g.IC, g.ID, g.IA, g.IB, t.column, g.DELTA);
    receive(*t.hz, HST, t.hz_factor, t.set, g);
    if (CF == 0 && test_file_wanted(test_file)) {
      core::OutputFile out;
      if (open_test_file(out, wake_name(test_file))) {
        const core::Layout line("(2(e15.8,X),e15.8)");
        for (int I = g.IC; I <= g.ID; ++I)
          line.write(out, A + (I - 1) * g.DELTA, grid_value(LAMBDA, I, 1, NEQUI), -HST(I));
        out.close();  // a file that did not take every line stops the run
      }
    }
    if (t.witness()) {
      convol(LAMBDA, g.IA, g.IB, TW2, g.IW1, g.IW2, HST, g.IC, g.ID, t.column);
      receive(*t.h1, HST, t.h1_factor * g.DELTA, t.set, g);
      if (t.h2 != nullptr) receive(*t.h2, HST, t.h2_factor * g.DELTA, t.set, g);
    }
  }

  for (int i = 1; i <= NP; ++i) {
    const double x = YPW(i, 1), y = YPW(i, 2), s = YPW(i, 3);
    if (!g.covers(s)) {
      YPW(i, 1) = YPW(i, 2) = YPW(i, 3) = 0.0;
      continue;
    }
    auto at = [&](const core::DArray<double>& a) { return interpolate(a, s, A, g.DELTA); };
    YPW(i, 1) = -(at(h.HX1) + at(h.HX2) * x + at(h.HX3) * y);
    YPW(i, 2) = -(at(h.HY1) + at(h.HY2) * x + at(h.HY3) * y);
    YPW(i, 3) = -(at(h.HZ1) + at(h.HZ2) * x + at(h.HZ3) * y + at(h.HZ4) * x * y +
                  at(h.HZ5) * (x * x - y * y));
  }
}

}  // namespace kvora::wakes
