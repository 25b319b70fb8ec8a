// Page 2, rows 1 to 4: the RF phase scans of the cavities, one curve per scanned cavity;
// page 3: the figures of merit of a parameter scan against the scanned value, and
// histograms of those of a random error study.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "viewers/toolkit/fit_menu.hpp"
#include "viewers/curve/plot_frame.hpp"
#include "viewers/curve/plots.hpp"
#include "viewers/curve/tables.hpp"
#include "viewers/curve/zoom.hpp"
#include "viewers/toolkit/binning.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::curveview {

namespace {

namespace pg = toolkit::pg;
using toolkit::fexist;
using toolkit::labels;
using toolkit::logo;
namespace logo_word = toolkit::logo_word;

constexpr float margin = 0.2f;

// ---------------------------------------------------------------------------------------
// Phase scans

struct PhaseCurve {
  std::vector<float> phase;  // deg
  std::vector<float> value;
};

struct PhasePlot {
  const char* ylabel;
  const char* title;
};
constexpr PhasePlot phase_plots[4] = {
    {"\\fiE\\dkin\\u MeV", "Energy vs. Phase"},
    {"\\fidE/dz MeV/deg", "dE/dz vs. Phase"},
    {"\\gs\\dz\\u/\\gs\\dz0\\u", "Compression factor vs. Phase"},
    {"\\gs\\dz\\u\\gb\\d0\\u/\\gs\\dz0\\u\\gb", "Compression factor vs. Phase"},
};

int id_f_phase = 0;

// The curves of the phase-scan table: a block of max_points lines per scanned cavity,
// the lines inside the phase window.  Row 2 differentiates the energy within each block.
// A line without a previous energy (the first of its block, or one after a trial in which
// the reference particle did not get through and the table holds the energy 0) gets the
// value 0 rather than a step from nothing; a line at the phase of the line before it gets
// no point.
std::vector<PhaseCurve> read_phase_scan(int row, int max_curves, int max_points) {
  static const core::Layout four("(4E12.4)");
  std::vector<PhaseCurve> curves;
  if (!fexist(has::pscan) || max_curves < 1 || max_points < 1) return curves;
  const long max_lines = static_cast<long>(max_curves) * max_points;
  long lines = 0;
  bool block_open = false;
  float e_prev = 0.0f, phi_prev = 0.0f;  // MeV, deg: the previous line shown in this block
  float phase = 0, energy = 0, compress = 0, ratio = 0;
  while (lines < max_lines && read_fixed(unit::pscan, four, phase, energy, compress, ratio)) {
    if (!block_open) {
      curves.emplace_back();
      block_open = true;
      e_prev = 0.0f;
    }
    ++lines;
    if (in_window(Abscissa::phase, phase)) {
      PhaseCurve& c = curves.back();
      switch (row) {
        case 1: c.phase.push_back(phase), c.value.push_back(energy); break;
        case 2:
          if (e_prev == 0.0f) {
            c.phase.push_back(phase), c.value.push_back(0.0f);
          } else if (phase != phi_prev) {
            c.phase.push_back(phase);
            c.value.push_back((energy - e_prev) / (phase - phi_prev));
          }
          e_prev = energy;
          phi_prev = phase;
          break;
        case 3: c.phase.push_back(phase), c.value.push_back(compress); break;
        default: c.phase.push_back(phase), c.value.push_back(compress * ratio); break;
      }
    }
    if (lines % max_points == 0) block_open = false;
  }
  if (lines == max_lines && more_lines(unit::pscan)) note_capacity(max_curves * max_points, unit::pscan);
  return curves;
}

// ---------------------------------------------------------------------------------------
// Label files

constexpr int label_entries = 11;
constexpr std::size_t label_length = 80;

// Reads up to eleven entries of three lines (abscissa label, ordinate label, title) of the
// label file on `u` into `labels` from entry `first`; the file's `fexist` word is cleared
// once an entry has been read, so that later drawings keep the texts (and titles set by the
// user).  With `histogram` the entries become the labels of a histogram of the value: the
// title is cut before its "vs", the ordinate label becomes the abscissa label and the
// ordinate counts the runs.  A line that cannot be read ends the reading with a message
// (the entries read before it stay) and gives false: the plot is not drawn.
bool read_labels(int u, int word, int first, bool histogram) {
  if (!fexist(word)) return true;
  for (int k = 0; k < label_entries; ++k) {
    std::string line[3];
    for (std::string& l : line) {
      const core::ReadStatus st = read_text(u, l);
      if (st == core::ReadStatus::end_of_file) return true;
      if (st == core::ReadStatus::error) {
        std::cout << core::fline("(/,10X,'Error reading labels')") << '\n';
        return false;
      }
      l = toolkit::fit_text(l, label_length);
    }
    toolkit::LabelEntry& e = labels(first + k);
    e.abscissa = line[0];
    e.ordinate = line[1];
    e.title = line[2];
    if (histogram) {
      const std::size_t vs = e.title.find("vs");
      if (vs != std::string::npos) e.title = e.title.substr(0, vs);
      e.abscissa = e.ordinate;
      e.ordinate = "\\fioccurence";
    }
    fexist(word) = false;
  }
  return true;
}

int id_f_scan[12] = {};
int id_f_error[42] = {};

}  // namespace

