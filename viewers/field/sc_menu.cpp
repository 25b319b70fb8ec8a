/*
 * Builds the row texts from the solver flags, plot switches and run-list word, draws them, and
 * turns a click into a row number. sp_ch_menu fetches the texts once on entry, so drawing and echo
 * use the same array. Row numbers are the contract: direction marks, the no-charge notice and the
 * returned value all rest on the order of the lists in sub_menu_texts. The chosen item is not
 * carried out here.
 */
#include "viewers/field/sc_menu.hpp"

#include <iostream>

#include "tracking/core/textio.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/field/sc_records.hpp"
#include "viewers/field/sc_settings.hpp"
#include "viewers/toolkit/menu.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/windows.hpp"

namespace kvora::fieldview {

namespace {

namespace pg = toolkit::pg;
namespace lw = toolkit::logo_word;

toolkit::MenuCursor cursor;

float row_y(int row) { return toolkit::menu_row_y(row, sub_menu_rows); }

}  // namespace

void reset_sub_menu_cursor() { cursor = toolkit::MenuCursor{}; }

std::array<std::string, sub_menu_rows> sub_menu_texts(int v_page, bool next_page) {
  static std::string velocity_row;  // keeps its text for a page number it cannot show
  const deck::Contrl& c = deck::contrl;
  const bool run_list = toolkit::logo(lw::run_list);
  const char* grid = logo3(logo3_word::grid_lines) ? "suppress grid lines" : "plot grid lines";
  std::array<std::string, sub_menu_rows> t;
  // Both lists must fill exactly rows 1 to 19, because rows 20 to 26 are set by index below.
  // Switch rows name what a click would change to: with the multigrid solver in use, row 18 offers
  // the FFT solver.
  if (c.LSPCH3D || c.LSPCH3DMG) {
    t = {"Ex", "Ey", "Ez", "Bx", "By", "Bz", "Ex eff", "Ey eff", "change number of lines", "transverse x",
         "transverse y", "longitudinal", "change grid", grid, "scale energy", "", "",
         c.LSPCH3DMG ? "3D FFT solver" : "3D Multigrid solver", "2D calculation"};
  } else {
    int p = v_page;
    // Pages cycle 1, 2, 3, 1: page 3 gives 3 % 3 + 1 = 1, and a start value of 0 gives page 1.
    if (next_page) p = p % 3 + 1;
    if (p == 1) velocity_row = "velocity profile \\gb\\dz\\u";
    if (p == 2) velocity_row = "velocity profile \\gb\\dr\\u";
    if (p == 3) velocity_row = "velocity profile \\gb\\d\\gf\\u";
    t = {"Er", "", "Ez", "", "Bfi", "", "Er eff", "change number of lines", "radial", "longitudinal",
         "change grid", "merge cells", grid, "scale energy",
         c.LMIRROR ? "switch mirror charge off" : "switch mirror charge on", velocity_row, "charge density",
         "line charge density ", "3D calculation FFT solver"};
  }
  t[19] = "change distribution";
  t[20] = run_list ? "forward" : "";
  t[21] = run_list ? "backward" : "";
  t[22] = "to file";
  t[23] = run_list ? "next run" : "";
  t[24] = run_list ? "previous run" : "";
  t[25] = "EXIT sub menu";
  return t;
}

int sp_ch_menu(int id, int v_page, bool next_page) {
  const deck::Contrl& c = deck::contrl;
  const bool three_d = c.LSPCH3D || c.LSPCH3DMG;
  const std::array<std::string, sub_menu_rows> texts = sub_menu_texts(v_page, next_page);
  pg::slct(toolkit::window.menu_id);
  pg::swin(0.0f, toolkit::menu_world_width, 0.0f, 1.0f);
  toolkit::begin_column_menu("\\fiSPACE CHARGE FIELDS", 1.0f - 0.5f / (sub_menu_rows + 2));
  for (int i = 1; i <= sub_menu_rows; ++i) toolkit::column_menu_row(row_y(i), texts[i - 1], toolkit::button_radius);
  toolkit::end_column_menu();
  if (id >= 1 && id <= sub_menu_rows) toolkit::mark_button(toolkit::left_button_x, row_y(id), toolkit::button_radius, 2);
  // The direction of the line plots.
  int direction = 0;
  // These numbers are the rows of the direction texts, which sit at 10 to 12 in the 3D list and at
  // 9 and 10 in the ring-grid list. Moving a text means changing them too.
  if (three_d)
    direction = logo3(logo3_word::across) ? 10 : logo3(logo3_word::along_y) ? 11 : 12;
  else
    direction = logo3(logo3_word::across) || logo3(logo3_word::along_y) ? 9 : 10;
  toolkit::mark_button(toolkit::left_button_x, row_y(direction), toolkit::button_radius, 4);

  for (;;) {
    const toolkit::CursorEvent e = toolkit::read_menu_click(cursor);
    if (e.ch == '\0') return 0;
    // A click that hits no row falls through to another read. Blank rows are tested as well, so
    // their numbers can also be returned.
    for (int i = 1; i <= sub_menu_rows; ++i) {
      if (!toolkit::button_hit(e.x, e.y, toolkit::left_button_x, row_y(i))) continue;
      toolkit::mark_button(toolkit::left_button_x, row_y(i), toolkit::feedback_radius, 2);
      separator_line();
      const std::string& text = texts[i - 1];
      const std::size_t escape = text.find('\\');
      std::cout << core::list_line({escape != std::string::npos && escape > 0 ? text.substr(0, escape) : text})
                << '\n';
      if (c.l_no_field && (i < 20 || i == 23)) std::cout << "\n     no active charge in the bunch!\n";
      return i;
    }
  }
}

}  // namespace kvora::fieldview
