// The viewers' two X11 windows and the decoration of the plot page: open_window opens the
// plot window ("102/XWINDOW") and the menu window ("101/XWINDOW") with the sizes, colours
// and font of the window settings; title and titlez write the page title (and the second
// title line); frame draws a coloured border; c_pgsubp divides the page into panels with
// a fitting character height; palett loads the colour table of the colour maps.
#pragma once

#include <span>

namespace kvora::toolkit {

// One colour index and its red, green and blue fractions.
struct ColourRep {
  int ci;
  float r, g, b;
};

// The colours of the plot window, the menu window and the hard-copy devices.
std::span<const ColourRep> plot_window_colours();
std::span<const ColourRep> menu_window_colours();
std::span<const ColourRep> hardcopy_colours();
// Sets the colours of a table on the selected device.
void set_colours(std::span<const ColourRep> colours);

// Paper width (inches) and aspect ratio (height / width) of the two windows.
constexpr float plot_window_width = 8.0f;  // times WIN102_SCALE
constexpr float plot_window_aspect = 0.707f;
constexpr float menu_window_width = 2.5f;  // times WIN101_SCALE
constexpr float menu_window_aspect = 2.7f;
// World window of the menu window: x 0 to 0.37 (about 1/2.7, so one unit is equally long
// on both axes and circles stay round), y 0 to 1.
constexpr float menu_world_width = 0.37f;

// Opens both windows, reads the window settings (set_win_config) and prepares them; the
// page title becomes "PGPLOT".  On return the menu window is selected.  A window that
// cannot be opened stops the program.
void open_window(int& menu_id, int& plot_id);

// The page title (chara.title) at the bottom right of the whole view surface.  Afterwards
// the panel layout is 1 x 1, the viewport the whole view surface and the world window 0 to
// 1 on both axes; a plot routine that draws on sets its own.
void title();
// The page title and the second title line (chara.title2) centred at the top.
void titlez();
// Four thin filled rectangles along the edges of the view surface in colour index `ci`.
void frame(int ci);
// nx x ny panels with the character height for the layout: 1 x 1 CHARACTER_HEIGHT,
// 1 x 2 and 2 x 2 1.5 times it, 3 x 3 1.25 times it, others unchanged.
void c_pgsubp(int nx, int ny);
// Colour table `type` (1 grey, 2 rainbow, 3 heat, 4 banded, 5 stepped) into the image
// colour indices, with contrast and brightness; other numbers change nothing.
void palett(int type, float contra, float bright);

}  // namespace kvora::toolkit
