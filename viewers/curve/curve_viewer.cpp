#include "viewers/curve/curve_viewer.hpp"

#include <iostream>
#include <string>

#include "tracking/core/textio.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/curve/command_line.hpp"
#include "viewers/curve/pages.hpp"
#include "viewers/curve/plots.hpp"
#include "viewers/curve/tables.hpp"
#include "viewers/curve/zoom.hpp"
#include "viewers/toolkit/curves.hpp"
#include "viewers/toolkit/frame.hpp"
#include "viewers/toolkit/hardcopy.hpp"
#include "viewers/toolkit/menu.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/terminal.hpp"
#include "viewers/toolkit/windows.hpp"

namespace kvora::curveview {

namespace {

namespace pg = toolkit::pg;
using toolkit::chara;
using toolkit::fexist;
using toolkit::logo;
using toolkit::menue;
using toolkit::window;
namespace logo_word = toolkit::logo_word;

constexpr int first_run = 1, last_run = 999;
constexpr int overview_items = 9;  // items 1 to 9 of a page fill the 3 x 3 panels
constexpr int overview_word = logo_word::auto_name;

enum class RunStep { none, forward, backward };

// What the main program keeps from one pass of its loop to the next.
struct MainState {
  Arguments args;
  RunStep last_step = RunStep::none;
  int id_start = 0;            // the item current when an overview page was started
  bool bracket_open = false;   // plotting attributes saved and buffering on for this pass
};

void close_bracket(MainState& s, bool update) {
  if (!s.bracket_open) return;
  pg::ebuf();
  if (update) pg::updt();
  pg::unsa();
  s.bracket_open = false;
}

std::string project_stem() { return chara.project.substr(0, chara.project.find(' ')); }

std::string run_digits() { return chara.run.size() > 1 ? chara.run.substr(1) : std::string(); }

void build_title(const MainState& s) {
  std::string date(core::trim_right(s.args.DATE));
  date.erase(0, date.find_first_not_of(' '));
  chara.title = toolkit::fit_text(project_stem() + " " + run_digits() + "  " + date);
}

// "next run" and "previous run": the run number within 1 to 999, the new suffix; the
// current item is redrawn for the new run.
void step_run(MainState& s, RunStep step) {
  int& run = deck::input.RUN;
  if (step == RunStep::forward && run < last_run) ++run;
  if (step == RunStep::backward && run > first_run) --run;
  s.last_step = step;
  close_all();
  chara.run = run_suffix(run);
  s.args.FNAME = project_stem() + "," + run_digits();
  std::cout << core::fline("(5X,'new run number:  ',A7)", text_field(chara.run)) << '\n';
  window.choice = window.current;
  if (window.current != 0) logo(logo_word::new_choice) = false;
}

// Opens the tables of the run; while it has none, asks what to do (step back or forward,
// or new arguments) until a run with tables is found.
void open_run(MainState& s) {
  for (;;) {
    const bool found = open_tables();
    window.npages = fexist(has::sigma) ? 5 : 4;
    if (found) {
      s.last_step = RunStep::none;
      build_title(s);
      build_page(window.page);
      return;
    }
    std::cout << core::fline("(/,5X,'No data files found for: ',A80)", text_field(s.args.FNAME)) << '\n';
    bool ask_arguments = s.last_step == RunStep::none;
    if (!ask_arguments) {
      const bool forward = s.last_step == RunStep::forward;
      const std::string answer = toolkit::ask_line(forward ? "     Step back (Y/N): " : "     Step forward (Y/N): ");
      const std::string first(core::upper_copy(core::trim_right(answer).substr(0, 1)));
      if (first == "Y") {
        step_run(s, forward ? RunStep::backward : RunStep::forward);
        continue;
      }
      std::cout << '\n';
    }
    for (;;) {
      s.args.FNAME = toolkit::fit_text(toolkit::ask_line("     Enter input arguments: "));
      if (arguments_readable(s.args.FNAME)) break;
      std::cout << "     No run number in: " << core::trim_right(s.args.FNAME)
                << "; give the project and the run as  project,run  (for example vuzer,1)\n";
    }
    s.args.LIARG = true;
    parse_arguments(s.args.FNAME);
    print_project_and_run();
  }
}

// Selects the device of this pass and opens the attribute bracket.
void select_device(MainState& s) {
  if (logo(overview_word) && window.choice == 1) {
    pg::slct(window.hardcopy_id);
    toolkit::c_pgsubp(3, 3);
  } else if (logo(logo_word::hardcopy)) {
    pg::slct(window.hardcopy_id);
  } else {
    logo(logo_word::colour) = true;
    pg::slct(window.plot_id);
    toolkit::c_pgsubp(1, 1);
  }
  pg::save();
  pg::bbuf();
  s.bracket_open = true;
}

void redraw_current() {
  logo(logo_word::new_choice) = false;
  window.choice = window.current;
}

// The fixed rows and page 3's dialogs.  Returns false after "EXIT".
bool fixed_row(MainState& s) {
  const int choice = window.choice;
  if (window.page == 3 && choice == row::bins) {
    if (fexist(has::error)) {
      ask_bin_count();
      redraw_current();
    }
    return true;
  }
  if (window.page == 3 && choice == row::change_title) {
    if (window.current == 0) {
      std::cout << "     No plot on show: choose a plot first, then change its title\n";
    } else {
      toolkit::change_title();
    }
    redraw_current();
    return true;
  }
  switch (choice) {
    case row::geometry:
      if (window.page != 3) {
        logo(logo_word::outline_shown) = !logo(logo_word::outline_shown);
        redraw_current();
      }
      break;
    case row::zoom:
      sub_zoom();
      redraw_current();
      break;
    case row::fit:
      logo(logo_word::fit_mode) = true;
      redraw_current();
      break;
    case row::to_file:
      close_bracket(s, true);
      if (!toolkit::open_file()) break;  // no copy: the plot stays in the window, the menu comes back
      window.choice = window.current;
      logo(logo_word::hardcopy) = true;
      logo(logo_word::new_choice) = false;
      break;
    case row::overview:
      close_bracket(s, true);
      logo(overview_word) = true;
      logo(logo_word::hardcopy) = true;
      logo(logo_word::new_choice) = false;
      if (!toolkit::open_file()) {  // no copy: the menu comes back
        logo(overview_word) = false;
        logo(logo_word::hardcopy) = false;
        logo(logo_word::new_choice) = true;
        break;
      }
      // The file the overview names itself is black-and-white PostScript: the plots then
      // tell their curves apart by line style and hatch their bars, as on any such device.
      logo(logo_word::colour) = pg::translate_device(chara.device).colour;
      s.id_start = window.current;
      window.choice = 1;
      break;
    case row::next_run:
    case row::previous_run:
      step_run(s, choice == row::next_run ? RunStep::forward : RunStep::backward);
      close_bracket(s, false);
      open_run(s);
      break;
    case row::exit:
      close_all();
      toolkit::end_prog();
      return false;
    default:
      break;
  }
  return true;
}

// The end of a pass: the bracket closed, the overview counted on, a finished hard copy
// closed.
void end_pass(MainState& s, bool to_hardcopy) {
  close_bracket(s, true);
  if (to_hardcopy && logo(overview_word)) {  // an item of the overview was drawn
    ++window.choice;
    if (window.choice > overview_items) {
      logo(overview_word) = false;
      logo(logo_word::new_choice) = true;
      toolkit::title();
      window.current = s.id_start;
    } else {
      logo(logo_word::new_choice) = false;
    }
  }
  if (to_hardcopy && !logo(overview_word)) toolkit::close_file();
}

void menu_loop(MainState& s) {
  for (;;) {
    menue.left(row::geometry) = logo(logo_word::outline_shown) ? "remove geometry" : "include geometry";
    if (window.page == 3) menue.left(17).clear();
    if (logo(logo_word::new_choice)) {
      window.choice = 0;
      logo(logo_word::colour) = true;
      pg::slct(window.menu_id);
      window.choice = toolkit::menu(window.current, window.page, window.npages, NBOX);
      std::cout << ' ' << std::string(74, '-') << '\n';
      if (window.choice > 0) std::cout << core::list_line(echo_text(window.choice)) << '\n';
    }
    logo(logo_word::new_choice) = true;
    if (window.choice == -1) {
      window.page = window.page >= window.npages ? 1 : window.page + 1;
      window.current = 0;
      build_page(window.page);
      continue;
    }
    const bool to_hardcopy = logo(logo_word::hardcopy);
    select_device(s);
    draw_row(window.page, window.choice);
    if (!fixed_row(s)) return;
    end_pass(s, to_hardcopy);
  }
}

}  // namespace

void curve_viewer(int argc, const char* const* argv) {
  MainState s;
  logo(logo_word::new_choice) = true;
  window.page = 1;
  window.current = 0;
  window.npages = 4;
  toolkit::graph.nbin = 10;
  start_prog(argc, argv, s.args);
  toolkit::open_window(window.menu_id, window.plot_id);
  if (s.args.LIARG) parse_arguments(s.args.FNAME);
  print_project_and_run();
  open_run(s);
  menu_loop(s);
}

}  // namespace kvora::curveview
