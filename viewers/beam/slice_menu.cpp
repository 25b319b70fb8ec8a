/*
 * Runs the slice analysis as a loop: compute the slices if needed, show the menu unless a redraw
 * is pending, then act on the chosen row. Settings made in the menu change the shared plot
 * settings, the slider positions or the stored slice results, and the drawing code reads these on
 * the next pass. The last plot and two one-shot flags outlive a return to the main program, so a
 * later entry can redraw that plot, on screen or into a hard copy, without asking the user again.
 */
#include "viewers/beam/slice_menu.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <string>

#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "viewers/beam/main_loop.hpp"
#include "viewers/beam/slice_plots.hpp"
#include "viewers/beam/slice_report.hpp"
#include "viewers/beam/slices.hpp"
#include "viewers/toolkit/hardcopy.hpp"
#include "viewers/toolkit/menu.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::beamview {

LocSlice loc_slice;
SliceState slice_state;

namespace {

namespace pg = toolkit::pg;
using diagnostics::emitt;
using toolkit::logo;
using toolkit::window;
namespace logo_word = toolkit::logo_word;

// Indexed by row number minus one, so the order must match the slice_row constants and the
// dispatch in slice().
const std::array<const char*, slice_menu_rows> slice_texts = {
    "slice emittance",
    "mismatch parameter",
    "slice energy spread",
    "projected ellipses",
    "z-projection",
    "3D-ellipses",
    " theta ",
    " psi ",
    "x-px; y-py;,x-py; y-px ",
    "w.r.t. position",
    "w.r.t. energy",
    "change number of slices",
    "subtract linear correlation",
    "change cor. energy",
    "forward",
    "backward",
    "data to file ",
    "plot to file",
    "next run",
    "previous run",
    "EXIT sub menu",
};

constexpr float row_x = toolkit::column_button_x, row_radius = toolkit::column_button_radius;
constexpr float bar_x1 = 0.01f, bar_x2 = 0.36f;          // slider bar
constexpr float slider_min = 0.033f, slider_max = 0.337f;  // -90 and +90 degrees

toolkit::MenuCursor slice_cursor;

bool is_slider(int row) { return row == slice_row::theta || row == slice_row::psi; }

// Only the text of forward and backward is blanked without a run list; both rows keep their number
// and height, so the rows below do not shift.
std::string row_text(int row) {
  if ((row == slice_row::forward || row == slice_row::backward) && !logo(logo_word::run_list)) return " ";
  return slice_texts[row - 1];
}

// The angle of a slider to the nearest degree, right-aligned in four places and a blank.
std::string angle_text(float position) {
  // The starting theta position 0.2056667 gives 12.24 degrees, which is shown as "  12 ".
  const long degrees = std::lround(slider_angle(position));
  return core::fline("(I4)", static_cast<int>(degrees)) + " ";
}

// Paints the bar solid first, then the outline, knob, centre mark and two arrowheads over it. The
// solid fill style is set again at the end.
void draw_slider(int row) {
  const float y = slice_menu_row_y(row), a = ANG(row);
  pg::sci(1);
  pg::sfs(1);
  pg::rect(bar_x1, bar_x2, y - 0.02f, y);
  pg::sci(3);
  pg::sfs(2);
  pg::rect(bar_x1, bar_x2, y - 0.02f, y);
  pg::rect(a - 0.023f, a + 0.023f, y - 0.018f, y - 0.002f);
  pg::rect(a - 0.002f, a + 0.002f, y - 0.018f, y - 0.002f);
  const float lx[3] = {a - 0.008f, a - 0.008f, a - 0.018f}, rx[3] = {a + 0.008f, a + 0.008f, a + 0.018f};
  const float ty[3] = {y - 0.016f, y - 0.004f, y - 0.01f};
  pg::poly(3, lx, ty);
  pg::poly(3, rx, ty);
  pg::sfs(1);
  const std::string label = std::string(core::trim_right(slice_texts[row - 1])) + " = " + angle_text(a) + " Deg";
  pg::ptxt(0.18f, y + 0.008f, 0.0f, 0.5f, label);
}

void draw_menu(int id) {
  pg::slct(window.menu_id);
  toolkit::begin_column_menu("\\fiSLICE MENU", 22.0f / 23.0f);
  for (int i = 1; i <= slice_menu_rows; ++i) {
    if (is_slider(i))
      draw_slider(i);
    else
      toolkit::column_menu_row(slice_menu_row_y(i), row_text(i));
  }
  // Row 0 means nothing chosen yet and sliders have no round button, so neither is marked. The
  // mode mark comes afterwards and is drawn over this one when both fall on the same row.
  if (id > 0 && id <= slice_menu_rows && !is_slider(id)) toolkit::mark_button(row_x, slice_menu_row_y(id), row_radius, 2);
  const int mode_row = s_plot.mode == slice_mode::energy ? slice_row::by_energy : slice_row::by_position;
  toolkit::mark_button(row_x, slice_menu_row_y(mode_row), row_radius, 4);
  toolkit::end_column_menu();
}

// The copy was drawn inside the main loop's bracket (buffered output, saved attributes)
// that the loop opened on it when it entered this mode again for the copy: the bracket
// ends on the copy before the copy is closed and goes on on the plot window, where the
// main loop ends it when this mode returns.
void close_finished_hardcopy() {
  // Both flags are set when the copy is requested, and loc_slice.hardcopy drops once the plot is
  // drawn. The copy is therefore closed on the pass after the drawing, not before it.
  if (!logo(logo_word::hardcopy) || loc_slice.hardcopy) return;
  pg::slct(window.hardcopy_id);
  pg::ebuf();
  pg::unsa();
  toolkit::close_file();
  pg::slct(window.plot_id);
  pg::save();
  pg::bbuf();
}

// After a setting: the last plot, if any, is drawn again at once and the menu follows.
void redraw_last() {
  // With a plot from 1 to 6 remembered, the next pass skips the menu and goes straight to that
  // plot. With none, the row becomes 0 and the menu appears unmarked.
  slice_state.ID_S = slice_state.IDS_OLD;
  if (slice_state.IDS_OLD >= 1 && slice_state.IDS_OLD <= 6) loc_slice.show_menu = false;
}

// Subtracts the mean of the slices' correlation in the pair selected (the stored results
// only; the next computation brings the correlations back).
void subtract_mean_correlation() {
  // Correlations 1, 2 and 6 have mean 3 and become -2, -1 and 3. The division relies on at least
  // one slice, which ask_slice_count keeps.
  const int p = s_plot.pair, n = s_plot.n;
  double mean = 0.0;
  for (int j = 1; j <= n; ++j) mean += com_slice.S_CORR(p, j);
  mean /= n;
  for (int j = 1; j <= n; ++j) com_slice.S_CORR(p, j) -= mean;
}

// Hands a row of the main menu over to the main program.
void hand_over(int main_row) {
  // The pending redraw survives the return, so the next entry computes the slices anew and shows
  // the same plot before the menu.
  redraw_last();
  window.choice = main_row;
  logo(logo_word::new_choice) = false;
}

}  // namespace

