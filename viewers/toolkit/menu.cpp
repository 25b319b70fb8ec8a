/*
 * Draws the main menu page and turns clicks into choice numbers, and supplies row geometry, hit
 * test and drawing steps for other cursor menus. Drawing and hit testing both take row heights
 * from menu_row_y, so the circles stay where clicks are looked for. The main menu's cursor
 * position is kept between calls, so the next page starts where the last click fell. A column menu
 * needs begin_column_menu, then its rows, then end_column_menu, which closes the save and the
 * buffer opened by the first.
 */
#include "viewers/toolkit/menu.hpp"

#include <string>

#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::toolkit {

namespace {

MenuCursor main_menu_cursor;

constexpr float title_x = 0.03f;
constexpr float title_height = 2.5f;
constexpr float row_height = 2.0f;

// A page number in one digit place; larger numbers show as "*".
char digit(int n) { return n >= 0 && n <= 9 ? static_cast<char>('0' + n) : '*'; }

// Centre of the button of choice `item`, when it names one.
bool item_button(int item, int nbox, float& x, float& y) {
  if (item >= 1 && item <= nbox) {
    x = left_button_x;
    y = menu_row_y(item, nbox);
    return true;
  }
  // Right-column choices are offset by 30, so choice 33 is row 3; a number in neither range, such
  // as 0, leaves nothing marked.
  if (item >= 31 && item <= 30 + menue.nright) {
    x = right_button_x;
    y = menu_row_y(item - 30, nbox);
    return true;
  }
  return false;
}

void draw_menu(int current, int page, int npages, int nbox) {
  const std::string heading = std::string("\\fiMENU ") + digit(page) + " of " + digit(npages);
  pg::save();
  pg::bbuf();
  // The background colour must be set before the erase that paints with it.
  pg::scr(0, 0.4f, 0.4f, 0.4f);
  pg::eras();
  pg::sci(1);
  pg::sch(title_height);
  pg::text(title_x, 1.0f - 0.5f / static_cast<float>(nbox + 2), heading);
  pg::slw(1);
  pg::sch(row_height);
  pg::sci(1);
  pg::sfs(1);
  auto row = [&](float x, int i, const std::string& text) {
    const float y = menu_row_y(i, nbox);
    pg::circ(x, y, button_radius);
    if (!text.empty()) pg::text(x + menu_text_dx, y + menu_text_dy, text);
  };
  for (int i = 1; i <= nbox; ++i) row(left_button_x, i, menue.left(i));
  for (int i = 1; i <= menue.nright; ++i) row(right_button_x, i, menue.right(i));
  float cx = 0, cy = 0;
  if (item_button(current, nbox, cx, cy)) {
    pg::sci(2);
    pg::sfs(1);
    pg::circ(cx, cy, button_radius);
  }
  pg::ebuf();
  pg::unsa();
}

}  // namespace

float menu_row_y(int row, int nbox) {
  // With 9 rows, row 1 lies at 1 - 1.5/10 = 0.85 and row 9 at 0.05.
  return 1.0f - (static_cast<float>(row) + 0.5f) / static_cast<float>(nbox + 1);
}

float menu_title_band(int nbox) { return 1.0f - 1.0f / static_cast<float>(nbox + 2); }

bool button_hit(float x, float y, float cx, float cy) {
  return (y - cy) * (y - cy) + (x - cx) * (x - cx) < hit_distance_sq;
}

CursorEvent read_menu_click(MenuCursor& last) {
  const CursorEvent e = read_cursor(0, 1, last.x, last.y, last.x, last.y);
  last.x = e.x;
  last.y = e.y;
  return e;
}

void mark_button(float x, float y, float radius, int ci) {
  pg::save();
  pg::sci(ci);
  pg::sfs(1);
  pg::circ(x, y, radius);
  pg::unsa();
}

int menu(int current, int page, int npages, int nbox) {
  if (nbox < 1 || nbox > max_menu_rows || menue.nright < 0 || menue.nright > nbox) {
    stop_viewer({"Menu of " + std::to_string(nbox) + " rows with " + std::to_string(menue.nright) +
                     " right-column rows:",
                 "at most " + std::to_string(max_menu_rows) +
                     " rows, and no more right-column rows than rows"});
  }
  draw_menu(current, page, npages, nbox);
  for (;;) {
    const CursorEvent e = read_menu_click(main_menu_cursor);
    if (e.ch == '\0') return 0;
    // The title test comes before the buttons and wins where they meet: with 30 rows the band
    // starts at 0.969, while the circle of row 1 reaches up to about 0.982.
    if (e.y > menu_title_band(nbox)) return -1;
    int choice = 0;
    // The choice == 0 condition stops both searches at the first hit.
    for (int i = 1; i <= nbox && choice == 0; ++i)
      if (button_hit(e.x, e.y, left_button_x, menu_row_y(i, nbox))) choice = i;
    for (int i = 1; i <= menue.nright && choice == 0; ++i)
      if (button_hit(e.x, e.y, right_button_x, menu_row_y(i, nbox))) choice = 30 + i;
    if (choice == 0) continue;  // beside every button: read again
    float cx = 0, cy = 0;
    item_button(choice, nbox, cx, cy);
    mark_button(cx, cy, feedback_radius, 2);
    // Flushes the red disc to the screen before the caller starts acting on the choice.
    pg::updt();
    return choice;
  }
}

void reset_menu_cursor() { main_menu_cursor = MenuCursor{}; }

void begin_column_menu(std::string_view title, float title_y) {
  pg::scr(0, 0.8f, 0.8f, 0.8f);
  // Font and background are set before the save, so they stay in force after end_column_menu.
  pg::scf(2);
  pg::bbuf();
  pg::save();
  pg::eras();
  pg::sci(3);
  pg::sch(2.5f);
  pg::text(column_button_x, title_y, title);
  pg::slw(1);
  pg::sch(2.0f);
  pg::sfs(1);
}

void column_menu_row(float y, std::string_view text, float radius) {
  pg::sci(1);
  pg::circ(column_button_x, y, radius);
  pg::sci(3);
  pg::text(column_text_x, y + menu_text_dy, text);
}

void end_column_menu() {
  pg::unsa();
  pg::ebuf();
}

}  // namespace kvora::toolkit
