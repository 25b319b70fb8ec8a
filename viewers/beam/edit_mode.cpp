#include "viewers/beam/edit_mode.hpp"

#include <array>
#include <iostream>

#include "tracking/core/textio.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/edit_collimators.hpp"
#include "viewers/beam/edit_correlation.hpp"
#include "viewers/beam/edit_emittance_cut.hpp"
#include "viewers/beam/edit_longitudinal.hpp"
#include "viewers/beam/edit_rotation.hpp"
#include "viewers/beam/edit_status.hpp"
#include "viewers/beam/plot_steering.hpp"
#include "viewers/toolkit/hardcopy.hpp"
#include "viewers/toolkit/menu.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"

namespace kvora::beamview {

EditModeState edit_mode_state;

namespace {

namespace pg = toolkit::pg;
using toolkit::logo;
using toolkit::window;
namespace logo_word = toolkit::logo_word;

const std::array<const char*, edit_menu_rows> edit_texts = {
    "rotate x-z",
    "rotate y-z",
    "rotate y-x",
    "transverse phase space cuts",
    "circular collimator",
    "divergence collimator",
    "",
    "longitudinal phase space cuts",
    "optimized bunch length cut",
    "optimized momentum cut",
    "slice cut",
    "",
    "",
    "to file",
    "accept changes",
    "reject all changes",
    "save distribution",
    "EXIT sub menu",
};

constexpr float row_x = toolkit::column_button_x;
constexpr float row_radius = toolkit::column_button_radius;

toolkit::MenuCursor edit_cursor;

// The copy was drawn inside the main loop's bracket (buffered output, saved attributes)
// that the loop opened on it when it entered this mode again for the copy: the bracket
// ends on the copy before the copy is closed and goes on on the plot window, where the
// main loop ends it when this mode returns.
void close_finished_hardcopy() {
  if (!logo(logo_word::hardcopy) || loc_reduce.hardcopy) return;
  pg::slct(window.hardcopy_id);
  pg::ebuf();
  pg::unsa();
  toolkit::close_file();
  pg::slct(window.plot_id);
  pg::save();
  pg::bbuf();
}

// Runs a cut tool and records it as the last one.  The repeat flags are down afterwards
// whatever way the tool ended.
void run_tool(int row, void (*tool)()) {
  edit_mode_state.ID_S_OLD = row;
  tool();
  end_of_tool();
}

}  // namespace

float edit_menu_row_y(int row) { return 1.0f - 0.05f * static_cast<float>(row + 1); }

int reduce_menu(int id) {
  pg::slct(window.menu_id);
  toolkit::begin_column_menu("\\fiPHASE SPACE CUTS", 0.95f);
  for (int i = 1; i <= edit_menu_rows; ++i) toolkit::column_menu_row(edit_menu_row_y(i), edit_texts[i - 1]);
  if (id > 0 && id <= edit_menu_rows) toolkit::mark_button(row_x, edit_menu_row_y(id), row_radius, 2);
  toolkit::end_column_menu();
  for (;;) {
    const toolkit::CursorEvent e = toolkit::read_menu_click(edit_cursor);
    if (e.ch == '\0') {
      pg::slct(window.plot_id);
      return 0;
    }
    if (id > 0 && id <= edit_menu_rows) toolkit::mark_button(row_x, edit_menu_row_y(id), row_radius, 1);
    for (int i = 1; i <= edit_menu_rows; ++i) {
      if (!toolkit::button_hit(e.x, e.y, row_x, edit_menu_row_y(i))) continue;
      toolkit::mark_button(row_x, edit_menu_row_y(i), row_radius, 2);
      pg::updt();
      pg::slct(window.plot_id);
      return i;
    }
  }
}

void reduce() {
  auto& s = edit_mode_state;
  bool& cut_selected = deck::steer.STAT(2, cut_status::pending);
  // The colours of the species give way to the markers of the status while the mode
  // runs; a return for the hard copy keeps what was kept.
  if (!loc_reduce.hardcopy) s.custom_colours = species_colours.custom;
  species_colours.custom = false;
  cut_selected = true;

  for (;;) {
    close_finished_hardcopy();
    if (!loc_reduce.hardcopy && loc_reduce.show_menu) {
      logo(logo_word::colour) = true;
      s.ID_S = reduce_menu(s.ID_S);
    }
    loc_reduce.show_menu = true;
    switch (s.ID_S) {
      case edit_row::rotate_xz: pgex_r1(rotation_plane::zx); break;
      case edit_row::rotate_yz: pgex_r1(rotation_plane::zy); break;
      case edit_row::rotate_yx: pgex_r1(rotation_plane::xy); break;
      case edit_row::emittance_cut: run_tool(s.ID_S, pgex_r4); break;
      case edit_row::circular: run_tool(s.ID_S, pgex_r5); break;
      case edit_row::divergence: run_tool(s.ID_S, pgex_r6); break;
      case edit_row::longitudinal: run_tool(s.ID_S, pgex_r8); break;
      case edit_row::bunch_length: run_tool(s.ID_S, pgex_r8a); break;
      case edit_row::momentum: run_tool(s.ID_S, pgex_r8b); break;
      case edit_row::slice_cut: run_tool(s.ID_S, pgex_r8c); break;
      case edit_row::correlation: run_tool(s.ID_S, pgex_r12); break;
      case 7:
      case 13: break;
      case edit_row::to_file:
        if (s.ID_S_OLD == 0) {
          std::cout << "\n     No cut tool has drawn a picture yet: nothing to copy\n";
          break;
        }
        if (!toolkit::open_file()) break;  // no copy: the editing menu comes back
        logo(logo_word::hardcopy) = true;
        loc_reduce.hardcopy = true;
        logo(logo_word::new_choice) = false;
        s.ID_S = s.ID_S_OLD;
        return;
      case edit_row::accept:
        accept_status();
        if (s.ID_S_OLD != 0) {
          s.ID_S = s.ID_S_OLD;
          loc_reduce.show_menu = false;
          loc_reduce.after_accept = true;
        }
        break;
      case edit_row::reject:
        reject_status();
        s.ID_S = s.ID_S_OLD;
        break;
      case edit_row::save: save_file(); break;
      default:
        cut_selected = false;
        species_colours.custom = s.custom_colours;
        return;
    }
  }
}

void reset_edit_mode() {
  edit_mode_state = EditModeState{};
  edit_cursor = toolkit::MenuCursor{};
  reset_edit_status();
  reset_longitudinal_cuts();
  emittance_cut_levels = EmittanceCutLevels{};
  collimator_radii = CollimatorRadii{};
}

}  // namespace kvora::beamview
