// Page 1, rows 1 to 13: the rms values of the emittance tables and the reference particle
// against z, one table of members.
#include <cmath>
#include <string_view>

#include "viewers/curve/plot_frame.hpp"
#include "viewers/curve/plots.hpp"
#include "viewers/curve/tables.hpp"
#include "viewers/curve/zoom.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"

namespace kvora::curveview {

namespace {

namespace pg = toolkit::pg;

// Decides three things for a row: which tables read_member reads, whether the plot has one curve
// or two, and which tables rms_curves rewinds at the end.
enum class Source { xy, zemit, ref };
// The rule for the lower end of the ordinate, applied by ordinate_range; the upper end is found
// the same way for all three.
enum class Range { zero_to_max, min_to_max, zero_or_min_to_max };

struct Member {
  Source source;
  int column;  // column (from 0) of the curve; for xy of .Xemit and of .Yemit
  const char* ylabel;
  const char* title;
  Range range;
  Outline outline;
};

// Rows 1 to 13 (row 12 is drawn in two panels by its own routine).
constexpr Member members[13] = {
    {Source::xy, 5, "\\ge \\gp \\fimrad mm ", "Transverse Emittance", Range::zero_to_max, Outline::once},
    {Source::xy, 3, "\\gs\\fix \\gs\\fiy \\fimm", "Beam Size", Range::zero_to_max, Outline::once},
    {Source::xy, 4, "\\fipx/pz  py/pz mrad", "Beam Divergence", Range::zero_to_max, Outline::once},
    {Source::zemit, 5, "\\ge\\fiz \\gp \\fikeV mm", "Longitudinal Emittance", Range::zero_to_max, Outline::once},
    {Source::zemit, 3, "\\gs\\fiz mm", "Bunch Length", Range::zero_to_max, Outline::once},
    {Source::zemit, 4, "\\gD\\fiE keV", "rms Energy Spread", Range::zero_to_max, Outline::once},
    {Source::zemit, 6, "\\gD\\fiE keV", "correlated Energy Spread", Range::min_to_max, Outline::mirrored},
    {Source::zemit, 2, "\\fiE MeV", "average particle energy", Range::min_to_max, Outline::once},
    {Source::zemit, 2, "\\gb  (electrons)", "Particle velocity", Range::min_to_max, Outline::once},
    {Source::ref, 2, "\\fip\\dz  MeV/c", "longitudinal momentum of reference particle", Range::zero_or_min_to_max,
     Outline::mirrored},
    {Source::ref, 3, "\\fidp\\dz\\u/dz MeV/c/m", "momentum change of reference particle", Range::min_to_max,
     Outline::mirrored},
    {Source::ref, 5, "\\fix mm", "off-axis trajectory of reference particle (w.o. space charge)", Range::min_to_max,
     Outline::mirrored},
    {Source::ref, 4, "\\fiLarmor angle  rad", "Larmor angle", Range::min_to_max, Outline::mirrored},
};
// Rows 8 and 9 read the same .Zemit column, the energy in MeV; this row number alone sends it
// through electron_beta.
constexpr int velocity_row = 9;
// For this row the column of the member entry is not used: read_member takes x and y from columns
// 5 and 6 together.
constexpr int trajectory_row = 12;
constexpr int ref_values = 7;  // numbers of a .ref line read: z, t, pz, dpz/dz, Larmor, x, y

// Seven fields of twelve characters each. The layout is built on the first call and then kept, so
// the pointers to it handed to read_cycles stay valid.
const core::Layout& emittance_layout() {
  static const core::Layout layout("(7E12.4)");
  return layout;
}

// Fit choices remembered by each row.
int id_f[14] = {};

// The points of a member: two curves for the .Xemit/.Yemit pair and row 12.
PlotData read_member(int row, const Member& m, int capacity) {
  // The number of curves set here has to match the number of values in each d.add below: two for
  // the xy pair and for row 12, one otherwise.
  const bool two = m.source == Source::xy || row == trajectory_row;
  PlotData d(two ? 2 : 1, two ? 2 : 1);
  const core::Layout& seven = emittance_layout();
  switch (m.source) {
    case Source::xy:
      if (toolkit::fexist(has::xemit) && toolkit::fexist(has::yemit))
        read_cycles({{unit::xemit, &seven, 7}, {unit::yemit, &seven, 7}}, capacity, [&](const Cycle& c) {
          // The two tables are paired line by line, not by z: the .Xemit value is drawn at the z
          // of the .Yemit line read with it.
          const float z = static_cast<float>(c[1][0]);  // the z of the .Yemit line
          if (!in_window(Abscissa::z, z)) return false;
          d.add(z, {static_cast<float>(c[0][m.column]), static_cast<float>(c[1][m.column])});
          return true;
        });
      break;
    case Source::zemit:
      if (toolkit::fexist(has::zemit))
        read_cycles({{unit::zemit, &seven, 7}}, capacity, [&](const Cycle& c) {
          const float z = static_cast<float>(c[0][0]);
          if (!in_window(Abscissa::z, z)) return false;
          const float v = static_cast<float>(c[0][m.column]);
          d.add(z, {row == velocity_row ? electron_beta(v) : v});
          return true;
        });
      break;
    case Source::ref:
      if (toolkit::fexist(has::ref))
        read_cycles({{unit::ref, nullptr, ref_values}}, capacity, [&](const Cycle& c) {
          const float z = static_cast<float>(c[0][0]);
          if (!in_window(Abscissa::z, z)) return false;
          if (row == trajectory_row) d.add(z, {static_cast<float>(c[0][5]), static_cast<float>(c[0][6])});
          else d.add(z, {static_cast<float>(c[0][m.column])});
          return true;
        });
      break;
  }
  return d;
}

// Sets the ordinate limits from curves `first` to `last`, counted from 1, so that curves sharing a
// frame share one range. The abscissa limits in `r` are left alone.
void ordinate_range(const PlotData& d, int first, int last, Range rule, Ranges& r) {
  const float hi = d.max_of(first, last), lo = d.min_of(first, last);
  r.ymax = plus_part(hi, 0.2f);
  switch (rule) {
    case Range::zero_to_max: r.ymin = 0.0f; break;
    case Range::min_to_max: r.ymin = minus_part(lo, 0.2f); break;
    // A curve that stays above zero is shown from zero: a lowest value of 2 gives 0, while one of
    // -3 gives a limit a margin below -3.
    case Range::zero_or_min_to_max: r.ymin = lo > 0.0f ? 0.0f : minus_part(lo, 0.2f); break;
  }
}

// Row 12: x in the upper panel, y in the lower, each over its own range.
void trajectory_panels(PlotData& d) {
  // Both panels start from a copy of the same z range, so they line up in z and the limits set for
  // x do not carry over to y.
  const Ranges base = x_range(d);
  const char* labels[2] = {"\\fix mm", "\\fiy mm"};
  const char* titles[2] = {members[trajectory_row - 1].title, ""};
  for (int k = 1; k <= 2; ++k) {
    Ranges r = base;
    ordinate_range(d, k, k, Range::min_to_max, r);
    r.check();
    pg::bbuf();
    pg::save();
    draw_frame(r, z_label, labels[k - 1], titles[k - 1]);
    // Without points the frame and labels are still drawn, only the line is left out. Curve
    // numbers count from 1, the vectors in d.y from 0.
    if (d.np() > 0) pg::line(d.np(), d.x.data(), d.y[static_cast<std::size_t>(k - 1)].data());
    pg::unsa();
    pg::ebuf();
    outline_overlay(r, Outline::mirrored);
  }
}

}  // namespace

// Uses gamma = 1 + T/mc^2 and beta = sqrt(gamma^2 - 1)/gamma. At 0.511 MeV gamma is 2 and beta
// 0.866. The max turns a slightly negative energy into 0 instead of the root of a negative number.
float electron_beta(float e_kin) {
  const float gamma = 1.0f + e_kin / electron_rest_energy_mev;
  return std::sqrt(std::max(0.0f, gamma * gamma - 1.0f)) / gamma;
}

// The same root without the division by gamma: 0.511 MeV gives gamma 2 and a result of 1.732.
float electron_beta_gamma(float e_kin) {
  const float gamma = 1.0f + e_kin / electron_rest_energy_mev;
  return std::sqrt(std::max(0.0f, gamma * gamma - 1.0f));
}

void rms_curves(int row, int capacity) {
  // Also keeps the indices row - 1 into members and row into id_f within bounds.
  if (row < 1 || row > 13) return;
  const Member& m = members[row - 1];
  PlotData d = read_member(row, m, capacity);
  d.report();
  if (row == trajectory_row) {
    trajectory_panels(d);
  } else {
    Ranges r = x_range(d);
    ordinate_range(d, 1, d.ncurves(), m.range, r);
    r.check();
    draw_plot(d, r, z_label, m.ylabel, m.title);
    // Each row passes its own id_f entry, so a fit chosen for one row does not alter another's.
    // Row 12 takes the other branch and has no fit.
    fit_protocol(id_f[row], d, d.ncurves());
    outline_overlay(r, m.outline);
  }
  page_title(m.source == Source::ref);
  // The tables are read forward from their current position, so they go back to the first line
  // here for the next drawing.
  switch (m.source) {
    case Source::xy: rewind_all({unit::xemit, unit::yemit}); break;
    case Source::zemit: rewind(unit::zemit); break;
    case Source::ref: rewind(unit::ref); break;
  }
}

}  // namespace kvora::curveview
