/*
 * Supplies every cursor read from one replaceable source. read_cursor passes the request to the
 * object held by installed(), and when that is empty it first builds a default, either a click
 * script or the device cursor. install_cursor swaps the object and hands back the old one, which
 * lets ScriptedClicks put its own list in place and restore the former source at the end of its
 * lifetime.
 */
#include "viewers/toolkit/cursor.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "tracking/core/textio.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::toolkit {

namespace {

// The cursor of the selected device.
class DeviceCursor final : public CursorInput {
 public:
  CursorEvent read(int mode, int posn, float xref, float yref, float x, float y) override {
    if (!pg::interactive()) {
      const pg::DeviceName d = pg::plotter().device();
      stop_viewer({"The device " + (d.valid ? d.giza : std::string("(none open)")) + " has no cursor:",
                   "menus need an X window, or a click script named by KVORA_CLICKS"});
    }
    // A read that gives no key leaves the character alone: it stays NUL.
    CursorEvent e{x, y, '\0'};
    pg::plotter().band(mode, posn, xref, yref, e.x, e.y, e.ch);
    return e;
  }
};

// The static is built on first use and returned by reference, so callers can replace what it owns.
// Null means that no source has been chosen yet.
std::unique_ptr<CursorInput>& installed() {
  static std::unique_ptr<CursorInput> c;
  return c;
}

std::unique_ptr<CursorInput> default_cursor() {
  const char* file = std::getenv("KVORA_CLICKS");
  if (file == nullptr || *file == '\0') return std::make_unique<DeviceCursor>();
  std::ifstream in(file);
  if (!in) stop_viewer({std::string("Unable to open the click script ") + file});
  std::ostringstream text;
  text << in.rdbuf();
  return std::make_unique<ClickScript>(parse_click_script(text.str(), file),
                                       std::string("click script ") + file);
}

}  // namespace

ClickScript::ClickScript(std::vector<CursorEvent> events, std::string source)
    : events_(std::move(events)), source_(std::move(source)) {}

// The arguments play no part: events come back in list order, whatever mode or start position the
// caller asks for.
CursorEvent ClickScript::read(int, int, float, float, float, float) {
  if (next_ >= events_.size()) stop_viewer({"End of the " + source_ + ": no further click"});
  return events_[next_++];
}

std::vector<CursorEvent> parse_click_script(std::string_view text, std::string_view source) {
  std::vector<CursorEvent> events;
  std::istringstream in{std::string(text)};
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string sx, sy, key, extra;
    if (!(words >> sx)) continue;
    // A word that is absent leaves its string empty, so a missing key can be told from a given
    // one, and a fourth word shows up in extra and makes the line malformed.
    words >> sy >> key >> extra;
    double x = 0, y = 0;
    CursorEvent e;
    const bool ok = core::parse_real(sx, x) && core::parse_real(sy, y) && extra.empty() &&
                    (key.empty() || key.size() == 1 || key == "NUL");
    if (!ok) {
      stop_viewer({"Error reading " + std::string(source) + " at line " + std::to_string(number) + ":",
                   "\"" + line + "\" (expected: x y [key])"});
    }
    e.x = static_cast<float>(x);
    e.y = static_cast<float>(y);
    // NUL is tested before the first character is taken, or it would be read as the key N. With no
    // key, as in "0.1 0.5", the event keeps its default 'A'.
    if (key == "NUL") e.ch = '\0';
    else if (!key.empty()) e.ch = key[0];
    events.push_back(e);
  }
  return events;
}

CursorEvent read_cursor(int mode, int posn, float xref, float yref, float x, float y) {
  auto& c = installed();
  // The default is kept after it is built, so a click script goes on from its next event and the
  // environment is not looked up again until the slot is emptied.
  if (!c) c = default_cursor();
  return c->read(mode, posn, xref, yref, x, y);
}

std::unique_ptr<CursorInput> install_cursor(std::unique_ptr<CursorInput> c) {
  auto& slot = installed();
  std::unique_ptr<CursorInput> previous = std::move(slot);
  slot = std::move(c);
  return previous;
}

ScriptedClicks::ScriptedClicks(std::vector<CursorEvent> events) {
  auto s = std::make_unique<ClickScript>(std::move(events));
  // The plain pointer is taken before ownership moves to the slot. It stays valid only while this
  // script is installed, so nested objects must end in reverse order.
  script_ = s.get();
  previous_ = install_cursor(std::move(s));
}

// The script handed back by install_cursor is destroyed here. If the previous source was null, the
// next read builds a default again.
ScriptedClicks::~ScriptedClicks() { install_cursor(std::move(previous_)); }

}  // namespace kvora::toolkit
