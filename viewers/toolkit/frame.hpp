// Start and end of a viewer and its window settings.
//
// The window settings live in the record `win_config` and in the settings file
// win_config.dat of the working directory: one namelist group WIN_CONFIG (read and written
// by the deck reader's namelist engine) with the keys FIXED, LINE_WIDTH, CHARACTER_HEIGHT,
// COLOR_MODE, CONTRA, BRIGHT, PLOT_MODE, WIN101_SCALE, WIN102_SCALE.  The defaults hold for
// missing keys and a missing file; the viewer writes the file back at its end (created at
// the first exit) unless FIXED is true, always as the whole new content of the file.
#pragma once

#include <functional>
#include <string>

namespace kvora::toolkit {

// Name of the settings file (in the working directory).
inline constexpr const char* win_config_file = "win_config.dat";

// The field viewer's start: the project name (the whole first command-line argument, or
// "vuzer" with a note when there is none) and the date stamp of the page title
// (date_stamp); clears core::sys.syspc.
void start_prog(int argc, const char* const* argv, std::string& project, std::string& datestamp);

// The date stamp of the page titles: "    dd.mm  hh:mm" (day, month, hour, minute of the
// local clock, core::local_date).
std::string date_stamp();

// The defaults of `win_config`, then the values of win_config.dat when the file exists.
// A malformed file stops the program with "Error reading win_config.dat".  A value
// beyond its range is reported ("WARNING: win_config.dat: WIN102_SCALE = 100 is out of
// range (0.5 to 2); the default 1 is used") and replaced by its default, so it is
// neither used nor written back: LINE_WIDTH 1 to 201, CHARACTER_HEIGHT 0.1 to 10,
// COLOR_MODE 1 to 5, CONTRA -10 to 10, BRIGHT 0 to 1, WIN101_SCALE and WIN102_SCALE 0.5
// to 2 (the largest windows side by side on a 2560 x 1440 screen).
void set_win_config();

// The end of every viewer: reads win_config.dat again (values edited while the viewer ran
// take effect, checked as at the start; an unreadable file clears FIXED, so it is
// repaired), writes the settings unless FIXED, and ends the plotting library.  The write
// asks nothing but has the protection of every file a viewer writes (write_refusal): a
// win_config.dat that is a link to a file the viewer reads or shows, a directory, a pipe
// or a file the user may not write is left as it is, with a warning naming it and the
// reason ("WARNING: unable to write the window settings to win_config.dat: Permission
// denied"); a link to an ordinary file is written through and stays a link.  A write that
// fails is reported alike; a file it created is not left behind.  The caller ends the
// program afterwards.
void end_prog();

// The settings file's text for the record's present values (the group WIN_CONFIG).
std::string win_config_text();

// A viewer's main: runs `body` and turns its end into the exit status: 0, or the status
// of a fatal stop (never 0), 1 for exhausted memory, 2 for an internal error (with a
// message); the plotting library is ended in every case, so hard copies are complete and
// windows close.
int run_viewer(const std::function<void()>& body);

}  // namespace kvora::toolkit
