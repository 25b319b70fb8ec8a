#include "viewers/toolkit/x11_windows.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace kvora::toolkit::x11 {

namespace {

// Gap between two windows placed side by side (pixels).
constexpr int window_gap = 8;

// The layer's own connection to the display, opened at the first use and kept.
Display* display() {
  static Display* d = [] {
    const char* name = std::getenv("DISPLAY");
    return (name != nullptr && *name != '\0') ? XOpenDisplay(nullptr) : nullptr;
  }();
  return d;
}

// Every window below `w` (itself included) named `name`, in stacking order.
void named_windows(Display* d, Window w, const std::string& name, std::vector<unsigned long>& found) {
  char* title = nullptr;
  if (XFetchName(d, w, &title) && title != nullptr) {
    if (name == title) found.push_back(w);
    XFree(title);
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
  for (unsigned k = 0; k < n; ++k) named_windows(d, children[k], name, found);
  if (children) XFree(children);
}

// Requests whose failure is answered by an error (a grab taken by another client, a window
// gone): counted instead of ending the program.
int x_errors = 0;
int count_error(Display*, XErrorEvent*) {
  ++x_errors;
  return 0;
}

// The window that a window manager may have put around `w` (its child of the root window).
Window outer_window(Display* d, Window w) {
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return w;
    if (children) XFree(children);
    if (parent == 0 || parent == root) return w;
    w = parent;
  }
}

}  // namespace

unsigned long find_new_window(const std::string& name, std::vector<unsigned long>& seen) {
  Display* d = display();
  if (d == nullptr) return 0;
  std::vector<unsigned long> found;
  named_windows(d, DefaultRootWindow(d), name, found);
  for (const unsigned long w : found) {
    if (std::find(seen.begin(), seen.end(), w) != seen.end()) continue;
    seen.push_back(w);
    return w;
  }
  return 0;
}

bool window_size(unsigned long window, int& width, int& height) {
  Display* d = display();
  if (d == nullptr || window == 0) return false;
  auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XWindowAttributes a{};
  const bool known = XGetWindowAttributes(d, window, &a) != 0;
  XSetErrorHandler(previous);
  if (!known) return false;
  width = a.width;
  height = a.height;
  return true;
}

void place_side_by_side(const std::vector<PlacedWindow>& windows) {
  Display* d = display();
  if (d == nullptr || windows.empty()) return;
  // Errors (a window closed meanwhile) must not end the program.
  auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const int screen_width = DisplayWidth(d, DefaultScreen(d));
  int x = 0;
  for (const PlacedWindow& p : windows) {
    const Window w = p.window;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a)) continue;
    // What lies around the window's own pixels: its border, or the frame a window manager
    // put around it (its width does not change with the window's).
    int around = 2 * a.border_width;
    const Window outer = outer_window(d, w);
    XWindowAttributes o{};
    if (outer != w && XGetWindowAttributes(d, outer, &o)) around = std::max(0, o.width + 2 * o.border_width - a.width);
    const int width = (p.width > 0 ? p.width : a.width) + around;
    const int left = std::max(0, std::min(x, screen_width - width));
    // a position the user asked for: window managers keep it
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(d, w, &hints, &supplied);
    hints.flags |= USPosition;
    hints.x = left;
    hints.y = 0;
    XSetWMNormalHints(d, w, &hints);
    XMoveWindow(d, w, left, 0);
    x = left + width + window_gap;
  }
  XSync(d, False);
  XSetErrorHandler(previous);
}

bool read_click(unsigned long window, int& x, int& y, char& ch) {
  Display* d = display();
  if (d == nullptr || window == 0) return false;
  auto* previous = XSetErrorHandler(count_error);
  x_errors = 0;
  // Passive grabs: a press in the window (any button, any key) comes to this connection
  // with its own position, whatever the library's event loop would make of it.
  XGrabButton(d, AnyButton, AnyModifier, window, False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync,
              GrabModeAsync, None, None);
  XGrabKey(d, AnyKey, AnyModifier, window, False, GrabModeAsync, GrabModeAsync);
  XSelectInput(d, window, StructureNotifyMask);
  XSync(d, False);
  const auto release = [&] {
    XUngrabButton(d, AnyButton, AnyModifier, window);
    XUngrabKey(d, AnyKey, AnyModifier, window);
    XUngrabPointer(d, CurrentTime);
    XUngrabKeyboard(d, CurrentTime);
    XSelectInput(d, window, NoEventMask);
    XSync(d, False);
    // events of this read still queued (a release, a structure change) are of no use
    XEvent e;
    while (XPending(d) > 0) XNextEvent(d, &e);
    XSetErrorHandler(previous);
  };
  if (x_errors > 0) {
    release();
    return false;
  }
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == DestroyNotify && e.xdestroywindow.window == window) {
      x = y = 0;
      ch = '\0';
      break;
    }
    if (e.type == ButtonPress && e.xbutton.window == window) {
      x = e.xbutton.x;
      y = e.xbutton.y;
      ch = e.xbutton.button == Button1 ? 'A' : e.xbutton.button == Button2 ? 'D' : 'X';
      break;
    }
    if (e.type == KeyPress && e.xkey.window == window) {
      char text[8] = {};
      KeySym sym = 0;
      if (XLookupString(&e.xkey, text, sizeof text, &sym, nullptr) < 1 || text[0] == '\0') continue;  // a modifier
      x = e.xkey.x;
      y = e.xkey.y;
      ch = text[0];
      break;
    }
  }
  release();
  return true;
}

}  // namespace kvora::toolkit::x11
