// What the tests of every viewer need around the code under test, beside the shared test
// helpers of tracking/core/tests/support:
//  - ViewerTest: a test in a working directory of its own, with the viewer records fresh,
//    the recording plotter installed (rec()) and the menu cursor back at its start;
//  - menu_click: the world position of a menu button, for scripted clicks;
//  - run_viewer_program: a whole viewer run with piped answers and a click script;
//  - real windows under the virtual X server of the DISPLAY tests (kvora_viewer_test
//    DISPLAY): find a window by name, click it with xdotool at a world position until the
//    click shows, run a viewer in the background, grab a window's pixels;
//  - hard copies: ghostscript renders a PostScript file to PNG (and to pixels for checks),
//    ps2ascii gives its text.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tracking/core/tests/support/test_support.hpp"
#include "viewers/toolkit/cursor.hpp"
#include "viewers/toolkit/plot_record.hpp"

namespace kvora::test {

// A test in its own working directory with fresh viewer records and the recording plotter.
class ViewerTest : public InWorkDir {
 protected:
  void SetUp() override;
  void TearDown() override;
  toolkit::pg::RecordingPlotter& rec() { return rec_->plotter; }

 private:
  std::unique_ptr<toolkit::pg::RecordingScope> rec_;
};

// The centre of the button of row `row` of a menu of `nbox` rows (left or right column),
// in the menu window's world coordinates; `key` the key or button pressed.
toolkit::CursorEvent menu_click(int row, int nbox, bool right = false, char key = 'A');

// The line that ends a hard copy into `file`: "saved to file:   " after five blanks and
// the name right-aligned in 30 places (its first 30 characters when longer).
std::string saved_to_file_line(const std::string& file);

// The text of a click script (KVORA_CLICKS) for `clicks`.
std::string click_script(const std::vector<toolkit::CursorEvent>& clicks);

// Runs a viewer program in the working directory with `input` on standard input and, when
// `clicks` is not empty, the click script clicks.txt (KVORA_CLICKS); the windows become
// the null device unless `window_device` names another one ("" keeps X windows).  A
// `launcher` (shell words, e.g. permission_bits_hold()) starts the program.
ProgramRun run_viewer_program(const std::string& program, const std::string& args,
                              const std::string& input,
                              const std::vector<toolkit::CursorEvent>& clicks,
                              const std::string& window_device = "/null", const std::string& launcher = "");

// A launcher under which a program meets the permission bits of files as an ordinary
// user meets them (a read-only file refuses its writes): for a test run as root, setpriv
// drops the right to override them from the program's capabilities (it keeps the right
// to read and search everywhere); for any other user, nothing.
std::string permission_bits_hold();

// The permission bits of `file` (a failed look is a test failure).
unsigned file_mode(const std::string& file);

// While the object lives, files this process writes cannot grow beyond `bytes`: a write
// beyond fails with "File too large", as one on a full disc fails (the signal such a
// write raises is ignored meanwhile).  For the tests of files a failed write must not
// leave behind, also where the test runs as root and permissions do not stop a write.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long previous_limit_ = 0;
  void (*previous_handler_)(int) = nullptr;
};

// ---------------------------------------------------------------------------------------
// Pixels

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // row by row from the top, three bytes per pixel
  std::array<int, 3> at(int x, int y) const;  // pixel (x from the left, y from the top)
  bool empty() const { return width == 0 || height == 0; }
};

// True when the image holds more than `min_pixels` pixels that differ from its corner
// pixel (the background).
bool non_blank(const Image& image, int min_pixels = 100);

// Reads a binary PPM (P6) file.
Image read_ppm(const std::string& path);