// ---------------------------------------------------------------------------------------

void phase_scan(int row, int max_curves, int max_points) {
  if (row < 1 || row > 4) return;
  const std::vector<PhaseCurve> curves = read_phase_scan(row, max_curves, max_points);
  Ranges r;
  float emin = std::numeric_limits<float>::max(), emax = -emin;
  r.xmin = std::numeric_limits<float>::max();
  r.xmax = -r.xmin;
  bool any = false;
  for (const PhaseCurve& c : curves)
    for (std::size_t k = 0; k < c.phase.size(); ++k) {
      r.xmin = std::min(r.xmin, c.phase[k]);
      r.xmax = std::max(r.xmax, c.phase[k]);
      emin = std::min(emin, c.value[k]);
      emax = std::max(emax, c.value[k]);
      any = true;
    }
  if (!any) r = Ranges{}, emin = emax = 0.0f;
  switch (row) {
    case 1: r.ymin = 0.0f, r.ymax = plus_part(emax, margin); break;
    case 2:
    case 3: r.ymin = minus_part(emin, margin), r.ymax = plus_part(emax, margin); break;
    default: {
      // In double precision, held to the single-precision range (as the margins above).
      const double spread = 0.1 * (static_cast<double>(emax) - emin);
      r.ymin = toolkit::within_single(emin - spread), r.ymax = toolkit::within_single(emax + spread);
      break;
    }
  }
  r.check();
  const PhasePlot& p = phase_plots[row - 1];
  pg::bbuf();
  pg::save();
  draw_frame(r, "\\fiphase deg", p.ylabel, p.title);
  std::vector<std::string> texts;
  std::vector<int> numbers;
  for (std::size_t j = 0; j < curves.size(); ++j) {
    const int number = static_cast<int>(j) + 1;
    const PhaseCurve& c = curves[j];
    toolkit::curve_style(number);
    if (!c.phase.empty()) pg::line(static_cast<int>(c.phase.size()), c.phase.data(), c.value.data());
    pg::sls(1);
    texts.push_back("Scan No." + core::fmt_i(number, 2, 2));
    numbers.push_back(number);
  }
  pg::sci(1);
  if (curves.size() > 1) {
    float x = 0.81f;
    toolkit::legend(texts, numbers, x, "TR");
  }
  pg::unsa();
  pg::ebuf();
  pg::updt();
  if (row == 1 && !curves.empty()) fit_protocol(id_f_phase, curves[0].phase, curves[0].value, {});
  page_title();
  rewind(unit::pscan);
}

