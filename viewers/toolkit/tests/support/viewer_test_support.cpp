/*
 * Runs viewer programs for tests, finds and clicks their windows, and turns screens and printed
 * pages into pixels to check. Scripted runs pass clicks, input and output through files with fixed
 * names in the working directory, so a later run there replaces those of an earlier one. For real
 * windows, a lookup by name gives the geometry that the click and grab helpers need. Grabbed
 * windows and rendered pages both end as an Image, which the colour checks read. Each X helper
 * opens a display connection of its own and closes it on return, while background commands belong
 * to objects whose destructors end them.
 */
#include "viewers/toolkit/tests/support/viewer_test_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "viewers/toolkit/image.hpp"
#include "viewers/toolkit/menu.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/windows.hpp"

// Last: the X11 headers define macros (None, Bool, Status ...) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kvora::test {

void ViewerTest::SetUp() {
  InWorkDir::SetUp();
  toolkit::reset_viewer_records();
  toolkit::reset_menu_cursor();
  rec_ = std::make_unique<toolkit::pg::RecordingScope>();
}

// Undoes SetUp in reverse: the recording scope goes first and the base class last. The records are
// reset here too, so that nothing of this test reaches one that does not reset them itself.
void ViewerTest::TearDown() {
  rec_.reset();
  toolkit::reset_viewer_records();
  InWorkDir::TearDown();
}

// `nbox` must be the row count of the menu really shown, since the height of a row is worked out
// from both numbers; `right` only chooses the column.
toolkit::CursorEvent menu_click(int row, int nbox, bool right, char key) {
  return {right ? toolkit::right_button_x : toolkit::left_button_x, toolkit::menu_row_y(row, nbox), key};
}

std::string click_script(const std::vector<toolkit::CursorEvent>& clicks) {
  std::ostringstream out;
  // Nine significant digits bring a float back unchanged from its decimal text.
  out.precision(9);
  // A zero character cannot stand in the text as itself, so it is spelled as a word.
  for (const auto& c : clicks) out << c.x << ' ' << c.y << ' ' << (c.ch == '\0' ? std::string("NUL") : std::string(1, c.ch)) << '\n';
  return out.str();
}

std::string saved_to_file_line(const std::string& file) {
  // Cutting the name first keeps the unsigned subtraction below from wrapping. A name of 8
  // characters gets 22 blanks, one of 30 or more gets none.
  const std::string name = file.substr(0, 30);
  return "     saved to file:   " + std::string(30 - name.size(), ' ') + name + "\n";
}

ProgramRun run_viewer_program(const std::string& program, const std::string& args,
                              const std::string& input,
                              const std::vector<toolkit::CursorEvent>& clicks,
                              const std::string& window_device, const std::string& launcher) {
  // Settings go in front of the command as shell assignments, so they hold for this one run and
  // leave the environment of the test process alone.
  std::string env;
  if (!clicks.empty()) {
    write_file("clicks.txt", click_script(clicks));
    env += "KVORA_CLICKS=clicks.txt ";
  }
  if (!window_device.empty()) env += "KVORA_WINDOW_DEVICE='" + window_device + "' ";
  // Written even when empty: a viewer that asks a question then meets the end of its input instead
  // of waiting at a terminal.
  write_file("stdin.txt", input);
  // The launcher and the arguments stay unquoted so that the shell splits them into words. A
  // launcher must end in a blank, because the quoted program name follows it directly. Standard
  // error joins standard output in the same file.
  const std::string cmd = env + launcher + "'" + program + "' " + args + " < stdin.txt > stdout.txt 2>&1";
  const int raw = std::system(cmd.c_str());
  ProgramRun r;
  // A shell that could not be started or was ended by a signal gives -1. A program that is not
  // found gives the shell's own 127.
  r.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
  r.out = read_file("stdout.txt");
  return r;
}

// When root starts a program, its capabilities are limited by the bounding set, so what is dropped
// there is missing in the program setpriv starts.
std::string permission_bits_hold() { return ::geteuid() == 0 ? "setpriv --bounding-set=-dac_override " : ""; }

