#include "viewers/toolkit/reference_curves.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tracking/core/input_files.hpp"
#include "tracking/core/textio.hpp"
#include "viewers/toolkit/curves.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::toolkit {

namespace {

constexpr std::size_t name_length = 80;  // the remembered names
constexpr std::size_t shown_length = 20;  // of the name in the confirmation line

std::string read_name;   // the file "read reference file" read last
std::string store_name;  // the file "store reference file" wrote last

// The file being stored: open from the curve-1 call until the points are written.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
std::unique_ptr<std::FILE, FileCloser> store_file;

std::string run_project;      // the run on show (set_run_files)
std::string run_suffix;
std::set<std::string> written;  // the files this session has stored

void print_rule() { std::cout << ' ' << std::string(74, '-') << '\n'; }

// The file named by a remembered name: up to its first blank.
std::string file_of(const std::string& name) { return name.substr(0, name.find(' ')); }

bool is_file(const std::string& name) {
  std::error_code ec;
  return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

// What a file of the run is, by the tag between the project and the run suffix.
std::string role_of_tag(const std::string& tag) {
  if (tag == "Log") return "run log";
  const bool digits =
      tag.size() == 4 && std::all_of(tag.begin(), tag.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits || tag == "ini") return "particle dump";
  return "table";
}

// Notes the files of the run on show that exist now with the inputs of the viewer, so that
// core::input_behind recognises them by their identity on disk.
void note_run_files() {
  namespace fs = std::filesystem;
  if (run_project.empty()) return;
  const fs::path project(run_project);
  const std::string stem = project.filename().string();
  if (stem.empty()) return;
  const auto note = [](const fs::path& p, const std::string& role) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) core::note_input_file(p.string(), role);
  };
  note(run_project + ".in", "input deck");
  note(run_project + "_E.Log" + run_suffix, "error-study log");
  const fs::path dir = project.has_parent_path() ? project.parent_path() : fs::path(".");
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string f = it->path().filename().string();
    const std::size_t head = stem.size() + 1;
    if (f.size() <= head + run_suffix.size() || f.compare(0, head, stem + ".") != 0 ||
        f.compare(f.size() - run_suffix.size(), run_suffix.size(), run_suffix) != 0)
      continue;
    const std::string tag = f.substr(head, f.size() - head - run_suffix.size());
    if (tag.find('.') != std::string::npos) continue;
    note(it->path(), role_of_tag(tag));
  }
}

}  // namespace

FileToWrite check_file_to_write(const std::string& file) {
  namespace fs = std::filesystem;
  note_run_files();
  const std::string input = core::input_behind(file);
  if (!input.empty()) {
    std::cout << "     Refused: " << file << " would replace " << input
              << " of the run on show; choose another name\n";
    return FileToWrite::refused;
  }
  std::error_code ec;
  const fs::file_type type = fs::status(file, ec).type();
  if (type == fs::file_type::directory || type == fs::file_type::fifo || type == fs::file_type::socket) {
    // A pipe would hold the viewer until something reads it.
    std::cout << "     Unable to write the file " << file << ": it is a "
              << (type == fs::file_type::directory ? "directory" : "pipe or socket") << '\n';
    return FileToWrite::refused;
  }
  if (fs::exists(file, ec) && written.count(file) == 0 &&
      !ask_yes("\n     File " + file + " exists already; overwrite it? (Y/N): "))
    return FileToWrite::declined;
  return FileToWrite::allowed;
}

void note_file_written(const std::string& file) { written.insert(file); }

namespace {

// Opens the file to store into, asking for its name: a name of a file the viewer reads,
// or one that cannot be opened, is asked for again; another existing file is replaced only
// when the user says so.  False: nothing is to be stored.
bool open_store_file() {
  for (;;) {
    store_name = fit_text(ask_word("     Enter file name: "), name_length);
    const std::string file = file_of(store_name);
    const FileToWrite check = check_file_to_write(file);
    if (check == FileToWrite::refused) continue;
    if (check == FileToWrite::declined) {
      std::cout << "     Reference file " << file << " not saved\n";
      return false;
    }
    errno = 0;
    store_file.reset(std::fopen(file.c_str(), "w"));
    if (store_file) return true;
    std::cout << "     Unable to write the file " << file << ": " << std::strerror(errno) << '\n';
  }
}

// Writes the points into the open file and closes it: confirmed when every byte reached
// the file, else reported as not saved with the reason.
template <class WriteLine>
void write_points(int n, WriteLine&& write_line) {
  std::ostringstream text;
  for (int i = 0; i < n; ++i) write_line(text, i);
  const std::string lines = text.str();
  const std::string file = file_of(store_name);
  errno = 0;
  bool ok = std::fwrite(lines.data(), 1, lines.size(), store_file.get()) == lines.size();
  ok = std::fflush(store_file.get()) == 0 && ok;
  int why = errno;
  if (std::fclose(store_file.release()) != 0 && ok) {
    ok = false;
    why = errno;
  }
  if (!ok) {
    std::cout << "     Reference file " << file << " not saved: "
              << (why != 0 ? std::strerror(why) : "write error") << '\n';
    return;
  }
  note_file_written(file);
  print_rule();
  std::cout << "     Data saved to reference file: " << store_name.substr(0, shown_length) << '\n';
}

}  // namespace

