// Clicks on the beam viewer's menus for the tests that drive it: the rows of its menu
// pages, the title line, the rows of the toolkit's FIT MENU, of the slice menu and of the
// editing menu; and a count of texts in what the viewer printed.
#pragma once

#include <cstddef>
#include <string>

#include "viewers/beam/edit_mode.hpp"
#include "viewers/beam/main_loop.hpp"
#include "viewers/beam/slice_menu.hpp"
#include "viewers/toolkit/cursor.hpp"
#include "viewers/toolkit/fit_menu.hpp"
#include "viewers/toolkit/menu.hpp"
#include "viewers/toolkit/tests/support/viewer_test_support.hpp"

namespace kvora::beamview::testing {

inline toolkit::CursorEvent left(int row) { return test::menu_click(row, menu_rows); }
inline toolkit::CursorEvent right(int row) { return test::menu_click(row, menu_rows, true); }
inline const toolkit::CursorEvent title_line{0.2f, 0.99f, 'A'};
inline toolkit::CursorEvent fit_row(int row) { return {toolkit::left_button_x, toolkit::fit_menu_row_y(row), 'A'}; }
inline toolkit::CursorEvent slice_click(int row) { return {toolkit::left_button_x, slice_menu_row_y(row), 'A'}; }
inline toolkit::CursorEvent edit_click(int row) { return {toolkit::left_button_x, edit_menu_row_y(row), 'A'}; }

// How often `what` stands in `text`.
inline std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace kvora::beamview::testing
