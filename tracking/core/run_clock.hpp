// Start and end of a run of the tracking program: the banner, the start and finish
// dates, the processor time used and the closing lines of the run log.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "tracking/core/farray.hpp"

namespace kvora::core {

// Record `time`.
struct Time {
  float cpu_start = 0.0f;          // s, processor time of the process at the start of the run
  FArray<int, 1, 8> date_values;   // year, month, day, offset from UTC (min), hour, minute,
                                   // second, millisecond; the start values until end_prog
                                   // overwrites them with the finish values
};
extern Time time;

// Date and time values in the order of Time::date_values.
using DateValues = std::array<int, 8>;

// The clocks start_prog and end_prog read: the processor time of the process (s) and the
// present local date and time.  Tests set fixed ones; an empty function restores the
// system clock.
void set_run_clocks(std::function<float()> cpu_seconds, std::function<DateValues()> now);

// The present local date and time from the clock that start_prog reads (the viewers' date
// stamp).
DateValues local_date();

// Opens a run: notes the processor time and the date in `time`, clears sys.syspc, prints
// the banner and the start date, and returns the project name: the first command-line
// argument (argv[1]) without trailing blanks, or "vuzer" when there is none (with a note
// that the program was called without arguments).  Further arguments are ignored.
std::string start_prog(int argc, const char* const* argv);

// Closes a run: prints the finish date, the processor time used and "Goodbye."; when
// deck::contrl.l_log is set also writes the start and finish dates and the time used to
// the run log (unit 19) and closes it.
void end_prog();

// The processor time used in the layout of the closing lines: hours, minutes and seconds
// (F6.2), each part present only when not zero except the seconds, e.g.
// "      1 h  2 min  5.50 sec" for 3725.5 s and " 42.25 sec" for 42.25 s.
std::string elapsed_time_text(float elapsed_seconds);

}  // namespace kvora::core