void scan_curve(int choice, int capacity) {
  if (choice < 1 || choice > 11) return;
  PlotData d(1, 1);
  if (fexist(has::scan)) {
    std::vector<float> z, y;
    read_cycles({{unit::scan, nullptr, 12}}, capacity, [&](const Cycle& c) {
      const std::vector<double>& v = c[0];
      const float value = static_cast<float>(v[0]);
      if (!in_window(Abscissa::scan, value)) return false;
      z.push_back(value);
      y.push_back(static_cast<float>(choice == 11 ? v[1] : v[static_cast<std::size_t>(choice + 1)]));
      return true;
    });
    // The points in order of the scanned value; the statistics meet them in file order.
    for (std::size_t i = 0; i < z.size(); ++i) toolkit::mami(1, static_cast<int>(i) + 1, d.stats, z[i], y[i]);
    std::vector<int> order(z.size());
    std::iota(order.begin(), order.end(), 1);
    toolkit::index4(static_cast<int>(z.size()), z, order);
    for (int k : order) {
      d.x.push_back(z[static_cast<std::size_t>(k - 1)]);
      d.y[0].push_back(y[static_cast<std::size_t>(k - 1)]);
    }
  }
  if (!read_labels(unit::lab, has::lab, 1, false)) {
    // Nothing drawn; the next drawing reads the tables from their first lines again.
    rewind(unit::scan);
    rewind(unit::lab);
    return;
  }
  if (!logo(logo_word::fit_mode)) d.report();
  Ranges r = x_range(d);
  const float hi = d.max_of(1, 1), lo = d.min_of(1, 1);
  // In double precision, held to the single-precision range: the spread of two values
  // finite in single precision may lie beyond it.
  const double top = hi + std::fabs(0.1 * (static_cast<double>(hi) - lo));
  r.ymax = toolkit::within_single(top);
  r.ymin = toolkit::within_single(lo - std::fabs(0.1 * (top - lo)));
  r.check();
  const toolkit::LabelEntry& l = labels(choice);
  pg::bbuf();
  pg::save();
  draw_frame(r, l.abscissa, l.ordinate, l.title);
  if (d.np() > 0) {
    pg::line(d.np(), d.x.data(), d.y[0].data());
    pg::pt(d.np(), d.x.data(), d.y[0].data(), 5);
  }
  pg::unsa();
  pg::ebuf();
  pg::updt();
  fit_protocol(id_f_scan[choice], d, 1, 2);
  page_title();
  rewind(unit::scan);
  if (fexist(has::lab)) rewind(unit::lab);
}

