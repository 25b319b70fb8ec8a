// The space-charge viewer's loop: one call from the field viewer's menu row "Space charge
// fields" loads a distribution of the run, computes its field with the tracking program's
// solver, shows it and runs the sub-menu until "EXIT sub menu" (or hands the main menu's
// "to file" back).  Each item ends in one of four recomputations, from cheap to dear:
// redraw the stored lines, sample new lines from the field in memory, compute a new field
// of the particles in memory, or load a distribution.  While a 3D solver is on, its own view
// runs the sub-menu.  The steps to another bunch (change distribution, forward, backward, next
// and previous run) follow one rule in either view: a step that finds no file to read leaves
// the view, the run, the distribution, the titles and the field on show as they were; one
// that reads a bunch computes its field in the view the step was taken in.

#include <iostream>
#include <string>

#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/field/sc_field3d.hpp"
#include "viewers/field/sc_maps.hpp"
#include "viewers/field/sc_menu.hpp"
#include "viewers/field/sc_names.hpp"
#include "viewers/field/sc_records.hpp"
#include "viewers/field/sc_ring_field.hpp"
#include "viewers/field/sc_settings.hpp"
#include "viewers/field/space_charge_entry.hpp"
#include "viewers/toolkit/hardcopy.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/run_list.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::fieldview {

