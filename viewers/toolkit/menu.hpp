// The cursor menu of the viewers: `menu` erases the menu window, draws a page of items as
// two columns of round buttons with their texts (record `menue`), marks the current item,
// waits for a click and returns the item chosen.
//
// Geometry, in the world coordinates of the menu window (x 0 to 0.37, y 0 to 1, one unit
// equally long on both axes): row i of nbox lies at y_i = 1 - (i + 0.5)/(nbox + 1); the
// left button of a row is centred at x 0.03, the right button at x 0.21; a click closer
// than 0.03 to a button's centre chooses it (the upper row wins where neighbouring circles
// overlap, the left column before the right); a click in the band above
// 1 - 1/(nbox + 2) is the title line.
//
// The helpers below serve every cursor menu of the viewers (the fit menu and the
// sub-menus draw their own rows and use the same hit test and cursor read).
#pragma once

#include <string_view>

#include "viewers/toolkit/cursor.hpp"

namespace kvora::toolkit {

// Largest menus: left rows 1..30 keep their choices apart from the right-column choices
// 31 and up, and right row k uses `labels` entry 40 + k of 80.
constexpr int max_menu_rows = 30;

constexpr float left_button_x = 0.03f;
constexpr float right_button_x = 0.21f;
constexpr float button_radius = 0.015f;      // drawn button
constexpr float feedback_radius = 0.02f;     // red disc on the button chosen
constexpr float hit_distance_sq = 9.0e-4f;   // a click within 0.03 of a button's centre
constexpr float menu_text_dx = 0.03f;        // text starts this far right of the button centre
constexpr float menu_text_dy = -0.008f;      // and this far below it

// Height of row `row` of a menu of `nbox` rows.
float menu_row_y(int row, int nbox);
// Lower edge of the title band of a menu of `nbox` rows.
float menu_title_band(int nbox);
// The click (x, y) lies within 0.03 of the button centred at (cx, cy).
bool button_hit(float x, float y, float cx, float cy);

// The last cursor position of a menu, where the cursor is placed for its next read.
struct MenuCursor {
  float x = 0.03f;
  float y = 0.5f;
};
// One click in a menu: a plain cursor read (no rubber band) starting at the menu's last
// position, which becomes the position read.
CursorEvent read_menu_click(MenuCursor& last);
// With the attributes saved, a filled circle of colour index `ci` (the red marks).
void mark_button(float x, float y, float radius, int ci);

// Draws the menu page (page `page` of `npages`, `nbox` rows, menue.nright right rows,
// `current` marked red: 1..nbox left, 31..30+nright right) in the selected menu window and
// waits for a click.  Returns 1..nbox for a left item, 31..30+nright for a right item, -1
// for a click in the title band, 0 when the cursor read gives no key.  Clicks beside every
// button are ignored.  More than 30 rows, or a right column longer than the left, is a
// programming error that stops the program.
int menu(int current, int page, int npages, int nbox);

// The cursor position `menu` keeps between calls back to its start (tests).
void reset_menu_cursor();

// The sub-menus of the viewers (the FIT MENU, the beam viewer's slice and editing menus)
// are one column of round buttons: the button of a row centred at x 0.03, its text from
// x 0.06 a little below the centre, the title in the band above the rows.
constexpr float column_button_x = 0.03f;
constexpr float column_button_radius = 0.02f;
constexpr float column_text_x = 0.06f;

// Starts drawing a column menu in the selected menu window: the window erased to grey,
// the roman font, the output buffered and the attributes saved, the title in colour 3 at
// (0.03, title_y); then line width 1, character height 2 and solid fill for the rows.
// Each row follows with column_menu_row; end_column_menu restores and flushes.
void begin_column_menu(std::string_view title, float title_y);
// The button of a row at height y (colour 1; a smaller radius where many rows stand close,
// as in the space-charge viewer's 26 rows) and its text (colour 3).
void column_menu_row(float y, std::string_view text, float radius = column_button_radius);
void end_column_menu();

}  // namespace kvora::toolkit
