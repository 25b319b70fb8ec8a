#include "tracking/core/units.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "tracking/core/input_files.hpp"
#include "tracking/core/output_file.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"

namespace kvora::core {
namespace {

// The units whose lines hold free text (the run log, the label files, the deck echo of an
// error study); every other unit holds lines of numbers.
bool holds_free_text(int u) { return u == 19 || u == 21 || u == 33; }

// A number of a written line that is not finite: the writers spell such values NaN,
// Infinity or Inf (in either case, with or without a sign).
bool non_finite_token(std::string_view token) {
  for (std::size_t i = 0; i + 3 <= token.size(); ++i) {
    const char a = static_cast<char>(token[i] | 0x20), b = static_cast<char>(token[i + 1] | 0x20),
               c = static_cast<char>(token[i + 2] | 0x20);
    if ((a == 'n' && b == 'a' && c == 'n') || (a == 'i' && b == 'n' && c == 'f')) return true;
  }
  return false;
}

// The first line of a table that held a number that is not finite.  The line is not
// written; the run stops at the next use of a unit (stop_on_non_finite_line).
struct LineFault {
  bool pending = false;
  std::string path;
  long line = 0;
  int column = 0;                  // from 1
  std::string value;               // as the writer spelt it
  std::string first;               // the first value of the line
  std::vector<std::string> names;  // names of the table's columns (may be empty)
};

LineFault& line_fault() {
  static LineFault fault;
  return fault;
}

// The first write that a file did not take.  The run stops at the next use of a unit, or
// where the writer checks its stream (stop_on_failed_write).
struct WriteFault {
  bool pending = false;
  std::string path;
  std::string reason;  // as the system gives it: "No space left on device"
};

WriteFault& write_fault() {
  static WriteFault fault;
  return fault;
}

std::map<int, std::vector<std::string>>& column_names() {
  static std::map<int, std::vector<std::string>> names;
  return names;
}

// Passes the lines of a table to its file, except a line that holds a number that is not
// finite: that line and everything after it stay out of the file, and the fault is noted.
// The writer is not told (its stream stays good); the run stops at the next use of a unit.
class LineGuard : public std::streambuf {
 public:
  LineGuard(std::streambuf* file, int unit, std::string path) : file_(file), unit_(unit), path_(std::move(path)) {}

  // Writes out what is left of an unfinished line.
  void finish() {
    if (!line_.empty()) emit_line();
    file_->pubsync();
  }

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    line_.push_back(static_cast<char>(c));
    if (c == '\n' && !emit_line()) return traits_type::eof();
    return c;
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::streamsize done = 0;
    while (done < n) {
      const char* end = static_cast<const char*>(std::memchr(s + done, '\n', static_cast<std::size_t>(n - done)));
      const std::streamsize take = end ? end - (s + done) + 1 : n - done;
      line_.append(s + done, static_cast<std::size_t>(take));
      done += take;
      if (end && !emit_line()) return done;
    }
    return done;
  }

  int sync() override { return file_->pubsync(); }

 private:
  static bool separates(char c) { return c == ' ' || c == ',' || c == '\n' || c == '\r'; }

  // False when the file did not take the line.
  bool emit_line() {
    ++line_no_;
    std::string line;
    line.swap(line_);
    if (dropping_) return true;
    int column = 0;
    std::string first;
    for (std::size_t i = 0; i < line.size();) {
      while (i < line.size() && separates(line[i])) ++i;
      if (i == line.size()) break;
      const std::size_t start = i;
      while (i < line.size() && !separates(line[i])) ++i;
      const std::string_view token(line.data() + start, i - start);
      if (++column == 1) first = token;
      if (non_finite_token(token)) {
        dropping_ = true;
        LineFault& f = line_fault();
        if (!f.pending) {
          const auto names = column_names().find(unit_);
          f = LineFault{true, path_, line_no_, column, std::string(token), first,
                        names == column_names().end() ? std::vector<std::string>{} : names->second};
        }
        return true;
      }
    }
    return file_->sputn(line.data(), static_cast<std::streamsize>(line.size())) ==
           static_cast<std::streamsize>(line.size());
  }