namespace {

constexpr int to_file_row = 15;  // the main menu's "to file"

namespace pg = toolkit::pg;
namespace lw = toolkit::logo_word;
using toolkit::logo;
using toolkit::window;

// Sub-menu items of the ring-grid view (the 3D view numbers its own up to 19).
enum Item : int {
  item_lines = 8,
  item_radial = 9,
  item_longitudinal = 10,
  item_grid = 11,
  item_merge = 12,
  item_grid_lines = 13,
  item_energy = 14,
  item_mirror = 15,
  item_velocity = 16,
  item_density = 17,
  item_line_density = 18,
  item_fft = 19,
  item_distribution = 20,
  item_forward = 21,
  item_backward = 22,
  item_to_file = 23,
  item_next_run = 24,
  item_previous_run = 25,
  item_exit = 26,
};

// What the viewer keeps from one call to the next.
struct ViewerState {
  int id_s = 1;          // the item to carry out
  int idsold = 1;        // the last plot item, drawn again after a settings item
  int lines = 5;         // K
  int v_page = 1;        // velocity page: 1 beta_z, 2 beta_r, 3 beta_phi
  bool next_page = false;
  int i_zlist = 0;       // run-list entry shown
  std::string last_file; // the distribution file read last
  RingField field;       // the ring-grid field of the last computation
  LineFamily family;     // the lines sampled from it
  bool family_valid = false;
  Box3d box;             // the 3D view's field computation
  LineFamily3d family3d; // and its lines
  bool load = true;      // the 3D lines are stale
};
ViewerState st;

// What one call knows: whether a name was typed (and whether it named a file itself).
struct CallState {
  bool name_typed = false;
  bool typed_direct = false;
  bool clicked = false;  // the item being carried out was clicked in the sub-menu just now
};

enum class Step { full_reload, new_field, new_profiles, redraw, menu, dispatch, leave, leave_kept };

// What a step to another bunch came to: the new bunch is read (its field is to be computed),
// none was found (everything on show stays), or the item ends the call (forward and backward
// without a run list).
enum class StepOutcome { loaded, kept, left };
StepOutcome step_to_bunch(int id, CallState& call);

bool is_step_to_bunch(int id) {
  return id == item_distribution || id == item_forward || id == item_backward || id == item_next_run ||
         id == item_previous_run;
}

bool three_d() { return deck::contrl.LSPCH3D || deck::contrl.LSPCH3DMG; }
bool hardcopy() { return logo(lw::hardcopy); }

// The main loop's drawing bracket is still open on the hard-copy device: closing it on
// the fresh page would end that page empty (the plot would land on a second page).
bool main_bracket_on_copy = false;

// The device the next drawing goes to: the hard copy while one is made, else the plot window.
void select_output() { pg::slct(hardcopy() ? window.hardcopy_id : window.plot_id); }

// The end of a hard copy: the file closed, the screen again (the current item is drawn
// there again without the menu).
void finish_hardcopy() {
  pg::slct(window.hardcopy_id);
  if (main_bracket_on_copy) {
    pg::ebuf();
    pg::unsa();
    main_bracket_on_copy = false;
  }
  toolkit::close_file();
  logo(lw::colour) = true;
  logo(lw::new_choice) = false;
  pg::slct(window.plot_id);
}

bool ring_radial() { return logo3(logo3_word::across) || logo3(logo3_word::along_y); }

// ---- Line plots of the ring grid

void new_profiles() {
  st.family = sample_ring_lines(st.field, st.lines, ring_radial());
  st.family_valid = true;
}

void draw_lines() {
  if (!st.family_valid) new_profiles();
  select_output();
  draw_ring_lines(st.family, window.sub_page);
}

// The line-count question; false when the answer cannot be read.
bool ask_line_count() {
  for (;;) {
    separator_line();
    int k = 0;
    if (!toolkit::ask_values("     type how many lines to draw:  ", k)) {
      std::cout << "\n     Input error\n";
      return false;
    }
    if (k >= 1 && k <= LineFamily::max_lines) {
      st.lines = k;
      return true;
    }
    std::cout << (k < 1 ? "      at least 1 line!\n" : "      maximum 10 lines!\n");
  }
}

// ---- The 3D view

enum class View3d { leave_kept, returned };

LineAxis line_axis() {
  if (logo3(logo3_word::across)) return LineAxis::x;
  if (logo3(logo3_word::along_y)) return LineAxis::y;
  return LineAxis::z;
}

void draw_3d() {
  if (st.box.no_field) {
    no_active_charge();
    return;
  }
  if (st.load) {
    st.family3d = sample_3d_lines(st.box, st.lines, line_axis());
    st.load = false;
  }
  select_output();
  draw_3d_lines(st.family3d, st.box, window.sub_page);
}

// The 3D view: computes the field (on the screen), draws the quantity of ID_S and runs the
// sub-menu until an item hands back to the main loop.  Returns the item for the main loop
// in st.id_s; `kept` is set when the call must end at once (an unreadable line count).  The
// steps to another bunch are taken here: the view stays, with the new bunch's field or,
// when none was read, with the field it showed.
void plot_3d(CallState& call, bool& kept) {
  kept = false;
  if (hardcopy()) {
    st.load = true;
    draw_3d();
    return;
  }
  // The view draws one of its own quantities (1 to 8): a plot item of the ring grid (16 to
  // 18) left as the last plot would otherwise be carried out as the view's own item of that
  // number after every new field (18, the solver switch, for ever).
  if (st.idsold < 1 || st.idsold > 8) st.idsold = 1;
  if (st.id_s != item_distribution && (st.id_s < 1 || st.id_s > 8)) st.id_s = st.idsold;
  enum class Next { field, lines, draw, menu, dispatch };
  Next next = st.id_s == item_distribution ? Next::dispatch : Next::field;
  for (;;) {
    switch (next) {
      case Next::field:
        st.box = compute_3d_field();
        st.load = true;
        next = st.id_s < 10 || st.id_s == 16 ? Next::lines : Next::dispatch;
        if (st.box.no_field) {
          no_active_charge();
          next = Next::menu;
        }
        continue;
      case Next::lines:
        st.load = true;
        [[fallthrough]];
      case Next::draw:
        draw_3d();
        next = Next::menu;
        continue;
      case Next::menu:
        if (logo(lw::new_choice)) st.id_s = sp_ch_menu(st.id_s, st.v_page, st.next_page);
        logo(lw::new_choice) = true;
        next = Next::dispatch;
        continue;
      case Next::dispatch:
        break;
    }
    // Dispatch of a 3D sub-menu item.
    const int id = st.id_s;
    if (id >= 1 && id <= 8) {
      window.sub_page = id;
      st.idsold = id;
      next = Next::draw;
    } else if (id == 9) {
      if (!ask_line_count()) {
        kept = true;
        return;
      }
      st.load = true;
      next = Next::lines;
    } else if (id >= 10 && id <= 12) {
      if (st.idsold < 9) {
        logo3(logo3_word::across) = id == 10;
        logo3(logo3_word::along_y) = id == 11;
      }
      st.id_s = st.idsold;
      next = Next::lines;
    } else if (id == 13) {
      change_3d_grid_dialog();
      st.id_s = st.idsold;
      next = Next::field;
    } else if (id == 14) {
      logo3(logo3_word::grid_lines) = !logo3(logo3_word::grid_lines);
      std::cout << " \n";
      st.id_s = st.idsold;
      next = Next::draw;
    } else if (id == 15) {
      scale_energy_dialog(true);
      st.id_s = st.idsold;
      next = Next::field;
    } else if (id == 16 || id == 17) {
      st.id_s = st.idsold;
      next = Next::lines;
    } else if (id == 18) {
      switch_3d_solver();
      st.id_s = st.idsold;
      next = Next::field;
    } else if (id == 19) {
      switch_to_ring_grid();
      // The 3D quantity 8 (Ey eff) has no item of its number on the ring grid, where 8 asks
      // for the line count: the effective field (7) takes its place.
      if (st.idsold == 8) st.idsold = 7;
      if (window.sub_page == 8) window.sub_page = 7;
      st.id_s = st.idsold;
      return;
    } else if (is_step_to_bunch(id)) {
      switch (step_to_bunch(id, call)) {
        case StepOutcome::loaded:
          st.id_s = st.idsold;
          next = Next::field;
          break;
        case StepOutcome::kept:
          st.id_s = st.idsold;
          next = Next::menu;
          break;
        case StepOutcome::left:
          st.id_s = item_exit;
          return;
      }
    } else if (id == item_to_file) {
      st.load = true;
      return;
    } else {
      deck::contrl.LSPCH3D = false;
      deck::contrl.LSPCH3DMG = false;
      return;
    }
  }
}

// ---- Distributions

void change_distribution(CallState& call) {
  separator_line();
  std::string line = "    current particle distribution is: " + std::string(core::trim_right(deck::fnames.DISTRIBUTION));
  for (;;) {
    std::cout << core::list_line({line}) << '\n';
    const std::string name = toolkit::ask_line("     enter name of new distribution:   ");
    const std::optional<DistributionRequest> r = find_project(name);
    if (!r) continue;
    call.name_typed = true;
    call.typed_direct = r->direct;
    if (!r->direct) {
      bool position = r->position_given;
      st.i_zlist = 0;  // a position searches the whole list; ".end" asks for its last entry
      toolkit::open_project(position, st.i_zlist);
    }
    const std::string file = distribution_file(true, r->direct);
    if (core::file_exists(file)) break;
    std::cout << '\n';
    line = " file not found!";
  }
  std::cout << " \n";
}

void step_run_list(int step) {
  separator_line();
  st.i_zlist += step;
  bool position = false;
  toolkit::open_project(position, st.i_zlist);
  std::cout << '\n'
            << (logo(lw::time_list) ? "     new t position:  " : "     new z position:  ")
            << toolkit::chara.zpos.substr(0, 7) << '\n';
}

// Steps the run number and names the distribution of that run: the entry of its log, or,
// without a log, the dump named by the project, the position and the run.
void step_run(int step) {
  separator_line();
  int& run = deck::input.RUN;
  if (step > 0 && run >= 1 && run <= 998) ++run;
  if (step < 0 && run > 1) --run;
  toolkit::chara.run = "." + core::fmt_i(run, 3, 3);
  std::cout << "\n     new run number:  " << toolkit::chara.run.substr(0, 7) << '\n';
  bool position = false;
  logo(lw::run_list) = true;
  toolkit::open_project(position, st.i_zlist);
  if (!logo(lw::run_list)) deck::fnames.DISTRIBUTION = composed_distribution_name();
}

// Everything that names the bunch on show: its file, the run and the entry of the run list,
// the run list read last (its log, head text, positions, field and time flag), the project
// texts with the second title line, and what the call knows of a typed name.  Choosing the
// next bunch rewrites these; a step that finds no file puts them back.
struct Shown {
  std::string distribution, head, log_name;
  int run = 0;
  int i_zlist = 0;
  toolkit::Chara chara;
  bool run_list = false, time_list = false;
  float bzlog = 0.0f;
  decltype(deck::zdump.zpos) positions;
  CallState call;

