// Page 5, rows 1 to 4: the coupling of the horizontal and the vertical plane from the
// beam's second-moment matrix (.Sigma), line by line against z.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "viewers/curve/plot_frame.hpp"
#include "viewers/curve/plots.hpp"
#include "viewers/curve/tables.hpp"
#include "viewers/curve/zoom.hpp"
#include "viewers/toolkit/binning.hpp"
#include "viewers/toolkit/records.hpp"

namespace kvora::curveview {

namespace {

// The table's moments are in units whose products these factors turn into (pi mrad mm)^2
// and pi mrad mm.
constexpr float scale_4d = 1e12f;
constexpr float scale_coupling = 1e6f;
constexpr int sigma_values = 23;  // z, mean energy, 21 elements of the upper triangle
constexpr float margin = 0.2f;

struct Choice {
  const char* ylabel;
  const char* title;
};
constexpr Choice choices[4] = {
    {"\\ge \\gp \\fimrad\\u2\\d mm\\u2 ", "4D Emittance x-y"},
    {"\\ge \\gp \\fimrad mm ", "Coupling Emittance x-y"},
    {" m / rad", "Angular Momentum & Coupling Angle x-y"},
    {" ", "Trace x-y"},
};

int id_f[5] = {};

// S13*S24 - S14*S23: the x-y correlation part of the 4 x 4 determinant.
double cross_term(const Sigma6& s) { return s[0][2] * s[1][3] - s[0][3] * s[1][2]; }

}  // namespace

Sigma6 sigma_matrix(std::span<const double> upper) {
  Sigma6 s{};
  std::size_t k = 0;
  for (std::size_t i = 0; i < 6; ++i)
    for (std::size_t j = i; j < 6; ++j) {
      s[i][j] = k < upper.size() ? upper[k] : 0.0;
      s[j][i] = s[i][j];
      ++k;
    }
  return s;
}

double det4(const Sigma6& s) {
  // Gaussian elimination with partial pivoting on a copy of the block.
  double a[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) a[i][j] = s[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  double det = 1.0;
  for (int c = 0; c < 4; ++c) {
    int p = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    if (a[p][c] == 0.0) return 0.0;
    if (p != c) {
      std::swap(a[p], a[c]);
      det = -det;
    }
    det *= a[c][c];
    for (int r = c + 1; r < 4; ++r) {
      const double f = a[r][c] / a[c][c];
      for (int j = c; j < 4; ++j) a[r][j] -= f * a[c][j];
    }
  }
  return det;
}

// The curves in double precision, held to the single-precision range: the products and
// sums of second moments each finite in single precision may lie beyond it.
float emittance_4d(const Sigma6& s) {
  const double d = det4(s);
  return d > 0.0 ? toolkit::within_single(std::sqrt(d) * static_cast<double>(scale_4d)) : 0.0f;
}

float coupling_emittance(const Sigma6& s) {
  return toolkit::within_single(std::sqrt(std::fabs(cross_term(s))) * static_cast<double>(scale_coupling));
}

float angular_momentum(const Sigma6& s) { return toolkit::within_single(0.5 * (s[0][3] - s[1][2])); }
float coupling_angle(const Sigma6& s) { return toolkit::within_single(0.5 * (s[0][2] - s[1][3])); }
float transverse_trace(const Sigma6& s) { return toolkit::within_single(s[0][0] + s[1][1] + s[2][2] + s[3][3]); }

void coupling_plots(int choice, int capacity) {
  if (choice < 1 || choice > 4) return;
  const bool twice = choice == 3;
  PlotData d(twice ? 2 : 1, twice ? 2 : 1);
  if (toolkit::fexist(has::sigma)) {
    read_cycles({{unit::sigma, nullptr, sigma_values}}, capacity, [&](const Cycle& c) {
      const std::vector<double>& v = c[0];
      const float z = static_cast<float>(v[0]);
      if (!in_window(Abscissa::z, z)) return false;
      const Sigma6 s = sigma_matrix(std::span<const double>(v).subspan(2));
      switch (choice) {
        case 1: d.add(z, {emittance_4d(s)}); break;
        case 2: d.add(z, {coupling_emittance(s)}); break;
        case 3: d.add(z, {angular_momentum(s), coupling_angle(s)}); break;
        default: d.add(z, {transverse_trace(s)}); break;
      }
      return true;
    });
  }
  d.report();
  // A single curve is ranged with 0 as its missing partner.
  float hi = d.max_of(1, d.ncurves()), lo = d.min_of(1, d.ncurves());
  if (!twice) {
    hi = std::max(hi, 0.0f);
    lo = std::min(lo, 0.0f);
  }
  Ranges r = x_range(d);
  if (choice == 1) {
    r.ymin = 0.0f;
    r.ymax = plus_part(hi, margin);
  } else {
    // In double precision, held to the single-precision range: the spread of two values
    // finite in single precision may lie beyond it.
    const double spread = std::fabs(margin * (static_cast<double>(hi) - lo));
    r.ymax = toolkit::within_single(hi + spread);
    r.ymin = lo != 0.0f ? toolkit::within_single(lo - spread) : 0.0f;
  }
  r.check();
  const Choice& c = choices[choice - 1];
  draw_plot(d, r, z_label, c.ylabel, c.title);
  fit_protocol(id_f[choice], d, d.ncurves());
  outline_overlay(r, Outline::once);
  page_title();
  rewind(unit::sigma);
}

}  // namespace kvora::curveview
