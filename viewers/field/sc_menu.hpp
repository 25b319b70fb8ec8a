// The space-charge viewer's sub-menu: one column of 26 rows under the title
// "\fiSPACE CHARGE FIELDS" in the menu window, whose texts follow the solver in use (the
// ring grid, or one of the 3D solvers) and the viewer's state; the current item is marked
// red, the direction of the line plots blue.  A click within 0.03 of a row's circle
// chooses it; the choice is echoed on the terminal.
#pragma once

#include <array>
#include <string>

namespace kvora::fieldview {

constexpr int sub_menu_rows = 26;

// The texts of the rows (index 0 is row 1) for the present solver and state; `v_page` is
// the velocity page shown last and `next_page` whether the next click on row 16 advances
// it, so that row 16 names the page it will show.
std::array<std::string, sub_menu_rows> sub_menu_texts(int v_page, bool next_page);

// Draws the sub-menu with row `id` marked (0: none) and waits for a click; returns the row
// clicked (1 to 26), or 0 when the cursor read gives no key.  Writes the separator line and
// the row's text (cut before a plotting escape), and notes a bunch without charge.
int sp_ch_menu(int id, int v_page, bool next_page);

// The sub-menu cursor back at its start (tests).
void reset_sub_menu_cursor();

}  // namespace kvora::fieldview