unsigned file_mode(const std::string& file) {
  // stat follows symbolic links, so a link gives the mode of its target. The structure starts
  // zeroed, so a failed look returns 0.
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
  // Drops the file type bits: 0100444 becomes 0444.
  return st.st_mode & 07777;
}

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
  // Must come before the limit is lowered: by default this signal ends the process, and only when
  // it is ignored does the write return an error.
  previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
  rlimit r{};
  ::getrlimit(RLIMIT_FSIZE, &r);
  previous_limit_ = r.rlim_cur;
  // Only the soft limit changes. The hard limit stays, so the destructor may raise the soft one
  // again without special rights. The limit holds for the whole process and is inherited by
  // programs it starts meanwhile.
  r.rlim_cur = bytes;
  if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ADD_FAILURE() << "cannot limit the size of files";
}

// The limit is lifted before the signal handler comes back, so no write can meet the limit with
// the old handler in force. Nested objects must go in reverse order, as each restores what it
// found.
FileSizeLimit::~FileSizeLimit() {
  rlimit r{};
  ::getrlimit(RLIMIT_FSIZE, &r);
  r.rlim_cur = previous_limit_;
  ::setrlimit(RLIMIT_FSIZE, &r);
  ::signal(SIGXFSZ, previous_handler_);
}

// ---------------------------------------------------------------------------------------

std::array<int, 3> Image::at(int x, int y) const {
  // The row is widened before the multiplication so that a large image does not overflow int. With
  // a width of 10, pixel (2, 3) starts at byte 3 * (30 + 2) = 96. Nothing checks the range: x and
  // y must lie inside the image.
  const std::size_t k = 3 * (static_cast<std::size_t>(y) * width + x);
  return {rgb[k], rgb[k + 1], rgb[k + 2]};
}

bool non_blank(const Image& image, int min_pixels) {
  // Must precede the look at the corner pixel, which an empty image does not have.
  if (image.empty()) return false;
  const auto bg = image.at(0, 0);
  int differing = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.at(x, y) != bg && ++differing > min_pixels) return true;
  return false;
}

// Every failure gives an empty image, so callers test empty() instead of catching an error.
Image read_ppm(const std::string& path) {
  Image im;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  if (!(in >> magic) || magic != "P6") return im;
  // Comment lines starting with # may stand between the numbers of the header, several in a row.
  auto skip = [&] {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
      in >> std::ws;
    }
  };
  skip();
  in >> im.width;
  skip();
  in >> im.height;
  skip();
  in >> maxval;
  // Exactly one blank character ends the header. Skipping more would swallow pixel bytes that
  // happen to have the value of a blank, such as 10.
  in.get();
  if (!in || maxval != 255) return Image{};
  im.rgb.resize(3 * static_cast<std::size_t>(im.width) * im.height);
  in.read(reinterpret_cast<char*>(im.rgb.data()), static_cast<std::streamsize>(im.rgb.size()));
  // A file cut short counts as unreadable rather than as an image with black rows at its end.
  if (!in) return Image{};
  return im;
}

RampImage::RampImage(float lower, bool mirrored) {
  namespace pg = toolkit::pg;
  float a[columns * rows];
  for (int j = 1; j <= rows; ++j)
    for (int i = 1; i <= columns; ++i) a[(i - 1) + columns * (j - 1)] = value(i);
  // Column i lies at x = tr[0] + tr[1] * i. Mirrored, that is 12 - i, so column 1 is centred at 11
  // and column 11 at 1.
  const float tr[6] = {mirrored ? columns + 1.0f : 0.0f, mirrored ? -1.0f : 1.0f, 0, 0, 0, 1};
  // Colour 0 is the background, so it is made white before the page is erased with it.
  pg::scr(0, 1.0f, 1.0f, 1.0f);
  pg::eras();
  pg::svp(0.0f, 1.0f, 0.0f, 1.0f);
  // Cell centres lie at whole numbers, so half a cell more on each side lets the map fill the
  // surface exactly.
  pg::swin(0.5f, columns + 0.5f, 0.5f, rows + 0.5f);
  pg::scir(16, 100);
  toolkit::palett(2, 1.0f, 0.5f);
  toolkit::pgimag_s(a, columns, rows, 1, columns, 1, rows, lower, 1.0f, tr);
  pg::updt();
}