  explicit Shown(const CallState& c)
      : distribution(deck::fnames.DISTRIBUTION),
        head(deck::fnames.HEAD),
        log_name(deck::fnames.log_name),
        run(deck::input.RUN),
        i_zlist(st.i_zlist),
        chara(toolkit::chara),
        run_list(logo(lw::run_list)),
        time_list(logo(lw::time_list)),
        bzlog(toolkit::bzlog),
        positions(deck::zdump.zpos),
        call(c) {}

  void restore(CallState& c) const {
    deck::fnames.DISTRIBUTION = distribution;
    deck::fnames.HEAD = head;
    deck::fnames.log_name = log_name;
    deck::input.RUN = run;
    st.i_zlist = i_zlist;
    toolkit::chara = chara;
    logo(lw::run_list) = run_list;
    logo(lw::time_list) = time_list;
    toolkit::bzlog = bzlog;
    deck::zdump.zpos = positions;
    c = call;
  }
};

// Reads `file` (with the reading switches set anew for a full load) and sets the solver up
// for it; the field is still to be computed.
void load_bunch(const std::string& file, bool full) {
  if (full) prepare_reading();
  prepare_solver();
  if (load_distribution(file)) st.last_file = file;
  st.family_valid = false;
  st.load = true;
}

// A step to another bunch, the same in every view: the item chooses the next distribution,
// and only when its file is there is anything read.  Otherwise every name, the run, the run
// list and the titles go back to those of the bunch on show, whose particles, solver and
// field were never touched.  A bunch read keeps the 3D solver of the view on show (the
// set-up of a load would otherwise fall back to the deck's solver).
StepOutcome step_to_bunch(int id, CallState& call) {
  if ((id == item_forward || id == item_backward) && !logo(lw::run_list)) return StepOutcome::left;
  const Shown shown(call);
  switch (id) {
    case item_distribution:
      change_distribution(call);
      break;
    case item_forward:
    case item_backward:
      step_run_list(id == item_forward ? 1 : -1);
      break;
    default:
      step_run(id == item_next_run ? 1 : -1);
      break;
  }
  const std::string file = distribution_file(call.name_typed, call.typed_direct);
  if (!core::file_exists(file)) {
    shown.restore(call);
    // The file read last is the bunch on show (a name typed without a run list composes the
    // file's name, and the deck's distribution takes it only when the call ends).
    const std::string on_show = st.last_file.empty() ? deck::fnames.DISTRIBUTION : st.last_file;
    std::cout << "     distribution not found: " << file << '\n'
              << "     nothing loaded: the bunch shown is still " << core::trim_right(on_show) << '\n';
    return StepOutcome::kept;
  }
  const bool fft = deck::contrl.LSPCH3D, box = deck::contrl.LSPCH3DMG;
  // The reading switches are set again when a new run or a new distribution is read; a step
  // through the run list keeps them.
  load_bunch(file, id != item_forward && id != item_backward);
  keep_3d_solver(fft, box);
  return StepOutcome::loaded;
}

// ---- The steps of the loop

// Hands a return of the 3D view on: the view left its item in st.id_s.
Step after_3d(bool kept) {
  if (kept) return Step::leave_kept;
  const int id = st.id_s;
  if (id == 0 || id >= item_exit) return Step::leave;
  if (three_d() || id >= 9) {
    logo(lw::new_choice) = false;
    return Step::dispatch;
  }
  return Step::new_field;  // "2D calculation": the ring grid takes over
}

// Field and drawing of the current item (steps 8 to 16).
Step new_field(CallState& call) {
  bool kept = false;
  if (three_d()) {
    plot_3d(call, kept);
    return after_3d(kept);
  }
  st.field = compute_ring_field();
  st.family_valid = false;
  if (st.field.went_3d) {
    plot_3d(call, kept);
    return after_3d(kept);
  }
  if (st.field.no_field) {
    logo(lw::new_choice) = true;
    if (hardcopy()) finish_hardcopy();
    return Step::menu;
  }
  if (st.id_s >= 9) {
    // The plot item shown before the settings changed is drawn again.
    logo(lw::new_choice) = false;
    return Step::dispatch;
  }
  new_profiles();
  draw_lines();
  if (hardcopy()) finish_hardcopy();
  return Step::menu;
}

// One item of the ring-grid sub-menu.
Step dispatch(CallState& call) {
  const int id = st.id_s;
  if (window.sub_page == 1 && id != item_velocity) st.next_page = false;
  if (id < 1 || id > 25) return Step::leave;
  deck::Contrl& c = deck::contrl;
  auto settings_done = [&] {
    select_output();
    st.id_s = st.idsold;
  };
  switch (id) {
    case 1:
    case 3:
    case 5:
    case 7:
      window.sub_page = id;
      st.idsold = id;
      return Step::redraw;
    case 2:
    case 4:
    case 6:
      if (hardcopy()) finish_hardcopy();
      return Step::menu;
    case item_lines:
      if (c.l_no_field) {
        no_active_charge();
        return Step::menu;
      }
      if (!ask_line_count()) return Step::leave_kept;
      return Step::new_profiles;
    case item_radial:
    case item_longitudinal:
      if (c.l_no_field) {
        no_active_charge();
        return Step::menu;
      }
      logo3(logo3_word::across) = id == item_radial;
      logo3(logo3_word::along_y) = false;
      settings_done();
      return Step::new_profiles;
    case item_grid:
      change_ring_grid_dialog();
      settings_done();
      return Step::full_reload;
    case item_merge:
      merge_cells_dialog();
      settings_done();
      return Step::new_field;
    case item_grid_lines:
      logo3(logo3_word::grid_lines) = !logo3(logo3_word::grid_lines);
      std::cout << " \n";
      settings_done();
      return Step::redraw;
    case item_energy:
      scale_energy_dialog(false);
      settings_done();
      return Step::new_field;
    case item_mirror:
      mirror_charge_dialog();
      settings_done();
      return Step::new_field;
    case item_velocity: {
      // A click on the row shown again turns the page; a redraw (a hard copy, new
      // settings) shows the same page.
      if (st.next_page && call.clicked) st.v_page = st.v_page % 3 + 1;
      if (!hardcopy()) st.next_page = true;
      st.idsold = item_velocity;
      if (const std::optional<ColourMap> m = velocity_map(st.v_page)) {
        select_output();
        draw_ring_map(*m, velocity_title(st.v_page), "");
      }
      if (hardcopy()) finish_hardcopy();
      return Step::menu;
    }
    case item_density: {
      separator_line();
      const DensityMap d = charge_density_map(!hardcopy());
      if (d.image) {
        select_output();
        draw_ring_map(*d.image, "Charge density", "\\fiC/m\\u3\\d");
      }
      st.idsold = item_density;
      if (hardcopy()) finish_hardcopy();
      return Step::menu;
    }
    case item_line_density: {
      separator_line();
      if (const std::optional<LineDensity> line = line_charge_density()) {
        select_output();
        draw_line_density(*line);
      }
      st.idsold = item_line_density;
      if (hardcopy()) finish_hardcopy();
      return Step::menu;
    }
    case item_fft: {
      switch_to_fft();
      bool kept = false;
      plot_3d(call, kept);
      return after_3d(kept);
    }
    case item_distribution:
    case item_forward:
    case item_backward:
    case item_next_run:
    case item_previous_run:
      switch (step_to_bunch(id, call)) {
        case StepOutcome::loaded:
          settings_done();
          return Step::new_field;
        case StepOutcome::kept:
          st.id_s = st.idsold;
          return Step::menu;
        case StepOutcome::left:
          break;
      }
      return Step::leave;
    case item_to_file:
      window.choice = to_file_row;
      st.id_s = st.idsold;
      logo(lw::new_choice) = false;
      return Step::leave_kept;
    default:
      return Step::menu;
  }
}

}  // namespace

