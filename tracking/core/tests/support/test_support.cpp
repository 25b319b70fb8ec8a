/*
 * Gives tests an isolated place to work and turns output, program stops and files into values they
 * can compare. Scratch directories and captures undo their effect in destructors, so they clean up
 * even when a test leaves early. run is the base of stop_output and turns a ProgramStop into an
 * Outcome, which MutantTally then judges for the damaged texts TextMutator makes. Redirected
 * std::cout and the working directory belong to the whole process, so these helpers do not suit
 * tests running in parallel threads.
 */
#include "tracking/core/tests/support/test_support.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <stdexcept>
#include <system_error>

#include "tracking/core/stop.hpp"
#include "tracking/core/units.hpp"

namespace kvora::test {

ScratchDir::ScratchDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "kvora_test_XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable buffer, and templ holds the
  // real directory name afterwards.
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("cannot create a scratch directory from " + templ);
  path_ = templ;
}

ScratchDir::~ScratchDir() {
  // The error_code form keeps a failed removal from throwing out of a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::file(const std::string& name) const { return (path_ / name).string(); }

std::string ScratchDir::write(const std::string& name, const std::string& text) const {
  const std::filesystem::path p = path_ / name;
  // For a plain name the parent is the scratch directory itself; that it already exists is not an
  // error.
  std::filesystem::create_directories(p.parent_path());
  write_file(p.string(), text);
  return p.string();
}

// The base class has already made the directory, and previous_ is filled before the body changes
// to it.
WorkDir::WorkDir() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(path()); }

WorkDir::~WorkDir() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
}

void InWorkDir::SetUp() { work_.emplace(); }

void InWorkDir::TearDown() {
  core::close_all_units();
  work_.reset();
}

// Only ProgramStop is caught. Other exceptions pass on to the caller, and the capture still
// restores std::cout on the way out.
Outcome run(const std::function<void()>& f) {
  Outcome o;
  CaptureStdout out;
  try {
    f();
  } catch (const core::ProgramStop& stop) {
    o.stopped = true;
    o.status = stop.status;
  }
  o.text = out.str();
  return o;
}

std::string stop_output(const std::function<void()>& f) {
  const Outcome o = run(f);
  // Records a failure without leaving the function, so the caller still gets the text.
  if (!o.stopped) ADD_FAILURE() << "no program stop; output:\n" << o.text;
  return o.text;
}

