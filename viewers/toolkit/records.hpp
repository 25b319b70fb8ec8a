// The viewer state records shared by the three viewers, the toolkit and the plot routines
// for the whole run: `window`, `logo`, `chara`, `menue`, `win_config`, `fit_variables`,
// `geometry`, `labels`, `fexist` and `graph` (`bzlog` belongs to the run-list reader,
// run_list.hpp).  One instance each; they start as
// zeros, false and blanks (reset_viewer_records() brings them back there for tests) and
// the main programs give them their first values.
//
// Records of numbered words keep the word numbers of the viewers: logo(11) is word 11,
// fexist(8) word 8, window(5) word 5 (window also names its words: window.current).
#pragma once

#include <string>
#include <vector>

#include "tracking/core/farray.hpp"

namespace kvora::toolkit {

// Record `window`: the menu loop and the devices, eight words.
struct Window {
  int choice = 0;       // word 1: the last menu choice (written by menu and the main programs)
  int menu_id = 0;      // word 2: the menu window's device identifier
  int plot_id = 0;      // word 3: the plot window's device identifier
  int hardcopy_id = 0;  // word 4: the hard-copy device's identifier (open_file)
  int current = 0;      // word 5: the item whose plot is shown, marked red in the menu; 0 none
  int page = 0;         // word 6: the menu page shown, 1 .. npages
  int sub_page = 0;     // word 7: the field viewer's sub-page counter (component index of maps)
  int npages = 0;       // word 8: the number of menu pages

  // Word k (1 to 8).
  int& operator()(int k);
};
extern Window window;

// Record `logo`: 29 logical words.  The toolkit's words are named below; the others carry
// meanings of one viewer only (see each viewer).
struct Logo {
  core::FArray<bool, 1, 29> w;
  bool& operator()(int k) { return w(k); }
  bool operator()(int k) const { return w(k); }
};
extern Logo logo;

namespace logo_word {
constexpr int run_list = 1;       // a run list is loaded (cleared when none is found)
constexpr int new_choice = 2;     // read a new choice from the menu (false: redraw the current item)
constexpr int hardcopy = 3;       // output goes to the hard-copy device
constexpr int fit_mode = 4;       // fitting requested
constexpr int zoom = 5;           // the zoom range is in force
constexpr int outline_shown = 9;  // the aperture outline is drawn
constexpr int outline_loaded = 10;  // the outline is loaded into `geometry`
constexpr int colour = 11;        // the current output device takes colour
constexpr int auto_name = 13;     // automatic hard-copy names
constexpr int time_list = 14;     // the run list gives times instead of positions
}  // namespace logo_word

// Record `chara`: seven texts of 80 characters (character positions 1-560), kept
// without trailing blanks and cut to 80 characters where they are set.
struct Chara {
  std::string project;     // 1-80: the project name
  std::string run;         // 81-160: the run suffix, such as ".001"
  std::string zpos;        // 161-240: the position suffix of a particle file (".0150", ".end")
  std::string title;       // 241-320: the page title
  std::string device;      // 321-400: the hard-copy device name ("plot.ps/PS")
  std::string title2;      // 401-480: the second title line (position or time of the data)
  std::string first_file;  // 481-560: the name of the first file of the run list
};
extern Chara chara;
constexpr std::size_t chara_text_length = 80;

// Record `menue`: the texts of the menu window.
struct Menue {
  static constexpr int text_length = 33;
  int nright = 0;                          // rows of the right column
  core::FArray<std::string, 1, 103> text;  // left row i shows text i+2, right row i text i+53