void get_ref(int icurve, int ncurves, std::span<const float> x, std::span<const float> y) {
  fit_variables.ref_curve = true;
  if (icurve != 1) return;  // the curve-1 call read both curves

  // During a hard copy the file read last is read again, without asking; when it has gone
  // meanwhile, its name is asked for as outside a hard copy.
  bool ask = !logo(logo_word::hardcopy) || file_of(read_name).empty();
  std::string file;
  for (;;) {
    if (ask) {
      print_rule();
      read_name = fit_text(ask_word("     Enter reference file name: "), name_length);
    }
    file = file_of(read_name);
    if (is_file(file)) break;
    core::write_list(std::cout, "File doesn't exist");
    ask = true;
  }

  std::ifstream in(file);
  if (!in) stop_viewer({"Unable to open reference file " + file});
  std::vector<float>& xs = fit_variables.x_fit;
  std::vector<float>& y1s = fit_variables.y_fit1;
  std::vector<float>& y2s = fit_variables.y_fit2;
  xs.clear();
  y1s.clear();
  y2s.clear();
  CurveStats stats;
  core::ListReader reader(in);
  while (reader.next_record()) {
    float xv = 0, y1v = 0, y2v = 0;
    const core::ReadStatus st = ncurves == 2 ? reader.read(xv, y1v, y2v) : reader.read(xv, y1v);
    if (st == core::ReadStatus::end_of_file) break;  // a point cut short by the end is dropped
    if (st == core::ReadStatus::error)
      stop_viewer({"Error reading reference file " + file + ":", reader.message()});
    const int i = static_cast<int>(xs.size()) + 1;
    xs.push_back(xv);
    y1s.push_back(y1v);
    mami(1, i, stats, xv, y1v);
    if (ncurves == 2) {
      y2s.push_back(y2v);
      mami(2, i, stats, xv, y2v);
    }
  }
  in.close();
  const int points = static_cast<int>(xs.size());
  out_mami(points, ncurves == 2 ? 2 : 1, stats, y1s, y2s);
  fit_variables.n_fit = points;
  if (ncurves == 2) {
    fit_variables.x_fit2 = xs;
    fit_variables.n_fit2 = points;
  }
}

void store(int icurve, int ncurves, std::span<const float> x, std::span<const float> y) {
  fit_variables.n(icurve) = 0;
  const int n = static_cast<int>(std::min(x.size(), y.size()));
  if (icurve == 1) {
    store_file.reset();
    if (!open_store_file()) return;
  }
  if (ncurves != 2) {
    write_points(n, [&](std::ostream& out, int i) { core::write_list(out, x[i], y[i]); });
    return;
  }
  if (icurve == 1) {
    fit_variables.y_fit2.assign(y.begin(), y.begin() + n);  // kept for the curve-2 call
    return;
  }
  if (!store_file) return;  // no curve-1 call opened a file
  const std::vector<float> first = std::move(fit_variables.y_fit2);
  fit_variables.y_fit2.clear();
  const int both = std::min(n, static_cast<int>(first.size()));
  write_points(both, [&](std::ostream& out, int i) { core::write_list(out, x[i], first[i], y[i]); });
}

void set_run_files(std::string_view project, std::string_view run_suffix_in) {
  const std::string p(core::trim_right(project));
  run_project = p.substr(0, p.find(' '));
  run_suffix = std::string(core::trim_right(run_suffix_in));
}

void reset_reference_names() {
  read_name.clear();
  store_name.clear();
  store_file.reset();
  run_project.clear();
  run_suffix.clear();
  written.clear();
  core::clear_input_files();
}

}  // namespace kvora::toolkit
