// The cursor seam of the viewers: every cursor read (menu clicks, positions picked in a
// plot) goes through read_cursor, so tests and scripted runs supply the clicks.
//
// Where the clicks come from:
//  - an installed CursorInput (unit tests: ClickScript with events in world coordinates);
//  - else, when the environment variable KVORA_CLICKS names a file, that click script
//    (whole-program tests; see parse_click_script for its form);
//  - else the cursor of the selected device (PGBAND).  A device without a cursor (a
//    file, the null device) cannot be clicked: the library would hand back meaningless
//    coordinates at once and a menu would wait for ever, so the program stops with a
//    message instead.
// When a click script runs out, the program stops with a message and a non-zero status.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kvora::toolkit {

struct CursorEvent {
  float x = 0, y = 0;  // world coordinates of the device read
  char ch = 'A';       // the key or mouse button ('A' left, 'D' middle, 'X' right); '\0': none
};

class CursorInput {
 public:
  virtual ~CursorInput() = default;
  // One cursor read: PGBAND's mode (0 plain cursor, 1 line, 2 rectangle ... from the
  // reference point xref, yref), posn (1: the cursor starts at x, y).
  virtual CursorEvent read(int mode, int posn, float xref, float yref, float x, float y) = 0;
};

// Clicks from a list.  Runs out with the fatal stop naming `source`.
class ClickScript final : public CursorInput {
 public:
  explicit ClickScript(std::vector<CursorEvent> events, std::string source = "click script");
  CursorEvent read(int mode, int posn, float xref, float yref, float x, float y) override;
  std::size_t clicks_left() const { return events_.size() - next_; }

 private:
  std::vector<CursorEvent> events_;
  std::size_t next_ = 0;
  std::string source_;
};

// A click script text: one click per line, "x y [key]" with x, y in the world coordinates
// of the window read (the menu window: x 0 to 0.37, y 0 to 1) and the key a single
// character (default A, the left mouse button) or NUL (no key); blank lines and text
// after "#" are ignored.  A malformed line gives the fatal stop naming `source` and the line.
std::vector<CursorEvent> parse_click_script(std::string_view text, std::string_view source);

// One cursor read through the seam (the arguments of CursorInput::read).
CursorEvent read_cursor(int mode, int posn, float xref, float yref, float x, float y);

// Installs `c` (nullptr: back to KVORA_CLICKS or the device cursor); returns the previous.
std::unique_ptr<CursorInput> install_cursor(std::unique_ptr<CursorInput> c);

// Installs a ClickScript for its lifetime.
class ScriptedClicks {
 public:
  explicit ScriptedClicks(std::vector<CursorEvent> events);
  ~ScriptedClicks();
  ScriptedClicks(const ScriptedClicks&) = delete;
  ScriptedClicks& operator=(const ScriptedClicks&) = delete;
  std::size_t clicks_left() const { return script_->clicks_left(); }

 private:
  ClickScript* script_;
  std::unique_ptr<CursorInput> previous_;
};

}  // namespace kvora::toolkit
