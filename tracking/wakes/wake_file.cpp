#include "tracking/wakes/wake_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "tracking/core/input_files.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/wakes/wakefield.hpp"

namespace kvora::wakes {

namespace {

constexpr std::size_t name_length = 80;      // characters of a file name the routines use
constexpr std::size_t message_length = 20;   // characters of it shown in a read error

std::string shown_name(const std::string& name) { return name.substr(0, message_length); }

}  // namespace

std::string wake_name(std::string_view deck_text) {
  return std::string(core::trim_right(deck_text.substr(0, std::min(deck_text.size(), name_length))));
}

WakeFile::WakeFile(std::string_view name) : name_(wake_name(name)), in_(name_), reader_(in_) {
  if (!in_.is_open()) {
    core::fatal({"", "          Wake file not found: " + name_, "          Program stops", ""});
  }
  core::refuse_stream_input(name_, "wake file");
  reader_.limit_line_length(core::record_line_limit);
}

namespace {

[[noreturn]] void stop_reading(const std::string& name, const std::string& why) {
  core::fatal({"", "Error while reading file: " + shown_name(name), "          " + why,
               "          Program stops", ""});
}

}  // namespace

void WakeFile::fail() {
  std::string why = reader_.message();
  if (why.empty()) why = "end of file";
  stop_reading(name_, why);
}

void WakeFile::fail_not_finite() {
  stop_reading(name_, "a value on line " + std::to_string(reader_.line_number()) + " is not a finite number");
}

void WakeFile::check_row_counts(int n0, int n1) {
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(name_, ec);
  const long long rows = static_cast<long long>(std::max(n0, 0)) + std::max(n1, 0);
  if (ec || rows > (static_cast<long long>(bytes) + 1) / 4)
    stop_reading(name_, "the header counts " + std::to_string(rows) + " table rows, more than the file can hold (" +
                            std::to_string(ec ? 0 : bytes) + " bytes)");
}

void WakeFile::read_table(int n, core::DArray<double>& s, core::DArray<double>& w) {
  for (int i = 1; i <= n; ++i) {
    read(s(i), w(i));
    // The sampling walks the rows in increasing s; rows at one position (a step) are kept.
    if (i > 1 && s(i) < s(i - 1))
      stop_reading(name_, "the distances of a wake table decrease on line " + std::to_string(reader_.line_number()));
  }
}

void swinput(WakeFile& file, int N0, int N1, core::DArray<double>& PS, core::DArray<double>& PW0,
             core::DArray<double>& PST, core::DArray<double>& PW1, double& BEGIN) {
  BEGIN = 0.0;
  if (N0 > 0) {
    file.read_table(N0, PS, PW0);
    BEGIN = PS(1);
  }
  if (N1 > 0) {
    file.read_table(N1, PST, PW1);
    BEGIN = std::min(BEGIN, PST(1));
  }
}

bool test_file_wanted(std::string_view name) { return core::trim_right(name) != "undefined"; }

std::string test_file_role(int k) { return "WK_TESTFILE(" + std::to_string(k) + ")"; }

namespace {

// The role under which the set-up noted the test file `name`: that of the first wake
// element that names it.
std::string role_of_test_file(const std::string& name) {
  const Wakefield& w = wakefield;
  for (int k = w.WK_TESTFILE.lo; k <= w.WK_TESTFILE.hi; ++k)
    if (test_file_wanted(w.WK_TESTFILE(k)) && wake_name(w.WK_TESTFILE(k)) == name) return test_file_role(k);
  return "wake test file";
}

}  // namespace

bool open_test_file(core::OutputFile& out, const std::string& name) {
  core::guard_output_file(name);
  core::guard_output_name(name, role_of_test_file(name));
  if (!core::procs().speaks()) return false;  // process 0 alone writes files
  if (out.open(name)) return true;
  const std::string reason = std::strerror(errno);
  // Like every other output that cannot be opened, and like a write this file does not
  // take: the run stops, naming the file and the system's reason.
  core::fatal({"", "          Unable to open the wake test file " + name, "          " + reason,
               "          Program stops", ""});
}

void wake_warning(std::initializer_list<std::string_view> lines) {
  for (auto l : lines) std::cout << l << '\n';
  ++deck::input.n_warnings;
}

void out_of_memory() { core::fatal({" Not enough memory!"}); }

}  // namespace kvora::wakes
