#include "viewers/toolkit/reference_curves.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tracking/core/input_files.hpp"
#include "tracking/core/textio.hpp"
#include "viewers/toolkit/curves.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/terminal.hpp"
#include "viewers/toolkit/written_files.hpp"

namespace kvora::toolkit {

namespace {

constexpr std::size_t name_length = 80;  // the remembered names
constexpr std::size_t shown_length = 20;  // of the name in the confirmation line

std::string read_name;   // the file "read reference file" read last
std::string store_name;  // the file "store reference file" wrote last

// The file the points are stored into: chosen in the curve-1 call, written when the
// points of every curve are known ("" when nothing is to be stored).
std::string store_target;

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

std::string WriteRefusal::why() const {
  return input.empty() ? reason : "it would replace " + input + " of the run on show";
}

WriteRefusal write_refusal(const std::string& file) {
  namespace fs = std::filesystem;
  WriteRefusal r;
  note_run_files();
  r.input = core::input_behind(file);
  if (!r.input.empty()) return r;
  std::error_code ec;
  const fs::file_type type = fs::status(file, ec).type();
  if (type == fs::file_type::directory || type == fs::file_type::fifo || type == fs::file_type::socket) {
    // A pipe would hold the viewer until something reads it.
    r.reason = type == fs::file_type::directory ? "it is a directory" : "it is a pipe or socket";
    return r;
  }
  std::string why;
  if (!can_write_file(file, why)) r.reason = why;
  return r;
}

FileToWrite check_file_to_write(const std::string& file, AskAgain ask_again) {
  const WriteRefusal refusal = write_refusal(file);
  if (!refusal.input.empty()) {
    std::cout << "     Refused: " << file << " would replace " << refusal.input
              << " of the run on show" << (ask_again == AskAgain::yes ? "; choose another name" : "") << '\n';
    return FileToWrite::refused;
  }
  if (refusal) {
    std::cout << "     Unable to write the file " << file << ": " << refusal.reason << '\n';
    return FileToWrite::refused;
  }
  std::error_code ec;
  if (std::filesystem::exists(file, ec) && written.count(file) == 0 &&
      !ask_yes("\n     File " + file + " exists already; overwrite it? (Y/N): "))
    return FileToWrite::declined;
  return FileToWrite::allowed;
}

void note_file_written(const std::string& file) { written.insert(file); }

namespace {

// Chooses the file to store into, asking for its name: a name of a file the viewer reads,
// or one that cannot be written, is asked for again; another existing file is replaced
// only when the user says so.  False: nothing is to be stored.
bool choose_store_file() {
  for (;;) {
    store_name = fit_text(ask_word("     Enter file name: "), name_length);
    const std::string file = file_of(store_name);
    const FileToWrite check = check_file_to_write(file);
    if (check == FileToWrite::refused) continue;
    if (check == FileToWrite::declined) {
      std::cout << "     Reference file " << file << " not saved\n";
      return false;
    }
    store_target = file;
    return true;
  }
}

// Writes the points into the chosen file as its whole content: confirmed when every byte
// reached the file, else reported as not saved with the reason (a file the store created
// is then removed again).  A point that is not a finite number is never written: nothing
// is stored then, and an existing file keeps its content.
template <class WriteLine>
void write_points(int n, std::initializer_list<std::span<const float>> columns, WriteLine&& write_line) {
  const std::string file = std::exchange(store_target, std::string());
  for (int i = 0; i < n; ++i) {
    for (const std::span<const float> c : columns) {
      if (std::isfinite(c[i])) continue;
      std::cout << "     Reference file " << file << " not saved: point " << i + 1
                << " of the curve is not a finite number\n";
      return;
    }
  }
  std::ostringstream text;
  for (int i = 0; i < n; ++i) write_line(text, i);
  const std::string failure = write_whole_file(file, text.str());
  if (!failure.empty()) {
    std::cout << "     Reference file " << file << " not saved: " << failure << '\n';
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
    if (!std::isfinite(xv) || !std::isfinite(y1v) || !std::isfinite(y2v))
      stop_viewer({"Error reading reference file " + file + ":",
                   "a number that is not finite on line " + std::to_string(reader.line_number())});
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
    store_target.clear();
    if (!choose_store_file()) return;
  }
  if (ncurves != 2) {
    write_points(n, {x, y}, [&](std::ostream& out, int i) { core::write_list(out, x[i], y[i]); });
    return;
  }
  if (icurve == 1) {
    fit_variables.y_fit2.assign(y.begin(), y.begin() + n);  // kept for the curve-2 call
    return;
  }
  if (store_target.empty()) return;  // no curve-1 call chose a file
  const std::vector<float> first = std::move(fit_variables.y_fit2);
  fit_variables.y_fit2.clear();
  const int both = std::min(n, static_cast<int>(first.size()));
  write_points(both, {x, first, y}, [&](std::ostream& out, int i) { core::write_list(out, x[i], first[i], y[i]); });
}

void set_run_files(std::string_view project, std::string_view run_suffix_in) {
  const std::string p(core::trim_right(project));
  run_project = p.substr(0, p.find(' '));
  run_suffix = std::string(core::trim_right(run_suffix_in));
}

void reset_reference_names() {
  read_name.clear();
  store_name.clear();
  store_target.clear();
  run_project.clear();
  run_suffix.clear();
  written.clear();
  core::clear_input_files();
}

}  // namespace kvora::toolkit