  std::string& left(int row) { return text(row + 2); }
  std::string& right(int row) { return text(row + 53); }
  // Empties every text and the right column.
  void clear();
};
extern Menue menue;

// Record `win_config`: the window settings, kept in the settings file win_config.dat as
// the group WIN_CONFIG (frame.hpp).
struct WinConfig {
  bool FIXED = false;            // true: end_prog leaves the settings file untouched
  int LINE_WIDTH = 2;            // line width of the plots (library units)
  int COLOR_MODE = 2;            // colour table of the colour maps, 1 to 5 (palett)
  int PLOT_MODE = 0;             // the beam viewer's particle plot form: 0 by count, 1 or 2
  int plot_mode_used = 0;        // the form the beam viewer derived from PLOT_MODE; not in the file
  float CHARACTER_HEIGHT = 1.2f; // character height of plot texts (library units)
  float CONTRA = 1.0f;           // contrast handed to the colour tables
  float BRIGHT = 0.5f;           // brightness handed to the colour tables
  float WIN101_SCALE = 1.0f;     // size factor of the menu window
  float WIN102_SCALE = 1.0f;     // size factor of the plot window
};
extern WinConfig win_config;

// Record `fit_variables`: the curve(s) a fit or the reference-curve reader hands back to
// the plot routine, which draws them as a dashed overlay and then releases them.  In a
// plot of two curves each curve keeps its own abscissae and point count, so the overlay of
// curve 1 is never drawn against the abscissae of curve 2, and a curve whose fit failed
// has nothing to draw while the other curve's fit is still drawn.
struct FitVariables {
  std::vector<float> y_fit1;  // ordinates of curve 1 of the plot (drawn black), or of the one curve
  std::vector<float> y_fit2;  // ordinates of curve 2 of a two-curve plot (drawn red)
  std::vector<float> x_fit;   // abscissae of curve 1
  std::vector<float> x_fit2;  // abscissae of curve 2
  int n_fit = 0;              // points of curve 1 to draw; 0: nothing
  int n_fit2 = 0;             // points of curve 2 to draw; 0: nothing
  bool ref_curve = false;     // the curve(s) were read from a reference curve file

  // The arrays and count of curve k (1 or 2).
  std::vector<float>& x(int k) { return k == 2 ? x_fit2 : x_fit; }
  std::vector<float>& y(int k) { return k == 2 ? y_fit2 : y_fit1; }
  int& n(int k) { return k == 2 ? n_fit2 : n_fit; }
  // Releases the arrays of both curves and sets both counts to 0.
  void release();
};
extern FitVariables fit_variables;

// Record `geometry`: the aperture outline drawn over the profile plots.
struct Geometry {
  static constexpr int capacity = 5000;
  core::FArray<float, 1, capacity> ZG;  // m, longitudinal positions of the outline points
  core::FArray<float, 1, capacity> RG;  // m, radii of the outline points
  float ZMIN = 0;                       // m, smallest z of the outline
  float ZMAX = 0;                       // m, largest z of the outline
  float RMAX = 0;                       // m, largest radius of the outline
  int NG = 0;                           // number of outline points
};
extern Geometry geometry;

// Record `labels`: user-set titles and axis texts per plot.  Entry k belongs to the
// left-column item k (k up to 29), the right-column item 30 + k to entry 40 + k.
struct LabelEntry {
  std::string abscissa;  // label of the abscissa (up to 80 characters)
  std::string ordinate;  // label of the ordinate
  std::string title;     // title of the plot
};
struct Labels {
  static constexpr int entries = 80;
  core::FArray<LabelEntry, 1, entries> e;
  LabelEntry& operator()(int k) { return e(k); }
};
extern Labels labels;

// Record `fexist`: 26 logical words whose meaning is the viewer's own (element kinds of a
// deck, output tables of a run ...).
struct Fexist {
  core::FArray<bool, 1, 26> w;
  bool& operator()(int k) { return w(k); }
  bool operator()(int k) const { return w(k); }
};
extern Fexist fexist;

// Record `graph`: the plot ranges of the zoom dialogs (words 1 to 8, reals in the units
// of each plot's abscissa) and a bin count (word 9).
struct Graph {
  core::FArray<float, 1, 8> range;  // words 1 to 8
  int nbin = 0;                     // word 9: number of bins of the histograms
  float& operator()(int k) { return range(k); }
};
extern Graph graph;

// Every record back to its program-start state.
void reset_viewer_records();

// `s` without trailing blanks, cut to `width` characters (the fixed texts of the records).
std::string fit_text(std::string_view s, std::size_t width = chara_text_length);

}  // namespace kvora::toolkit
