// What the tests of every folder need around the code under test: a scratch directory of
// their own (optionally the working directory, also as a test fixture), captured standard
// output, the outcome of a call that may end the program through a fatal stop, small
// text-file helpers, runs of a program in the working directory, and seeded mutants of a
// data file for the tests of its reader.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kvora::test {

// A directory of its own under the system's temporary directory, removed with the object.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Full path of `name` inside the directory.
  std::string file(const std::string& name) const;
  // Writes `text` into `name` (creating the folders on its way) and returns its full path.
  std::string write(const std::string& name, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

// A scratch directory that is the working directory while the object lives; the previous
// working directory is restored before the directory is removed.
class WorkDir : public ScratchDir {
 public:
  WorkDir();
  ~WorkDir();

 private:
  std::filesystem::path previous_;
};

// A test that runs in a working directory of its own.  The program's units are closed
// before the directory is left, so that no table stays open on a removed file.
class InWorkDir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  std::optional<WorkDir> work_;
};

// Everything written to std::cout while the object lives.
class CaptureStdout {
 public:
  CaptureStdout() : previous_(std::cout.rdbuf(buffer_.rdbuf())) {}
  ~CaptureStdout() { std::cout.rdbuf(previous_); }
  CaptureStdout(const CaptureStdout&) = delete;
  CaptureStdout& operator=(const CaptureStdout&) = delete;
  std::string str() const { return buffer_.str(); }

 private:
  std::ostringstream buffer_;
  std::streambuf* previous_;
};

// What a call printed on standard output, and whether it ended the program.
struct Outcome {
  bool stopped = false;  // it threw core::ProgramStop
  int status = 0;        // the exit status of that stop
  std::string text;      // standard output
  bool prints(const std::string& s) const { return text.find(s) != std::string::npos; }
};

// Runs `f` with standard output captured; a fatal stop ends the call, not the test.
Outcome run(const std::function<void()>& f);

// Standard output of `f`, which must end the program (the test fails where it does not).
std::string stop_output(const std::function<void()>& f);

// Standard output of `f`; a fatal stop passes on to the caller.
std::string output_of(const std::function<void()>& f);

// Writes `text` to the file `path` byte for byte.
void write_file(const std::string& path, const std::string& text);
// The whole file (empty when it cannot be read).
std::string read_file(const std::string& path);
// The lines of a text file, without their line ends.
std::vector<std::string> read_lines(const std::string& path);
// The numbers of each line of a text file; lines without a number are left out.
std::vector<std::vector<double>> read_rows(const std::string& path);

// A two-column table "z value" of f on `points` equidistant z from z0 to z1, 17 digits.
std::string table_text(const std::function<double(double)>& f, double z0, double z1, int points);

// The z test of an element family (may it act on some z in [z_lo, z_hi]?) against its
// field routine: wherever an element of the family gives a field (element_at(x, y, z) > 0)
// at z from z0 to z1 and a few transverse offsets up to 2 cm, the test lets the family act
// on the points around it.  Returns the number of points with a field.
int expect_reach_covers_field(const std::function<int(double x, double y, double z)>& element_at,
                              const std::function<bool(double z_lo, double z_hi)>& may_act, double z0,
                              double z1);

// Exit status (-1 where the program did not end normally) and what it printed on
// standard output and standard error together.
struct ProgramRun {
  int status = -1;
  std::string out;
};

// Runs `program` with the arguments `args` (shell words) in the working directory, with
// `input` as standard input.  The files stdin.txt and stdout.txt of the working directory
// carry input and output.
ProgramRun run_program(const std::string& program, const std::string& args, const std::string& input = "");

// Seeded mutants of a data file, for the tests that every reader ends a damaged file in a
// good read or a clear message: each mutant takes one to four edits, each of them a
// character deleted, inserted or replaced (by a character of numbers and separators, or
// by any byte), a stretch or a whole line copied, a value replaced by an extreme one (the
// largest doubles and integers, values beyond them, NaN, infinities, repeats, slashes),
// the text cut short, or a line far longer than any record inserted.
// The outcomes of a reader's mutants.  A stopped read must have a non-zero status, show
// the file's name (as the reader's message shows it) and say "Program stops"; read() is
// true for a good read, whose results the caller checks.
struct MutantTally {
  int good = 0, stopped = 0;
  bool read(const Outcome& o, const std::string& shown_name);
};

class TextMutator {
 public:
  explicit TextMutator(unsigned seed) : gen_(seed) {}
  std::string operator()(std::string text);

 private:
  std::size_t pick(std::size_t n);  // 0 .. n-1 (0 for n = 0)
  std::mt19937 gen_;
};

}  // namespace kvora::test