  std::streambuf* file_;
  int unit_;
  std::string path_;
  std::string line_;
  long line_no_ = 0;
  bool dropping_ = false;
};

struct Channel {
  std::unique_ptr<FileSink> file;    // null on a process that writes no files
  std::unique_ptr<LineGuard> guard;  // for units of numbers written as text
  std::unique_ptr<std::ostream> stream;
  std::string path;
};

std::map<int, Channel>& channels() {
  static std::map<int, Channel> table;
  return table;
}

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

std::ostream& null_stream() {
  static NullBuffer buffer;
  static std::ostream stream(&buffer);
  return stream;
}

// Writes out what the unit holds and closes its file; a failure is noted (note_failed_write).
void close_channel(Channel& c) {
  if (c.stream) c.stream->flush();
  if (c.guard) c.guard->finish();
  if (c.file) c.file->close();
}

// The name of the column of a faulty line.
std::string column_name(const LineFault& f) {
  if (f.column >= 1 && f.column <= static_cast<int>(f.names.size())) return f.names[f.column - 1];
  return "column " + std::to_string(f.column);
}

// The reason of the last failed open_unit.
std::string& open_failure_text() {
  static std::string text;
  return text;
}

}  // namespace

void note_failed_write(const std::string& path, const std::string& reason) {
  WriteFault& f = write_fault();
  if (!f.pending) f = WriteFault{true, path, reason};
}

void stop_on_failed_write() {
  WriteFault& f = write_fault();
  if (!f.pending) return;
  const WriteFault fault = f;
  f = WriteFault{};
  fatal({"", "          Error writing to file: " + fault.path, "          " + fault.reason, "          Program stops",
         ""});
}

std::string take_failed_write() {
  const std::string reason = write_fault().pending ? write_fault().reason : std::string();
  write_fault() = WriteFault{};
  return reason;
}

void name_unit_columns(int u, std::vector<std::string> names) { column_names()[u] = std::move(names); }

void stop_on_non_finite_line() {
  LineFault& f = line_fault();
  if (!f.pending) return;
  const LineFault fault = f;
  f = LineFault{};
  std::string where = "line " + std::to_string(fault.line);
  if (fault.column > 1 && !fault.names.empty() && fault.names[0].find('z') != std::string::npos)
    where = fault.names[0] + " = " + fault.first + " m, " + where;
  fatal({"", "          A line of " + fault.path + " would hold a number that is not finite:",
         "          " + column_name(fault) + " = " + fault.value + " (" + where + ")",
         "          The line is not written", "          Program stops", ""});
}

bool open_unit(int u, const std::string& path, OpenMode mode, bool binary) {
  guard_output_file(path);
  close_unit(u);
  // Process 0 alone writes the tables and logs; the others write into nothing.
  if (!procs().speaks()) {
    Channel c;
    c.stream = std::make_unique<std::ostream>(null_stream().rdbuf());
    c.path = path;
    channels()[u] = std::move(c);
    return true;
  }
  Channel c;
  c.file = std::make_unique<FileSink>();
  if (!c.file->open(path, mode)) {
    open_failure_text() = std::strerror(errno);
    return false;
  }
  if (!binary && !holds_free_text(u)) {
    c.guard = std::make_unique<LineGuard>(c.file.get(), u, path);
    c.stream = std::make_unique<std::ostream>(c.guard.get());
  } else {
    c.stream = std::make_unique<std::ostream>(c.file.get());
  }
  c.path = path;
  channels()[u] = std::move(c);
  return true;
}

const std::string& open_failure() { return open_failure_text(); }

void stop_unable_to_open(const std::string& path) {
  fatal({"", "     Unable to open output file " + to_width(path, 30) + "Program stops",
         "     " + path + ": " + open_failure(), ""});
}

bool unit_is_open(int u) {
  if (u == 6) return true;
  auto it = channels().find(u);
  return it != channels().end() && it->second.stream && (!it->second.file || it->second.file->is_open());
}

std::ostream& unit(int u) {
  stop_on_failed_write();
  stop_on_non_finite_line();
  if (u == 6) return std::cout;
  auto it = channels().find(u);
  if (it == channels().end() || !it->second.stream) return null_stream();
  return *it->second.stream;
}

const std::string& unit_path(int u) {
  static const std::string none;
  auto it = channels().find(u);
  return it == channels().end() ? none : it->second.path;
}

void close_unit(int u) {
  auto it = channels().find(u);
  if (it != channels().end()) {
    close_channel(it->second);
    channels().erase(it);
  }
  stop_on_failed_write();
  stop_on_non_finite_line();
}

void close_all_units() {
  for (auto& [u, c] : channels()) close_channel(c);
  channels().clear();
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace kvora::core
