#include "viewers/field/field_viewer.hpp"

#include <array>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "tracking/cavities/cavity.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/field/cathode_plots.hpp"
#include "viewers/field/cavity_maps.hpp"
#include "viewers/field/cavity_profiles.hpp"
#include "viewers/field/deflector_profiles.hpp"
#include "viewers/field/draw.hpp"
#include "viewers/field/element_maps.hpp"
#include "viewers/field/fem_dialogs.hpp"
#include "viewers/field/fem_plots.hpp"
#include "viewers/field/field_deck.hpp"
#include "viewers/field/magnet_profiles.hpp"
#include "viewers/field/plasma_profiles.hpp"
#include "viewers/field/prompts.hpp"
#include "viewers/field/space_charge_entry.hpp"
#include "viewers/toolkit/frame.hpp"
#include "viewers/toolkit/hardcopy.hpp"
#include "viewers/toolkit/menu.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/reference_curves.hpp"
#include "viewers/toolkit/terminal.hpp"
#include "viewers/toolkit/windows.hpp"

namespace kvora::fieldview {

namespace {

namespace pg = toolkit::pg;
namespace lw = toolkit::logo_word;
using toolkit::logo;
using toolkit::window;

constexpr int nbox = 16;         // rows of the menu's left column
constexpr int text_width = 33;   // characters of a menu text
constexpr int max_subpage = 8;   // "next page" steps 1 .. 8

// Fixed rows of every page.
enum FixedRow : int { row_geometry = 11, row_fit = 12, row_zoom = 13, row_next = 14, row_file = 15, row_exit = 16 };

// What the main program keeps while it runs.
struct ViewerState {
  int points = 1000;         // samples of every profile against z
  int jf = 1;                // the current FEM map
  std::string fem_name;      // its name
  bool cur_zoom = false;     // the next map drawing asks for a zoom rectangle
  bool no_start = false;     // the next map drawing keeps the ranges of the last one
  bool vertical = false;     // plane of the dipole map
  DeckSurvey deck;
  bool exit = false;
};
ViewerState state;

// The fit choice each plot keeps between its drawings, by page and row.
std::map<int, int> fit_choices;
int& fit_choice(int page, int row) { return fit_choices[100 * page + row]; }

// The profile range (graph words 1 and 2) for one call of a profile routine.
template <class F>
ProfilePage with_profile_range(F&& f) {
  ZRange z{toolkit::graph(1), toolkit::graph(2)};
  ProfilePage p = f(z);
  toolkit::graph(1) = z.zmin;
  toolkit::graph(2) = z.zmax;
  return p;
}

void draw_item(int row, ProfilePage p) { draw_profile(p, fit_choice(window.page, row)); }

// ---- Maps: the ranges each map keeps from one drawing to the next.

struct MapMemory {
  bool drawn = false;
  MapWindow start;        // the full range of the last fresh start
  MapWindow last;         // the range sampled at the last drawing
  double plane_z = 0.0;   // m, plane of an x-y map
  double time = 0.0;      // ns, instant of an x-y map
};
std::map<int, MapMemory> map_memory;
MapMemory& memory(int page, int row) { return map_memory[100 * page + row]; }

// Ends a map call: both one-shot requests are used up.
void map_done() {
  state.cur_zoom = false;
  state.no_start = false;
}

// Draws a sampled map and runs the cursor zoom when it was asked for (never into a hard
// copy); `resample` computes the map for a zoomed range.
void show_map(ColourMap m, const MapStyle& style, MapMemory& mem,
              const std::function<ColourMap(const MapWindow&)>& resample, const std::function<void()>& on_zoom = {}) {
  mem.last = m.sampled;
  mem.drawn = true;
  const std::array<float, 4> vp = draw_colour_map(m, style);
  if (state.cur_zoom && !logo(lw::hardcopy))
    cursor_zoom(vp, m.window, mem.start, [&](const MapWindow& r, std::array<float, 4>& v, MapWindow& w) {
      if (on_zoom) on_zoom();
      m = resample(r);
      if (m.value.empty()) return;
      mem.last = m.sampled;
      v = draw_colour_map(m, style);
      w = m.window;
    });
}

// ---- Page 1 and 3 and 4: profiles against z.

void cavity_profiles(int row, ModeFamily f) {
  draw_item(row, with_profile_range([&](ZRange& z) { return cavity_mode_profile(f, state.points, window.sub_page, z); }));
}

// ---- Cavity maps (page 2 rows 1 to 6).

void cavity_map_item(int row) {
  const CavityMapKind k{row <= 2 ? MapPlane::xz : row <= 4 ? MapPlane::yz : MapPlane::xy, row % 2 == 0};
  if (window.sub_page > cavity_map_components(k)) window.sub_page = 1;
  const int comp = window.sub_page;
  MapMemory& mem = memory(2, row);
  MapWindow range;
  if (k.plane != MapPlane::xy) {
    if (!state.no_start || !mem.drawn) mem.start = cavity_plane_start(k, comp, {toolkit::graph(1), toolkit::graph(2)});
    range = state.no_start && mem.drawn ? clamp_window(mem.last, mem.start) : mem.start;
  } else {
    if ((!state.cur_zoom && !state.no_start) || !mem.drawn) {
      std::optional<PlaneStart> s;
      for (;;) {
        const double z = ask_position("     Enter z-position: ");
        s = cavity_xy_start(k.magnetic, comp, z);
        if (s) {
          mem.plane_z = z;
          break;
        }
        std::cout << core::list_line({"No cavity field at specified z-position"}) << '\n';
      }
      mem.start = s->range;
      mem.time = s->time;
      range = mem.start;
    } else {
      range = clamp_window(mem.last, mem.start);
    }
  }
  const auto sample = [&, k, comp](const MapWindow& r) { return cavity_field_map(k, comp, r, mem.plane_z, mem.time); };
  ColourMap m = sample(range);
  if (!m.value.empty()) {
    MapStyle style;
    style.texts = cavity_map_texts(k, comp);
    style.outline = k.plane != MapPlane::xy;
    show_map(std::move(m), style, mem, sample, [] { cavities::set_t.restart = true; });
  }
  map_done();
}

// ---- Laser maps (page 3 rows 1 to 6).

void laser_map_item(int row) {
  const CavityMapKind k{row <= 2 ? MapPlane::xz : row <= 4 ? MapPlane::yz : MapPlane::xy, row % 2 == 0};
  if (window.sub_page > 3) window.sub_page = 1;
  const int comp = window.sub_page;
  MapMemory& mem = memory(3, row);
  MapWindow range;
  if ((!state.cur_zoom && !state.no_start) || !mem.drawn) {
    if (k.plane == MapPlane::xy) {
      mem.plane_z = ask_position("     Enter z-position: ");
      mem.start = laser_xy_start(mem.plane_z);
    } else {
      mem.start = laser_plane_start(k);
    }
    range = mem.start;
  } else {
    range = clamp_window(mem.last, mem.start);
  }
  const auto sample = [&, k, comp](const MapWindow& r) { return laser_field_map(k, comp, r, mem.plane_z); };
  ColourMap m = sample(range);
  if (!m.value.empty()) {
    MapStyle style;
    style.texts = laser_map_texts(k, comp);
    style.overlays = laser_overlays(k, m.sampled, mem.plane_z);
    show_map(std::move(m), style, mem, sample);
  }
  map_done();
}

// ---- Dipole map (page 1 rows 6 and 7).

void dipole_map_item(int row) {
  const bool vertical = state.vertical;
  const int picture = dipole_map_picture(window.sub_page);
  if (window.sub_page >= 6) window.sub_page = 1;
  const std::optional<MapWindow> start = dipole_map_start();
  if (!start) {
    std::cout << "     No dipole in the deck\n";
    state.cur_zoom = false;
    return;
  }
  MapMemory& mem = memory(1, row);
  mem.start = *start;
  const auto sample = [vertical, picture](const MapWindow& r) { return dipole_field_map(vertical, picture, r); };
  MapStyle style;
  style.texts = dipole_map_texts(vertical, picture);
  for (Polyline& p : dipole_outlines(vertical, false)) style.backdrop.push_back(std::move(p));
  style.dashed = dipole_outlines(vertical, true);
  show_map(sample(*start), style, mem, sample);
  state.cur_zoom = false;
}

// ---- Curved cathode (page 1 rows 8 and 9).

void cathode_plot() {
  if (window.sub_page >= 2) window.sub_page = 1;
  const CathodeContour c = cathode_contour();
  pg::bbuf();
  pg::save();
  pg::sci(1);
  pg::env(c.zmin, c.zmax, 0.0f, c.rmax, 0, 0);
  pg::lab("\\fiz m", "\\fir m", "");
  const int n = static_cast<int>(c.z.size());
  pg::sci(3);
  pg::line(n, c.z.data(), c.r.data());
  pg::sci(2);
  pg::pt(n, c.zc.data(), c.rc.data(), 17);
  pg::sci(1);
  pg::unsa();
  pg::ebuf();
  pg::updt();
  toolkit::title();
  pg::updt();
}

void cathode_map_item() {
  static double time = 0.0;  // ns, kept when no cavity holds the contour
  if (window.sub_page > 3) window.sub_page = 1;
  const int comp = window.sub_page;
  MapMemory& mem = memory(1, 9);
  const float r = cathode_radius();
  if ((!state.cur_zoom && !state.no_start) || !mem.drawn) mem.start = {-r, r, -r, r};
  const MapWindow range = clamp_window(mem.start, {-r, r, -r, r});
  time = cathode_field_time(time);
  const auto sample = [comp](const MapWindow& w) { return cathode_field_map(comp, w, time); };
  ColourMap m = sample(range);
  if (!m.value.empty()) {
    MapStyle style;
    style.texts = cathode_map_texts(comp);
    style.square = true;
    show_map(std::move(m), style, mem, sample);
  }
  map_done();
}

// ---- The FEM page.

void fem_mesh_item(bool metal) {
  MapWindow w;
  const std::vector<Polyline> lines = fem_mesh_lines(state.jf, metal, w);
  const std::string title = fem_grid_title(state.fem_name);
  const int width = metal ? toolkit::win_config.LINE_WIDTH : 1;
  const std::array<float, 4> vp = draw_mesh(lines, w, title, width);
  if (state.cur_zoom && !logo(lw::hardcopy))
    cursor_zoom(vp, w, fem_extent(state.jf), [&](const MapWindow& r, std::array<float, 4>& v, MapWindow& win) {
      MapWindow zoomed = r;
      check(zoomed.hmax, zoomed.hmin);
      pg::eras();
      v = draw_mesh(lines, zoomed, title, width);
      win = zoomed;
    });
  state.cur_zoom = false;
}

void fem_map_item() {
  if (window.sub_page > 8) window.sub_page = 1;
  const int sub = window.sub_page;
  MapMemory& mem = memory(4, 5);
  mem.start = fem_extent(state.jf);
  const int jf = state.jf;
  MapStyle style;
  style.texts = fem_map_texts(state.fem_name, sub);
  const auto sample = [jf, sub](const MapWindow& r) { return fem_field_map(jf, sub, r); };
  ColourMap m = sample(mem.start);
  if (!m.value.empty()) {
    if (sub >= 5) style.contours = fem_contour_levels(m);
    show_map(std::move(m), style, mem, sample);
  }
  state.cur_zoom = false;
}

void fem_surface_item() {
  const WallTrace w = fem_wall_trace(state.jf);
  const ProfilePage p = fem_surface_page(w, window.sub_page, state.fem_name);
  if (p.x.empty()) return;
  draw_item(4, p);
}

// ---- The menu pages as data: the text of each row, when it is shown, and its action.

struct Row {
  int row;
  const char* text;
  bool (*shown)();
  bool becomes_current;
  void (*action)(int row);
};

bool always() { return true; }
bool lefield_rows() { return state.deck.other_cavity; }
bool te_rows() { return state.deck.te_cavity; }
bool dipole_mode_rows() { return state.deck.dipole_cavity; }
bool solenoid_rows() { return deck::contrl.LBFIELD; }
bool quad_rows() { return deck::contrl.LQUAD; }
bool dipole_rows() { return deck::contrl.LDIPOLE; }
bool cathode_rows() { return state.deck.curved_cathode; }
bool map_rows() { return state.deck.map_rows; }
bool dlw_rows() { return state.deck.dlw; }
bool laser_rows() { return deck::contrl.LLASER; }
bool lens_rows() { return state.deck.lens; }
bool plasma_rows() { return state.deck.plasma; }

const Row page1[] = {
    {1, "Cavity fields", lefield_rows, true,
     [](int r) {
       if (deck::contrl.LEFIELD) cavity_profiles(r, ModeFamily::tm);
     }},
    {2, "TE mode fields", te_rows, true,
     [](int r) {
       if (state.deck.te_cavity) cavity_profiles(r, ModeFamily::te);
     }},
    {3, "Dipole mode fields", dipole_mode_rows, true,
     [](int r) {
       if (state.deck.dipole_cavity)
         draw_item(r, with_profile_range([](ZRange& z) { return dipole_mode_profile(state.points, window.sub_page, z); }));
     }},
    {4, "Solenoid fields", solenoid_rows, true,
     [](int r) {
       if (deck::contrl.LBFIELD)
         draw_item(r, with_profile_range([](ZRange& z) { return solenoid_profile(state.points, window.sub_page, z); }));
     }},
    {5, "Quadrupole fields", quad_rows, true,
     [](int r) {
       if (deck::contrl.LQUAD)
         draw_item(r, with_profile_range([](ZRange& z) { return quadrupole_profile(state.points, window.sub_page, z); }));
     }},
    {6, "Dipole fields: horizontal plane", dipole_rows, true,
     [](int r) {
       state.vertical = false;
       if (deck::contrl.LDIPOLE) dipole_map_item(r);
     }},
    {7, "Dipole fields: vertical plane", dipole_rows, true,
     [](int r) {
       state.vertical = true;
       if (deck::contrl.LDIPOLE) dipole_map_item(r);
     }},
    // The deck's cathode, whatever the space-charge view has done to the solver's copy
    // of it (or to L_CURVED_CATHODE, which its ring solver clears with the mirror charge).
    {8, "Curved cathode plot", cathode_rows, true,
     [](int) {
       if (state.deck.curved_cathode) cathode_plot();
     }},
    {9, "Cathode surface field", cathode_rows, true,
     [](int) {
       if (state.deck.curved_cathode) cathode_map_item();
     }},
    {10, "Space charge fields", always, true,
     [](int) {
       deck::contrl.LSPCH = true;
       space_charge_fields();
     }},
};

const Row page2[] = {
    {1, "X-Z E-field", map_rows, true, cavity_map_item},
    {2, "X-Z B-field", map_rows, true, cavity_map_item},
    {3, "Y-Z E-field", map_rows, true, cavity_map_item},
    {4, "Y-Z B-field", map_rows, true, cavity_map_item},
    {5, "X-Y E-field", map_rows, true, cavity_map_item},
    {6, "X-Y B-field", map_rows, true, cavity_map_item},
    {7, "DLW-field", dlw_rows, true,
     [](int r) {
       if (state.deck.dlw)
         draw_item(r, with_profile_range([](ZRange& z) { return dlw_profile(state.points, window.sub_page, z); }));
     }},
};

const Row page3[] = {
    {1, "X-Z E-field", laser_rows, true, laser_map_item},
    {2, "X-Z B-field", laser_rows, true, laser_map_item},
    {3, "Y-Z E-field", laser_rows, true, laser_map_item},
    {4, "Y-Z B-field", laser_rows, true, laser_map_item},
    {5, "X-Y E-field", laser_rows, true, laser_map_item},
    {6, "X-Y B-field", laser_rows, true, laser_map_item},
    {7, "Plasma Lens B\\gf vs.z", lens_rows, true,
     [](int r) {
       if (state.deck.lens)
         draw_item(r, with_profile_range([](ZRange& z) { return plasma_lens_profile(state.points, window.sub_page, z); }));
     }},
    {8, "Plasma Fields vs. z", plasma_rows, true,
     [](int r) {
       if (state.deck.plasma)
         draw_item(r, with_profile_range([](ZRange& z) { return plasma_profile(state.points, window.sub_page, z); }));
     }},
    {9, "Plasma Fields vs. zeta", plasma_rows, true,
     [](int r) {
       if (state.deck.plasma)
         draw_item(r, with_profile_range([](ZRange& z) { return plasma_zeta_profile(state.points, window.sub_page, z); }));
     }},
};

const Row page4[] = {
    {1, "Next FEM field map", always, false,
     [](int) {
       state.jf = state.jf + 1 > cavities::cavity.n_fem_map ? 1 : state.jf + 1;
       state.fem_name = fem_map_name(state.jf);
       if (window.current != 0) {
         window.choice = window.current;
         logo(lw::new_choice) = false;
       }
     }},
    {2, "Plot FEM grid", always, true, [](int) { fem_mesh_item(false); }},
    {3, "Plot cavity boundary", always, true, [](int) { fem_mesh_item(true); }},
    {4, "Plot surface fields", always, true, [](int) { fem_surface_item(); }},
    {5, "Field map", always, true, [](int) { fem_map_item(); }},
    {6, "Generate field table", always, false, [](int) { fem_field_table_dialog(state.jf); }},
    {7, "Generate aperture table", always, false, [](int) { fem_aperture_table_dialog(state.fem_name, state.jf); }},
    {8, "Print file info", always, false, [](int) { fem_file_info_dialog(state.fem_name, state.jf); }},
};

std::span<const Row> page_rows(int page) {
  switch (page) {
    case 1: return page1;
    case 2: return page2;
    case 3: return page3;
    default: return page4;
  }
}

const Row* find_row(int page, int row) {
  for (const Row& r : page_rows(page))
    if (r.row == row) return &r;
  return nullptr;
}

// The texts of the page on show: its rows that the deck asks for, then the fixed rows.
void build_page_texts() {
  toolkit::menue.clear();
  for (const Row& r : page_rows(window.page))
    if (r.shown()) toolkit::menue.left(r.row) = r.text;
  toolkit::menue.left(row_fit) = "fit, save & read";
  toolkit::menue.left(row_zoom) = "ZOOM";
  toolkit::menue.left(row_next) = "next page";
  toolkit::menue.left(row_file) = "to file";
  toolkit::menue.left(row_exit) = "EXIT";
}

// ---- Fixed rows.

void redraw_current() {
  window.choice = window.current;
  logo(lw::new_choice) = false;
}

// Whether ZOOM on the current item is a cursor zoom of a map.
bool cursor_zoom_item() {
  const int c = window.current;
  switch (window.page) {
    case 1: return c == 6 || c == 7 || c == 9;
    case 2:
    case 3: return c <= 6;
    default: return c == 2 || c == 3 || c == 5;
  }
}

void zoom() {
  if (cursor_zoom_item()) {
    state.cur_zoom = true;
  } else {
    // Each bound is refused and asked again unless it is a finite position within 1e6 m
    // of the origin; a range that is reversed or empty (as the plots hold it, in single
    // precision) is refused and both bounds are asked again.
    for (;;) {
      const auto lower = static_cast<float>(ask_position("     Lower boundary of abscissa: "));
      const auto upper = static_cast<float>(ask_position("     Upper boundary of abscissa: "));
      if (lower < upper) {
        toolkit::graph(1) = lower;
        toolkit::graph(2) = upper;
        state.points = profile_point_count(lower, upper);
        break;
      }
      std::cout << "     The upper boundary must lie above the lower one\n";
    }
  }
  redraw_current();
}

void fixed_row(int row) {
  switch (row) {
    case row_geometry:
      logo(lw::outline_shown) = !logo(lw::outline_shown);
      redraw_current();
      break;
    case row_fit:
      logo(lw::fit_mode) = true;
      redraw_current();
      break;
    case row_zoom: zoom(); break;
    case row_next:
      window.sub_page = window.sub_page + 1 > max_subpage ? 1 : window.sub_page + 1;
      if ((window.page == 2 || window.page == 3) && window.current >= 1 && window.current <= 6) state.no_start = true;
      redraw_current();
      break;
    case row_file:
      if (!toolkit::open_file()) break;  // no copy: the plot stays in the window, the menu comes back
      logo(lw::hardcopy) = true;
      state.no_start = true;
      redraw_current();
      break;
    case row_exit:
      toolkit::end_prog();
      state.exit = true;
      break;
  }
}

// ---- Start-up.

void find_deck(std::string name) {
  for (;;) {
    const std::string project = viewer_project_name(name);
    deck::fnames.project = project;
    deck::fnames.deck = project + ".in";
    std::error_code ec;
    const bool exists = std::filesystem::exists(deck::fnames.deck, ec);
    if (ec) toolkit::stop_viewer({"Error while inquire file: " + project.substr(0, 30)});
    if (exists) break;
    std::cout << "\n     Project file doesn't exist:    " << deck::fnames.deck.substr(0, 50) << '\n';
    name = toolkit::ask_word("     Enter Project name: ");
  }
  std::cout << "\n     Parameter file is:  " << deck::fnames.deck.substr(0, 50) << '\n';
}

void start_up(int argc, const char* const* argv) {
  std::string fname, date;
  toolkit::start_prog(argc, argv, fname, date);
  toolkit::open_window(window.menu_id, window.plot_id);
  find_deck(fname);
  toolkit::chara.title = toolkit::fit_text(deck::fnames.project + "  " + date.substr(4, 12));
  logo(lw::new_choice) = true;
  logo(lw::hardcopy) = logo(lw::outline_shown) = logo(lw::outline_loaded) = false;
  window.current = 0;
  window.page = 1;
  window.sub_page = 1;
  state = ViewerState{};
  fit_choices.clear();
  map_memory.clear();
  read_deck_for_viewing();
  // The run of the deck: its tables, dumps and log are never replaced by a file the
  // viewer writes (its inputs, noted by the deck reader, neither).
  toolkit::set_run_files(deck::fnames.project, "." + core::fmt_i(deck::input.RUN, 3, 3));
  deck::contrl.l_stop = false;
  state.deck = survey_deck();
  toolkit::fexist(17) = state.deck.te_cavity;
  toolkit::fexist(18) = state.deck.dipole_cavity;
  toolkit::fexist(19) = state.deck.other_cavity;
  toolkit::fexist(26) = state.deck.dlw;
  state.fem_name = fem_map_name(1);
  window.npages = state.deck.pages;
  toolkit::menue.nright = 0;
  toolkit::graph(1) = static_cast<float>(deck::zdump.ZSTART);
  toolkit::graph(2) = static_cast<float>(deck::zdump.ZSTOP);
  state.points = profile_point_count(toolkit::graph(1), toolkit::graph(2));
  build_page_texts();
}

// The output device of the next drawing, with the attributes saved and output buffered.
void select_output() {
  if (logo(lw::hardcopy)) {
    pg::slct(window.hardcopy_id);
  } else {
    pg::slct(window.plot_id);
    logo(lw::colour) = true;
  }
  pg::save();
  pg::bbuf();
}

// A hard copy that nothing is drawn into: closed as it was opened (no drawing bracket on
// it, which would start it with an empty page).
void end_empty_hardcopy() {
  toolkit::close_file();
  state.no_start = false;
}

// The end of a drawing; a hard copy is complete and closed.
void finish_output() {
  pg::ebuf();
  pg::updt();
  pg::unsa();
  if (logo(lw::hardcopy)) {
    toolkit::close_file();
    state.no_start = false;
  }
}

}  // namespace

void field_viewer(int argc, const char* const* argv) {
  start_up(argc, argv);
  while (!state.exit) {
    toolkit::menue.left(row_geometry) = logo(lw::outline_shown) ? "remove geometry" : "include geometry";
    if (logo(lw::new_choice)) {
      window.choice = 0;
      logo(lw::colour) = true;
      pg::slct(window.menu_id);
      window.choice = toolkit::menu(window.current, window.page, window.npages, nbox);
      std::cout << ' ' << std::string(74, '-') << '\n';
      if (window.choice > 0) std::cout << ' ' << core::to_width(toolkit::menue.left(window.choice), text_width) << '\n';
    }
    logo(lw::new_choice) = true;
    const int choice = window.choice;
    if (choice == -1) {
      window.page = window.page >= window.npages ? 1 : window.page + 1;
      window.current = 0;
      build_page_texts();
      continue;
    }
    if (choice <= 0 || choice > nbox || toolkit::menue.left(choice).empty()) {
      // Nothing to draw ("to file" with no plot on show): the hard copy ends at once,
      // empty, with its message, as in the other viewers; the next plot goes to the screen.
      if (logo(lw::hardcopy)) end_empty_hardcopy();
      continue;
    }

    select_output();
    if (choice >= row_geometry) {
      pg::ebuf();
      pg::unsa();
      fixed_row(choice);
      continue;
    }
    const Row* r = find_row(window.page, choice);
    if (r == nullptr) continue;
    if (r->becomes_current) window.current = choice;
    r->action(choice);
    // A plot may hand a fixed row to the loop.
    if (!logo(lw::new_choice) && window.choice >= row_fit && window.choice <= row_exit) {
      pg::ebuf();
      pg::unsa();
      logo(lw::new_choice) = true;
      fixed_row(window.choice);
      continue;
    }
    finish_output();
  }
}

int field_viewer_main(int argc, const char* const* argv) {
  return toolkit::run_viewer([&] { field_viewer(argc, argv); });
}

}  // namespace kvora::fieldview
