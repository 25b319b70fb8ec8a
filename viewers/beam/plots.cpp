/*
 * Draws the pages of the beam viewer with PGPLOT calls. A page function asks a computing function
 * for its points and windows, returns at once when an optional result is empty, and otherwise
 * draws its panels between buffer and attribute brackets. Pages that offer a fit call fit_curves
 * only after the brackets are closed and the page is flushed, and the title follows as the last
 * item. The choice of fit lives in fit_choices, while toolkit state carries the bin count, the
 * zoom limits and the plot mode.
 */
#include "viewers/beam/plots.hpp"

#include <cmath>
#include <iostream>
#include <numeric>
#include <string>
#include <vector>

#include "tracking/core/textio.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/core_plots.hpp"
#include "viewers/beam/draw.hpp"
#include "viewers/beam/free_axes.hpp"
#include "viewers/beam/load.hpp"
#include "viewers/beam/phase_space.hpp"
#include "viewers/beam/plot_particles.hpp"
#include "viewers/beam/spectra.hpp"
#include "viewers/beam/views.hpp"
#include "viewers/toolkit/binning.hpp"
#include "viewers/toolkit/curves.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/run_list.hpp"
#include "viewers/toolkit/windows.hpp"

namespace kvora::beamview {

// Each page with a fit hands its own member to fit_curves, which keeps the choice of one page
// apart from that of another.
FitChoices fit_choices;

namespace {

namespace pg = toolkit::pg;
using toolkit::logo;
namespace logo_word = toolkit::logo_word;

// These are PGPLOT's AXIS codes for PGENV: 0 draws the labelled box, 1 adds the lines x = 0 and y
// = 0, and 10 labels the abscissa logarithmically, for data already given as log10.
constexpr int axis_with_zero_lines = 1, axis_plain = 0, axis_log_x = 10;
constexpr const char* density_label = "\\finorm. particle density";

void line(const Histogram& h) { pg::line(h.nb, h.centre.data(), h.height.data()); }

// The axis field of the run log's distribution (c*B, V/m), 0 without.
double run_log_field() { return deck::contrl.LBFIELD ? axial_field_c_b(toolkit::bzlog) : 0.0; }

// The standard frame with a logarithmic abscissa whose labels are always powers of ten.
void pgenv_s(float x1, float x2, float y1, float y2, int just, int axis) {
  // Code -2 sets window and viewport without a box, leaving the frame to the box call below;
  // PGENV's own box would choose the label form itself.
  pg::env(x1, x2, y1, y2, just, -2);
  // The tens digit carries the logarithmic choice: 10 gives 1 (x) and 30 gives 3 (both axes).
  // Option L takes the coordinates as log10, and 2 forces the exponential form of the labels.
  const bool log_x = axis / 10 % 10 == 1 || axis / 10 % 10 == 3;
  pg::box(log_x ? "BCNSTL2" : "BCNST", 0.0f, 0, "BCNST", 0.0f, 0);
}

// A stored distribution read back as a reference curve, drawn as particles over the plot: a
// density map of its own points (equal weights) in the turned colour scale, so that it
// stands out against the distribution shown, or markers of class 1.
void draw_reference_particles(const FitTarget& t, std::span<const float> x, std::span<const float> y) {
  const std::vector<int> ones(x.size(), 1);
  const std::vector<float> weights(x.size(), 1.0f);
  // color_map runs only in density map mode, and its result decides the rest: true ends here,
  // false falls through to the markers, so the reference is drawn either way.
  if (toolkit::win_config.plot_mode_used == density_map_mode && color_map(t.x1, t.x2, t.y1, t.y2, x, y, weights, true))
    return;
  color_plot(x, y, ones);
}

std::optional<FrequencyWindow> zoom_window() {
  // Without the zoom word the stored graph limits are ignored and the spectrum functions get no
  // window.
  if (!logo(logo_word::zoom)) return std::nullopt;
  return FrequencyWindow{toolkit::graph(1), toolkit::graph(2)};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Phase spaces

void pgex1(int) {
  // The early return has to stay ahead of bbuf and save, because each of them needs its ebuf or
  // unsa further down.
  std::optional<TransversePhaseSpace> t = transverse_phase_space();
  if (!t) return;
  const char* xpl = t->at_rest ? "\\fipx eV" : "\\fipx/pz mrad";
  const char* ypl = t->at_rest ? "\\fipy eV" : "\\fipy/pz mrad";
  pg::bbuf();
  pg::save();
  panel(t->xmin, t->xmax, t->xpmin, t->xpmax, axis_with_zero_lines, "\\fix mm", xpl, "Transverse Phase-Space");
  particles(t->xmin, t->xmax, t->xpmin, t->xpmax, t->x, t->xp, t->q, t->cls);
  panel(t->ymin, t->ymax, t->ypmin, t->ypmax, axis_with_zero_lines, "\\fiy mm", ypl, "Transverse Phase-Space");
  particles(t->ymin, t->ymax, t->ypmin, t->ypmax, t->y, t->yp, t->q, t->cls);
  const Histogram& hx = t->hx;
  const Histogram& hy = t->hy;
  toolkit::graph.nbin = hy.nb;
  float lo = 0.0f, hi = 1.2f;
  // normalised divides the heights but leaves peak at its value from before, so peak still tells
  // whether there was charge, while the heights reach at most 1 and fit the fixed window up to
  // 1.2.
  if (hx.nb > 0 && hx.peak != 0.0f) {
    panel(t->xmin, t->xmax, lo, hi, axis_with_zero_lines, "\\fix mm", "\\finorm. particle density  ",
          "Transverse Distribution");
    line(hx);
    if (hy.nb > 0 && hy.peak != 0.0f) {
      panel(t->ymin, t->ymax, lo, hi, axis_with_zero_lines, "\\fiy mm", "\\finorm. particle density  ",
            "Transverse Distribution");
      line(hy);
    }
  }
  pg::unsa();
  pg::ebuf();
  pg::updt();
  fit_curves(fit_choices.pgex1,
             {FitTarget{1, 2, t->xmin, t->xmax, 0.0f, 1.2f, hx.centre, hx.height},
              FitTarget{2, 2, t->ymin, t->ymax, 0.0f, 1.2f, hy.centre, hy.height}},
             FitStyle::red_or_dashed);
  toolkit::titlez();
  pg::updt();
}

namespace {

// Pages of pgex2 and pgex3: phase space, momentum spread and the line charge density or
// the current (both: charge per unit of the abscissa times 1000).  The top of the density
// window, 1.2 times its peak, is computed in double precision and held to the
// single-precision range: a peak near 3.4e38 with its margin lies beyond it.
void longitudinal_page(LongitudinalPhaseSpace& s, bool against_time, int& id_f) {
  // In PGPLOT text \g makes the next letter Greek and \fi switches to italics, so the first label
  // reads as a capital delta followed by z mm.
  std::string xl = "\\gD\\fiz mm", el = "\\gD\\fipz/pz";
  if (against_time) {
    xl = s.time_mode ? "\\fiemission time ps" : "\\gD\\fit ps";
    if (s.time_mode) el = "\\gD\\fip/p";
  }
  // This comes after the time labels because at rest the ordinate holds pz in eV/c whatever the
  // abscissa is.
  if (s.at_rest) el = "\\fipz eV/c";
  pg::bbuf();
  pg::save();
  panel(s.lmin, s.lmax, s.emin, s.emax, axis_with_zero_lines, xl, el, "Longitudinal Phase-Space");
  particles(s.lmin, s.lmax, s.emin, s.emax, s.l, s.e, s.q, s.cls);

  const Histogram& he = s.he;
  float lo = 0.0f, hi = 1.2f;
  panel(s.emin, s.emax, lo, hi, axis_with_zero_lines, el, density_label, "Momentum Spread");
  line(he);

  const Histogram& hl = s.hl;
  // Unlike he, hl keeps its physical unit, so the window follows the peak: 50 A gives a top of 60.
  // A peak of 0 would leave a window without height, hence the fallback to 1.
  float top = hl.peak != 0.0f ? toolkit::within_single(1.2 * hl.peak) : 1.0f;
  float zero = 0.0f;
  if (against_time) {
    panel(s.lmin, s.lmax, zero, top, axis_with_zero_lines, "\\gD\\fit ps", "\\ficurrent A",
          "Longitudinal Distribution");
    line(hl);
  } else {
    panel(s.lmin, s.lmax, zero, top, axis_with_zero_lines, "\\gD\\fiz mm", "\\filine charge density nC/m",
          "Longitudinal Distribution");
    // A polyline needs at least two centres to show a segment.
    if (hl.nb > 1) line(hl);
  }
  pg::unsa();
  pg::ebuf();
  pg::updt();
  // The windows passed here repeat those of the panels, including top, so that the fit refers to
  // the same scales as the drawn curves.
  fit_curves(id_f,
             {FitTarget{1, 2, s.lmin, s.lmax, 0.0f, top, hl.centre, hl.height},
              FitTarget{2, 1, s.emin, s.emax, 0.0f, 1.2f, he.centre, he.height}},
             FitStyle::red_or_dashed);
  toolkit::titlez();
  pg::updt();
}

}  // namespace

void pgex2(int) {
  std::optional<LongitudinalPhaseSpace> s = longitudinal_phase_space_z();
  if (s) longitudinal_page(*s, false, fit_choices.pgex2);
}

void pgex3(int) {
  // Collecting these points also writes the rms time spread to deck::bunch.t_rms, so drawing this
  // page changes shared run state.
  std::optional<LongitudinalPhaseSpace> s = longitudinal_phase_space_t();
  if (s) longitudinal_page(*s, true, fit_choices.pgex3);
}

// ---------------------------------------------------------------------------------------
// Views

namespace {

void views_page(ViewPoints& v, const std::string& llabel) {
  // The windows are checked in place before the first panel because the views share them: front
  // and side use the same y range, side and top the same longitudinal range.
  toolkit::check(v.xmax, v.xmin);
  toolkit::check(v.ymax, v.ymin);
  toolkit::check(v.lmax, v.lmin);
  pg::bbuf();
  pg::save();
  panel(v.xmin, v.xmax, v.ymin, v.ymax, axis_with_zero_lines, "\\fix mm", "\\fiy mm", "Front view");
  particles(v.xmin, v.xmax, v.ymin, v.ymax, v.x, v.y, v.q, v.cls);
  panel(v.lmin, v.lmax, v.ymin, v.ymax, axis_with_zero_lines, llabel, "\\fiy mm", "Side view");
  particles(v.lmin, v.lmax, v.ymin, v.ymax, v.l, v.y, v.q, v.cls);
  panel(v.lmin, v.lmax, v.xmin, v.xmax, axis_with_zero_lines, llabel, "\\fix mm", "Top view");
  particles(v.lmin, v.lmax, v.xmin, v.xmax, v.l, v.x, v.q, v.cls);
  pg::unsa();
  pg::ebuf();
  toolkit::titlez();
  pg::updt();
}

}  // namespace

void pgex4(int) {
  std::optional<ViewPoints> v = views_z();
  if (v) views_page(*v, "\\gD\\fiz mm");
}

void pgex5(int) {
  std::optional<ViewPoints> v = views_t();
  if (v) views_page(*v, v->time_mode ? "\\fiemission time ps" : "\\gD\\fit ps");
}

void pgex10(int) {
  // z_plot returns its points directly rather than as an optional, so this page has no early exit.
  ZPlotPoints z = z_plot();
  toolkit::check(z.zmax, z.zmin);
  toolkit::check(z.xmax, z.xmin);
  toolkit::check(z.ymax, z.ymin);
  const char* zl = z.relative ? "\\gD \\fiz m" : "\\fiz m";
  pg::bbuf();
  pg::save();
  panel(z.zmin, z.zmax, z.xmin, z.xmax, axis_with_zero_lines, zl, "\\fix mm", "Longitudinal particle position");
  color_plot(z.z, z.x, z.cls);
  panel(z.zmin, z.zmax, z.ymin, z.ymax, axis_with_zero_lines, zl, "\\fiy mm", "");
  color_plot(z.z, z.y, z.cls);
  pg::unsa();
  pg::ebuf();
  toolkit::title();
  pg::updt();
}

// ---------------------------------------------------------------------------------------
// Core plots
//
// The tops of the windows (the core emittances' largest value, the ratio's 20 % above it,
// the brightness' and the core bunch length's 5 %) are taken in double precision and held
// to the single-precision range: a value near 3.4e38 with its margin lies beyond it, and
// the core emittance of a bunch of far spread may lie beyond it itself.

void pgex6(int) {
  const std::optional<CoreEmittance> c = core_emittance(run_log_field());
  if (!c) return;
  pg::bbuf();
  pg::save();
  // The entries hold references into c, which lives until the end of the function, so no curve is
  // copied.
  const struct {
    const std::vector<float>& y;
    const char* ylabel;
    const char* title;
  } panels[] = {
      {c->cemitx, "\\ge \\gp \\fimrad mm", "horizontal core emittance"},
      {c->cemity, "\\ge \\gp \\fimrad mm", "vertical core emittance"},
      {c->cemitz, "\\ge\\fiz \\gp \\fikeV mm", "longitudinal core emittance"},
  };
  for (const auto& p : panels) {
    // The last entry serves as the top, which covers the curve as long as the values rise with the
    // share of particles; the vector must not be empty.
    float x0 = 0.0f, x1 = 100.0f, y0 = 0.0f, y1 = toolkit::within_single(p.y.back());
    toolkit::check(y1, y0);
    // Set back so that the frame starts at 0 whatever check did to the lower limit.
    y0 = 0.0f;
    panel(x0, x1, y0, y1, axis_with_zero_lines, "\\fiParticles %", p.ylabel, p.title);
    pg::pt(c->n, c->perc.data(), p.y.data(), 1);
  }
  // The margin is added as an absolute value so that it lies above r_max for either sign: 1.5
  // gives 1.8, and -1 gives -0.8.
  float x0 = 0.0f, x1 = 100.0f, y0 = 0.0f, y1 = toolkit::within_single(c->r_max + std::fabs(0.2 * c->r_max));
  panel(x0, x1, y0, y1, axis_with_zero_lines, "\\fiParticles %", " ", "emittance ratio \\ge\\dx\\u/\\ge\\dy\\u");
  pg::pt(c->n, c->perc.data(), c->ratio.data(), 1);
  pg::unsa();
  pg::ebuf();
  pg::updt();
  toolkit::titlez();
  pg::updt();
}

void pgex8(int) {
  const std::optional<CoreCurve> c = core_brightness(run_log_field());
  if (!c) return;
  if (!logo(logo_word::fit_mode))
    std::cout << core::fline("(5X,'maximum brightness:        ',1PG12.4,'nC/(mrad mm)^2')", {c->maximum}) << '\n';
  // The ends of the charge list become the window, so the list must be non-empty and ordered by
  // charge.
  float x0 = c->charge.front(), x1 = c->charge.back();
  float y0 = 0.0f, y1 = toolkit::within_single(c->maximum + 0.05 * std::fabs(c->maximum));
  pg::bbuf();
  pg::save();
  panel(x0, x1, y0, y1, axis_with_zero_lines, "\\fiCharge nC", "\\fiB nC/mrad mm\\u2\\d", "transverse beam brightness");
  pg::pt(static_cast<int>(c->charge.size()), c->charge.data(), c->value.data(), 1);
  pg::updt();
  pg::unsa();
  pg::ebuf();
  // The zeros name neither a panel nor a window; the single curve of the page is handed over with
  // its data alone.
  fit_curves(fit_choices.pgex8, {FitTarget{0, 0, 0, 0, 0, 0, c->charge, c->value}}, FitStyle::red_and_dashed);
  toolkit::titlez();
  pg::updt();
}

void pgex9(int) {
  const std::optional<CoreCurve> c = core_bunch_length();
  if (!c) return;
  float x0 = c->charge.front(), x1 = c->charge.back();
  // The last value is taken as the largest: 2 mm gives a top of 2.1 mm.
  float y0 = 0.0f, y1 = toolkit::within_single(1.05 * c->value.back());
  pg::bbuf();
  pg::save();
  panel(x0, x1, y0, y1, axis_with_zero_lines, "\\fiCharge nC", "\\gs\\fiz mm", "core bunch length");
  pg::line(static_cast<int>(c->charge.size()), c->charge.data(), c->value.data());
  pg::updt();
  pg::unsa();
  pg::ebuf();
  fit_curves(fit_choices.pgex9, {FitTarget{0, 0, 0, 0, 0, 0, c->charge, c->value}}, FitStyle::red_and_dashed);
  toolkit::titlez();
  pg::updt();
}

// ---------------------------------------------------------------------------------------
// Free axes

void pgex200(const std::array<int, 2>& ind, int n) {
  const int j = ind[0], k = ind[1];
  std::optional<FreeAxesPoints> p = free_axes_points(j, k, deck::contrl.LSUB_ROT);
  if (!p) return;
  toolkit::check(p->xmax, p->xmin);
  toolkit::check(p->zmax, p->zmin);
  const bool projections = deck::contrl.LPROJECT_EMIT;
  // Axis 8 is the time axis; its label changes when the points turned out to carry emission times,
  // which is known only after free_axes_points has run.
  const std::string xl = axis_label(j == 8 && p->time_mode ? emission_time_label : j);
  const std::string zl = axis_label(k == 8 && p->time_mode ? emission_time_label : k);
  // The grid has to be set before the first panel: 2 by 2 leaves room for the two projections, 1
  // by 1 gives the phase plot the whole page.
  projections ? toolkit::c_pgsubp(2, 2) : toolkit::c_pgsubp(1, 1);
  pg::bbuf();
  pg::save();
  panel(p->xmin, p->xmax, p->zmin, p->zmax, axis_plain, xl, zl, " ");
  particles(p->xmin, p->xmax, p->zmin, p->zmax, p->xs, p->zs, p->qs, p->is);
  // Draws frame and ticks once more after the particles, which may have covered them.
  pg::box("bcnts", 0.0f, 0, "bcnts", 0.0f, 0);
  // Declared outside the branch because the fit targets further down still need them after the
  // panels are drawn.
  Histogram hx, hz;
  if (projections) {
    hz = normalised_projection(p->zs, p->qs, p->zmax, p->zmin);
    hx = normalised_projection(p->xs, p->qs, p->xmax, p->xmin);
    toolkit::graph.nbin = hx.nb;
    float lo = 0.0f, hi = 1.2f;
    panel(p->zmin, p->zmax, lo, hi, axis_with_zero_lines, zl, density_label, "");
    line(hz);
    panel(p->xmin, p->xmax, lo, hi, axis_with_zero_lines, xl, density_label, " ");
    line(hx);
  }
  pg::unsa();
  pg::ebuf();
  pg::updt();

  if (projections) {
    // The leading pair gives column and row: hz is drawn second, in column 2 of row 1, and hx
    // third, in column 1 of row 2.
    fit_curves(fit_choices.pgex200,
               {FitTarget{1, 2, p->xmin, p->xmax, 0.0f, 1.2f, hx.centre, hx.height},
                FitTarget{2, 1, p->zmin, p->zmax, 0.0f, 1.2f, hz.centre, hz.height}},
               FitStyle::red_or_dashed);
  } else if (logo(logo_word::fit_mode)) {
    // The fit goes through the points in the order of their abscissae.
    const int m = static_cast<int>(p->xs.size());
    // The indices are 1-based, hence the - 1 below. Abscissae 3, 1, 2 give the order 2, 3, 1, and
    // the ordinates are moved along so that the pairs stay together.
    std::vector<int> order(m);
    std::iota(order.begin(), order.end(), 1);
    toolkit::index4(m, p->xs, order);
    std::vector<float> xsp(m), zsp(m);
    for (int i = 0; i < m; ++i) {
      xsp[i] = p->xs[order[i] - 1];
      zsp[i] = p->zs[order[i] - 1];
    }
    // This target is a cloud of points rather than a curve, so a stored reference is drawn by
    // draw_reference_particles.
    fit_curves(fit_choices.pgex200, {FitTarget{0, 0, p->xmin, p->xmax, p->zmin, p->zmax, xsp, zsp}},
               FitStyle::red_wide_or_dashed, draw_reference_particles);
  }
  toolkit::titlez();
  pg::updt();
  (void)n;
}

// ---------------------------------------------------------------------------------------
// Spectra

void pgex301(int) {
  const std::optional<Spectrum> s = form_factor(zoom_window());
  if (!s) return;
  // The product is formed in double, so an a_max near the top of the single-precision range cannot
  // overflow before within_single holds it.
  float x0 = s->log_nu.front(), x1 = s->log_nu.back(), y0 = 0.0f, y1 = toolkit::within_single(1.15f * static_cast<double>(s->a_max));
  toolkit::check(y1, y0);
  pg::bbuf();
  pg::save();
  pg::sci(1);
  pgenv_s(x0, x1, y0, y1, 0, axis_log_x);
  pg::lab("\\gn [Hz]", "Amplitude", "Bunch Form Factor");
  pg::line(n_frequencies, s->log_nu.data(), s->amplitude.data());
  pg::updt();
  pg::unsa();
  pg::ebuf();
  fit_curves(fit_choices.pgex301, {FitTarget{0, 0, 0, 0, 0, 0, s->log_nu, s->amplitude}}, FitStyle::red_or_dashed);
  toolkit::title();
  pg::updt();
}

void pgex302(int) {
  const auto s = transverse_transform(zoom_window());
  if (!s) return;
  pg::bbuf();
  pg::save();
  pg::sci(1);
  // Keeps each window as it stands after check, so that the fit gets the limits actually drawn.
  float win[2][4];
  int row = 0;
  for (const Spectrum* sp : {&s->first, &s->second}) {
    // The lower limit is the spectrum's own minimum, not 0 as for the form factor.
    float x0 = sp->log_nu.front(), x1 = sp->log_nu.back(), y0 = sp->a_min, y1 = toolkit::within_single(1.15f * static_cast<double>(sp->a_max));
    toolkit::check(y1, y0);
    pg::env(x0, x1, y0, y1, 0, axis_log_x);
    pg::lab("\\gn [1/m]", "norm. Amplitude", " ");
    pg::line(n_frequencies, sp->log_nu.data(), sp->amplitude.data());
    win[row][0] = x0, win[row][1] = x1, win[row][2] = y0, win[row][3] = y1;
    ++row;
  }
  pg::updt();
  pg::unsa();
  pg::ebuf();
  // Both panels stand in column 1, the first transform in row 1 and the second in row 2, matching
  // the order of the loop.
  fit_curves(fit_choices.pgex302,
             {FitTarget{1, 1, win[0][0], win[0][1], win[0][2], win[0][3], s->first.log_nu, s->first.amplitude},
              FitTarget{1, 2, win[1][0], win[1][1], win[1][2], win[1][3], s->second.log_nu, s->second.amplitude}},
             FitStyle::red_or_dashed);
  toolkit::title();
  pg::updt();
}

}  // namespace kvora::beamview
