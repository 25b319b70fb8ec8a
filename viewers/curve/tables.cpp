#include "viewers/curve/tables.hpp"

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <system_error>

#include "tracking/core/input_files.hpp"
#include "tracking/core/record_count.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/reference_curves.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::curveview {

TableCounts counts;

namespace {

using toolkit::chara;
using toolkit::fexist;

// One table of a run in the order the tables are probed.
struct TableKind {
  const char* extension;
  int unit;
  int word;              // its `fexist` word
  int TableCounts::*count;  // line count kept for its plots (nullptr: none)
  bool shows_data;       // opening it alone gives the run something to show
};

constexpr TableKind kinds[] = {
    {".Xemit", unit::xemit, has::xemit, nullptr, false},
    {".Yemit", unit::yemit, has::yemit, nullptr, false},
    {".Xemit2", unit::xemit2, has::xemit2, nullptr, false},
    {".Yemit2", unit::yemit2, has::yemit2, nullptr, false},
    {".Zemit2", unit::zemit2, has::zemit2, nullptr, false},
    {".Zemit", unit::zemit, has::zemit, nullptr, true},
    {".ref", unit::ref, has::ref, &TableCounts::R_PKT, true},
    {".tcheck", unit::tcheck, has::tcheck, &TableCounts::T_PKT, true},
    {".track", unit::track, has::track, nullptr, true},
    {".Scan", unit::scan, has::scan, &TableCounts::S_PKT, true},
    {".lab", unit::lab, has::lab, nullptr, false},
    {".LandF", unit::landf, has::landf, nullptr, true},
    {".Cr_emit", unit::part, has::cr_emit, nullptr, true},
    {".Sub_emit", unit::part, has::sub_emit, nullptr, true},
    {".PScan", unit::pscan, has::pscan, nullptr, true},
    {".TRemit", unit::tremit, has::tremit, nullptr, true},
    {".Cemit", unit::core, has::cemit, nullptr, true},
    {".C99emit", unit::core, has::c99emit, nullptr, true},
    {".Cathode", unit::cathode, has::cathode, &TableCounts::C_PKT, true},
    {".Error", unit::error, has::error, &TableCounts::E_PKT, true},
    {".lab-E", unit::lab_e, has::lab_e, nullptr, false},
    {".Sigma", unit::sigma, has::sigma, nullptr, false},
};

constexpr int max_unit = 35;

struct OpenTable {
  std::ifstream in;
  std::string name;
  long line_no = 0;  // lines read since the first line
  long told_incomplete = 0;  // the incomplete last line reported last (its number; 0: none)
};
std::array<std::unique_ptr<OpenTable>, max_unit + 1> open_units;

OpenTable* table_on(int u) {
  if (u < 0 || u > max_unit) return nullptr;
  return open_units[static_cast<std::size_t>(u)].get();
}

[[noreturn]] void table_stop(std::string_view what, const std::string& name) {
  toolkit::stop_viewer({std::string(what) + core::to_width(name, 30)});
}

[[noreturn]] void read_error(const OpenTable& t, const std::string& why) {
  toolkit::stop_viewer({"Error reading file " + t.name, "line " + std::to_string(t.line_no) + ": " + why});
}

bool blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// The next line of the table, at most record_line_limit characters: ok, end_of_file, or
// error for a longer line (passed over to its end).  `ended` tells whether the line had
// its line end (a table that a run is still writing may stop in the middle of a line).
core::ReadStatus next_line(OpenTable& t, std::string& line, bool& ended) {
  line.clear();
  ended = false;
  std::streambuf* buf = t.in.rdbuf();
  const int eof = std::char_traits<char>::eof();
  bool any = false;
  for (;;) {
    const int c = buf->sbumpc();
    if (c == eof) break;
    any = true;
    if (c == '\n') {
      ended = true;
      break;
    }
    if (line.size() == core::record_line_limit) {
      ++t.line_no;
      for (int rest = buf->sbumpc(); rest != eof && rest != '\n'; rest = buf->sbumpc()) {
      }
      return core::ReadStatus::error;
    }
    line.push_back(static_cast<char>(c));
  }
  if (!any) return core::ReadStatus::end_of_file;
  ++t.line_no;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return core::ReadStatus::ok;
}

// The next non-blank line; a line too long for a table of numbers stops the program.  A
// last line without its line end is a line the run has not finished writing: its numbers
// may be cut short, so it is left out like the end of the table, and said so (once, and
// when a later one is met).  `quiet`: nothing said (a look ahead).
bool next_data_line(OpenTable& t, std::string& line, bool quiet = false) {
  for (;;) {
    bool ended = false;
    const core::ReadStatus st = next_line(t, line, ended);
    if (st == core::ReadStatus::end_of_file) return false;
    if (st == core::ReadStatus::error)
      read_error(t, "a line longer than " + std::to_string(core::record_line_limit) + " characters");
    if (blank(line)) continue;
    if (ended) return true;
    if (!quiet && t.told_incomplete != t.line_no) {
      t.told_incomplete = t.line_no;
      std::cout << "     Note: the last line of " << t.name << " (line " << t.line_no
                << ") is incomplete, the run may still be writing it; the lines before it are shown\n";
    }
    return false;
  }
}

void open_on(const TableKind& k, const std::string& name) {
  auto t = std::make_unique<OpenTable>();
  t->in.open(name, std::ios::in | std::ios::binary);
  if (!t->in.is_open()) table_stop("Error while opening file: ", name);
  t->name = name;
  open_units[static_cast<std::size_t>(k.unit)] = std::move(t);
}

// The plots draw and sum in single precision: a number of a table must be one that single
// precision holds, or it would be drawn, reported and stored as an infinity.
bool plottable(double v) { return std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max(); }

// Why a number read cannot be plotted.
std::string not_plottable(double v) {
  if (!std::isfinite(v)) return "a number that is not finite";
  std::string number = core::fmt_e(v, 12, 4, 1);  // (1P,E12.4) as the tables write it
  number.erase(0, number.find_first_not_of(' '));
  return "the number " + number + " is beyond single precision";
}

// Stops at the first number of the line that the plots cannot take.
void check_plottable(const OpenTable& t, std::span<const core::ReadTarget> targets) {
  for (const core::ReadTarget& target : targets) {
    double v = 0.0;
    if (target.kind() == core::ReadTarget::Kind::real8) v = target.as<double>();
    else if (target.kind() == core::ReadTarget::Kind::real4) v = target.as<float>();
    else continue;
    if (!plottable(v)) read_error(t, not_plottable(v));
  }
}

}  // namespace

