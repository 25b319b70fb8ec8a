#include "tracking/core/run_clock.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <utility>

#include "tracking/core/stop.hpp"
#include "tracking/core/units.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {

Time time;

namespace {

constexpr int unit_run_log = 19;
constexpr std::size_t name_length = 80;
constexpr std::size_t elapsed_length = 35;

float system_cpu_seconds() {
  return static_cast<float>(static_cast<double>(std::clock()) / CLOCKS_PER_SEC);
}

DateValues system_now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const int millis = static_cast<int>(
      duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          static_cast<int>(local.tm_gmtoff / 60), local.tm_hour, local.tm_min,
          local.tm_sec, millis};
}

std::function<float()>& cpu_clock() {
  static std::function<float()> f = system_cpu_seconds;
  return f;
}

std::function<DateValues()>& date_clock() {
  static std::function<DateValues()> f = system_now;
  return f;
}

void take_date() {
  const DateValues d = date_clock()();
  for (int i = 1; i <= 8; ++i) time.date_values(i) = d[i - 1];
}

// Integer right-justified in w columns with at least m digits (Iw.m); asterisks when it
// does not fit.
std::string fmt_int(int value, int w, int m = 1) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*.*d", w, m, value);
  std::string s(buf);
  if (static_cast<int>(s.size()) > w) return std::string(w, '*');
  return s;
}

// Fixed point in w columns with d decimals (Fw.d); asterisks when it does not fit.
std::string fmt_fixed(double value, int w, int d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", w, d, value);
  std::string s(buf);
  if (static_cast<int>(s.size()) > w) return std::string(w, '*');
  return s;
}

std::string trim_right(const std::string& s) {
  const std::size_t last = s.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : s.substr(0, last + 1);
}

// Continuation of a closing line: "  d.m.yyyy     h:mm" (minute with a leading zero).
std::string date_line() {
  const auto& d = time.date_values;
  return "  " + fmt_int(d(3), 2) + "." + fmt_int(d(2), 2) + "." + fmt_int(d(1), 4) + "     " +
         fmt_int(d(5), 2) + ":" + fmt_int(d(6), 2, 2);
}

std::string dashes() { return " " + std::string(74, '-'); }

}  // namespace

void set_run_clocks(std::function<float()> cpu_seconds, std::function<DateValues()> now) {
  cpu_clock() = cpu_seconds ? std::move(cpu_seconds) : std::function<float()>(system_cpu_seconds);
  date_clock() = now ? std::move(now) : std::function<DateValues()>(system_now);
}

std::string start_prog(int argc, const char* const* argv) {
  time.cpu_start = cpu_clock()();
  take_date();
  sys.syspc = false;

  const auto& d = time.date_values;
  std::ostream& out = std::cout;
  out << dashes() << '\n';
  out << '\n';
  out << std::string(15, ' ') << "Kvora - beam tracking with space charge " << '\n';
  out << std::string(15, ' ') << "              Version 4.0              " << '\n';
  out << std::string(25, ' ') << fmt_int(d(3), 2) << "." << fmt_int(d(2), 2) << "."
      << fmt_int(d(1), 4) << "  " << fmt_int(d(5), 2) << ":" << fmt_int(d(6), 2) << '\n';

  if (argc < 2 || argv == nullptr || argv[1] == nullptr) {
    out << '\n';
    out << "     program was called with no arguments," << '\n';
    out << "     try to open file:   vuzer.in" << '\n';
    return "vuzer";
  }
  std::string name(argv[1]);
  if (name.size() > name_length) name.resize(name_length);
  return trim_right(name);
}

std::string elapsed_time_text(float e) {
  const int hours = static_cast<int>(e * 0.00027777778f);
  float seconds = e - static_cast<float>(hours * 3600);
  const int minutes = static_cast<int>(seconds * 0.016666668f);
  seconds = seconds - static_cast<float>(minutes * 60);

  auto keep = [](std::string s) {
    if (s.size() > elapsed_length) s.resize(elapsed_length);
    return s;
  };
  std::string text;
  if (hours != 0) text = keep(trim_right(fmt_int(hours, 7)) + " h");
  if (minutes != 0) text = keep(trim_right(text) + trim_right(fmt_int(minutes, 3)) + " min");
  text = keep(trim_right(text) + trim_right(fmt_fixed(seconds, 6, 2)) + " sec");
  return text;
}

void end_prog() {
  const bool log = deck::contrl.l_log;
  std::ostream& run_log = unit(unit_run_log);
  if (log) run_log << '\n' << "     execution started: " << date_line() << '\n';

  const float cpu_finish = cpu_clock()();
  take_date();
  std::string elapsed = elapsed_time_text(cpu_finish - time.cpu_start);
  elapsed.resize(elapsed_length, ' ');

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
    close_unit(unit_run_log);
  }
}

}  // namespace kvora::core