// Rows are 1/23 apart, from 21/23 for row 1 down to 1/23 for row 21, below the title at 22/23.
float slice_menu_row_y(int row) { return 1.0f - static_cast<float>(row + 1) / 23.0f; }

int slice_menu(int id) {
  draw_menu(id);
  for (;;) {
    const toolkit::CursorEvent e = toolkit::read_menu_click(slice_cursor);
    if (e.ch == '\0') {
      pg::slct(window.plot_id);
      return 0;
    }
    int hit = 0;
    for (int i = 1; i <= slice_menu_rows && hit == 0; ++i) {
      const float y = slice_menu_row_y(i);
      if (is_slider(i)) {
        // For a slider the row height is the top edge of the bar, so the hit band reaches 0.02
        // downwards from it.
        if (y - 0.02f <= e.y && e.y <= y && bar_x1 < e.x && e.x < bar_x2) {
          // The bar is wider than the slider's travel: a click at 0.35 is held to 0.337, which is
          // +90 degrees.
          ANG(i) = std::clamp(e.x, slider_min, slider_max);
          hit = i;
        }
      } else if (toolkit::button_hit(e.x, e.y, row_x, y)) {
        toolkit::mark_button(row_x, y, row_radius, 2);
        pg::updt();
        hit = i;
      }
    }
    // A click beside every row is ignored and the menu is read again without being redrawn.
    if (hit == 0) continue;
    pg::slct(window.plot_id);
    return hit;
  }
}

