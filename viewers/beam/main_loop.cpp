#include "viewers/beam/main_loop.hpp"

#include <array>
#include <ctime>
#include <iostream>
#include <string>

#include "tracking/core/textio.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/input/steering.hpp"
#include "viewers/beam/draw.hpp"
#include "viewers/beam/edit_mode.hpp"
#include "viewers/beam/edit_plot.hpp"
#include "viewers/beam/load.hpp"
#include "viewers/beam/plot_particles.hpp"
#include "viewers/beam/plots.hpp"
#include "viewers/beam/slice_menu.hpp"
#include "viewers/beam/spectra.hpp"
#include "viewers/beam/start_prog.hpp"
#include "viewers/toolkit/frame.hpp"
#include "viewers/toolkit/hardcopy.hpp"
#include "viewers/toolkit/menu.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/reference_curves.hpp"
#include "viewers/toolkit/run_list.hpp"
#include "viewers/toolkit/terminal.hpp"
#include "viewers/toolkit/windows.hpp"

namespace kvora::beamview {

namespace {

namespace pg = toolkit::pg;
using toolkit::chara;
using toolkit::logo;
using toolkit::menue;
using toolkit::window;
namespace logo_word = toolkit::logo_word;

// One menu row: its text, the plain name the terminal echo uses, the panel layout and the
// plot it draws (nullptr: none).
struct Row {
  const char* text;
  const char* plain;
  int nx = 0, ny = 0;
  void (*plot)(int) = nullptr;
};

// Page 1: the plots of the distribution (rows 7 and 11 enter the sub-modes).
const std::array<Row, 12> page1 = {{
    {"Trans. phase space", nullptr, 2, 2, pgex1},
    {"Long. phase space (z)", nullptr, 2, 2, pgex2},
    {"Long. phase space (time)", nullptr, 2, 2, pgex3},
    {"Front, Top & Side view", nullptr, 2, 2, pgex4},
    {"Front, Top & Side view vs time", nullptr, 2, 2, pgex5},
    {"core emittance", nullptr, 2, 2, pgex6},
    {"slice emittance ", nullptr},
    {"transverse core brightness", nullptr, 1, 1, pgex8},
    {"core bunch length", nullptr, 1, 1, pgex9},
    {"z-plot ", nullptr, 1, 2, pgex10},
    {"phase space manipulations", nullptr},
    {"", nullptr},
}};

// Page 2: the axes of the free-axes plot, left codes 1..10, right codes 31..39.
const std::array<Row, 10> page2_left = {{{"x", nullptr},
                                          {"px", nullptr},
                                          {"x'", nullptr},
                                          {"y", nullptr},
                                          {"py", nullptr},
                                          {"y'", nullptr},
                                          {"\\gDz", nullptr},
                                          {"t", nullptr},
                                          {"\\gDpz", "delta pz"},
                                          {"\\gD\\gb/\\gb", "(delta beta)/beta"}}};
const std::array<Row, 9> page2_right = {{{"r", nullptr},
                                          {"pr", nullptr},
                                          {"r'", nullptr},
                                          {"\\gf", "phi"},
                                          {"p\\gf", "p phi"},
                                          {"\\gf'", "phi prime"},
                                          {"\\gDpz/pz", "(delta pz)/pz"},
                                          {"\\gDE\\dkin\\u/E\\dkin\\u", "(delta Ekin)/Ekin"},
                                          {"pz", nullptr}}};

// Page 3: the spectra and the frequency window.
const std::array<Row, 12> page3 = {{
    {"Bunch Form Factor", nullptr, 1, 1, pgex301},
    {"transverse Fourier transform", nullptr, 1, 2, pgex302},
    {""}, {""}, {""}, {""}, {""}, {""}, {""}, {""}, {""},
    {"ZOOM", nullptr},
}};

const char* projections_text(bool on) { return on ? "remove projections" : "add projections"; }
const char* correlation_text(bool on) { return on ? "add linear correlation" : "subtract linear correlation"; }

// What belongs to the distribution on show beside its particles and moments, where the
// run list keeps that of its current entry: the run log's field at its place and the
// position line of its title.  (Its run, whose files "store reference file" refuses, is
// named to the toolkit when it is read.)  A step to a missing file leaves them as they were.
struct OnShow {
  float bz = 0.0f;     // T, the run log's solenoid field of the distribution
  std::string title2;  // second title line
};

// The state of the main program for the whole run.
struct State {
  OnShow shown;
  StartInfo start;
  int i_zlist = 0;                 // position of the shown distribution in the run list
  std::array<int, 2> ind = {1, 1}; // menu codes of abscissa and ordinate (page 2)
  int axis_state = 1;              // page 2: 1 waiting for the abscissa, 2 for the ordinate, 3 plot shown
  bool lzpos = false;              // the run-list reader is to look for the z position
};

void dashes() { std::cout << ' ' << std::string(74, '-') << '\n'; }

// The plain name of a choice of the page shown.
std::string plain_name(int choice) {
  if (choice >= 31 && choice <= 39) {
    const Row& r = page2_right[choice - 31];
    return r.plain ? r.plain : r.text;
  }
  if (window.page == 2 && choice >= 1 && choice <= 10) {
    const Row& r = page2_left[choice - 1];
    return r.plain ? r.plain : r.text;
  }
  if (choice >= 1 && choice <= 29) return menue.left(choice);
  return "";
}

void build_menu() {
  menue.clear();
  const int page = window.page;
  if (page == 1) {
    for (int i = 1; i <= 12; ++i) menue.left(i) = page1[i - 1].text;
  } else if (page == 2) {
    for (int i = 1; i <= 10; ++i) menue.left(i) = page2_left[i - 1].text;
    menue.left(row::add_projections) = projections_text(deck::contrl.LPROJECT_EMIT);
    menue.left(row::subtract_correlation) = correlation_text(deck::contrl.LSUB_ROT);
    for (int i = 1; i <= 9; ++i) menue.right(i) = page2_right[i - 1].text;
    menue.nright = 9;
  } else {
    for (int i = 1; i <= 12; ++i) menue.left(i) = page3[i - 1].text;
  }
  menue.left(row::fit) = "fit, save & read";
  menue.left(row::forward) = logo(logo_word::run_list) ? "forward" : "";
  menue.left(row::backward) = logo(logo_word::run_list) ? "backward" : "";
  menue.left(row::to_file) = "to file";
  menue.left(row::next_run) = "next run";
  menue.left(row::previous_run) = "previous run";
  menue.left(row::exit) = "EXIT";
}

// The run list of the project: the distribution at the list position (or the z position
// asked for); switches project mode off when the log or its list is missing.
void read_run_log(State& s) { toolkit::open_project(s.lzpos, s.i_zlist); }

// The particle file that the mode and the run list name.
std::string particle_file_name(const State& s) {
  if (logo(logo_word::run_list) || s.start.lini) return deck::fnames.DISTRIBUTION;
  std::string z = chara.zpos == ".end" ? ".0000" : chara.zpos;
  return chara.project + z.substr(0, 5) + chara.run;
}

// Reads the distribution that the mode and the run list name; false when the file was
// not found (the previous distribution stays).
bool read_distribution(State& s) {
  const std::string name = particle_file_name(s);
  const float bz = logo(logo_word::run_list) ? toolkit::bzlog : 0.0f;
  const bool read = load_distribution(name, bz) == LoadResult::read;
  if (!read) {
    // the run list has moved on to the missing file: the distribution on show keeps its own
    toolkit::bzlog = s.shown.bz;
    chara.title2 = s.shown.title2;
  } else {
    s.shown = {bz, chara.title2};
    toolkit::set_run_files(chara.project, chara.run);  // files a reference curve must not replace
    chara.title = name.substr(0, name.find(' ')) + "  " + title_date(s.start);
    toolkit::win_config.plot_mode_used = effective_plot_mode(toolkit::win_config.PLOT_MODE, deck::input.n_particles);
    reset_time_state();
  }
  pg::slct(window.plot_id);
  define_species_colours();
  return read;
}

// The frequency window of ZOOM (graph words 1 and 2): frequencies, drawn on a logarithmic
// scale, positive and within single precision; both bounds are asked again until the upper
// one lies above the lower one as the single-precision values the spectra take.
void ask_frequency_window() {
  for (;;) {
    const auto lower = static_cast<float>(
        ask_number("Lower boundary of abscissa: ", min_window_frequency, max_window_frequency));
    const auto upper = static_cast<float>(
        ask_number("Upper boundary of abscissa: ", min_window_frequency, max_window_frequency));
    if (lower < upper) {
      toolkit::graph(1) = lower;
      toolkit::graph(2) = upper;
      return;
    }
    std::cout << "     The upper boundary must lie above the lower one\n";
  }
}

// Draws page-1 or page-3 row `choice` (a plot, a sub-mode or nothing).
void draw_row(const Row& r, int choice, int n) {
  if (r.plot) {
    window.current = choice;
    toolkit::c_pgsubp(r.nx, r.ny);
    r.plot(n);
  }
}

}  // namespace

void run_beam_viewer(std::optional<std::string_view> argument) {
  State s;
  logo(logo_word::run_list) = false;
  const std::time_t now = std::time(nullptr);
  s.start = start_prog(argument, *std::localtime(&now));
  chara.project = s.start.project;
  chara.run = s.start.run_suffix;
  chara.zpos = s.start.z_suffix;
  chara.title2.clear();
  deck::input.RUN = s.start.run;
  if (s.start.lini) deck::fnames.DISTRIBUTION = s.start.distribution;
  logo(logo_word::run_list) = s.start.project_mode;
  s.lzpos = s.start.lzpos;

  toolkit::open_window(window.menu_id, window.plot_id);
  if (logo(logo_word::run_list)) read_run_log(s);

  preset_reader();
  logo(logo_word::new_choice) = true;
  logo(logo_word::hardcopy) = false;
  logo(logo_word::zoom) = false;
  window.page = 1;
  window.current = 0;
  window.npages = menu_pages;
  // Without a distribution at the start there is nothing to show.
  if (!read_distribution(s))
    toolkit::stop_viewer({"No distribution to show: " + std::string(core::trim_right(particle_file_name(s))) +
                          " was not found"});
  build_menu();

  for (;;) {
    int choice = window.choice;
    if (logo(logo_word::new_choice)) {
      std::cout.flush();  // all said before the viewer waits for the next click
      logo(logo_word::colour) = true;
      pg::slct(window.menu_id);
      choice = toolkit::menu(window.current, window.page, window.npages, menu_rows);
    }
    logo(logo_word::new_choice) = true;
    window.choice = choice;

    if (logo(logo_word::hardcopy)) {
      pg::slct(window.hardcopy_id);
    } else {
      logo(logo_word::colour) = true;
      pg::slct(window.plot_id);
    }
    if (choice != window.current && choice < 12) logo(logo_word::zoom) = false;
    pg::save();
    pg::bbuf();

    // Terminal echo of the choice.
    if (window.page != 2) {
      if (choice > 0) {
        dashes();
        std::cout << menue.left(choice) << '\n';
      }
    } else {
      // While the ordinate is awaited every choice, also the title line, names both axes.
      const std::string text1 = plain_name(s.ind[0]), text2 = plain_name(choice);
      if (s.axis_state == 2) {
        std::cout << std::string(core::trim_right(text1)) << " vs. " << text2 << '\n';
      } else if (choice > 0) {
        dashes();
        std::cout << (s.axis_state == 3 && choice >= 10 && choice <= 29 ? menue.left(choice) : text2) << '\n';
      }
    }

    const int n = deck::input.n_particles;
    if (choice == -1) {
      window.page = window.page % window.npages + 1;
      window.current = 0;
      build_menu();
      pg::ebuf();
      pg::unsa();
      continue;
    }
    if (window.page == 1 && choice >= 1 && choice <= 11) {
      if (choice == row::slice_emittance || choice == row::manipulations) {
        if (choice == row::slice_emittance) {
          window.current = choice;
          slice();
        } else {
          reduce();
        }
        // A sub-mode that returns with its hard copy open is entered again at once to
        // draw into it.  The update and the attributes of this pass belong to the plot
        // window (closing a buffer on the fresh copy would start it with an empty page).
        if (logo(logo_word::hardcopy) && !logo(logo_word::new_choice)) {
          pg::slct(window.plot_id);
          pg::ebuf();
          pg::unsa();
          continue;
        }
      } else {
        draw_row(page1[choice - 1], choice, n);
      }
    } else if (window.page == 3 && (choice == 1 || choice == 2)) {
      draw_row(page3[choice - 1], choice, n);
    } else if (window.page == 3 && choice == row::zoom) {
      ask_frequency_window();
      logo(logo_word::zoom) = true;
      logo(logo_word::new_choice) = false;
      window.choice = window.current;
    } else if (window.page == 2 && ((choice >= 1 && choice <= 10) || (choice >= 31 && choice <= 39))) {
      if (s.axis_state == 3) {
        s.axis_state = 1;
        deck::contrl.LPROJECT_EMIT = false;
        deck::contrl.LSUB_ROT = false;
        build_menu();
      }
      window.current = choice;
      s.ind[s.axis_state - 1] = choice;
      if (s.axis_state == 2) pgex200(s.ind, n);
      ++s.axis_state;
    } else if (window.page == 2 && (choice == row::add_projections || choice == row::subtract_correlation)) {
      bool& sw = choice == row::add_projections ? deck::contrl.LPROJECT_EMIT : deck::contrl.LSUB_ROT;
      sw = !sw;
      build_menu();
      if (s.axis_state == 3) pgex200(s.ind, n);
    } else if (choice == row::fit) {
      logo(logo_word::new_choice) = false;
      logo(logo_word::fit_mode) = true;
      if (s.axis_state == 3) s.axis_state = 2;
      window.choice = window.current;
    } else if (choice == row::forward || choice == row::backward) {
      if (logo(logo_word::run_list)) {
        if (s.axis_state == 3) s.axis_state = 2;
        s.i_zlist += choice == row::forward ? 1 : -1;
        if (window.current != 0) logo(logo_word::new_choice) = false;
        window.choice = window.current;
        s.lzpos = false;
        read_run_log(s);
        std::cout << '\n' << core::fline("(5X,'new z position:  ',A7)", core::to_width(chara.zpos, 7)) << '\n';
        read_distribution(s);
        build_menu();
      }
    } else if (choice == row::to_file) {
      pg::ebuf();
      pg::unsa();
      if (!toolkit::open_file()) continue;  // no copy: the plot stays in the window, the menu comes back
      define_species_colours();
      logo(logo_word::hardcopy) = true;
      if (s.axis_state == 3) s.axis_state = 2;
      logo(logo_word::new_choice) = false;
      window.choice = window.current;
      continue;
    } else if (choice == row::next_run || choice == row::previous_run) {
      int& run = deck::input.RUN;
      if (choice == row::next_run && run >= 1 && run <= 998) ++run;
      if (choice == row::previous_run && run > 1) --run;
      chara.run = "." + deck::run_text_of(run);
      std::cout << '\n' << core::fline("(5X,'new run number:  ',A7)", core::to_width(chara.run, 7)) << '\n';
      window.choice = window.current;
      if (s.axis_state == 3) s.axis_state = 2;
      if (window.current != 0) logo(logo_word::new_choice) = false;
      s.lzpos = false;
      logo(logo_word::run_list) = true;
      read_run_log(s);
      read_distribution(s);
      build_menu();
    } else if (choice == row::exit) {
      pg::ebuf();
      pg::unsa();
      toolkit::end_prog();
      return;
    }

    pg::ebuf();
    pg::updt();
    pg::unsa();
    if (logo(logo_word::hardcopy)) toolkit::close_file();
  }
}

}  // namespace kvora::beamview