std::array<int, 2> page_pixel(const Image& page, float x, float y, float x1, float x2, float y1, float y2) {
  // World y grows upwards and page rows grow downwards, hence the distance from y2. On a page of
  // 100 x 30 pixels with the RampImage window, point (1, 1) gives 0.5 / 11 * 100 = 4.5, so column
  // 4, and 1.5 / 2 * 30 = 22.5, so row 22. A point on the right or lower edge gives an index one
  // past the last pixel.
  return {static_cast<int>((x - x1) / (x2 - x1) * static_cast<float>(page.width)),
          static_cast<int>((y2 - y) / (y2 - y1) * static_cast<float>(page.height))};
}

bool is_white(const std::array<int, 3>& rgb) { return rgb[0] > 250 && rgb[1] > 250 && rgb[2] > 250; }

WedgeImage::WedgeImage(char side_) : side(side_) {
  namespace pg = toolkit::pg;
  const bool below = side == 'B';
  // Leaves room on the side where the wedge and its labels go: the lower half of the page or its
  // left 0.3.
  viewport = below ? std::array<float, 4>{0.05f, 0.95f, 0.5f, 0.95f} : std::array<float, 4>{0.3f, 0.95f, 0.05f, 0.95f};
  std::vector<float> a(steps);
  for (int k = 1; k <= steps; ++k) a[k - 1] = value(k);
  pg::scr(0, 1.0f, 1.0f, 1.0f);
  pg::scr(1, 0.0f, 0.0f, 0.0f);
  pg::eras();
  pg::svp(viewport[0], viewport[1], viewport[2], viewport[3]);
  pg::scir(16, 255);
  toolkit::palett(2, 1.0f, 0.5f);
  if (below) {
    const float tr[6] = {0, 1, 0, -0.5f, 0, 1};  // cells across y 0 to 1
    // The window runs from the centre of the first cell to that of the last, cutting half of each.
    // World position k then lies at the fraction (k - 1) / 99, which equals value(k), and so
    // beside the same value on the wedge.
    pg::swin(1.0f, steps, 0.0f, 1.0f);
    toolkit::pgimag_s(a.data(), steps, 1, 1, steps, 1, 1, 0.0f, 1.0f, tr);
  } else {
    const float tr[6] = {-0.5f, 1, 0, 0, 0, 1};  // cells across x 0 to 1
    pg::swin(0.0f, 1.0f, 1.0f, steps);
    toolkit::pgimag_s(a.data(), 1, steps, 1, 1, 1, steps, 0.0f, 1.0f, tr);
  }
  pg::sci(1);
  pg::wedg(below ? "BI" : "LI", 4.0f, 4.0f, 0.0f, 1.0f, "");
  pg::updt();
  // Indexed from 1 like the cells; entry 0 is only a filler.
  colours.assign(steps + 1, {0, 0, 0});
  for (int k = 1; k <= steps; ++k) {
    float r = 0, g = 0, b = 0;
    // Spreads the values over indices 16 to 255: value 0 gives 16 and value 1 gives 16 + 239 =
    // 255.
    pg::qcr(16 + static_cast<int>(std::lround(239.0 * value(k))), r, g, b);
    colours[k] = {static_cast<int>(std::lround(255 * r)), static_cast<int>(std::lround(255 * g)),
                  static_cast<int>(std::lround(255 * b))};
  }
}

std::array<float, 2> WedgeImage::centre(int k) const {
  return side == 'B' ? std::array<float, 2>{static_cast<float>(k), 0.5f} : std::array<float, 2>{0.5f, static_cast<float>(k)};
}

