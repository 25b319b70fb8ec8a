#include "viewers/toolkit/windows.hpp"

#include <array>

#include "viewers/toolkit/frame.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::toolkit {

namespace {

constexpr ColourRep plot_colours[] = {
    {0, 1.0f, 1.0f, 1.0f},     // white, the background
    {1, 0.0f, 0.0f, 0.0f},     // black
    {2, 1.0f, 0.0f, 0.0f},     // red
    {3, 0.0f, 0.0f, 1.0f},     // blue
    {4, 0.0f, 1.0f, 0.0f},     // green
    {10, 0.4f, 0.4f, 0.4f},    // grey
    {15, 0.5f, 0.25f, 0.25f},  // brown
};

constexpr ColourRep menu_colours[] = {
    {0, 0.4f, 0.4f, 0.4f},  // grey, the background
    {1, 1.0f, 1.0f, 1.0f},  // white: buttons and texts
    {2, 1.0f, 0.0f, 0.0f},  // red: the current item and the click feedback
    {3, 0.0f, 0.0f, 0.0f},  // black
    {4, 0.0f, 1.0f, 0.0f},  // green
};

constexpr ColourRep paper_colours[] = {
    {0, 1.0f, 1.0f, 1.0f}, {1, 0.0f, 0.0f, 0.0f},  {2, 1.0f, 0.0f, 0.0f},
    {3, 0.0f, 0.0f, 1.0f}, {4, 0.0f, 0.8f, 0.2f}, {15, 0.5f, 0.25f, 0.25f},
};

// Roman font of the library.
constexpr int roman_font = 2;

// Page title: character height and the position of its right end (world 0 to 1).
constexpr float title_height = 0.3f;
constexpr float title_x = 1.0f;
constexpr float title_y = 0.00225f;
// Second title line: centred at the top, drawn with line width 3.
constexpr float title2_x = 0.5f;
constexpr float title2_y = 0.98f;
constexpr int title2_line_width = 3;
// Border of `frame`: width of each edge rectangle (normalised to the view surface).
constexpr float frame_edge = 0.002f;

// One colour table: levels and the red, green, blue fractions at each level.
struct ColourTable {
  std::span<const float> l, r, g, b;
};

constexpr float grey_l[] = {0.0f, 1.0f};
constexpr float grey_c[] = {0.0f, 1.0f};

constexpr float rainbow_l[] = {-0.5f, 0.0f, 0.17f, 0.33f, 0.50f, 0.67f, 0.83f, 1.0f, 1.7f};
constexpr float rainbow_r[] = {0.0f, 0.0f, 0.0f, 0.0f, 0.6f, 1.0f, 1.0f, 1.0f, 1.0f};
constexpr float rainbow_g[] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.6f, 0.0f, 1.0f};
constexpr float rainbow_b[] = {0.0f, 0.3f, 0.8f, 1.0f, 0.3f, 0.0f, 0.0f, 0.0f, 1.0f};

constexpr float heat_l[] = {0.0f, 0.2f, 0.4f, 0.6f, 1.0f};
constexpr float heat_r[] = {0.0f, 0.5f, 1.0f, 1.0f, 1.0f};
constexpr float heat_g[] = {0.0f, 0.0f, 0.5f, 1.0f, 1.0f};
constexpr float heat_b[] = {0.0f, 0.0f, 0.0f, 0.3f, 1.0f};

constexpr float banded_l[] = {0.0f, 0.5f, 0.5f, 0.7f, 0.7f, 0.85f, 0.85f, 0.95f, 0.95f, 1.0f};
constexpr float banded_r[] = {0.0f, 1.0f, 0.0f, 0.0f, 0.3f, 0.8f, 0.3f, 1.0f, 1.0f, 1.0f};
constexpr float banded_g[] = {0.0f, 0.5f, 0.4f, 1.0f, 0.0f, 0.0f, 0.2f, 0.7f, 1.0f, 1.0f};
constexpr float banded_b[] = {0.0f, 0.0f, 0.0f, 0.0f, 0.4f, 1.0f, 0.0f, 0.0f, 0.95f, 1.0f};

constexpr float stepped_l[] = {0.0f, 0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f, 0.4f, 0.4f, 0.5f,
                               0.5f, 0.6f, 0.6f, 0.7f, 0.7f, 0.8f, 0.8f, 0.9f, 0.9f, 1.0f};
