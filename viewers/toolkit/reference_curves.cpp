#include "viewers/toolkit/reference_curves.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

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
std::ofstream store_file;

void print_rule() { std::cout << ' ' << std::string(74, '-') << '\n'; }

// The file named by a remembered name: up to its first blank.
std::string file_of(const std::string& name) { return name.substr(0, name.find(' ')); }

bool is_file(const std::string& name) {
  std::error_code ec;
  return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

void confirm_saved() {
  print_rule();
  std::cout << "     Data saved to reference file: " << store_name.substr(0, shown_length) << '\n';
}

// Writes the points of the open file, closes it and confirms; a failed write is reported.
template <class WriteLine>
void write_points(int n, WriteLine&& write_line) {
  for (int i = 0; i < n; ++i) write_line(i);
  store_file.close();
  if (!store_file) {
    std::cout << "     Error writing reference file " << file_of(store_name) << '\n';
    store_file.clear();
    return;
  }
  confirm_saved();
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
    if (store_file.is_open()) store_file.close();
    for (;;) {
      store_name = fit_text(ask_word("     Enter file name: "), name_length);
      store_file.open(file_of(store_name), std::ios::out | std::ios::trunc);
      if (store_file) break;
      store_file.clear();
      std::cout << "     Unable to write the file " << file_of(store_name) << '\n';
    }
  }
  if (ncurves != 2) {
    write_points(n, [&](int i) { core::write_list(store_file, x[i], y[i]); });
    return;
  }
  if (icurve == 1) {
    fit_variables.y_fit2.assign(y.begin(), y.begin() + n);  // kept for the curve-2 call
    return;
  }
  if (!store_file.is_open()) return;  // no curve-1 call asked for the file
  const std::vector<float> first = std::move(fit_variables.y_fit2);
  fit_variables.y_fit2.clear();
  const int both = std::min(n, static_cast<int>(first.size()));
  write_points(both, [&](int i) { core::write_list(store_file, x[i], first[i], y[i]); });
}

void reset_reference_names() {
  read_name.clear();
  store_name.clear();
  if (store_file.is_open()) store_file.close();
}

}  // namespace kvora::toolkit
