// Page 2, rows 12 to 15: optical functions of the beam derived line by line from the rms
// values of the emittance tables: beta and alpha functions, the betatron phase advance
// and the transverse coherence length, for x and y.
#include <cmath>
#include <string>
#include <vector>

#include "viewers/curve/plot_frame.hpp"
#include "viewers/curve/plots.hpp"
#include "viewers/curve/tables.hpp"
#include "viewers/curve/zoom.hpp"
#include "viewers/toolkit/records.hpp"

namespace kvora::curveview {

namespace {

// hbar / (m c) of the electron in nm, times sigma (mm) / eps_n (pi mrad mm).
constexpr float reduced_compton_nm = 0.38f;
// Emittances this small are no emittance a table can hold: such lines are left out.
constexpr float smallest_emittance = 1e-30f;
constexpr float pi_single = 3.1415927f;
constexpr float margin = 0.2f;

// beta*gamma of the last line with a positive mean energy, kept from one drawing to the
// next (0 until the first such line).
float gambet = 0.0f;
int id_f[16] = {};

struct Optics {
  int row;
  const char* ylabel;
  const char* title;
  const char* legend1;  // nullptr: no legend
  const char* legend2;
};

constexpr Optics rows[4] = {
    {12, "\\gb m  (electrons)", "\\gb functions", "  \\gb\\dx", "  \\gb\\dy"},
    {13, "\\ga  (electrons)", "\\ga functions", "  \\ga\\dx", "  \\ga\\dy"},
    {14, "\\gf deg  (electrons)", "\\fi Phase advance", "  \\gf\\dx", "  \\gf\\dy"},
    {15, "\\gl nm  (electrons)", "\\fi coherence length", nullptr, nullptr},
};

}  // namespace

float beta_function(float sigma_mm, float emit_n, float beta_gamma) {
  return emit_n > 0.0f ? beta_gamma * sigma_mm * sigma_mm / emit_n : 0.0f;
}

float alpha_function(float beta, float correlation, float sigma_mm) {
  return sigma_mm > 0.0f ? -beta * correlation / sigma_mm : 0.0f;
}

std::vector<float> phase_advance(std::span<const float> z, std::span<const float> beta) {
  std::vector<float> phi(z.size(), 0.0f);
  float inverse = 0.0f;  // 1/beta of the last point with a positive beta
  bool have = false;
  for (std::size_t i = 0; i < z.size(); ++i) {
    const float previous = i > 0 ? phi[i - 1] : 0.0f;
    phi[i] = previous;
    if (beta[i] <= 0.0f) continue;
    if (have) phi[i] = previous + 0.5f * (z[i] - z[i - 1]) * (inverse + 1.0f / beta[i]);
    inverse = 1.0f / beta[i];
    have = true;
  }
  return phi;
}

float coherence_length(float sigma_mm, float emit_n) {
  return emit_n > 0.0f ? reduced_compton_nm * sigma_mm / emit_n : 0.0f;
}

void optics_plots(int row, int capacity) {
  if (row < 12 || row > 15) return;
  const Optics& o = rows[row - 12];
  const bool phase = row == 14;
  PlotData d(2, phase ? 0 : 2);
  static const core::Layout seven("(7E12.4)");
  if (toolkit::fexist(has::xemit) && toolkit::fexist(has::yemit) && toolkit::fexist(has::zemit)) {
    read_cycles({{unit::xemit, &seven, 7}, {unit::yemit, &seven, 7}, {unit::zemit, &seven, 7}}, capacity,
                [&](const Cycle& c) {
                  const float z = static_cast<float>(c[2][0]);
                  if (!in_window(Abscissa::z, z)) return false;
                  const float ex = static_cast<float>(c[0][5]), ey = static_cast<float>(c[1][5]);
                  if ((ex > 0.0f && ex < smallest_emittance) || (ey > 0.0f && ey < smallest_emittance)) return false;
                  const float sx = static_cast<float>(c[0][3]), sy = static_cast<float>(c[1][3]);
                  if (row == 15) {
                    d.add(z, {coherence_length(sx, ex), coherence_length(sy, ey)});
                    return true;
                  }
                  const float e_mean = static_cast<float>(c[2][2]);
                  if (e_mean > 0.0f) gambet = electron_beta_gamma(e_mean);
                  const float bx = beta_function(sx, ex, gambet), by = beta_function(sy, ey, gambet);
                  if (row == 13) {
                    d.add(z, {alpha_function(bx, static_cast<float>(c[0][6]), sx),
                              alpha_function(by, static_cast<float>(c[1][6]), sy)});
                  } else {
                    d.add(z, {bx, by});
                  }
                  return true;
                });
  }
  if (phase) {
    // The integrals of dz/beta, in degrees; the statistics follow the degrees.
    PlotData deg(2, 2);
    const std::vector<float> px = phase_advance(d.x, d.curve(1)), py = phase_advance(d.x, d.curve(2));
    for (std::size_t i = 0; i < px.size(); ++i) deg.add(d.x[i], {px[i] * 180.0f / pi_single, py[i] * 180.0f / pi_single});
    d = std::move(deg);
  }
  if (!toolkit::logo(toolkit::logo_word::fit_mode)) d.report();
  Ranges r = x_range(d);
  r.ymax = plus_part(d.max_of(1, 2), margin);
  r.ymin = row == 13 ? minus_part(d.min_of(1, 2), margin) : 0.0f;
  r.check();
  draw_plot(d, r, z_label, o.ylabel, o.title);
  fit_protocol(id_f[row], d, 2);
  outline_overlay(r, row == 13 ? Outline::mirrored : Outline::once);
  if (o.legend1) {
    const std::vector<std::string> texts = {o.legend1, o.legend2};
    const std::vector<int> numbers = {1, 2};
    float x = 0.86f;
    toolkit::legend(texts, numbers, x, "TR");
  }
  page_title();
  rewind_all({unit::xemit, unit::yemit, unit::zemit});
}

}  // namespace kvora::curveview
