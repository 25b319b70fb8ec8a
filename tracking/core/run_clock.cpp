/*
 * Takes the clock readings that bracket a run and prints them. start_prog stores processor time
 * and date in the shared record `time`; end_prog subtracts that start time and replaces the date,
 * so it must run after start_prog. Both read through two replaceable clock functions, so fixed
 * clocks give repeatable output.
 */
#include "tracking/core/run_clock.hpp"

#include <chrono>
#include <ctime>
#include <iostream>
#include <utility>

#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {

Time time;

namespace {

constexpr int unit_run_log = 19;
constexpr std::size_t elapsed_length = 35;

float system_cpu_seconds() {
  // The tick count is divided in double precision and narrowed only afterwards, so large counts
  // keep their fraction until the last step.
  return static_cast<float>(static_cast<double>(std::clock()) / CLOCKS_PER_SEC);
}

DateValues system_now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  // Taken from the same reading as the seconds, so the two cannot straddle a tick.
  const int millis = static_cast<int>(
      duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  // The C calendar counts years from 1900 and months from 0, and gives the UTC offset in seconds:
  // 3600 becomes 60 minutes.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          static_cast<int>(local.tm_gmtoff / 60), local.tm_hour, local.tm_min,
          local.tm_sec, millis};
}

// A function-local static is built on first call, so the clock is ready even if another file's
// static initialisation asks for it.
std::function<float()>& cpu_clock() {
  static std::function<float()> f = system_cpu_seconds;
  return f;
}

std::function<DateValues()>& date_clock() {
  static std::function<DateValues()> f = system_now;
  return f;
}

void take_date() {
  const DateValues d = local_date();
  for (int i = 1; i <= 8; ++i) time.date_values(i) = d[i - 1];
}

// Continuation of a closing line: "  d.m.yyyy     h:mm" (minute with a leading zero).
std::string date_line() {
  const auto& d = time.date_values;
  return fline("(2X,I2,'.',I2,'.',I4,5X,I2,':',I2.2)", d(3), d(2), d(1), d(5), d(6));
}

std::string dashes() { return " " + std::string(74, '-'); }

}  // namespace

DateValues local_date() { return date_clock()(); }

void set_run_clocks(std::function<float()> cpu_seconds, std::function<DateValues()> now) {
  // An empty std::function would throw when called, so the system clock takes its place here.
  cpu_clock() = cpu_seconds ? std::move(cpu_seconds) : std::function<float()>(system_cpu_seconds);
  date_clock() = now ? std::move(now) : std::function<DateValues()>(system_now);
}

std::string start_prog(int argc, const char* const* argv) {
  // Read before any output, so the time spent on the banner counts towards the run.
  time.cpu_start = cpu_clock()();
  take_date();
  sys.syspc = false;

  const auto& d = time.date_values;
  std::ostream& out = std::cout;
  out << dashes() << '\n';
  out << '\n';
  out << std::string(15, ' ') << "Kvora - beam tracking with space charge " << '\n';
  out << std::string(15, ' ') << "              Version 4.0              " << '\n';
  out << fline("(25X,I2,'.',I2,'.',I4,2X,I2,':',I2)", d(3), d(2), d(1), d(5), d(6)) << '\n';

  if (argc < 2 || argv == nullptr || argv[1] == nullptr) {
    out << '\n';
    out << "     program was called with no arguments," << '\n';
    out << "     try to open file:   vuzer.in" << '\n';
    return "vuzer";
  }
  // Whole: the project name taken from it is refused when too long, never cut.
  return std::string(trim_right(argv[1]));
}

std::string elapsed_time_text(float e) {
  // Truncation peels off whole hours, then whole minutes. For 7384.25 s: 2 hours leave 184.25 s, 3
  // minutes leave 4.25 s, giving "      2 h  3 min  4.25 sec".
  const int hours = static_cast<int>(e * 0.00027777778f);
  float seconds = e - static_cast<float>(hours * 3600);
  const int minutes = static_cast<int>(seconds * 0.016666668f);
  seconds = seconds - static_cast<float>(minutes * 60);

  // Each part is appended after the trailing blanks of the text so far are removed; the
  // leading blanks of every number stay.  The text holds at most 35 characters.
  auto join = [](std::string_view text, const std::string& number, std::string_view unit) {
    std::string s(trim_right(text));
    s += trim_right(number);
    s += unit;
    if (s.size() > elapsed_length) s.resize(elapsed_length);
    return s;
  };
  std::string text;
  if (hours != 0) text = join("", fmt_i(hours, 7), " h");
  if (minutes != 0) text = join(text, fmt_i(minutes, 3), " min");
  return join(text, fmt_f(seconds, 6, 2), " sec");
}

void end_prog() {
  const bool log = deck::contrl.l_log;
  std::ostream& run_log = unit(unit_run_log);
  // Must come before take_date below, which overwrites the start date that date_line still reads
  // here.
  if (log) run_log << '\n' << "     execution started: " << date_line() << '\n';

  const float cpu_finish = cpu_clock()();
  take_date();
  const std::string elapsed = to_width(elapsed_time_text(cpu_finish - time.cpu_start), elapsed_length);

  std::ostream& out = std::cout;
  out << '\n';
  out << "     finished simulation" << date_line() << '\n';
  out << "     execution time:" << elapsed << '\n';
  out << "     Goodbye." << '\n';
  out << dashes() << '\n';
  out.flush();

  if (log) {
    run_log << "     execution finished:" << date_line() << '\n';
    run_log << "     execution time:" << elapsed << '\n';
    // Closing comes last, after both finish lines are in the log; without l_log the unit is
    // neither written nor closed here.
    close_unit(unit_run_log);
  }
}

}  // namespace kvora::core
