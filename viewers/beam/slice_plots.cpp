#include "viewers/beam/slice_plots.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tracking/core/numerics.hpp"
#include "viewers/beam/slices.hpp"
#include "viewers/toolkit/binning.hpp"
#include "viewers/toolkit/curves.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/windows.hpp"

namespace kvora::beamview {

namespace {
SliderPositions initial_sliders() {
  SliderPositions a;
  a.fill(0.0f);
  a(7) = 0.2056667f;  // theta 12.24 degrees
  a(8) = 0.201444f;   // psi 9.74 degrees
  return a;
}
}  // namespace

SliderPositions ANG = initial_sliders();

namespace {

namespace pg = toolkit::pg;

constexpr float slider_centre = 0.185f;   // slider position of 0 degrees
constexpr float slider_scale = 90.0f / 0.152f;  // degrees per unit of slider position

// The abscissa of the curve plots and its label.
std::vector<float> abscissa() {
  std::vector<float> x(s_plot.n);
  for (int j = 1; j <= s_plot.n; ++j)
    x[j - 1] = toolkit::within_single(s_plot.mode == slice_mode::energy ? com_slice.S_ENERGY(j) : com_slice.S_MEAN(pair::z_e, j));
  return x;
}
const char* abscissa_label() { return s_plot.mode == slice_mode::energy ? "\\gD\\fiE keV" : "\\fiz mm"; }

template <class Get>
std::vector<float> curve(Get get) {
  std::vector<float> y(s_plot.n);
  for (int j = 1; j <= s_plot.n; ++j) y[j - 1] = toolkit::within_single(get(j));
  return y;
}

// A bound moved out by a tenth (or another fraction) of its magnitude, in double precision
// and held to the single-precision range: a bound near 3.4e38 moved out lies beyond it.
float out_up(double v, double f = 0.1) { return toolkit::within_single(v + std::fabs(f * v)); }
float out_down(double v, double f = 0.1) { return toolkit::within_single(v - std::fabs(f * v)); }

void ending() {
  pg::unsa();
  pg::ebuf();
  pg::updt();
  toolkit::title();
  pg::updt();
}

// A plot of curves against the slices, each curve in its colour; ordinate from 0 to 1.2
// times the largest value, or (from_zero false) over the values with a tenth to spare.
void curves_plot(const std::vector<std::vector<float>>& ys, bool from_zero, const char* ylabel, const char* title) {
  const std::vector<float> x = abscissa();
  const int n = static_cast<int>(x.size());
  float x1 = out_down(x.front()), x2 = out_up(x.back());
  float y1 = 0.0f, y2 = 0.0f;
  if (from_zero) {
    float m = 0.0f;
    for (const auto& y : ys) m = std::max(m, *std::max_element(y.begin(), y.end()));
    y2 = out_up(m, 0.2);
  } else {
    y1 = y2 = ys.front().front();
    for (const auto& y : ys) {
      y1 = std::min(y1, *std::min_element(y.begin(), y.end()));
      y2 = std::max(y2, *std::max_element(y.begin(), y.end()));
    }
    y1 = out_down(y1);
    y2 = out_up(y2);
  }
  toolkit::check(x2, x1);
  toolkit::check(y2, y1);
  pg::bbuf();
  pg::save();
  pg::sci(1);
  pg::env(x1, x2, y1, y2, 0, 1);
  pg::lab(abscissa_label(), ylabel, title);
  for (std::size_t k = 0; k < ys.size(); ++k) {
    pg::sci(static_cast<int>(k) + 1);
    pg::line(n, x.data(), ys[k].data());
  }
}

// The ellipses of all slices in the pair selected, and the extent of their points: u
// from the left to the right ends, v over every point but the two ends.
struct Ellipses {
  std::vector<Ellipse> e;
  float umin = 0, umax = 0, vmin = 0, vmax = 0;
};
Ellipses all_ellipses() {
  Ellipses r;
  for (int j = 1; j <= s_plot.n; ++j) {
    const Ellipse e = slice_ellipse(s_plot.pair, j);
    const float left = e.u[ellipse_points - 1], right = e.u[ellipse_points / 2 - 1];
    if (j == 1) {
      r.umin = left;
      r.umax = right;
      r.vmin = r.vmax = e.v[0];
    }
    r.umin = std::min(r.umin, left);
    r.umax = std::max(r.umax, right);
    for (int t = 0; t < ellipse_points; ++t) {
      if (t == ellipse_points / 2 - 1 || t == ellipse_points - 1) continue;
      r.vmin = std::min(r.vmin, e.v[t]);
      r.vmax = std::max(r.vmax, e.v[t]);
    }
    r.e.push_back(e);
  }
  return r;
}

// Labels of the pairs: abscissa and ordinate of the flat ellipses, and of the 3D view.
struct PairLabels {
  const char* u;
  const char* v;
  const char* u3;
  const char* v3;
};
PairLabels pair_labels(int p) {
  switch (p) {
    case pair::y_py: return {"\\fiy mm", "\\fipy/pz \\fimrad ", "\\fiY", "\\fipy/pz"};
    case pair::x_py: return {"\\fix mm", "\\fipy/pz \\fimrad ", "\\fiX", "\\fipy/pz"};
    case pair::y_px: return {"\\fiy mm", "\\fipx/pz \\fimrad ", "\\fiY", "\\fipx/pz"};
    default: return {"\\fix mm", "\\fipx/pz \\fimrad ", "\\fiX", "\\fipx/pz"};
  }
}

}  // namespace

float slider_angle(float position) { return (position - slider_centre) * slider_scale; }

void reset_slider_positions() { ANG = initial_sliders(); }

Ellipse slice_ellipse(int p, int j) {
  const auto& c = com_slice;
  const double R = c.S_RMS(p, j), e = c.S_EMIT(p, j);
  const double g = slice_beta_gamma(c.S_MEANP(pair::z_e, j));
  const double s = R != 0.0 ? c.S_CORR(p, j) / R : 0.0;
  double b = 1.0, cc = 0.0;
  if (e > 0.0) {
    b = R * R * g / e;
    cc = e / (g * b);
  }
  const float h = static_cast<float>(2.0 * R / 100.0);
  Ellipse el;
  auto branch = [&](double u, std::string_view tag) {
    return cc > 0.0 ? core::srt(cc - (u / b) * (u / b), tag) : 0.0;
  };
  // The points about the slice's centre, in double precision and held to the
  // single-precision range (a centre near 3.4e38 plus the ellipse's extent lies beyond it).
  const double du = c.S_MEAN(p, j), dv = c.S_MEANP(p, j);
  const auto put = [&](int t, double u, double v) {
    el.u[t - 1] = toolkit::within_single(u + du);
    el.v[t - 1] = toolkit::within_single(v + dv);
  };
  for (int t = 1; t <= 99; ++t) {
    const double u = t * static_cast<double>(h) - R;
    put(t, u, branch(u, "Slice 1") + u * s);
  }
  put(100, R, R * s);
  for (int t = 101; t <= 199; ++t) {
    const double u = 3.0 * R - t * static_cast<double>(h);
    put(t, u, u * s - branch(u, "Slice 2"));
  }
  put(200, -R, -R * s);
  return el;
}

void pgex_s1() {
  curves_plot({curve([](int j) { return com_slice.S_EMIT(pair::x_px, j); }),
               curve([](int j) { return com_slice.S_EMIT(pair::y_py, j); })},
              true, "\\ge \\gp \\fimrad mm ", "Slice Emittance");
  ending();
}

void pgex_s2() {
  curves_plot({curve([](int j) { return com_slice.S_ZETAX(j); }), curve([](int j) { return com_slice.S_ZETAY(j); })},
              true, "\\gz ", "Mismatch parameter");
  ending();
}

void pgex_s3() {
  curves_plot({curve([](int j) { return com_slice.S_RMSP(pair::z_e, j); })}, true, "\\fiE\\drms\\u keV",
              "Slice Energy Spread");
  ending();
}

void pgex_s5() {
  const int p = s_plot.pair;
  curves_plot({curve([p](int j) { return com_slice.S_MEANP(p, j); }), curve([p](int j) { return com_slice.S_RMSP(p, j); }),
               curve([p](int j) { return com_slice.S_MEAN(p, j); }), curve([p](int j) { return com_slice.S_RMS(p, j); })},
              false, p == pair::x_px || p == pair::y_px ? "\\fipx/pz mrad  x mm" : "\\fipy/pz mrad  y mm ", " ");
  const bool px = p == pair::x_px || p == pair::y_px, x = p == pair::x_px || p == pair::x_py;
  const std::string mom = px ? "\\fipx/pz" : "\\fipy/pz", pos = x ? "\\fix" : "\\fiy";
  const std::array<std::string, 4> texts = {mom + " avr.", mom + " rms", pos + " avr.", pos + " rms"};
  const std::array<int, 4> styles = {1, 2, 3, 4};
  float xpos = 0.81f;
  toolkit::legend(texts, styles, xpos, "TL");
  ending();
}

void pgex_s4() {
  const Ellipses r = all_ellipses();
  float x1 = out_down(r.umin), x2 = out_up(r.umax), y1 = out_down(r.vmin), y2 = out_up(r.vmax);
  toolkit::check(y2, y1);
  toolkit::check(x2, x1);
  const PairLabels l = pair_labels(s_plot.pair);
  pg::bbuf();
  pg::save();
  pg::sci(1);
  pg::env(x1, x2, y1, y2, 0, 1);
  pg::lab(l.u, l.v, " ");
  pg::sfs(2);
  for (int j = 1; j <= s_plot.n; ++j) {
    pg::sci(j);
    pg::poly(ellipse_points, r.e[j - 1].u.data(), r.e[j - 1].v.data());
  }
  ending();
}

void pgex_s6(const SliderPositions& ang) {
  const Ellipses r = all_ellipses();
  const int n = s_plot.n;
  // Longitudinal coordinate of each slice, scaled so that the last slice sits at the mean
  // of the two transverse extents; should the last slice lie at the bunch's mean, the
  // slice farthest from it takes that place.
  std::vector<double> w(n);
  double far = 0.0;
  for (int j = 1; j <= n; ++j) {
    w[j - 1] = s_plot.mode == slice_mode::energy ? com_slice.S_ENERGY(j) : com_slice.S_MEAN(pair::z_e, j);
    far = std::max(far, std::fabs(w[j - 1]));
  }
  const double reach = 0.5 * (static_cast<double>(r.vmax) + r.umax);
  const double scale = w[n - 1] != 0.0 ? reach / w[n - 1] : far > 0.0 ? reach / far : 0.0;
  for (double& v : w) v *= scale;

  const double deg = 3.14159265359 / 180.0;
  const float theta = static_cast<float>(slider_angle(ang(7)) * deg), psi = static_cast<float>(slider_angle(ang(8)) * deg);
  const float st = std::sin(theta), ct = std::cos(theta), sp = std::sin(psi), cp = std::cos(psi);
  // The projections in double precision, held to the single-precision range: turned, the
  // points of ellipses that reach near 3.4e38 lie beyond it (by up to a factor sqrt 3).
  auto X = [&](double u, double W) { return toolkit::within_single(ct * u - st * W); };
  auto Y = [&](double u, double v, double W) { return toolkit::within_single(cp * v - sp * (st * u + ct * W)); };

  // The three axes through the origin and the points of their labels.
  struct Axis {
    float x1, y1, x2, y2, lx, ly;
  };
  auto axis = [&](double u1, double v1, double W1, double u2, double v2, double W2, double du, double dv, double dW) {
    Axis a{X(u1, W1), Y(u1, v1, W1), X(u2, W2), Y(u2, v2, W2), X(u2 + du, W2 + dW), Y(u2 + du, v2 + dv, W2 + dW)};
    if (a.ly <= 0.0f) a.ly = Y(u2 + 2 * du, v2 + 2 * dv, W2 + 2 * dW);
    return a;
  };
  constexpr double on = 0.15;
  const Axis au = axis(r.umin, 0, 0, r.umax, 0, 0, on, 0, 0);
  Axis av = axis(0, r.vmin, 0, 0, r.vmax, 0, 0, on, 0);
  av.lx = 0.0f;
  const Axis aw = axis(0, 0, w.front(), 0, 0, w.back(), 0, 0, on);

  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  auto take = [&](float x, float y) {
    xmin = std::min(xmin, x);
    xmax = std::max(xmax, x);
    ymin = std::min(ymin, y);
    ymax = std::max(ymax, y);
  };
  for (const Axis& a : {au, av, aw}) {
    take(a.x1, a.y1);
    take(a.x2, a.y2);
  }
  std::vector<std::array<float, ellipse_points>> px(n), py(n);
  for (int j = 0; j < n; ++j)
    for (int t = 0; t < ellipse_points; ++t) {
      px[j][t] = X(r.e[j].u[t], w[j]);
      py[j][t] = Y(r.e[j].u[t], r.e[j].v[t], w[j]);
      take(px[j][t], py[j][t]);
    }
  xmin = out_down(xmin, 0.15);
  xmax = out_up(xmax, 0.15);
  ymin = out_down(ymin, 0.15);
  ymax = out_up(ymax, 0.15);
  toolkit::check(ymax, ymin);
  toolkit::check(xmax, xmin);

  pg::bbuf();
  pg::save();
  pg::eras();
  pg::sci(1);
  pg::sfs(2);
  float vx1 = 0, vx2 = 1, vy1 = 0, vy2 = 1;
  pg::qvsz(0, vx1, vx2, vy1, vy2);
  pg::svp(vx1, vx2, vy1 + 0.1f * (vy2 - vy1), vy2);
  pg::swin(xmin, xmax, ymin, ymax);
  // The frame 1 % inside the window; the window's width may lie beyond single precision.
  const double dx = 0.01 * (static_cast<double>(xmax) - xmin), dy = 0.01 * (static_cast<double>(ymax) - ymin);
  pg::rect(toolkit::within_single(xmin + dx), toolkit::within_single(xmax - dx), toolkit::within_single(ymin + dy),
           toolkit::within_single(ymax - dy));
  for (const Axis& a : {au, av, aw}) pg::arro(a.x1, a.y1, a.x2, a.y2);
  const PairLabels l = pair_labels(s_plot.pair);
  pg::ptxt(au.lx, au.ly, 0.0f, 0.5f, l.u3);
  pg::ptxt(av.lx, av.ly, 0.0f, 0.5f, l.v3);
  if (s_plot.mode == slice_mode::energy)
    pg::ptxt(aw.lx, aw.ly, 0.0f, 1.0f, "\\gD\\fiE");
  else
    pg::ptxt(aw.lx, aw.ly, 0.0f, 0.5f, "\\fiZ");
  // The arrow heads may leave their own fill style in force (giza's do): the ellipses are
  // outlines, so that the axes and their labels stay visible through them.
  pg::sfs(2);
  for (int j = 0; j < n; ++j) {
    pg::sci(j + 1);
    pg::poly(ellipse_points, px[j].data(), py[j].data());
  }
  ending();
}

void draw_slice_plot(int id) {
  switch (id) {
    case 1: pgex_s1(); break;
    case 2: pgex_s2(); break;
    case 3: pgex_s3(); break;
    case 4: pgex_s4(); break;
    case 5: pgex_s5(); break;
    default: pgex_s6(ANG); break;
  }
}

}  // namespace kvora::beamview