// A colour image for pixel checks: an 11 x 2 map whose column i holds (i - 1) / 10 (a ramp
// from 0 to 1), drawn with pgimag_s over the whole view surface of the selected device in
// the rainbow colour table (no white in it) on a white background, with the lower end of
// the colour range `lower`.  The cells below it must show the background.
// `mirrored`: the transformation runs the columns from right to left (cell i centred at
// x = 12 - i).
struct RampImage {
  static constexpr int columns = 11, rows = 2;
  explicit RampImage(float lower, bool mirrored = false);
  // World position of the centre of cell (i, j), for screen_pixel or page_pixel.
  static std::array<float, 2> centre(int i, int j, bool mirrored = false) {
    return {static_cast<float>(mirrored ? columns + 1 - i : i), static_cast<float>(j)};
  }
  float value(int i) const { return static_cast<float>(i - 1) / 10.0f; }
};
// The pixel of world point (x, y) on a rendered page whose view surface the world window
// x1..x2, y1..y2 fills (RampImage: 0.5 .. 11.5, 0.5 .. 2.5).
std::array<int, 2> page_pixel(const Image& page, float x, float y, float x1, float x2, float y1, float y2);
bool is_white(const std::array<int, 3>& rgb);

// A colour image and its colour wedge for pixel checks, in the rainbow colour table over
// the colour indices 16 to 255 on a white background.  The image is one row (side 'B') or
// one column (side 'L') of `steps` cells, cell k holding value(k) = (k - 1)/(steps - 1),
// at world positions 1 .. steps along the wedge, which is drawn with pg::wedg("BI" or
// "LI", 4, 4, 0, 1, "") below or left of it: the wedge's own steps (PGPLOT's 100) lie
// beside the cells of the same value.
struct WedgeImage {
  static constexpr int steps = 100;
  explicit WedgeImage(char side);
  char side;
  std::array<float, 4> viewport;  // of the image, normalised device coordinates
  std::vector<std::array<int, 3>> colours;  // colours[k]: the device's colour of value(k), 0..255
  static float value(int k) { return static_cast<float>(k - 1) / (steps - 1); }
  // World position of the centre of image cell k.
  std::array<float, 2> centre(int k) const;
  // The pixel of world point (x, y) on the rendered page of the whole view surface.
  std::array<int, 2> page_pixel(const Image& page, float x, float y) const;
};
// The colour of the wedge beside image pixel `from`: going from it away from the image
// (down for side 'B', left for 'L'), past the image and the grey frame, the middle of the
// first run of coloured (not grey) pixels; nullopt when there is none.
std::optional<std::array<int, 3>> wedge_colour(const Image& im, std::array<int, 2> from, char side);

// ---------------------------------------------------------------------------------------
// Real windows (tests registered with DISPLAY)

// True when an X display can be opened.
bool have_display();

// Width and height of the default screen of the display, in pixels ({0, 0} without one).
std::array<int, 2> screen_size();

struct WindowGeometry {
  unsigned long id = 0;
  int x = 0, y = 0;           // screen position of the window's top-left corner
  int width = 0, height = 0;  // window size in pixels
};

// Waits until a mapped top-level window named `name` exists (the viewers' windows are
// named by their device number: "101", "102") and its size and place have settled (equal in
// two looks 50 ms apart); nullopt after `timeout_s`.
std::optional<WindowGeometry> wait_for_window(const std::string& name, double timeout_s = 10.0);

// Resizes the window `w` to `width` x `height` pixels over the test's own connection and
// waits until the server has done it (as a resize of its program not yet arrived there would
// leave it); false when that failed.
bool resize_window(const WindowGeometry& w, int width, int height);

// True as soon as `done` holds, polled every `poll_s` seconds; false after `timeout_s`.
bool wait_until(const std::function<bool()>& done, double timeout_s, double poll_s = 0.1);

// The screen pixel of world point (x, y) of the selected device, whose window is `w`.
std::array<int, 2> screen_pixel(const WindowGeometry& w, float x, float y);

