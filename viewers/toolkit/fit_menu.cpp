/*
 * Turns a click in the menu into a row number and applies that choice to each curve of the plot.
 * One table, indexed by row minus one, supplies both the menu texts and the fit functions, so the
 * two stay in step. Results travel through the shared record fit_variables: the curve-1 call
 * empties it, each call fills its own curve, and fit_overlay draws what is there and releases it.
 * Curve 1 must therefore be handled before curve 2.
 */
#include "viewers/toolkit/fit_menu.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "viewers/toolkit/fits.hpp"
#include "viewers/toolkit/menu.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/reference_curves.hpp"

namespace kvora::toolkit {

namespace {

using FitAction = FitCurve (*)(int, int, std::span<const float>, std::span<const float>);

struct FitRow {
  std::string_view text;
  FitAction action;  // nullptr: no fit on this row
};

// The position is the choice minus one, so moving a row also means changing the fit_choice
// constants. The reference and exit rows have no action here because fit tests their numbers
// itself.
const std::array<FitRow, fit_menu_rows> fit_rows = {{
    {"A/r fit", aoverr},
    {"square root fit", square_root},
    {"straight line fit", straight},
    {"parabolic fit", parabolic},
    {"power fit", power},
    {"exponential fit", exponential},
    {"mod. exponential fit", mod_exponential},
    {"3rd order polynom ", pol_3rd},
    {"odd polynom of 5th order", odd_pol},
    {"gauss", gauss_fit},
    {"double gauss ", dgauss_fit},
    {"", nullptr},
    {"", nullptr},
    {"", nullptr},
    {"", nullptr},
    {"read reference file", nullptr},
    {"store reference file", nullptr},
    {"EXIT sub menu", nullptr},
}};

constexpr float fit_button_x = column_button_x;
constexpr float fit_button_radius = column_button_radius;

MenuCursor fit_cursor;  // where the last FIT MENU click was

void draw_fit_menu(int id) {
  begin_column_menu("\\fiFIT MENU", 0.95f);
  for (int row = 1; row <= fit_menu_rows; ++row) column_menu_row(fit_menu_row_y(row), fit_rows[row - 1].text);
  end_column_menu();
  if (id >= 1 && id <= fit_menu_rows) mark_button(fit_button_x, fit_menu_row_y(id), fit_button_radius, 2);
}

// Hands curve `icurve` of the plot back for drawing.
void hand_back(int icurve, FitCurve&& curve) {
  // The count is taken before the moves below, since a moved-from x no longer gives it.
  fit_variables.n(icurve) = curve.size();
  fit_variables.x(icurve) = std::move(curve.x);
  fit_variables.y(icurve) = std::move(curve.y);
}

void draw_overlay(int k, int colour) {
  const int n = fit_variables.n(k);
  if (n <= 0) return;
  pg::sci(colour);
  pg::line(n, fit_variables.x(k).data(), fit_variables.y(k).data());
}

}  // namespace

float fit_menu_row_y(int row) { return 1.0f - static_cast<float>(row + 1) / 20.0f; }

void fit_menu(int& id) {
  pg::slct(window.menu_id);
  draw_fit_menu(id);
  for (;;) {
    const CursorEvent e = read_menu_click(fit_cursor);
    if (e.ch == '\0') {
      id = 0;
      break;
    }
    int chosen = 0;
    // Blank rows are tested as well; choosing one makes fit find no action and leave the curve
    // with no points.
    for (int row = 1; row <= fit_menu_rows && chosen == 0; ++row)
      if (button_hit(e.x, e.y, fit_button_x, fit_menu_row_y(row))) chosen = row;
    if (chosen == 0) continue;  // beside every button: read again
    id = chosen;
    mark_button(fit_button_x, fit_menu_row_y(id), fit_button_radius, 2);
    pg::updt();
    break;
  }
  pg::slct(window.plot_id);
}

void fit(int id, int icurve, int ncurves, int n, std::span<const float> x, std::span<const float> y) {
  if (icurve == 1) fit_variables.release();
  fit_variables.ref_curve = false;
  // Keeps the count between 0 and the shorter length, because first() must not exceed the span: n
  // = 50 with 40 abscissae and 45 ordinates gives 40, and a negative n gives 0.
  const std::size_t points =
      static_cast<std::size_t>(std::clamp<long>(n, 0, static_cast<long>(std::min(x.size(), y.size()))));
  x = x.first(points);
  y = y.first(points);
  if (id >= 1 && id <= fit_menu_rows && fit_rows[id - 1].action) {
    hand_back(icurve, fit_rows[id - 1].action(icurve, ncurves, x, y));
  } else if (id == fit_choice_read_reference) {
    get_ref(icurve, ncurves, x, y);  // its curve-2 call keeps what the curve-1 call read
  } else if (id == fit_choice_store_reference) {
    store(icurve, ncurves, x, y);
  } else {
    if (id == fit_choice_exit) logo(logo_word::fit_mode) = false;
    fit_variables.n(icurve) = 0;
  }
}

void fit_overlay(int& id_f, std::span<const float> x, std::span<const float> y1,
                 std::span<const float> y2, int first_colour) {
  if (!logo(logo_word::fit_mode)) return;
  const bool two = !y2.empty();
  const int ncurves = two ? 2 : 1;
  // A hard copy skips the menu and applies the choice still held in id_f. After the exit row or a
  // read without a key, fit sets the count to 0, so draw_overlay draws nothing.
  if (!logo(logo_word::hardcopy)) fit_menu(id_f);
  fit(id_f, 1, ncurves, static_cast<int>(std::min(x.size(), y1.size())), x, y1);
  if (two) fit(id_f, 2, 2, static_cast<int>(std::min(x.size(), y2.size())), x, y2);
  pg::save();
  pg::bbuf();
  pg::sls(2);
  draw_overlay(1, first_colour);
  if (two) draw_overlay(2, 2);
  pg::sci(1);
  pg::sls(1);
  pg::ebuf();
  pg::unsa();
  fit_variables.release();
}

}  // namespace kvora::toolkit