constexpr float stepped_r[] = {0.0f, 0.0f, 0.3f, 0.3f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f,
                               0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
constexpr float stepped_g[] = {0.0f, 0.0f, 0.3f, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f, 0.8f, 0.8f,
                               0.6f, 0.6f, 1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 0.8f, 0.0f, 0.0f};
constexpr float stepped_b[] = {0.0f, 0.0f, 0.3f, 0.3f, 0.7f, 0.7f, 0.7f, 0.7f, 0.9f, 0.9f,
                               0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

constexpr ColourTable colour_tables[] = {
    {grey_l, grey_c, grey_c, grey_c},
    {rainbow_l, rainbow_r, rainbow_g, rainbow_b},
    {heat_l, heat_r, heat_g, heat_b},
    {banded_l, banded_r, banded_g, banded_b},
    {stepped_l, stepped_r, stepped_g, stepped_b},
};

// The viewport over the whole view surface and the world window 0 to 1, one panel.
void whole_surface() {
  pg::subp(1, 1);
  float x1 = 0, x2 = 1, y1 = 0, y2 = 1;
  pg::qvsz(0, x1, x2, y1, y2);
  pg::svp(x1, x2, y1, y2);
  pg::swin(0.0f, 1.0f, 0.0f, 1.0f);
}

int open_or_stop(const char* devspec) {
  const int id = pg::open(devspec);
  if (id <= 0) stop_viewer({std::string("Unable to open the window ") + devspec});
  return id;
}

}  // namespace

std::span<const ColourRep> plot_window_colours() { return plot_colours; }
std::span<const ColourRep> menu_window_colours() { return menu_colours; }
std::span<const ColourRep> hardcopy_colours() { return paper_colours; }

void set_colours(std::span<const ColourRep> colours) {
  for (const ColourRep& c : colours) pg::scr(c.ci, c.r, c.g, c.b);
}

void open_window(int& menu_id, int& plot_id) {
  plot_id = open_or_stop("102/XWINDOW");
  menu_id = open_or_stop("101/XWINDOW");
  set_win_config();

  pg::slct(plot_id);
  pg::pap(plot_window_width * win_config.WIN102_SCALE, plot_window_aspect);
  set_colours(plot_colours);
  pg::scf(roman_font);
  pg::sch(win_config.CHARACTER_HEIGHT);
  pg::slw(win_config.LINE_WIDTH);
  pg::updt();
  chara.title = "PGPLOT";
  title();
  pg::ask(false);

  pg::slct(menu_id);
  pg::pap(menu_window_width * win_config.WIN101_SCALE, menu_window_aspect);
  pg::svp(0.0f, 1.0f, 0.0f, 1.0f);
  pg::swin(0.0f, menu_world_width, 0.0f, 1.0f);
  set_colours(menu_colours);
  pg::scf(roman_font);
  pg::updt();
  pg::ask(false);
}

void title() {
  pg::save();
  pg::bbuf();
  pg::sci(1);
  whole_surface();
  pg::sch(title_height);
  pg::ptxt(title_x, title_y, 0.0f, 1.0f, chara.title);
  pg::ebuf();
  pg::unsa();
}

void titlez() {
  title();
  pg::sch(win_config.CHARACTER_HEIGHT);
  pg::slw(title2_line_width);
  pg::ptxt(title2_x, title2_y, 0.0f, 0.5f, chara.title2);
  pg::slw(win_config.LINE_WIDTH);
}

void frame(int ci) {
  pg::save();
  pg::bbuf();
  pg::sci(ci);
  whole_surface();
  pg::sfs(1);
  pg::rect(1.0f - frame_edge, 1.0f, 0.0f, 1.0f);
  pg::rect(0.0f, frame_edge, 0.0f, 1.0f);
  pg::rect(0.0f, 1.0f, 0.0f, frame_edge);
  pg::rect(0.0f, 1.0f, 1.0f - frame_edge, 1.0f);
  pg::ebuf();
  pg::unsa();
}

void c_pgsubp(int nx, int ny) {
  // The height after the division: the library sizes characters for the panels when the
  // height is set, so a height set before would give the first panel other margins than
  // the next ones.
  pg::subp(nx, ny);
  const float h = win_config.CHARACTER_HEIGHT;
  if (nx == 1 && ny == 1) pg::sch(h);
  else if ((nx == 1 && ny == 2) || (nx == 2 && ny == 2)) pg::sch(1.5f * h);
  else if (nx == 3 && ny == 3) pg::sch(1.25f * h);
}

void palett(int type, float contra, float bright) {
  if (type < 1 || type > 5) return;
  const ColourTable& t = colour_tables[type - 1];
  pg::ctab(t.l.data(), t.r.data(), t.g.data(), t.b.data(), static_cast<int>(t.l.size()), contra, bright);
}

}  // namespace kvora::toolkit