// A shell command started in the background in a process group of its own (a viewer under
// test, a clicker).  Whatever of it still runs when the object goes is ended and reaped,
// so nothing of a test outlives it: a later test's X server may get the same display
// number, and a stray click would land in its windows.
class BackgroundProcess {
 public:
  explicit BackgroundProcess(const std::string& shell_command);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  // The exit status once the command has ended by itself within `timeout_s` (-1 for an
  // end by a signal); nullopt while it still runs.
  std::optional<int> wait_for_exit(double timeout_s);

 private:
  int pid_ = -1;
  std::optional<int> status_;
};

// Moves the pointer to the screen pixel, lets it come to rest and presses mouse button
// `button` (1 left, 3 right) with xdotool; returns when the click is done.  Real pointer
// events (not events sent to a window) reach the library's cursor read, which takes the
// position of a click from the pointer motion it has seen.  False when xdotool failed.
bool xdotool_click(int screen_x, int screen_y, int button = 1);

// Clicks, for a window of another process, at the pixel `where` gives (asked again before
// every try: the window may have moved) until `effect` holds: after each click `effect`
// is given `effect_timeout_s` seconds; at most `tries` clicks.  A click the program was not
// yet reading, or lost under load, is repeated; true once the effect shows.
bool click_until(const std::function<std::array<int, 2>()>& where, const std::function<bool()>& effect,
                 double effect_timeout_s = 15.0, int tries = 4);

// Clicks for a cursor read of this very process, which blocks until a click comes: from
// `first_delay_s` on, a click at the screen pixel every `interval_s` seconds (at most
// `clicks` of them), until the object goes.  Extra clicks after the read has taken one
// are harmless to a test that reads once.
class RepeatedClicks {
 public:
  RepeatedClicks(int screen_x, int screen_y, double first_delay_s, double interval_s = 2.0, int clicks = 20,
                 int button = 1);

 private:
  BackgroundProcess clicker_;
};

// The pixels of the window `w` as shown on the screen.
Image grab_window(const WindowGeometry& w);

// The colours of a window's pixels, counted: white, the menu window's backgrounds (grey
// 0.4 of a main menu, grey 0.8 of a column menu), dark grey to black (lines and texts
// drawn in black, with their anti-aliased edges), and pixels where red, green or blue
// stands out (lines and marks of those colours, also anti-aliased on white).  A pixel of
// none of them counts only in `total`.
struct ColourCount {
  int total = 0, white = 0, dark = 0, red = 0, blue = 0, green = 0, menu_grey = 0, column_grey = 0;
};
ColourCount count_colours(const Image& image);
// Grabs the window named `name` until its colours satisfy `ok` (at most `timeout_s`
// seconds) and returns the last count (all zero when the window never showed).
ColourCount window_colours(const std::string& name, const std::function<bool(const ColourCount&)>& ok,
                           double timeout_s = 30.0);

// A viewer run in the background, in X windows, with the click script `clicks`
// (KVORA_CLICKS) and its standard input a pipe that the test writes answer by answer: a
// question of the viewer holds it, its windows as drawn, until the test answers.
class PipedViewer {
 public:
  PipedViewer(const std::string& program, const std::string& args, const std::vector<toolkit::CursorEvent>& clicks);
  ~PipedViewer();
  PipedViewer(const PipedViewer&) = delete;
  PipedViewer& operator=(const PipedViewer&) = delete;
  void send(const std::string& text);  // written as it is
  // Ends the input (the viewer sees the end of its standard input at its next question)
  // and waits for the viewer's exit status.
  std::optional<int> finish(double timeout_s);
  std::string out() const;  // what the viewer wrote so far

 private:
  int fd_ = -1;
  std::unique_ptr<BackgroundProcess> process_;
};

// ---------------------------------------------------------------------------------------
// Hard copies

// Renders page 1 of a PostScript file with ghostscript to `png` (kept for inspection) at
// `dpi` and returns its pixels; empty when ghostscript fails.
Image render_postscript(const std::string& ps, const std::string& png, int dpi = 72);
// The text of a PostScript file as ps2ascii extracts it.
std::string postscript_text(const std::string& ps);

}  // namespace kvora::test