std::string table_file(std::string_view extension) {
  const std::string& project = chara.project;
  return project.substr(0, project.find(' ')) + std::string(extension) +
         std::string(core::trim_right(chara.run));
}

bool open_tables() {
  close_all();
  toolkit::set_run_files(chara.project, chara.run);  // files a reference curve must not replace
  fexist.w.fill(false);
  bool shows_data = false;
  for (const TableKind& k : kinds) {
    const std::string name = table_file(k.extension);
    std::error_code ec;
    const bool exists = std::filesystem::exists(name, ec);
    if (ec) table_stop("Error while inquire file: ", name);
    fexist(k.word) = exists;
    if (!exists) continue;
    core::refuse_stream_input(name, "");
    if (!std::filesystem::is_regular_file(name, ec)) table_stop("Error while opening file: ", name);
    if (k.count) core::get_size(name, counts.*(k.count), static_cast<int>(name.size()));
    if (k.word == has::cr_emit) {
      // A sub-ensemble table takes the unit in its place (probed next).
      if (std::filesystem::exists(table_file(".Sub_emit"), ec)) {
        fexist(k.word) = false;
        continue;
      }
    }
    open_on(k, name);
    shows_data = shows_data || k.shows_data;
  }
  if (fexist(has::xemit) && fexist(has::yemit)) shows_data = true;
  return shows_data;
}

void close_all() {
  for (auto& t : open_units) t.reset();
}

bool is_open(int u) { return table_on(u) != nullptr; }

const std::string& file_of(int u) {
  static const std::string none;
  const OpenTable* t = table_on(u);
  return t ? t->name : none;
}

bool read_fixed(int u, const core::Layout& layout, std::span<const core::ReadTarget> targets) {
  OpenTable* t = table_on(u);
  if (!t) return false;
  std::string line;
  if (!next_data_line(*t, line)) return false;
  std::string why;
  if (!layout.read(line, targets, why)) read_error(*t, why + " (layout " + layout.text() + ")");
  check_plottable(*t, targets);
  return true;
}

bool read_free(int u, std::span<double> values) {
  OpenTable* t = table_on(u);
  if (!t) return false;
  std::string line;
  if (!next_data_line(*t, line)) return false;
  core::ListReader reader(line);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const core::ReadStatus st = reader.read(values[i]);
    if (st == core::ReadStatus::end_of_file)
      read_error(*t, std::to_string(i) + " numbers where " + std::to_string(values.size()) + " are needed");
    if (st == core::ReadStatus::error) read_error(*t, reader.message());
    if (!plottable(values[i])) read_error(*t, not_plottable(values[i]));
  }
  return true;
}

core::ReadStatus read_text(int u, std::string& line) {
  OpenTable* t = table_on(u);
  if (!t) return core::ReadStatus::end_of_file;
  bool ended = false;
  return next_line(*t, line, ended);
}

bool more_lines(int u) {
  OpenTable* t = table_on(u);
  if (!t) return false;
  const std::streampos at = t->in.tellg();
  const long line_no = t->line_no;
  std::string line;
  const bool more = next_data_line(*t, line, true);
  t->in.clear();
  t->in.seekg(at);
  t->line_no = line_no;
  return more;
}

void rewind(int u) {
  OpenTable* t = table_on(u);
  if (!t) return;
  t->in.clear();
  t->in.seekg(0);
  t->line_no = 0;
}

}  // namespace kvora::curveview
