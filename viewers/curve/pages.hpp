// The menu pages of the curve viewer: per page a table of rows, each with its text, the
// tables that must exist for the text to show, and the plot it draws.  Every row can be
// clicked whatever its text: a plot whose tables are absent draws an empty frame.  Rows 18
// to 25 are the same on every page (outline, zoom, fits, hard copies, runs, exit); the
// main program carries them out.
#pragma once

#include <string>

namespace kvora::curveview {

// Rows of a menu page and the fixed rows.
constexpr int NBOX = 25;
namespace row {
constexpr int geometry = 18, zoom = 19, fit = 20, to_file = 21, overview = 22, next_run = 23,
              previous_run = 24, exit = 25;
constexpr int bins = 15, change_title = 16;  // page 3
constexpr int blank_current = 8;             // page 2: draws nothing, becomes the current item
}  // namespace row

// Fills `menue` with page `page` of the tables that exist (toolkit fexist): the rows whose
// tables exist show their texts, the right column of page 3 the error-study rows, and the
// fixed rows 18 to 25 their texts.
void build_page(int page);

// What a click on `choice` (1..25 left, 31.. right) of page `page` does, when it is a plot
// or page 2's row 8: sets the current item to the choice and draws (into the selected
// device; the rows of two panels set them up first).  False when the choice is no such
// row (the fixed rows, page 3's bins and title rows, blank rows).
bool draw_row(int page, int choice);

// The menu text of a choice as the terminal shows it after a click: its menu field of 33
// characters, but "beta function" for the beta-function row and "alpha function" for the
// alpha-function row.
std::string echo_text(int choice);

}  // namespace kvora::curveview