std::string output_of(const std::function<void()>& f) {
  CaptureStdout out;
  f();
  return out.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::vector<std::vector<double>> read_rows(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<double>> rows;
  for (std::string line; std::getline(in, line);) {
    std::istringstream s(line);
    std::vector<double> row;
    // Reading stops at the first word that is not a number: "1.5 2 abc 3" gives the row 1.5, 2.
    for (double v; s >> v;) row.push_back(v);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

std::string table_text(const std::function<double(double)>& f, double z0, double z1, int points) {
  std::ostringstream os;
  os.precision(17);
  for (int j = 0; j < points; ++j) {
    // Both ends are included: 5 points from 0 to 1 lie 0.25 apart. A single point sits at z0,
    // which avoids dividing by zero.
    const double z = points > 1 ? z0 + (z1 - z0) * j / (points - 1) : z0;
    os << z << ' ' << f(z) << '\n';
  }
  return os.str();
}

ProgramRun run_program(const std::string& program, const std::string& args, const std::string& input) {
  write_file("stdin.txt", input);
  // The quotes keep a program path with blanks in one piece, while args stays open for the shell
  // to split. 2>&1 must follow the output redirection, or errors would miss the file.
  const std::string cmd = "'" + program + "' " + args + " < stdin.txt > stdout.txt 2>&1";
  const int raw = std::system(cmd.c_str());
  ProgramRun r;
  r.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
  r.out = read_file("stdout.txt");
  return r;
}

int expect_reach_covers_field(const std::function<int(double x, double y, double z)>& element_at,
                              const std::function<bool(double z_lo, double z_hi)>& may_act, double z0,
                              double z1) {
  const double offsets[][2] = {{0.0, 0.0}, {0.02, -0.01}, {-0.015, 0.02}};
  const int steps = 4000;
  int with_field = 0;
  for (int k = 0; k <= steps; ++k) {
    const double z = z0 + (z1 - z0) * k / steps;
    for (const auto& o : offsets)
      if (element_at(o[0], o[1], z) > 0) {
        // Counted per offset, so one z can add up to three. A caller can use the total to make
        // sure the scan met a field at all.
        ++with_field;
        // The range test must accept an interval of zero length as well as one reaching 1 mm to
        // each side.
        EXPECT_TRUE(may_act(z, z)) << "field at z = " << z << ", x = " << o[0] << ", y = " << o[1];
        EXPECT_TRUE(may_act(z - 1e-3, z + 1e-3)) << "field at z = " << z;
      }
  }
  return with_field;
}

// ---------------------------------------------------------------------------------------
// Mutants of data files

bool MutantTally::read(const Outcome& o, const std::string& shown_name) {
  if (!o.stopped) {
    ++good;
    return true;
  }
  ++stopped;
  EXPECT_NE(o.status, 0);
  EXPECT_NE(o.text.find(shown_name), std::string::npos) << o.text;
  EXPECT_NE(o.text.find("Program stops"), std::string::npos) << o.text;
  return false;
}

std::size_t TextMutator::pick(std::size_t n) {
  // For n = 0 the upper bound n - 1 would wrap around to the largest size_t.
  return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(gen_);
}

std::string TextMutator::operator()(std::string s) {
  static constexpr std::string_view characters = "0123456789+-.eEdD,/* \n\tHNaIf'";
  static constexpr std::string_view extremes[] = {
      "1e308",  "-1.7976931348623157e308", "9e999", "1e-320", "NaN", "-Inf", "Infinity", "2147483647",
      "-2147483648", "99999999999", "0", "-0", "1.0+3", "1D3", "3*", "2*1e300", "/", ",,", "''", "0x10"};
  const std::size_t edits = 1 + pick(4);
  for (std::size_t e = 0; e < edits; ++e) {
    // pos may equal the length, meaning the end of the text: insertions are valid there, but
    // replacing a character needs the pos < s.size() check.
    const std::size_t pos = pick(s.size() + 1);
    switch (pick(9)) {
      case 0:
        s.erase(std::min(pos, s.size()), 1 + pick(3));
        break;
      case 1:
        s.insert(pos, 1, characters[pick(characters.size())]);
        break;
      case 2:
        if (pos < s.size()) s[pos] = characters[pick(characters.size())];
        break;
      case 3:
        if (pos < s.size()) s[pos] = static_cast<char>(pick(256));
        break;
      case 4:  // a stretch copied in place
        s.insert(pos, s.substr(std::min(pos, s.size()), pick(24)));
        break;
      case 5: {  // the line around pos copied after itself
        // Searching back from pos - 1 makes a line end at pos belong to the line it closes. In
        // "a\nb\n" with pos 2, from is 2 and to is 4, so "b\n" is doubled. An empty first line at
        // pos 0 gives from = to and no copy.
        const std::size_t a = s.rfind('\n', pos == 0 ? 0 : pos - 1), b = s.find('\n', pos);
        const std::size_t from = a == std::string::npos ? 0 : a + 1;
        const std::size_t to = b == std::string::npos ? s.size() : b + 1;
        if (from < to) s.insert(to, s.substr(from, to - from));
        break;
      }
      case 6: {  // the value at pos replaced by an extreme one
        // Widens both ways to the nearest blank or comma: in "1.5,2" with pos 1, all of "1.5" is
        // replaced. Between two separators nothing is removed and the extreme value is just
        // inserted.
        std::size_t from = pos;
        while (from > 0 && !std::isspace(static_cast<unsigned char>(s[from - 1])) && s[from - 1] != ',') --from;
        std::size_t to = pos;
        while (to < s.size() && !std::isspace(static_cast<unsigned char>(s[to])) && s[to] != ',') ++to;
        s.replace(from, to - from, extremes[pick(std::size(extremes))]);
        break;
      }
      case 7:
        s.resize(pos);
        break;
      case 8:
        // Inserts 5000 to 5099 copies of one digit, since the first ten characters are the digits.
        // The run joins whatever stands before pos on its line.
        s.insert(pos, std::string(5000 + pick(100), characters[pick(10)]) + "\n");
        break;
    }
  }
  return s;
}

}  // namespace kvora::test