std::array<int, 2> WedgeImage::page_pixel(const Image& page, float x, float y) const {
  // world window: 1 .. steps along the wedge, 0 .. 1 across
  const bool below = side == 'B';
  // World position to fraction of the viewport, then to the page. For side 'B', point (1, 0.5) has
  // fractions 0 and 0.5, so 0.05 across and 0.5 + 0.5 * 0.45 = 0.725 up; a page of 850 x 500
  // pixels gives column 42 and row 137.
  const float fx = below ? (x - 1.0f) / (steps - 1) : x;
  const float fy = below ? y : (y - 1.0f) / (steps - 1);
  const float nx = viewport[0] + fx * (viewport[1] - viewport[0]);
  const float ny = viewport[2] + fy * (viewport[3] - viewport[2]);
  return {static_cast<int>(nx * static_cast<float>(page.width)), static_cast<int>((1.0f - ny) * static_cast<float>(page.height))};
}

std::optional<std::array<int, 3>> wedge_colour(const Image& im, std::array<int, 2> from, char side) {
  const int dx = side == 'L' ? -1 : 0, dy = side == 'B' ? 1 : 0;
  // White, black and grey have nearly equal channels; a spread above 40 marks a real colour.
  auto coloured = [](const std::array<int, 3>& p) {
    return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 40;
  };
  auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < im.width && y < im.height; };
  int x = from[0], y = from[1];
  while (inside(x, y) && coloured(im.at(x, y))) x += dx, y += dy;   // the image
  while (inside(x, y) && !coloured(im.at(x, y))) x += dx, y += dy;  // background and frame
  if (!inside(x, y)) return std::nullopt;
  // At least one coloured pixel is certain here. Taking the middle of the run keeps clear of
  // blended edges: a run of 9 gives the pixel 4 steps in.
  int n = 0;
  while (inside(x + n * dx, y + n * dy) && coloured(im.at(x + n * dx, y + n * dy))) ++n;
  return im.at(x + n / 2 * dx, y + n / 2 * dy);
}

// ---------------------------------------------------------------------------------------