void error_histogram(int choice, int capacity, int nbins_asked) {
  if (choice < 31 || choice > 41) return;
  std::vector<float> runs;
  if (fexist(has::error)) {
    read_cycles({{unit::error, nullptr, 12}}, capacity, [&](const Cycle& c) {
      const std::vector<double>& v = c[0];
      runs.push_back(static_cast<float>(choice == 41 ? v[1] : v[static_cast<std::size_t>(choice - 29)]));
      return true;
    });
  }
  const int n = static_cast<int>(runs.size());
  // The grid from `lower` to `upper` and its bin width in double precision, as the sums:
  // the runs' values are single-precision numbers, the width of a grid over values near
  // -+3e38 (6e38 across) is not.
  double lower = 0.0, upper = 0.0;
  double average = 0.0, rms = 0.0;  // summed in double: values near the largest float do not overflow
  int nbin = std::clamp(nbins_asked, 1, max_bins);
  if (n > 0) {
    lower = *std::min_element(runs.begin(), runs.end());
    upper = *std::max_element(runs.begin(), runs.end());
    if (upper == lower) {
      nbin = 1;
      lower -= 1e-6 * std::fabs(lower);
      upper += 1e-6 * std::fabs(upper);
    } else {
      upper += 1e-7 * std::fabs(upper);  // the largest value falls into the last bin
    }
    double sum = 0.0;
    for (float v : runs) sum += v;
    average = sum / n;
    double square = 0.0;
    for (float v : runs) square += (v - average) * (v - average);
    square /= n;
    rms = square > 0.0 ? std::sqrt(square) : 0.0;
  }
  std::cout << core::fline("(/,5X,'number of runs: ',I6,/,5X,'average value:  ',1P,E12.4,/,5X,'rms value:      ',1P,E12.4)",
                           n, average, rms)
            << '\n';
  if (!read_labels(unit::lab_e, has::lab_e, 41, true)) {
    rewind(unit::error);
    rewind(unit::lab_e);
    return;
  }
  if (upper == lower) {
    // No run, or every run at 0: the collapsed range widened as `check` widens it.
    float top = 0.0f, bottom = 0.0f;
    toolkit::check(top, bottom);
    upper = top;
    lower = bottom;
  }
  const double delta = (upper - lower) / nbin;
  std::vector<float> counts(static_cast<std::size_t>(nbin), 0.0f), centres(static_cast<std::size_t>(nbin));
  for (float v : runs) {
    int ibin = 0, inside = 0;
    toolkit::bin(v, upper, lower, delta, nbin, ibin, inside);
    // A value inside that rounding puts past the last bin belongs to the last one.
    if (inside) counts[static_cast<std::size_t>(std::clamp(ibin, 1, nbin) - 1)] += 1.0f;
  }
  // Bin i from lower + (i - 1) delta to lower + i delta, drawn in single precision.
  const auto edge = [&](int i) { return toolkit::within_single(lower + i * delta); };
  for (int i = 1; i <= nbin; ++i)
    centres[static_cast<std::size_t>(i - 1)] = toolkit::within_single(lower + (i - 0.5) * delta);
  const float top = *std::max_element(counts.begin(), counts.end());
  // The abscissa half a bin beyond the grid, ten bins more on each side for a single bin.
  const double room = nbin == 1 ? 10.5 * delta : 0.5 * delta;
  Ranges r;
  r.xmin = toolkit::within_single(lower - room);
  r.xmax = toolkit::within_single(upper + room);
  r.ymin = 0.0f;
  r.ymax = top > 0.0f ? toolkit::within_single(1.1f * static_cast<double>(top)) : 1.0f;
  const toolkit::LabelEntry& l = labels(choice + 10);
  pg::bbuf();
  pg::save();
  pg::sfs(2);
  draw_frame(r, l.abscissa, l.ordinate, l.title);
  for (int fill : {2, 3}) {
    pg::sfs(fill);
    for (int i = 0; i < nbin; ++i) pg::rect(edge(i), edge(i + 1), 0.0f, counts[static_cast<std::size_t>(i)]);
  }
  pg::unsa();
  pg::ebuf();
  pg::updt();
  if (logo(logo_word::fit_mode)) {
    // The counts against the bin centres; the curve a fit hands back drawn solid in red.
    int& id = id_f_error[choice];
    if (!logo(logo_word::hardcopy)) toolkit::fit_menu(id);
    toolkit::fit(id, 1, 1, nbin, centres, counts);
    toolkit::FitVariables& f = toolkit::fit_variables;
    if (f.n_fit > 0) {
      pg::bbuf();
      pg::save();
      pg::sci(2);
      pg::line(f.n_fit, f.x_fit.data(), f.y_fit1.data());
      pg::unsa();
      pg::ebuf();
    }
    f.release();
  }
  page_title();
  rewind(unit::error);
  if (fexist(has::lab_e)) rewind(unit::lab_e);
}

void ask_bin_count() {
  int& nbin = toolkit::graph.nbin;
  std::cout << core::fline("(5X,'Current number of bins: ',I4)", nbin) << '\n';
  for (;;) {
    int asked = 0;
    if (toolkit::ask_values("     Enter new number of bins: ", asked) && asked >= 1 && asked <= max_bins) {
      nbin = asked;
      return;
    }
    std::cout << "     The number of bins is a whole number from 1 to " << max_bins << '\n';
  }
}

}  // namespace kvora::curveview
