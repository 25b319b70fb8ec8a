#include "viewers/toolkit/frame.hpp"

#include <charconv>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <sstream>
#include <system_error>

#include "tracking/core/run_clock.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/input/deck_reader.hpp"
#include "viewers/toolkit/hardcopy.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/reference_curves.hpp"
#include "viewers/toolkit/terminal.hpp"
#include "viewers/toolkit/written_files.hpp"

namespace kvora::toolkit {

namespace {

using deck::DeckVar;
using deck::VarKind;

// The settings file's values as the namelist engine stores them (reals as double).
struct WinConfigGroup {
  bool FIXED = false;
  int LINE_WIDTH = 0;
  double CHARACTER_HEIGHT = 0;
  int COLOR_MODE = 0;
  double CONTRA = 0;
  double BRIGHT = 0;
  int PLOT_MODE = 0;
  double WIN101_SCALE = 0;
  double WIN102_SCALE = 0;
};
WinConfigGroup group_values;

// The group in the order of the file.
const DeckVar group_vars[] = {
    {"FIXED", VarKind::logical, &group_values.FIXED},
    {"LINE_WIDTH", VarKind::integer, &group_values.LINE_WIDTH},
    {"CHARACTER_HEIGHT", VarKind::real, &group_values.CHARACTER_HEIGHT},
    {"COLOR_MODE", VarKind::integer, &group_values.COLOR_MODE},
    {"CONTRA", VarKind::real, &group_values.CONTRA},
    {"BRIGHT", VarKind::real, &group_values.BRIGHT},
    {"PLOT_MODE", VarKind::integer, &group_values.PLOT_MODE},
    {"WIN101_SCALE", VarKind::real, &group_values.WIN101_SCALE},
    {"WIN102_SCALE", VarKind::real, &group_values.WIN102_SCALE},
};
const deck::DeckGroup win_config_group{"WIN_CONFIG", group_vars};

// The values a setting may take: beyond them a window leaves the screen or hides the
// other, texts and lines vanish or fill the page, or the library takes the value for
// another.  At a window factor of 2 the plot window is 16 x 11.3 inches (about 1550 x 1100
// pixels) and the menu 5 x 13.5 inches (about 550 x 1350 pixels), side by side on a
// 2560 x 1440 screen; below 0.5 the menu's texts cannot be read.
struct SettingRange {
  const char* key;
  double WinConfigGroup::*real;  // the value, if a real
  int WinConfigGroup::*integer;  // the value, if an integer
  double lo, hi;
};
const SettingRange setting_ranges[] = {
    {"LINE_WIDTH", nullptr, &WinConfigGroup::LINE_WIDTH, 1, 201},  // the library's line widths
    {"CHARACTER_HEIGHT", &WinConfigGroup::CHARACTER_HEIGHT, nullptr, 0.1, 10},
    {"COLOR_MODE", nullptr, &WinConfigGroup::COLOR_MODE, 1, 5},  // the five colour tables
    {"CONTRA", &WinConfigGroup::CONTRA, nullptr, -10, 10},
    {"BRIGHT", &WinConfigGroup::BRIGHT, nullptr, 0, 1},
    {"WIN101_SCALE", &WinConfigGroup::WIN101_SCALE, nullptr, 0.5, 2},
    {"WIN102_SCALE", &WinConfigGroup::WIN102_SCALE, nullptr, 0.5, 2},
};

// A 4-byte real as the double of its shortest decimal form, so the file shows 1.2 and
// not the binary neighbour 1.2000000476837158.
double decimal(float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  double d = v;
  std::from_chars(buf, r.ptr, d);
  return d;
}

WinConfigGroup group_of(const WinConfig& w) {
  return {w.FIXED,  w.LINE_WIDTH,        decimal(w.CHARACTER_HEIGHT), w.COLOR_MODE,
          decimal(w.CONTRA), decimal(w.BRIGHT), w.PLOT_MODE, decimal(w.WIN101_SCALE),
          decimal(w.WIN102_SCALE)};
}

void record_to_group() { group_values = group_of(win_config); }

// A number of a message in its shortest form (100, 0.25, 1e+300).
std::string shortest(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Replaces every value of the group beyond its range by its default, saying so: such a
// value is never used, nor written back to the file.
void keep_settings_in_range() {
  const WinConfigGroup defaults = group_of(WinConfig{});
  for (const SettingRange& r : setting_ranges) {
    const double v = r.real ? group_values.*(r.real) : group_values.*(r.integer);
    if (v >= r.lo && v <= r.hi) continue;  // NaN is never in range
    const double d = r.real ? defaults.*(r.real) : defaults.*(r.integer);
    std::cout << "     WARNING: " << win_config_file << ": " << r.key << " = " << shortest(v) << " is out of range ("
              << shortest(r.lo) << " to " << shortest(r.hi) << "); the default " << shortest(d) << " is used\n";
    if (r.real) group_values.*(r.real) = defaults.*(r.real);
    else group_values.*(r.integer) = defaults.*(r.integer);
  }
}

void group_to_record() {
  WinConfig& w = win_config;
  const WinConfigGroup& g = group_values;
  w.FIXED = g.FIXED;
  w.LINE_WIDTH = g.LINE_WIDTH;
  w.CHARACTER_HEIGHT = static_cast<float>(g.CHARACTER_HEIGHT);
  w.COLOR_MODE = g.COLOR_MODE;
  w.CONTRA = static_cast<float>(g.CONTRA);
  w.BRIGHT = static_cast<float>(g.BRIGHT);
  w.PLOT_MODE = g.PLOT_MODE;
  w.WIN101_SCALE = static_cast<float>(g.WIN101_SCALE);
  w.WIN102_SCALE = static_cast<float>(g.WIN102_SCALE);
}

// Outcome of reading the group from the settings file.
struct GroupRead {
  bool ok = true;      // false: the file or its group could not be read
  std::string what;    // why, with the line
};

// Reads the group WIN_CONFIG of the file into the record: keys present replace the
// record's values, missing keys and a file without the group leave them as they are.
GroupRead read_group() {
  GroupRead r;
  deck::DeckFile file;
  if (!file.open(win_config_file)) {
    r.ok = false;
    r.what = "the file cannot be opened";
    return r;
  }
  if (!deck::seek_namelist(file, "WIN_CONFIG")) return r;
  record_to_group();
  const deck::ReadResult res = deck::read_namelist(file, win_config_group);
  keep_settings_in_range();
  group_to_record();
  if (!res.ok()) {
    r.ok = false;
    r.what = res.outcome == deck::ReadResult::Outcome::end_of_file
                 ? res.what
                 : "line " + std::to_string(res.line) + ": " + res.what;
  }
  return r;
}

bool file_exists(const char* name) {
  std::error_code ec;
  return std::filesystem::exists(name, ec);
}

}  // namespace

std::string date_stamp() {
  const core::DateValues d = core::local_date();
  // day, month, hour, minute of the local clock
  return core::fline("(4X,I2.2,'.',I2.2,2X,I2.2,':',I2.2)", d[2], d[1], d[4], d[5]);
}

void start_prog(int argc, const char* const* argv, std::string& project, std::string& datestamp) {
  if (argc > 1 && argv[1] != nullptr) {
    project = std::string(core::trim_right(argv[1]));  // whole: a project name is never cut
  } else {
    std::cout << "\n     program was called with no arguments, try to open file  vuzer.in ! \n";
    project = "vuzer";
  }
  datestamp = date_stamp();
  core::sys.syspc = false;
}

void set_win_config() {
  const int used = win_config.plot_mode_used;  // the beam viewer's, not a setting
  win_config = WinConfig{};
  win_config.plot_mode_used = used;
  if (!file_exists(win_config_file)) return;
  const GroupRead r = read_group();
  if (!r.ok) stop_viewer({"Error reading win_config.dat", std::string(win_config_file) + ": " + r.what});
}

std::string win_config_text() {
  record_to_group();
  std::ostringstream out;
  deck::write_namelist(out, win_config_group);
  return out.str();
}

void end_prog() {
  if (file_exists(win_config_file) && !read_group().ok) win_config.FIXED = false;
  if (!win_config.FIXED) {
    // Rewritten without a question, but with the protection of every file a viewer
    // writes: never over a file the viewer reads or shows (a settings name that is a link
    // to one), a directory, a pipe, or a file the user may not write.  The whole file is
    // the new group: a shorter text leaves nothing of the old one; a file this write
    // created is not left behind empty when it fails.
    const WriteRefusal refusal = write_refusal(win_config_file);
    const std::string failure = refusal ? refusal.why() : write_whole_file(win_config_file, win_config_text());
    if (!failure.empty()) {
      std::cout << "     WARNING: unable to write the window settings to " << win_config_file << ": "
                << failure << '\n';
    }
  }
  pg::end();
}

int run_viewer(const std::function<void()>& body) {
  int status = 0;
  try {
    body();
  } catch (const core::ProgramStop& stop) {
    status = stop.status != 0 ? stop.status : 1;
  } catch (const std::bad_alloc&) {
    std::cout << "\n          Not enough memory\n          Program stops\n" << std::endl;
    status = 1;
  } catch (const std::exception& e) {
    std::cout << "\n          Internal error: " << e.what() << "\n          Program stops\n" << std::endl;
    status = 2;
  }
  pg::end();
  abandon_copy();  // a copy the program did not close is unfinished
  std::cout.flush();
  return status;
}

}  // namespace kvora::toolkit