void ask_slice_count() {
  for (;;) {
    const std::string prompt =
        core::fline("(/,5X,'current number of slices :',I4,/,5X,'input new number :  ')", s_plot.n);
    int n = 0;
    // Failed input or a number below 1 repeats the question, while too large a number is cut to
    // the maximum and accepted.
    if (!toolkit::ask_values(prompt, n) || n < 1) continue;
    if (n > max_slices) {
      std::cout << core::fline("(/,5X,'maximum number of slices is ',I4)", max_slices) << '\n';
      n = max_slices;
    }
    s_plot.n = n;
    return;
  }
}

void slice() {
  if (emitt.emit_x(1) == 0.0 || emitt.emit_y(1) == 0.0 || emitt.emit_z(1) == 0.0) {
    std::cout << core::list_line({"EMITTANCES NOT DEFINED !!"}) << '\n';
    return;
  }
  auto& s = slice_state;
  // The hard-copy pass reuses the stored results. Computing again would also bring back
  // correlations that the user had subtracted.
  bool compute = !loc_slice.hardcopy;
  for (;;) {
    if (compute) {
      if (calc_slice_emittance()) return;
      write_slice(false);
      compute = false;
    }
    close_finished_hardcopy();
    if (!loc_slice.hardcopy && loc_slice.show_menu) s.ID_S = slice_menu(s.ID_S);
    // Skipping the menu holds for one pass only.
    loc_slice.show_menu = true;
    const int id = s.ID_S;
    if (id >= 1 && id <= 6) {
      s.IDS_OLD = id;
      draw_slice_plot(id);
      // Clearing the flag lets the next pass close the copy and show the menu again.
      loc_slice.hardcopy = false;
      continue;
    }
    switch (id) {
      case slice_row::theta:
      case slice_row::psi: redraw_last(); break;
      case slice_row::pair_selector:
        // Steps through the pairs 1, 2, 3, 4 and back to 1. No computation is needed, since the
        // results are stored for each pair.
        s_plot.pair = s_plot.pair % 4 + 1;
        redraw_last();
        break;
      case slice_row::by_position:
      case slice_row::by_energy:
        s_plot.mode = id == slice_row::by_energy ? slice_mode::energy : slice_mode::position;
        compute = true;
        redraw_last();
        break;
      case slice_row::count:
        ask_slice_count();
        compute = true;
        redraw_last();
        break;
      case slice_row::subtract:
        subtract_mean_correlation();
        redraw_last();
        break;
      case slice_row::chirp:
        change_corre();
        compute = true;
        redraw_last();
        break;
      case slice_row::forward: hand_over(row::forward); return;
      case slice_row::backward: hand_over(row::backward); return;
      case slice_row::next_run: hand_over(row::next_run); return;
      case slice_row::previous_run: hand_over(row::previous_run); return;
      case slice_row::report: write_slice(true); break;
      case slice_row::to_file:
        if (s.IDS_OLD == 0) return;  // no plot yet: nothing to copy
        if (!toolkit::open_file()) break;  // no copy: the slice menu comes back
        logo(logo_word::hardcopy) = true;
        loc_slice.hardcopy = true;
        logo(logo_word::new_choice) = false;
        // The next entry skips the menu, so the row must already name the plot to be copied.
        s.ID_S = s.IDS_OLD;
        return;
      // Reached by the exit row and by 0, the menu's result when the cursor read gives no key.
      default: return;
    }
  }
}

void reset_slice_mode() {
  loc_slice = LocSlice{};
  slice_state = SliceState{};
  slice_cursor = toolkit::MenuCursor{};
  reset_slider_positions();
  reset_slice_records();
}

}  // namespace kvora::beamview