void space_charge_fields() {
  // The main loop opened a drawing bracket on its output device: this viewer draws its
  // own brackets, on the devices it selects itself.  On a hard copy the bracket is closed
  // with the copy.
  main_bracket_on_copy = hardcopy();
  if (!main_bracket_on_copy) {
    pg::ebuf();
    pg::unsa();
  }
  CallState call;
  Step step = Step::full_reload;
  if (hardcopy()) {
    if (three_d()) {
      if (st.id_s == 0) st.id_s = st.idsold = 1;
      bool kept = false;
      plot_3d(call, kept);
      finish_hardcopy();
      logo(lw::new_choice) = true;
      st.id_s = st.idsold;
      // The view goes on with the bunch in memory, as the ring grid's does: a new reading
      // would set the solver up from the deck again and lose a scaled energy.
      step = Step::new_field;
    } else {
      step = st.id_s >= 9 ? Step::dispatch : Step::redraw;
    }
  }
  while (step != Step::leave && step != Step::leave_kept) {
    switch (step) {
      case Step::full_reload:
        load_bunch(distribution_file(call.name_typed, call.typed_direct), true);
        step = Step::new_field;
        break;
      case Step::new_field:
        step = new_field(call);
        break;
      case Step::new_profiles:
        new_profiles();
        [[fallthrough]];
      case Step::redraw:
        if (st.field.no_field) {
          no_active_charge();
        } else {
          draw_lines();
        }
        if (hardcopy()) finish_hardcopy();
        step = Step::menu;
        break;
      case Step::menu:
        call.clicked = logo(lw::new_choice);
        if (call.clicked) st.id_s = sp_ch_menu(st.id_s, st.v_page, st.next_page);
        logo(lw::new_choice) = true;
        step = dispatch(call);
        break;
      case Step::dispatch:
        call.clicked = false;
        step = dispatch(call);
        break;
      default:
        break;
    }
  }
  if (step == Step::leave) {
    if (!st.last_file.empty()) deck::fnames.DISTRIBUTION = st.last_file;
    st.id_s = 1;
  }
  // The bracket the main loop closes when the call returns.
  pg::slct(window.plot_id);
  pg::save();
  pg::bbuf();
}

void reset_space_charge_viewer() {
  st = ViewerState{};
  reset_space_charge_records();
  reset_sub_menu_cursor();
}

}  // namespace kvora::fieldview
