#include "viewers/field/fem_dialogs.hpp"

#include <iostream>
#include <optional>

#include "tracking/cavities/cavity.hpp"
#include "tracking/core/textio.hpp"
#include "viewers/field/draw.hpp"
#include "viewers/field/fem_plots.hpp"
#include "viewers/field/fem_tables.hpp"
#include "viewers/toolkit/written_files.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/reference_curves.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::fieldview {

namespace {

namespace pg = toolkit::pg;

// A name for a file of the FEM page, asked until the viewer may write it: never a file it
// reads or shows (the deck, its field maps, a loaded distribution, the files of the run),
// a directory or a pipe; an existing file only after a "Y".  Nothing when the user keeps
// the existing file.
std::optional<std::string> ask_output_name() {
  for (;;) {
    const std::string name = toolkit::ask_word("     Enter file name of table: ");
    switch (toolkit::check_file_to_write(name)) {
      case toolkit::FileToWrite::allowed: return name;
      case toolkit::FileToWrite::declined:
        std::cout << "     " << name << " not saved: the existing file is kept\n";
        return std::nullopt;
      case toolkit::FileToWrite::refused: break;
    }
  }
}

// A step (m) asked until it makes a table over `length`.
double ask_step(const char* prompt, double length) {
  for (;;) {
    double step = 0.0;
    if (!toolkit::ask_values(prompt, step)) {
      std::cout << "     Not a number\n";
      continue;
    }
    const std::optional<std::string> problem = table_step_problem(step, length);
    if (!problem) return step;
    std::cout << "     Refused: " << *problem << '\n';
  }
}

bool yes(const std::string& answer) { return !answer.empty() && answer[0] == 'y'; }

// The end of a write: "Saved" only when the whole file was written, else the reason.
void save_or_report(const std::string& name, const std::string& failure) {
  if (!failure.empty()) {
    std::cout << "     Unable to write " << name << ": " << failure << '\n';
    return;
  }
  toolkit::note_file_written(name);
  std::cout << '\n' << core::fline("(5X,'Saved table to file: ',A50)", core::to_width(name, 50)) << '\n';
}

double mesh_length(int jf) { return cavities::fem_cavity.fem_zmax(jf) - cavities::fem_cavity.fem_zmin(jf); }

void draw_aperture(const std::vector<TablePoint>& prof, const std::string& name, int jf, bool erase) {
  MapWindow w;
  fem_mesh_lines(jf, true, w);  // the window of the mesh plots
  Polyline line;
  for (const TablePoint& p : prof) line.h.push_back(float(p.z)), line.v.push_back(float(p.v));
  if (erase) pg::eras();
  draw_mesh({line}, w, fem_grid_title(name), 1);
}

}  // namespace

void fem_field_table_dialog(int jf) {
  const std::optional<std::string> name = ask_output_name();
  if (!name) return;
  const double step = ask_step("     Enter long. step width [m]: ", mesh_length(jf));
  save_or_report(*name, write_table(*name, fem_axis_table(jf, step), 1.0));
}

void fem_aperture_table_dialog(const std::string& fem, int jf) {
  std::cout << "     First approach: \n";
  const std::optional<std::string> name = ask_output_name();
  if (!name) return;
  const std::vector<TablePoint> mesh = fem_aperture_from_mesh(jf);
  draw_aperture(mesh, fem, jf, false);
  if (yes(toolkit::ask_word("\n     Save to file?  (y,n): "))) {
    save_or_report(*name, write_table(*name, mesh, 1000.0));
    return;
  }
  std::cout << "\n     Second approach:\n";
  const double res = ask_step("     Enter step width [m]: ", mesh_length(jf));
  const std::vector<TablePoint> probes = fem_aperture_by_probes(jf, res);
  draw_aperture(probes, fem, jf, true);
  if (yes(toolkit::ask_word("\n     Save to file?  (y,n): "))) save_or_report(*name, write_table(*name, probes, 1000.0));
}

void fem_file_info_dialog(const std::string& fem, int jf) {
  const std::string info = fem_file_info(fem, jf);
  std::cout << info;
  if (!yes(toolkit::ask_word("\n     Save to file?  (y,n): "))) return;
  const std::optional<std::string> name = ask_output_name();
  if (name) save_or_report(*name, toolkit::write_whole_file(*name, info));
}

}  // namespace kvora::fieldview