namespace {

struct DisplayCloser {
  void operator()(Display* d) const { if (d) XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A null name makes Xlib take the display from the DISPLAY variable; the pointer is null when that
// cannot be opened.
DisplayPtr open_display() { return DisplayPtr(XOpenDisplay(nullptr)); }

// Searches depth first, because a window manager may put a program's window inside a frame of its
// own, below the top level. `found` is set only when the result is true.
bool find_named(Display* d, Window w, const std::string& name, Window& found) {
  char* wname = nullptr;
  if (XFetchName(d, w, &wname) && wname) {
    const bool match = name == wname;
    XFree(wname);
    if (match) {
      // A window with the right name that is not yet visible does not end the search; its children
      // and siblings are still looked at.
      XWindowAttributes a;
      if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) {
        found = w;
        return true;
      }
    }
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return false;
  bool ok = false;
  for (unsigned k = 0; k < n && !ok; ++k) ok = find_named(d, children[k], name, found);
  if (children) XFree(children);
  return ok;
}

}  // namespace

bool have_display() { return open_display() != nullptr; }

std::array<int, 2> screen_size() {
  DisplayPtr d = open_display();
  if (!d) return {0, 0};
  const int screen = DefaultScreen(d.get());
  return {DisplayWidth(d.get(), screen), DisplayHeight(d.get(), screen)};
}

std::optional<WindowGeometry> wait_for_window(const std::string& name, double timeout_s) {
  DisplayPtr d = open_display();
  if (!d) return std::nullopt;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  // The previous look. A look that finds no window empties it, so the two equal looks must follow
  // each other directly, and the timeout must leave time for both.
  std::optional<WindowGeometry> last;
  while (std::chrono::steady_clock::now() < until) {
    Window w = 0;
    std::optional<WindowGeometry> now;
    if (find_named(d.get(), DefaultRootWindow(d.get()), name, w)) {
      XWindowAttributes a;
      XGetWindowAttributes(d.get(), w, &a);
      Window child = 0;
      int x = 0, y = 0;
      // The attributes give a position relative to the parent, which may be a window manager's
      // frame; screen positions need the window's corner translated to the root.
      XTranslateCoordinates(d.get(), w, DefaultRootWindow(d.get()), 0, 0, &x, &y, &child);
      now = WindowGeometry{static_cast<unsigned long>(w), x, y, a.width, a.height};
    }
    // A window just mapped may still be resized or moved by its program.
    if (now && last && now->id == last->id && now->x == last->x && now->y == last->y &&
        now->width == last->width && now->height == last->height)
      return now;
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

bool resize_window(const WindowGeometry& w, int width, int height) {
  DisplayPtr d = open_display();
  if (!d || w.id == 0 || width <= 0 || height <= 0) return false;
  XResizeWindow(d.get(), static_cast<Window>(w.id), static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(d.get(), False);  // the server has taken the request once the reply to the sync came
  XWindowAttributes a;
  return XGetWindowAttributes(d.get(), static_cast<Window>(w.id), &a) && a.width == width && a.height == height;
}

// The condition is tested before the clock, so it is looked at once even with a timeout of 0 and
// once more after the last sleep. The call can overrun the timeout by one poll and by the time
// `done` itself takes.
bool wait_until(const std::function<bool()>& done, double timeout_s, double poll_s) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::duration<double>(poll_s));
  }
}

std::array<int, 2> screen_pixel(const WindowGeometry& w, float x, float y) {
  namespace pg = toolkit::pg;
  // The library's pixel coordinates are the window's own, counted from its top left
  // corner: vy1 is the upper edge of the viewport.
  float vx1 = 0, vx2 = 0, vy1 = 0, vy2 = 0, wx1 = 0, wx2 = 1, wy1 = 0, wy2 = 1;
  pg::qvp(3, vx1, vx2, vy1, vy2);
  pg::qwin(wx1, wx2, wy1, wy2);
  // With a viewport from pixel 100 to 500 and a world window from 0 to 10, x = 2.5 gives 100 +
  // 0.25 * 400 = 200; the window's own screen position is added below.
  const float px = vx1 + (x - wx1) / (wx2 - wx1) * (vx2 - vx1);
  const float py = vy1 + (wy2 - y) / (wy2 - wy1) * (vy2 - vy1);
  return {w.x + static_cast<int>(std::lround(px)), w.y + static_cast<int>(std::lround(py))};
}

BackgroundProcess::BackgroundProcess(const std::string& shell_command) {
  const pid_t pid = ::fork();
  // The child leaves by _exit when the shell cannot be started, so it never runs the exit handlers
  // or flushes the buffers copied from the test process.
  if (pid == 0) {
    ::setpgid(0, 0);
    ::execl("/bin/sh", "sh", "-c", shell_command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) {
    ADD_FAILURE() << "cannot start: " << shell_command;
    // pid_ stays -1, which makes wait_for_exit and the destructor do nothing.
    return;
  }
  ::setpgid(pid, pid);  // also here: the group exists before the parent may signal it
  pid_ = pid;
}

std::optional<int> BackgroundProcess::wait_for_exit(double timeout_s) {
  // An ended child can be reaped only once, so its status is kept and returned again on later
  // calls.
  if (pid_ < 0 || status_) return status_;
  wait_until(
      [&] {
        int raw = 0;
        // WNOHANG returns 0 while the child runs, which lets the polling keep its timeout.
        if (::waitpid(pid_, &raw, WNOHANG) != pid_) return false;
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return true;
      },
      timeout_s, 0.05);
  return status_;
}

BackgroundProcess::~BackgroundProcess() {
  // Once the child is reaped its number may belong to another process, so no signal is sent then.
  if (pid_ < 0 || status_) return;
  // The whole group: a shell's children (xdotool, sleep) go with it.
  ::kill(-pid_, SIGTERM);
  // SIGTERM gets two seconds. SIGKILL cannot be caught, so the wait without a timeout that follows
  // it comes to an end.
  if (wait_for_exit(2.0)) return;
  ::kill(-pid_, SIGKILL);
  int raw = 0;
  ::waitpid(pid_, &raw, 0);
}

bool xdotool_click(int screen_x, int screen_y, int button) {
  // The parentheses put the output of all three commands under one redirection, and && makes the
  // failure of any of them the result.
  const std::string cmd = "(xdotool mousemove " + std::to_string(screen_x) + " " + std::to_string(screen_y) +
                          " && sleep 0.3 && xdotool click " + std::to_string(button) + ") >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

bool click_until(const std::function<std::array<int, 2>()>& where, const std::function<bool()>& effect,
                 double effect_timeout_s, int tries) {
  for (int k = 0; k < tries; ++k) {
    const auto [x, y] = where();
    // A failed xdotool marks the test as failed but does not end the tries. With the default
    // arguments the loop can take about 60 seconds.
    if (!xdotool_click(x, y)) ADD_FAILURE() << "xdotool failed to click at " << x << ", " << y;
    if (wait_until(effect, effect_timeout_s)) return true;
  }
  return false;
}

// Each round first checks with kill -0 that the test process still exists, so the loop ends even
// when that process dies without running destructors. A failing xdotool ends it as well. By
// default the clicks come about 2.3 seconds apart: 0.3 for the pointer to rest and 2 between
// rounds.
RepeatedClicks::RepeatedClicks(int screen_x, int screen_y, double first_delay_s, double interval_s, int clicks,
                               int button)
    : clicker_("sleep " + std::to_string(first_delay_s) + "; n=0; while [ $n -lt " + std::to_string(clicks) +
               " ] && kill -0 " + std::to_string(::getpid()) + " 2>/dev/null; do xdotool mousemove " +
               std::to_string(screen_x) + " " + std::to_string(screen_y) + " || exit 0; sleep 0.3; xdotool click " +
               std::to_string(button) + " || exit 0; n=$((n + 1)); sleep " + std::to_string(interval_s) +
               "; done >/dev/null 2>&1") {}

Image grab_window(const WindowGeometry& w) {
  Image im;
  DisplayPtr d = open_display();
  if (!d) return im;
  // X demands a window that is viewable and a rectangle that lies within the screen.
  XImage* x = XGetImage(d.get(), static_cast<Window>(w.id), 0, 0, static_cast<unsigned>(w.width),
                        static_cast<unsigned>(w.height), AllPlanes, ZPixmap);
  if (!x) return im;
  im.width = w.width;
  im.height = w.height;
  im.rgb.resize(3 * static_cast<std::size_t>(w.width) * w.height);
  auto channel = [](unsigned long pixel, unsigned long mask) {
    // Without a set bit the search for the shift below would never end.
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1UL)) ++shift;
    // The highest value of the channel, used to scale to 255. A mask of 0xF800 gives shift 11 and
    // max 31, so a field of 16 becomes 16 * 255 / 31 = 131.
    const unsigned long max = mask >> shift;
    return static_cast<int>(((pixel & mask) >> shift) * 255 / max);
  };
  for (int yy = 0; yy < w.height; ++yy)
    for (int xx = 0; xx < w.width; ++xx) {
      const unsigned long p = XGetPixel(x, xx, yy);
      const std::size_t k = 3 * (static_cast<std::size_t>(yy) * w.width + xx);
      im.rgb[k] = static_cast<std::uint8_t>(channel(p, x->red_mask));
      im.rgb[k + 1] = static_cast<std::uint8_t>(channel(p, x->green_mask));
      im.rgb[k + 2] = static_cast<std::uint8_t>(channel(p, x->blue_mask));
    }
  // Frees the pixel data with the structure, so it must follow the last XGetPixel.
  XDestroyImage(x);
  return im;
}

// ---------------------------------------------------------------------------------------

Image render_postscript(const std::string& ps, const std::string& png, int dpi) {
  // Both runs share page and resolution, so the PNG kept for people shows the page whose pixels
  // are checked. Without -dBATCH and -dNOPAUSE ghostscript would wait at a prompt.
  const std::string common = "gs -q -dSAFER -dBATCH -dNOPAUSE -dFirstPage=1 -dLastPage=1 -r" +
                             std::to_string(dpi) + " ";
  const std::string ppm = png + ".ppm";
  if (std::system((common + "-sDEVICE=png16m -sOutputFile='" + png + "' '" + ps + "' >/dev/null 2>&1").c_str()) != 0)
    return Image{};
  if (std::system((common + "-sDEVICE=ppmraw -sOutputFile='" + ppm + "' '" + ps + "' >/dev/null 2>&1").c_str()) != 0)
    return Image{};
  return read_ppm(ppm);
}

std::string postscript_text(const std::string& ps) {
  const std::string out = ps + ".txt";
  // A failed conversion and a page without text both give an empty string.
  if (std::system(("ps2ascii '" + ps + "' > '" + out + "' 2>/dev/null").c_str()) != 0) return "";
  return read_file(out);
}

// The classes are counted independently, so one pixel may fall into two: (96, 96, 96) is both dark
// and within 8 of the menu grey 102.
ColourCount count_colours(const Image& image) {
  ColourCount c;
  const auto near = [](const std::array<int, 3>& p, int r, int g, int b) {
    return std::abs(p[0] - r) <= 8 && std::abs(p[1] - g) <= 8 && std::abs(p[2] - b) <= 8;
  };
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const auto p = image.at(x, y);
      ++c.total;
      if (near(p, 255, 255, 255)) ++c.white;
      if (std::max({p[0], p[1], p[2]}) < 100 && std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) < 20)
        ++c.dark;
      if (p[0] - std::max(p[1], p[2]) > 50) ++c.red;
      if (p[1] - std::max(p[0], p[2]) > 50) ++c.green;
      if (p[2] - std::max(p[0], p[1]) > 50) ++c.blue;
      if (near(p, 102, 102, 102)) ++c.menu_grey;
      if (near(p, 204, 204, 204)) ++c.column_grey;
    }
  return c;
}

