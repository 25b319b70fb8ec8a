// Reading of wake files and writing of the wake test files.
//
// A wake file is plain text written by outside wake-computation codes: numbers in free
// format separated by blanks or commas, read as a sequence of read statements.  Each
// statement starts on a new line, takes its values from as many lines as it needs and
// ignores the rest of its last line.  A table row is one statement of two reals: the
// distance s (m) by which the source lies ahead of the witness, and the wake there.
//
// Failures end the run with the file's name: a file that cannot be opened (removed after
// the deck was checked) or that is a device or pipe, a read that fails or meets the end
// of the file, a value that is not a finite number, a line longer than any record of the
// file, a row count that the file cannot hold, a table whose abscissae decrease.
#pragma once

#include <cmath>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tracking/core/farray.hpp"
#include "tracking/core/output_file.hpp"
#include "tracking/core/textio.hpp"

namespace kvora::wakes {

namespace core = ::kvora::core;

class WakeFile {
 public:
  // Opens the file `name` (its first 80 characters); stops the program when it cannot.
  explicit WakeFile(std::string_view name);
  WakeFile(const WakeFile&) = delete;
  WakeFile& operator=(const WakeFile&) = delete;

  // One read statement of the given values; stops the program when it fails or a real
  // is not a finite number.
  template <class... T>
  void read(T&... values) {
    if (!reader_.next_record() || reader_.read(values...) != core::ReadStatus::ok) fail();
    if (!(finite(values) && ...)) fail_not_finite();
  }

  // Stops the program unless tables of n0 and n1 rows (counts of 0 or less: none) fit in
  // the file: a row is at least two one-character numbers and their separators, so a
  // count beyond a quarter of the file's bytes is no count of this file.  Checked before
  // the tables are allocated.
  void check_row_counts(int n0, int n1);

  // Reads n rows (none for n <= 0) of s and w into s(1..n), w(1..n); stops the program
  // when a row fails or the abscissae decrease.
  void read_table(int n, core::DArray<double>& s, core::DArray<double>& w);

  const std::string& name() const { return name_; }

 private:
  [[noreturn]] void fail();
  [[noreturn]] void fail_not_finite();
  static bool finite(double v) { return std::isfinite(v); }
  static bool finite(int) { return true; }

  std::string name_;
  std::ifstream in_;
  core::ListReader reader_;
};

// The two tables of a wake file: N0 rows into PS, PW0, then N1 rows into PST, PW1 (the
// caller allocates them with N0 and N1 elements).  BEGIN, the lowest abscissa sampled:
// PS(1) when only the first table has rows, min(0, PST(1)) when only the second has,
// the smaller first abscissa when both have, 0 when neither has.
void swinput(WakeFile& file, int N0, int N1, core::DArray<double>& PS, core::DArray<double>& PW0,
             core::DArray<double>& PST, core::DArray<double>& PW1, double& BEGIN);

// A name of the wake routines: the first 80 characters of a deck text, without trailing
// blanks.
std::string wake_name(std::string_view deck_text);

// The test file is written unless its name is "undefined" (trailing blanks ignored, case
// kept).
bool test_file_wanted(std::string_view name);

// The role of WK_TESTFILE(k) among the outputs of the run: "WK_TESTFILE(k)".
std::string test_file_role(int k);

// Creates or overwrites the test file.  A test file that is an input of the run, or
// another output of it (a table, the run log, a dump, the seed file), stops the program
// before it is touched; one that cannot be opened stops it naming the file and the
// system's reason.  False on the processes that write no files (all but process 0 of a
// parallel run).
bool open_test_file(core::OutputFile& out, const std::string& name);

// Prints a warning (its first line begins with "WARNING:") and counts it.
void wake_warning(std::initializer_list<std::string_view> lines);

// Ends the run with " Not enough memory!".
[[noreturn]] void out_of_memory();

}  // namespace kvora::wakes
