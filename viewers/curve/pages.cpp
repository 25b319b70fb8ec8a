/*
 * Keeps one table of rows per menu page and uses it both to write the menu and to answer a click
 * on it. build_page and draw_row each ask page_rows for a fresh table, so text, table condition
 * and plot of a row live in a single entry. Only build_page tests the condition. Numbers above 30
 * mean the right column, at the number less 30. echo_text reads the texts that build_page stored,
 * so the page has to be built before a choice is echoed.
 */
#include "viewers/curve/pages.hpp"

#include <functional>
#include <vector>

#include "tracking/core/textio.hpp"
#include "viewers/curve/plot_frame.hpp"
#include "viewers/curve/plots.hpp"
#include "viewers/curve/tables.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/windows.hpp"

namespace kvora::curveview {

namespace {

using toolkit::fexist;
using toolkit::menue;
using toolkit::window;

// The tables a row needs for its text: all of `all`, and one of `any` when given.
struct Needs {
  // An empty list sets no condition, so a row with both lists empty has its condition met.
  std::vector<int> all;
  std::vector<int> any;
  // With core_tables, for instance, `all` is empty and passes at once; if only the second table of
  // `any` exists, the last loop finds it and the answer is true.
  bool met() const {
    for (int w : all)
      if (!fexist(w)) return false;
    if (any.empty()) return true;
    for (int w : any)
      if (fexist(w)) return true;
    return false;
  }
};

// The number is both the menu position and the choice that draw_row looks for, so it must be
// unique within a page.
struct Row {
  int number;
  std::string text;
  Needs needs;
  // Receives the full choice number, offset included: the histogram of Err. FOM(1) is called with
  // 31, not 1.
  std::function<void(int)> draw;  // the plot, given the row
  bool two_panels = false;        // one column of two panels
};

// Phase-scan capacities: 500 scanned cavities of 360 phases.
constexpr int phase_scan_curves = 500;
constexpr int phase_scan_points = 360;

const Needs xy{{has::xemit, has::yemit}, {}};
const Needs zemit{{has::zemit}, {}};
const Needs ref{{has::ref}, {}};
const Needs track{{has::track}, {}};
const Needs xyz{{has::xemit, has::yemit, has::zemit}, {}};
const Needs xy2{{has::xemit2, has::yemit2}, {}};
const Needs core_tables{{}, {has::cemit, has::c99emit}};
const Needs part{{}, {has::cr_emit, has::sub_emit}};

// The rows are built at each call, not kept, because some texts on page 4 depend on which tables
// exist at that moment. The drawing functions read `counts` when they run, so they take the values
// current at the click.
std::vector<Row> page_rows(int page) {
  // Rows up to 9 draw from the emittance tables and use their fixed capacity; rows 10 to 13 draw
  // from the reference table and use its own count.
  const auto rms = [](int r) { rms_curves(r, r <= 9 ? PKT : counts.R_PKT); };
  const auto probes = [](int r) { probe_tracks(r); };
  switch (page) {
    case 1:
      return {{1, "Trans. Emittance", xy, rms},
              {2, "rms Beam Size", xy, rms},
              {3, "rms Beam Divergence", xy, rms},
              {4, "Long. Emittance", zemit, rms},
              {5, "rms Bunch Length", zemit, rms},
              {6, "rms Energy Spread", zemit, rms},
              {7, "cor. Energy Spread", zemit, rms},
              {8, "average Energy", zemit, rms},
              {9, "Particle velocity", zemit, rms},
              {10, "Reference particle momentum", ref, rms},
              {11, "dpz/dz", ref, rms},
              {12, "Ref. particle trajectory", ref, rms, true},
              {13, "Larmor angle", ref, rms},
              {14, "Trajectories x vs. z; y vs. z", track, probes, true},
              {15, "Trajectories r vs. z; y vs. x", track, probes, true},
              {16, "Space charge fields", track, probes, true}};
    case 2: {
      const Needs pscan{{has::pscan}, {}}, landf{{has::landf}, {}}, tcheck{{has::tcheck}, {}};
      const auto phase = [](int r) { phase_scan(r, phase_scan_curves, phase_scan_points); };
      const auto loss = [](int r) { loss_bars(r, PKT); };
      const auto scaling = [](int r) { scaling_plots(r, counts.T_PKT); };
      const auto optics = [](int r) { optics_plots(r, PKT); };
      // Row 8 needs its entry although it draws nothing: without it draw_row would find no match,
      // return false and leave the current item as it was.
      return {{1, "Energy vs. Phase", pscan, phase},
              {2, "dE/dz vs. Phase", pscan, phase},
              {3, "Compression factor (z)", pscan, phase},
              {4, "Compression factor (time)", pscan, phase},
              {5, "Particle loss", landf, loss},
              {6, "Energy deposition", landf, loss},
              {7, "Beam loading", landf, loss},
              {row::blank_current, "", {}, [](int) {}},
              {9, "Sp. ch. scaling factors", tcheck, scaling},
              {10, "Sp. ch. scaling counter", tcheck, scaling},
              {11, "Average time step", tcheck, scaling},
              {12, "\\gb-function", xyz, optics},
              {13, "\\ga-function", xyz, optics},
              {14, "phase advance", xyz, optics},
              {15, "coherence length", xyz, optics}};
    }
    case 3: {
      std::vector<Row> rows;
      const Needs scan{{has::scan}, {}}, error{{has::error}, {}};
      // FOM rows 1 to 10 and the position row 11 pass their number straight on as the curve to
      // draw.
      for (int k = 1; k <= 10; ++k)
        rows.push_back({k, "FOM(" + std::to_string(k) + ")", scan, [](int c) { scan_curve(c, counts.S_PKT); }});
      rows.push_back({11, "position", scan, [](int c) { scan_curve(c, counts.S_PKT); }});
      // The number of bins is read when the histogram is drawn, so a changed value takes effect
      // without building the page again.
      const auto histogram = [](int c) { error_histogram(c, counts.E_PKT, toolkit::graph.nbin); };
      // The offset of 30 keeps these rows apart from the scan rows: k = 1 to 10 gives choices 31
      // to 40, and the position row below takes 41.
      for (int k = 1; k <= 10; ++k)
        rows.push_back({30 + k, "Err. FOM(" + std::to_string(k) + ")", error, histogram});
      rows.push_back({41, "Err. position", error, histogram});
      return rows;
    }
    case 4: {
      // Decides the texts of rows 12 to 14. When both part-of-beam tables exist, the sub-ensemble
      // wording wins.
      const bool sub = fexist(has::sub_emit);
      const Needs tremit{{has::tremit}, {}}, cathode{{has::cathode}, {}};
      const Needs xyz2{{has::xemit2, has::yemit2, has::zemit2}, {}};
      const auto variants = [](int r) { emittance_variants(r, PKT); };
      const auto parts = [](int r) { part_of_beam(r, PKT); };
      const auto emission = [](int r) { cathode_plots(r, counts.C_PKT); };
      return {{1, "reduced trans. emittance z", xy2, variants},
              {2, "reduced trans. emittance z & E", xy2, variants},
              {3, "trans. emittance differnce", xy2, variants},
              {4, "trans. cor. emitt. contributions x", xy2, variants},
              {5, "trans. cor. emitt. contributions y", xy2, variants},
              {6, "reduced long. emittance", xyz2, variants},
              {7, "trans. Trace Space emittance", tremit, variants},
              {8, "long. Trace Space emittance", tremit, variants},
              {9, "horizontal core emittance", core_tables, variants},
              {10, "vertical core emittance", core_tables, variants},
              {11, "long. core emittance", core_tables, variants},
              {12, sub ? "Sub-ensemble emittance" : "Emittance w.o. cross over part.", part, parts},
              {13, sub ? "beam size of sub-ensemble" : "beam size w.o. cross over part.", part, parts},
              {14, sub ? "Charge of sub-ensemble" : "Charge of cross over particles", part, parts},
              {15, "Ez on cathode", cathode, emission},
              {16, "Charge vs. time", cathode, emission},
              {17, "Position vs. time", cathode, emission}};
    }
    case 5: {
      const Needs sigma{{has::sigma}, {}};
      const auto coupling = [](int r) { coupling_plots(r, PKT); };
      return {{1, "4D Emittance x-y", sigma, coupling},
              {2, "Coupling Emittance x-y", sigma, coupling},
              {3, "Angular Momentum & Coupling Angle x-y", sigma, coupling},
              {4, "Trace x-y", sigma, coupling}};
    }
    // A page number without a table gives no rows: build_page then writes only the common rows
    // from zoom down, and draw_row returns false.
    default:
      return {};
  }
}

std::string menu_text(const std::string& s) { return toolkit::fit_text(s, toolkit::Menue::text_length); }

}  // namespace

// Both columns are blanked first because a row whose tables are missing is skipped, not
// overwritten; the text of the page shown before would otherwise stay. The left loop stops at row
// 24, since row 25 gets its EXIT text on every page.
void build_page(int page) {
  for (int i = 1; i <= row::previous_run; ++i) menue.left(i).clear();
  for (int i = 1; i <= NBOX; ++i) menue.right(i).clear();
  // Ends as the highest right row in use: 11 on page 3 when the error table exists, since choices
  // 31 to 41 become rows 1 to 11, otherwise 0.
  menue.nright = 0;
  for (const Row& r : page_rows(page)) {
    if (!r.needs.met()) continue;
    if (r.number > 30) {
      menue.right(r.number - 30) = menu_text(r.text);
      menue.nright = std::max(menue.nright, r.number - 30);
    } else {
      menue.left(r.number) = menu_text(r.text);
    }
  }
  // These two rows are written here because they have no plot. They are not in page_rows, so
  // draw_row returns false for them and the caller has to act on the click.
  if (page == 3) {
    if (fexist(has::error)) menue.left(row::bins) = "change number of bins";
    menue.left(row::change_title) = "change title";
  }
  menue.left(row::zoom) = "ZOOM";
  menue.left(row::fit) = "fit, save & read";
  menue.left(row::to_file) = "to file";
  menue.left(row::overview) = "overview to file";
  menue.left(row::next_run) = "next run";
  menue.left(row::previous_run) = "previous run";
  menue.left(row::exit) = "EXIT";
}

// The search goes by number alone and ends at the first match. Choices without an entry leave the
// current item and the device untouched.
bool draw_row(int page, int choice) {
  for (const Row& r : page_rows(page)) {
    if (r.number != choice) continue;
    // Set before the drawing starts, so the current item already names this plot while it is being
    // drawn.
    window.current = choice;
    // The division into one column of two panels has to precede the drawing, because the plot's
    // first frame goes into the first of these panels.
    if (r.two_panels) toolkit::c_pgsubp(1, 2);
    r.draw(choice);
    return true;
  }
  return false;
}

// Works on the stored menu text, so a row left blank by build_page echoes no plot name.
std::string echo_text(int choice) {
  const std::string text = choice > 30 ? menue.right(choice - 30) : menue.left(choice);
  // The two literals repeat the texts of rows 12 and 13 of page 2; they must be changed together,
  // or the terminal shows the plotting escape codes.
  if (text == "\\gb-function") return "beta function";
  if (text == "\\ga-function") return "alpha function";
  return core::to_width(text, toolkit::Menue::text_length);  // the whole menu field
}

}  // namespace kvora::curveview