ColourCount window_colours(const std::string& name, const std::function<bool(const ColourCount&)>& ok,
                           double timeout_s) {
  ColourCount c;
  wait_until(
      [&] {
        // Looked up again at every poll, as the window may appear late or change its size between
        // grabs.
        const auto w = wait_for_window(name, 1.0);
        if (!w) return false;
        c = count_colours(grab_window(*w));
        // A failed grab has no pixels; without this test it would satisfy an `ok` that only asks
        // for a colour to be absent.
        return c.total > 0 && ok(c);
      },
      timeout_s, 0.2);
  return c;
}

PipedViewer::PipedViewer(const std::string& program, const std::string& args,
                         const std::vector<toolkit::CursorEvent>& clicks) {
  write_file("clicks.txt", click_script(clicks));
  // mkfifo refuses a name that exists, such as the pipe of an earlier viewer in the same
  // directory.
  std::filesystem::remove("stdin.fifo");
  if (::mkfifo("stdin.fifo", 0600) != 0) {
    ADD_FAILURE() << "cannot make the pipe stdin.fifo";
    return;
  }
  // Read and write: the open does not wait for the viewer's shell to open its end.
  fd_ = ::open("stdin.fifo", O_RDWR | O_CLOEXEC);
  if (fd_ < 0) {
    ADD_FAILURE() << "cannot open the pipe stdin.fifo";
    return;
  }
  // The pipe's descriptor closes on exec, so the viewer does not hold a writing end itself and can
  // see the end of its input. The shell's exec puts the viewer in its place, so the exit status
  // and signals are the viewer's own.
  process_ = std::make_unique<BackgroundProcess>("KVORA_CLICKS=clicks.txt exec '" + program + "' " + args +
                                                 " < stdin.fifo > stdout.txt 2>&1");
}

PipedViewer::~PipedViewer() {
  // The viewer is ended while the pipe is still open, so it does not meet the end of its input and
  // run on.
  process_.reset();
  if (fd_ >= 0) ::close(fd_);
}

void PipedViewer::send(const std::string& text) {
  // This descriptor also reads, so writing after the viewer has ended raises no SIGPIPE. A partly
  // written text counts as a failure.
  if (fd_ < 0 || ::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    ADD_FAILURE() << "cannot send " << text;
}

std::optional<int> PipedViewer::finish(double timeout_s) {
  if (fd_ >= 0) ::close(fd_);
  // Keeps the destructor from closing the descriptor again, and makes a later send fail the test.
  fd_ = -1;
  return process_ ? process_->wait_for_exit(timeout_s) : std::nullopt;
}

// Holds standard error as well; text the viewer still has in its buffers is not there yet.
std::string PipedViewer::out() const { return read_file("stdout.txt"); }

}  // namespace kvora::test
