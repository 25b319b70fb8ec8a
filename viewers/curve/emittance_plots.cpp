// Page 4, rows 1 to 11: emittances beyond the plain rms values against z: reduced
// emittances (the correlation with z, or with z and energy, taken out) and their
// differences, the correlated contributions of second and third order, the longitudinal
// emittance without its correlations, trace-space beside phase-space emittances, and core
// emittances at four beam fractions.  One table of members.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "viewers/curve/plot_frame.hpp"
#include "viewers/curve/plots.hpp"
#include "viewers/curve/tables.hpp"
#include "viewers/curve/zoom.hpp"
#include "viewers/toolkit/binning.hpp"
#include "viewers/toolkit/records.hpp"

namespace kvora::curveview {

namespace {

using toolkit::fexist;

const core::Layout seven("(7E12.4)");
const core::Layout five("(5E12.4)");
const core::Layout thirteen("(13E12.4)");

// The correlated contributions are written in units that 10^6 turns into pi mrad mm.
constexpr double contribution_scale = 1e6;

using Values = std::vector<float>;
using Compute = std::function<Values(const Cycle&)>;

struct Member {
  std::vector<TableRead> reads;  // one line of each per cycle, in this order
  std::vector<int> needs;        // fexist words of the tables that must exist
  Compute values;
  int ymax_curves;               // curves 1..this set the ordinate maximum
  const char* ylabel;
  const char* title;
  std::vector<std::string> legend;
  float legend_x;
};

float col(const Cycle& c, std::size_t table, std::size_t column) {
  return static_cast<float>(c[table][column]);
}

// The contributions of one plane of .Xemit2 or .Yemit2 and their sum.
Values contributions(const std::vector<double>& v) {
  Values out;
  double sum = 0.0;
  for (int k : {1, 2, 4, 5}) {
    const double c = std::fabs(v[static_cast<std::size_t>(k)]) * contribution_scale;
    out.push_back(toolkit::within_single(c));
    sum += c;
  }
  out.push_back(toolkit::within_single(sum));  // four values near 3.4e38 sum beyond it
  return out;
}

const std::vector<std::string> core_fractions = {" \\fi100%", " \\fi 95%", " \\fi 90%", " \\fi 80%"};
const std::vector<std::string> core99_fractions = {" \\fi100%", " \\fi 99.99%", " \\fi 99.90%", " \\fi 99.00%"};

Member member(int row) {
  const TableRead xr{unit::xemit, &seven, 7}, yr{unit::yemit, &seven, 7}, zr{unit::zemit, &seven, 7};
  const TableRead x2{unit::xemit2, &seven, 7}, y2{unit::yemit2, &seven, 7}, z2{unit::zemit2, &seven, 7};
  const TableRead tr{unit::tremit, &five, 5};
  const char* emit_label = "\\ge \\gp \\fimrad mm ";
  const std::vector<std::string> reduced = {"\\fihor. emittance", "\\fiver. emittance", "\\fired. hor. emit.",
                                            "\\fired. ver. emit."};
  switch (row) {
    case 1:
    case 2:
      return {{xr, yr, x2, y2},
              {has::xemit, has::yemit, has::xemit2, has::yemit2},
              [row](const Cycle& c) {
                const std::size_t r = row == 1 ? 3 : 6;  // reduced by z, or by z and energy
                return Values{col(c, 0, 5), col(c, 1, 5), col(c, 2, r), col(c, 3, r)};
              },
              4,
              emit_label,
              row == 1 ? "Transverse emittance & reduced emittance Z" : "Transverse emittance & reduced emittance Z & E",
              reduced,
              0.76f};
    case 3:
      return {{xr, yr, x2, y2},
              {has::xemit, has::yemit, has::xemit2, has::yemit2},
              [](const Cycle& c) {
                return Values{col(c, 0, 5) - col(c, 2, 3), col(c, 1, 5) - col(c, 3, 3), col(c, 0, 5) - col(c, 2, 6),
                              col(c, 1, 5) - col(c, 3, 6)};
              },
              4,
              emit_label,
              "Emittance Difference",
              {" \\fihor. emit. Z", " \\fiver. emit. Z", " \\fihor. emit. E", " \\fiver. emit. E"},
              0.76f};
    case 4:
    case 5: {
      const std::string p = row == 4 ? "x" : "y";
      return {{x2, y2},
              {has::xemit, has::yemit, has::zemit, has::xemit2, has::yemit2},
              [row](const Cycle& c) { return contributions(c[row == 4 ? 0 : 1]); },
              5,
              emit_label,
              "Correlated Emittance Contributions",
              {"|\\fiK\\u" + p + "\\d\\d2,Z\\u|", "|\\fiK\\u" + p + "\\d\\d3,Z\\u|", "|\\fiK\\u" + p + "\\d\\d2,E\\u|",
               "|\\fiK\\u" + p + "\\d\\d3,E\\u|", "\\fiSum |\\fiK\\d\\fii\\u|"},
              0.80f};
    }
    case 6:
      return {{zr, z2},
              {has::zemit, has::zemit2},
              [](const Cycle& c) { return Values{col(c, 0, 5), col(c, 1, 4), col(c, 1, 6)}; },
              3,
              "\\ge \\gp \\fikeV mm",
              "Long. emittance & long. emit. minus 2nd order corr.",
              {"\\filong. emittance", "\\filong. emit. min. 2nd order", "\\filong. emit. min. 2nd & 3rd order"},
              0.56f};
    case 7:
      return {{xr, yr, tr},
              {has::xemit, has::yemit, has::tremit},
              [](const Cycle& c) { return Values{col(c, 0, 5), col(c, 1, 5), col(c, 2, 2), col(c, 2, 3)}; },
              4,
              emit_label,
              "Phase Space Emittance & Trace Space Emittance",
              {"\\fihor Ph Sp emit", "\\fiver Ph Sp emit", "\\fihor Tr Sp emit", "\\fiver Tr Sp emit"},
              0.76f};
    case 8:
      return {{zr, tr},
              {has::zemit, has::tremit},
              [](const Cycle& c) { return Values{col(c, 0, 5), col(c, 1, 4)}; },
              2,
              "\\ge \\gp \\gm\\fim ",
              "Phase Space Emittance & Trace Space Emittance",
              {"\\filong. Ph Sp emit", "\\filong. Tr Sp emit"},
              0.73f};
    default: {  // rows 9 to 11: the four core emittances of x, y or z
      const std::size_t first = 1 + 4 * static_cast<std::size_t>(row - 9);
      const char* titles[3] = {"Horizontal core Emittance", "Vertical core Emittance", "Longitudinal core Emittance"};
      return {{{unit::core, &thirteen, 13}},
              {},
              [first](const Cycle& c) {
                return Values{col(c, 0, first), col(c, 0, first + 1), col(c, 0, first + 2), col(c, 0, first + 3)};
              },
              1,
              row == 11 ? "\\ge \\gp \\fikeV mm" : emit_label,
              titles[row - 9],
              fexist(has::c99emit) ? core99_fractions : core_fractions,
              0.83f};
    }
  }
}

bool tables_exist(int row, const Member& m) {
  if (row >= 9) return fexist(has::cemit) || fexist(has::c99emit);
  for (int w : m.needs)
    if (!fexist(w)) return false;
  return true;
}

}  // namespace

void emittance_variants(int row, int capacity) {
  if (row < 1 || row > 11) return;
  const Member m = member(row);
  PlotData d(static_cast<int>(m.legend.size()), 0);
  if (tables_exist(row, m)) {
    read_cycles(m.reads, capacity, [&](const Cycle& c) {
      const float z = static_cast<float>(c.back()[0]);  // the z of the line read last
      if (!in_window(Abscissa::z, z)) return false;
      d.add(z, m.values(c));
      return true;
    });
  }
  Ranges r = x_range(d);
  r.ymin = 0.0f;
  r.ymax = plus_part(d.max_of(1, m.ymax_curves), 0.2f);
  r.check();
  draw_plot(d, r, z_label, m.ylabel, m.title);
  std::vector<int> numbers;
  for (std::size_t k = 1; k <= m.legend.size(); ++k) numbers.push_back(static_cast<int>(k));
  float x = m.legend_x;
  toolkit::legend(m.legend, numbers, x, "TR");
  outline_overlay(r, Outline::once);
  page_title(row >= 9);
  for (const TableRead& t : m.reads) rewind(t.unit);
}

}  // namespace kvora::curveview
