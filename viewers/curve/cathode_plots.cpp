// Page 4, rows 12 to 17: the beam beside a part of it (without its cross-over particles,
// or a chosen sub-ensemble) against z, and the emission at the cathode against time.
#include <string>
#include <vector>

#include "viewers/curve/plot_frame.hpp"
#include "viewers/curve/plots.hpp"
#include "viewers/curve/tables.hpp"
#include "viewers/curve/zoom.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"

namespace kvora::curveview {

namespace {

namespace pg = toolkit::pg;
using toolkit::fexist;

constexpr float margin = 0.2f;
// Indexed by the row number itself, so 18 entries reach row 17. Being static, an entry handed to
// fit_protocol keeps its value between calls.
int id_f[18] = {};

struct PartTexts {
  const char* ylabel;
  const char* cross_title;  // unit 19 holds .Cr_emit
  const char* sub_title;    // unit 19 holds .Sub_emit
};

// Indexed by row - 12, so the entries must stay in the order of rows 12, 13 and 14.
constexpr PartTexts part_texts[3] = {
    {"\\ge \\gp \\fimrad mm ", "Emittance with and without cross over particles", "Sub-ensemble emittance"},
    {"\\gs\\fix \\gs\\fiy \\fi mm ", "beam size without cross over particles", "Beam size of sub-ensemble"},
    {"charge %", "Charge of cross over particles", "Charge of sub-ensemble"},
};

struct TimePlot {
  const char* ylabel;
  const char* title;
};

constexpr TimePlot time_plots[3] = {
    {"\\fiEz V/m", "Space Charge field at the Cathode"},
    {"\\fiQ nC", "Charge emission vs. time"},
    {"\\fiz m", "Bunch position vs.time"},
};

}  // namespace

// Gives 100 times one charge over the sum of both: charges 1 and 3 make 25 for a sub-ensemble,
// which counts part_charge, and 75 otherwise, which counts rest_charge. A zero sum returns false
// before the division and leaves percent untouched.
bool charge_fraction(float part_charge, float rest_charge, bool sub_ensemble, float& percent) {
  const double total = static_cast<double>(part_charge) + rest_charge;  // no overflow near the largest float
  if (total == 0.0) return false;
  percent = static_cast<float>(100.0 * (sub_ensemble ? part_charge : rest_charge) / total);
  return true;
}

// Draws row 14 as one curve and rows 12 and 13 as four. The frame is drawn even when the tables
// are absent, with no points in it.
void part_of_beam(int row, int capacity) {
  if (row < 12 || row > 14) return;
  const bool sub = fexist(has::sub_emit);
  static const core::Layout seven("(7E12.4)"), eight("(8E12.4)");
  const bool fraction = row == 14;
  PlotData d(fraction ? 1 : 4, fraction ? 0 : 2);
  if (fexist(has::xemit) && fexist(has::yemit) && (fexist(has::cr_emit) || sub)) {
    // The order of this list fixes the first index of a cycle: 0 and 1 are the x and y tables of
    // the whole beam, 2 is the table of the part, which also supplies z.
    read_cycles({{unit::xemit, &seven, 7}, {unit::yemit, &seven, 7}, {unit::part, &eight, 8}}, capacity,
                [&](const Cycle& c) {
                  const float z = static_cast<float>(c[2][0]);
                  if (!in_window(Abscissa::z, z)) return false;
                  auto v = [&](std::size_t t, std::size_t k) { return static_cast<float>(c[t][k]); };
                  if (row == 12) {
                    // The part's two values go in first as curves 1 and 2, the whole beam's as 3
                    // and 4; the curve numbers given to max_of below rely on this order.
                    d.add(z, {v(2, 4), v(2, 5), v(0, 5), v(1, 5)});
                  } else if (row == 13) {
                    d.add(z, {v(2, 2), v(2, 3), v(0, 3), v(1, 3)});
                  } else {
                    float percent = 0.0f;
                    if (!charge_fraction(v(2, 6), v(2, 7), sub, percent)) return false;  // no charge
                    d.add(z, {percent});
                  }
                  return true;
                });
  }
  if (!fraction) d.report();
  Ranges r = x_range(d);
  r.ymin = 0.0f;
  // The top of the ordinate comes from curves 1 to 4 in row 12, from 1 and 2 in row 13 and from
  // the single curve in row 14.
  r.ymax = plus_part(d.max_of(1, row == 12 ? 4 : row == 13 ? 2 : 1), margin);
  r.check();
  const PartTexts& t = part_texts[row - 12];
  draw_plot(d, r, z_label, t.ylabel, sub ? t.sub_title : t.cross_title);
  outline_overlay(r, Outline::once);
  page_title();
  rewind_all({unit::xemit, unit::yemit, unit::part});
}

void cathode_plots(int row, int capacity) {
  if (row < 15 || row > 17) return;
  static const core::Layout cathode("(7E12.4,L3)");
  PlotData d(row == 15 ? 2 : row == 16 ? 1 : 3, 1);
  if (fexist(has::cathode)) {
    // The layout ends in a logical field, but only the seven numbers before it are asked for. The
    // time is column 1, because column 0 holds the position.
    read_cycles({{unit::cathode, &cathode, 7}}, capacity, [&](const Cycle& c) {
      const auto v = [&](std::size_t k) { return static_cast<float>(c[0][k]); };
      const float t = v(1);
      if (!in_window(Abscissa::time, t)) return false;
      if (row == 15) d.add(t, {v(2), -v(3)});
      else if (row == 16) d.add(t, {v(4)});
      else d.add(t, {v(0), v(0) + v(5), v(0) + v(6)});
      return true;
    });
  }
  d.report();
  Ranges r = x_range(d);
  // Curve 1 alone sets both ends of the ordinate.
  r.ymin = minus_part(d.min_of(1, 1), margin);
  r.ymax = plus_part(d.max_of(1, 1), margin);
  r.check();
  const TimePlot& p = time_plots[row - 15];
  draw_plot(d, r, "\\fit ns", p.ylabel, p.title);
  if (row == 17) {
    // The numbers tie each text to its curve: head is curve 3, average curve 1 and tail curve 2,
    // so they must follow any reordering of the values added for row 17.
    const std::vector<std::string> texts = {" head", " average", " tail"};
    const std::vector<int> numbers = {3, 1, 2};
    float x = 0.83f;
    toolkit::legend(texts, numbers, x, "TL");
  }
  fit_protocol(id_f[row], d, 1, 2);
  page_title();
  rewind(unit::cathode);
}

}  // namespace kvora::curveview
