// Reading the mesh and coefficient files of a finite-element cavity mode.
#include "tracking/cavities/fem_files.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tracking/cavities/fem_hash.hpp"
#include "tracking/cavities/field_table.hpp"
#include "tracking/core/input_files.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"

namespace kvora::cavities {

namespace {

// Loads one mode of a cavity from a mesh file and a coefficient file into femcavity, then derives
// the mesh extent and builds the triangle hash. read_fem looks at the first mesh line to choose
// the text or the unformatted reader pair. The mesh reader must run first: it sets the triangle
// counts, the mode range and the position of the wanted mode, and the coefficient reader uses them
// to find its blocks. Both files are read strictly in sequence, so every unwanted line or record
// still has to be consumed. Bad input ends the program instead of returning an error.
constexpr int max_text_triangles = 10000;  // MAXTRI: straight triangles of a text mesh file
constexpr int max_text_curved = 1000;      // MAXCUR: curved triangles (and metal entries)
constexpr int max_modes = 10;              // columns of the mode table
constexpr int wide_triangle_number = 89999;  // above: four more lines per block (text form)

[[noreturn]] void stop_file(const std::string& path, std::string_view head, const std::string& detail) {
  stop_setup({std::string(indent10) + std::string(head) + core::to_width(path, 60),
              std::string(indent10) + detail});
}

[[noreturn]] void read_error(const std::string& path, const std::string& detail) {
  stop_file(path, "Error while reading file: ", detail);
}

[[noreturn]] void unexpected_end() {
  core::fatal({core::list_line({"unexspected end of file or file read error"})});
}

[[noreturn]] void too_many(const char* first, const char* second) {
  core::fatal({core::list_line({first}), core::list_line({second}), core::list_line({"PROGRAM STOP"})});
}

// Callers go on to use the stream straight after this call, so they depend on stop_setup not
// returning.
void not_found(const std::string& path) {
  stop_setup({std::string(indent10) + core::to_width(path, 60), std::string(indent10) + "File not found"});
}

bool holds(std::string_view line, std::string_view marker) { return line.find(marker) != std::string_view::npos; }

// A whole number from a text field (list-directed); false when there is none.
bool field_int(std::string_view text, int& v) {
  // Reading into a long first lets a number outside 32 bits be refused instead of being narrowed.
  // On failure v keeps its old value.
  long x = 0;
  if (core::read_list(text, x) != core::ReadStatus::ok || x < INT32_MIN || x > INT32_MAX) return false;
  v = static_cast<int>(x);
  return true;
}

// The value is read straight into v, so v may hold an infinity or NaN when the result is false and
// must then not be used.
bool field_real(std::string_view text, double& v) {
  return core::read_list(text, v) == core::ReadStatus::ok && std::isfinite(v);
}

void skip_lines(FemLines& f, int n) {
  std::string line;
  for (int k = 0; k < n; ++k)
    if (!f.next(line)) unexpected_end();
}

// Counts the lines up to the first line holding "----"; stops beyond `cap`.
int count_list(FemLines& f, int cap, const char* first, const char* second) {
  std::string line;
  int n = 0;
  while (true) {
    if (!f.next(line))
      read_error(f.path(), "Error: the file ends inside a triangle list (no closing line of dashes)");
    if (holds(line, "----")) return n;
    // The closing line is not counted, and exactly `cap` triangles are still accepted: with 10000,
    // it is the 10001st line that stops the program.
    if (++n > cap) too_many(first, second);
  }
}

// ---- Sequential unformatted records.

class RecordFile {
 public:
  explicit RecordFile(const std::string& path) : path_(path), in_(path, std::ios::binary) {
    core::note_input_file(path, "FEM file");
  }
  bool is_open() const { return in_.is_open(); }
  const std::string& path() const { return path_; }

  // The next record; stops with the read-error message when there is none.
  const std::vector<std::byte>& next(const char* what) {
    // rec_ is reused for each record, so a returned reference, and whatever int_at and real_at
    // read, belongs to the latest call only.
    const core::RecordStatus st = core::read_record(in_, rec_);
    if (st != core::RecordStatus::ok)
      read_error(path_, std::string("Error: ") + core::record_status_text(st) + " where the " + what +
                            " record was expected");
    return rec_;
  }
  void skip(long n, const char* what) {
    // Skipped records are really read, so a file cut off inside a skipped stretch stops here and
    // not at some later, misleading place.
    for (long k = 0; k < n; ++k) next(what);
  }
  int int_at(std::size_t k, const char* what) const {
    std::int32_t v;
    // The index k is zero-based and counts items of the type asked for: int_at(1) needs 8 bytes,
    // real_at(4) needs 40. The copy through memcpy avoids an unaligned or wrongly typed access to
    // the byte buffer.
    check(4 * (k + 1), what);
    std::memcpy(&v, rec_.data() + 4 * k, 4);
    return v;
  }
  double real_at(std::size_t k, const char* what) const {
    double v;
    check(8 * (k + 1), what);
    std::memcpy(&v, rec_.data() + 8 * k, 8);
    return v;
  }

 private:
  void check(std::size_t bytes, const char* what) const {
    if (rec_.size() < bytes)
      read_error(path_, std::string("Error: the ") + what + " record is too short (" + std::to_string(rec_.size()) +
                            " bytes)");
  }
  std::string path_;
  std::ifstream in_;
  std::vector<std::byte> rec_;
};

// ---- Checks common to both forms.

void check_counts(const std::string& path, int m, int ntri, int ncur, int nmet, bool info) {
  const Femcavity& f = femcavity;
  if (ntri < 0 || ncur < 0 || nmet < 0)
    read_error(path, "Error: negative triangle or metal counts in the mesh file");
  // Has to pass before a count or coefficient is stored, since the counts later serve as loop
  // limits over these arrays. The metal list is limited only when it is wanted.
  if (ntri > f.fit_triang.hi1() || ncur > f.fit_curves.hi1() || (info && nmet > f.imetal.hi1()) ||
      m > f.fit_triang.hi3())
    read_error(path, "Error: the mesh (" + std::to_string(ntri) + " straight, " + std::to_string(ncur) +
                         " curved triangles) is larger than the meshes were sized for");
}

void check_mode(int mode, int first, int last, const std::string& path, bool info) {
  // An inverted range also ends here, because with first = 5 and last = 3 every mode is below 5 or
  // above 3. After this check last - first + 1 is therefore at least 1.
  if (mode < first || mode > last) {
    std::cout << "     Mode number " << core::fmt_i(mode, 3) << " is not in the data file.\n"
              << "     The file contains modes from number: " << core::fmt_i(first, 3) << " to "
              << core::fmt_i(last, 3) << '\n'
              << "     Program Stops\n";
    core::exit_prog();
  }
  if (info && last - first + 1 > max_modes)
    read_error(path, "Error: the file holds " + std::to_string(last - first + 1) + " modes; the mode table has room for " +
                         std::to_string(max_modes));
}

// Metal-boundary entries are triangle numbers as the files print them; they become
// positions in the coefficient file.  An entry whose triangle never appears becomes 0.
struct MetalTranslation {
  std::vector<int> number;   // the printed triangle numbers
  std::vector<bool> done;
  void note(int m, int printed, int position) {
    // The search does not stop at the first match, so repeated entries all get the position, and
    // `done` keeps a later triangle from changing it. With the list {57, 12}, a third triangle
    // printed as 12 sets entry 2 to 3.
    for (std::size_t e = 0; e < number.size(); ++e)
      if (!done[e] && number[e] == printed) {
        femcavity.imetal(static_cast<long>(e) + 1, m) = position;
        done[e] = true;
      }
  }
  void finish(int m) {
    for (std::size_t e = 0; e < number.size(); ++e)
      if (!done[e]) femcavity.imetal(static_cast<long>(e) + 1, m) = 0;
  }
};

// ---- Text form.

struct ModeList {
  int first = 0, last = 0;  // F, L
  // Stays 0 until the mesh reader meets the wanted number, which is how a missing mode is noticed.
  // It counts blocks in file order, so it need not equal mode - first + 1.
  int selected = 0;         // position of the wanted mode, 1..L-F+1
};

int field_int_or_stop(const std::string& line, int n, const std::string& path, const char* what) {
  int v = 0;
  if (!field_int(extr_field(line, n), v))
    read_error(path, std::string("Error: no whole number for the ") + what + " in: " + std::string(core::trim_right(line)));
  return v;
}

// Reads up to the line holding `marker`, without which the lines that follow cannot be
// told apart.
void skip_to(FemLines& f, std::string_view marker, std::string& line) {
  if (!skip_until(f, marker, line))
    read_error(f.path(), "Error: no line holding \"" + std::string(marker) + "\"");
}

void read_text_mesh(FemLines& f, int mode, int m, double& freq, bool info, ModeList& ml, MetalTranslation& metal) {
  Femcavity& fc = femcavity;
  std::string line;
  skip_until(f, "INPUT DATA", line);  // when missing, the search below starts at the top
  skip_to(f, "MIDPOINT", line);
  skip_lines(f, 1);
  const int ntri = count_list(f, max_text_triangles, "File contains more than 10000 Triangles",
                              "Increase Parameter MAXTRI and recompile");
  int ncur = 0;
  // Edge coefficients wait here, four per triangle, until check_counts has shown that curvboun has
  // room for them.
  std::vector<double> bound;
  // A mesh without curved triangles is valid. The failed search has then rewound the file, so the
  // searches that follow start from the top.
  if (skip_until(f, "CURVILIN", line)) {
    skip_to(f, "MIDPOINT", line);
    skip_lines(f, 1);
    ncur = count_list(f, max_text_curved, "Files contains more than 1000 curved Triangles",
                      "Increase Parameter MAXCUR and recompile");
    skip_until(f, "CURVILINEAR BOUN", line);  // when missing, "OTHER" is searched from the top
    skip_to(f, "OTHER", line);
    skip_lines(f, 1);
    for (int c = 1; c <= ncur; ++c) {
      if (!f.next(line)) unexpected_end();
      for (int k = 1; k <= 4; ++k) {
        double v = 0.0;
        // The four coefficients are fields 2 to 5 of the line; a missing or non-finite one stops
        // the program.
        if (!field_real(extr_field(line, k + 1), v)) unexpected_end();
        bound.push_back(v);
      }
    }
  }
  int nmet = 0;
  if (info && skip_until(f, "MIDPOINTS", line)) {
    skip_lines(f, 1);
    bool end = false;
    while (!end) {
      if (!f.next(line)) unexpected_end();
      if (holds(line, "----")) break;
      for (int j = 1; j <= 10 && !end; ++j) {
        const std::string field = extr_field(line, j);
        int v = 0;
        // The list has no count of its own: the first blank or non-numeric field ends it, even in
        // the middle of a line, and a line of dashes ends it too.
        if (core::trim_right(field).find_first_not_of(' ') == std::string_view::npos || !field_int(field, v)) {
          end = true;
          break;
        }
        if (++nmet > max_text_curved)
          too_many("Files contains more than 1000\t    Triangles with one side on Metal",
                   "Increase Parameter MAXCUR and recompile");
        metal.number.push_back(v);
      }
    }
  }
  check_counts(f.path(), m, ntri, ncur, nmet, info);
  fc.ntriangle(m) = ntri;
  fc.ncurvelin(m) = ncur;
  fc.nmetal(m) = info ? nmet : 0;
  // bound is zero-based and packed by triangle: coefficient 3 of triangle 2 sits at 4 * 1 + 3 - 1
  // = 6.
  for (int c = 1; c <= ncur; ++c)
    for (int k = 1; k <= 4; ++k) fc.curvboun(c, k, m) = bound[static_cast<std::size_t>(4 * (c - 1) + k - 1)];
  metal.done.assign(metal.number.size(), false);

  skip_until(f, "MATRIX SIZE", line);  // the matrix size is not used
  skip_to(f, "FIRST RES", line);
  ml.first = field_int_or_stop(line, 2, f.path(), "first mode number");
  skip_to(f, "LAST  RES", line);
  ml.last = field_int_or_stop(line, 2, f.path(), "last mode number");
  check_mode(mode, ml.first, ml.last, f.path(), info);

  // The mode results are searched from the top again, so their place relative to the range lines
  // just read does not matter.
  f.rewind();
  skip_to(f, "OUTPUT DATA", line);
  const int modes = ml.last - ml.first + 1;
  for (int j = 1; j <= modes; ++j) {
    if (!skip_until(f, "RESONANT MODE", line))
      read_error(f.path(), "Error: only " + std::to_string(j - 1) + " of " + std::to_string(modes) +
                               " lines holding \"RESONANT MODE\"");
    const auto eq = line.find('=');
    int number = 0;
    if (eq == std::string::npos || !field_int(std::string_view(line).substr(eq + 1), number))
      read_error(f.path(), "Error: no mode number after \"=\" in: " + std::string(core::trim_right(line)));
    skip_lines(f, 1);
    const double f_mhz = readln(f, 2);
    if (number == mode) {
      ml.selected = j;
      freq = f_mhz;
    }
    if (info) {
      fc.fem_info(1, j, m) = number;
      fc.fem_info(2, j, m) = f_mhz * 0.001;
      // Lines to pass before each group of three values. Four groups fill rows 3 to 14, the same
      // twelve rows that the unformatted reader fills.
      static const int skips[4] = {6, 5, 4, 1};
      int row = 3;
      for (int g = 0; g < 4; ++g) {
        skip_lines(f, skips[g]);
        for (int k = 0; k < 3; ++k) fc.fem_info(row++, j, m) = readln(f, 2);
      }
    }
  }
  if (ml.selected == 0)
    read_error(f.path(), "Error: mode number " + std::to_string(mode) + " is not among the modes of the file");
}

void read_text_coefficients(const std::string& path, int m, const ModeList& ml, bool info, MetalTranslation& metal) {
  Femcavity& fc = femcavity;
  std::ifstream in(path);
  if (!in.is_open()) not_found(path);
  core::note_input_file(path, "FEM file");
  core::ListReader r(in);
  auto start = [&](const char* what) {
    if (!r.next_record()) read_error(path, std::string("Error: the file ends where ") + what + " was expected");
  };
  auto values = [&](double* v, int n, const char* what) {
    for (int k = 0; k < n; ++k) {
      // Preset to NaN so that an item the reader reports as ok but leaves unset is caught by the
      // finite test and does not pass on stale data.
      v[k] = std::nan("");
      const core::ReadStatus st = r.read(v[k]);
      if (st != core::ReadStatus::ok || !std::isfinite(v[k]))
        read_error(path, std::string("Error reading ") + what + ": " +
                             (st == core::ReadStatus::ok ? "no finite number" : r.message()));
    }
  };
  auto number = [&](const char* what) {
    int v = 0;
    start(what);
    if (r.read(v) != core::ReadStatus::ok) read_error(path, std::string("Error reading ") + what + ": " + r.message());
    return v;
  };
  auto skip = [&](int n) {
    for (int k = 0; k < n; ++k) start("a line of a skipped block");
  };
  // The vertex line and the fit-coefficient line of triangle t into the arrays of its kind.
  auto vertices_and_fit = [&](int t, core::DArray3<double>& rpos, core::DArray3<double>& zpos,
                              core::DArray3<double>& fit, const char* vertices_what, const char* fit_what) {
    double v[10];
    start("the vertices");
    values(v, 6, vertices_what);
    // The line holds the three r values first and then the three z values, so vertex 2 takes v[1]
    // and v[4].
    for (int i = 1; i <= 3; ++i) {
      rpos(t, i, m) = v[i - 1];
      zpos(t, i, m) = v[i + 2];
    }
    start("the fit coefficients");
    values(v, 10, fit_what);
    for (int i = 1; i <= 10; ++i) fit(t, i, m) = v[i - 1];
  };
  const int modes = ml.last - ml.first + 1;
  const int ntri = fc.ntriangle(m), ncur = fc.ncurvelin(m);
  // Without curved triangles the normalisation comes from the straight blocks, whose
  // second line carries it as in the unformatted form.
  bool have_norm = false;
  for (int t = 1; t <= ntri; ++t)
    for (int k = 1; k <= modes; ++k) {
      // Each triangle has one block per mode, of four lines: number, normalisation, vertices, fit.
      // With three modes and selected = 2, the first and third blocks are passed over by reading
      // the number and skipping three lines.
      const int printed = number("a triangle number");
      if (k == ml.selected) {
        start("the normalisation line");
        if (ncur == 0) {
          double norm;
          values(&norm, 1, "the normalisation of a straight triangle");
          fc.fem_enorm(m) = norm;
          have_norm = true;
        }
        vertices_and_fit(t, fc.fit_t_rpos, fc.fit_t_zpos, fc.fit_triang, "the vertices of a straight triangle",
                         "the fit coefficients of a straight triangle");
        if (info) metal.note(m, printed, t);
      } else {
        skip(3);
      }
      // This depends on the printed number and not on t, and applies to wanted and unwanted blocks
      // alike. 89999 has no extra lines, 90000 has four; missing them would shift all later reads.
      if (printed > wide_triangle_number) skip(4);
    }
  for (int c = 1; c <= ncur; ++c)
    for (int k = 1; k <= modes; ++k) {
      number("a triangle number");
      if (k == ml.selected) {
        double v[5];
        start("the normalisation and edge coefficients");
        values(v, 5, "the normalisation and edge coefficients of a curved triangle");
        fc.fem_enorm(m) = v[0];
        // These replace the edge coefficients taken from the mesh file, so the curved sides used
        // later come from this file.
        for (int i = 1; i <= 4; ++i) fc.curvboun(c, i, m) = v[i];
        have_norm = true;
        vertices_and_fit(c, fc.fit_c_rpos, fc.fit_c_zpos, fc.fit_curves, "the vertices of a curved triangle",
                         "the fit coefficients of a curved triangle");
      } else {
        skip(3);
      }
    }
  // The field formulas divide by fem_enorm, so a zero must not get through. A mesh with no
  // triangles at all also ends here, as no block was read.
  if (!have_norm || fc.fem_enorm(m) == 0.0)
    read_error(path, "Error: the file gives no (or a zero) normalisation of the mode");
}

// ---- Unformatted form.

// The vertex record and the fit-coefficient record of triangle t of map m into the arrays
// of its kind.
void read_vertices_and_fit(RecordFile& f, int t, int m, core::DArray3<double>& rpos, core::DArray3<double>& zpos,
                           core::DArray3<double>& fit) {
  f.next("vertex");
  // Items 0 to 2 of the record are the r values and items 3 to 5 the z values, matching the text
  // form.
  for (int i = 1; i <= 3; ++i) {
    rpos(t, i, m) = f.real_at(static_cast<std::size_t>(i - 1), "vertex");
    zpos(t, i, m) = f.real_at(static_cast<std::size_t>(i + 2), "vertex");
  }
  f.next("fit coefficient");
  for (int i = 1; i <= 10; ++i) fit(t, i, m) = f.real_at(static_cast<std::size_t>(i - 1), "fit coefficient");
}

void read_binary_mesh(RecordFile& f, int mode, int m, double& freq, bool info, ModeList& ml,
                      MetalTranslation& metal) {
  Femcavity& fc = femcavity;
  f.next("first");
  ml.first = f.int_at(0, "first");
  ml.last = f.int_at(1, "first");
  check_mode(mode, ml.first, ml.last, f.path(), info);
  f.next("count");
  const int ntri = f.int_at(0, "count"), ncur = f.int_at(1, "count"), nmet = f.int_at(2, "count");
  check_counts(f.path(), m, ntri, ncur, nmet, info);
  fc.ntriangle(m) = ntri;
  fc.ncurvelin(m) = ncur;
  fc.nmetal(m) = info ? nmet : 0;
  f.skip(ntri, "straight triangle");
  f.skip(ncur, "curved triangle");
  for (int c = 1; c <= ncur; ++c) {
    f.next("edge coefficient");
    for (int k = 1; k <= 4; ++k) fc.curvboun(c, k, m) = f.real_at(static_cast<std::size_t>(k - 1), "edge coefficient");
  }
  // The record is consumed even when the metal list is not wanted; otherwise the records after it
  // would be taken for the wrong ones.
  f.next("metal list");
  if (info) {
    for (int e = 0; e < nmet; ++e) metal.number.push_back(f.int_at(static_cast<std::size_t>(e), "metal list"));
    metal.done.assign(metal.number.size(), false);
  }
  f.next("matrix size");
  f.next("character");
  f.next("node count");
  const int nodes = f.int_at(0, "node count");
  if (nodes < 0) read_error(f.path(), "Error: negative node count");
  f.skip(nodes, "node");
  const int modes = ml.last - ml.first + 1;
  for (int j = 1; j <= modes; ++j) {
    f.next("mode number");
    const int number = f.int_at(0, "mode number");
    f.next("frequency");
    const double f_mhz = f.real_at(0, "frequency");
    if (number == mode) {
      ml.selected = j;
      freq = f_mhz;
    }
    if (info) {
      fc.fem_info(1, j, m) = number;
      fc.fem_info(2, j, m) = f_mhz * 0.001;
    }
    // Twelve records of one value each follow every mode. They are read whether or not the table
    // is kept, so that the next mode number is found.
    for (int k = 3; k <= 14; ++k) {
      f.next("mode table");
      if (info) fc.fem_info(k, j, m) = f.real_at(0, "mode table");
    }
  }
  if (ml.selected == 0)
    read_error(f.path(), "Error: mode number " + std::to_string(mode) + " is not among the modes of the file");
}

void read_binary_coefficients(const std::string& path, int m, const ModeList& ml, bool info,
                              MetalTranslation& metal) {
  Femcavity& fc = femcavity;
  RecordFile f(path);
  if (!f.is_open()) not_found(path);
  const int modes = ml.last - ml.first + 1;
  bool have_norm = false;
  for (int t = 1; t <= fc.ntriangle(m); ++t)
    for (int k = 1; k <= modes; ++k) {
      f.next("triangle number");
      const int printed = f.int_at(0, "triangle number");
      f.next("normalisation");
      // Number and normalisation are already consumed at this point, which leaves two records of
      // an unwanted block: vertices and fit.
      if (k != ml.selected) {
        f.skip(2, "straight triangle");
        continue;
      }
      fc.fem_enorm(m) = f.real_at(0, "normalisation");
      have_norm = true;
      read_vertices_and_fit(f, t, m, fc.fit_t_rpos, fc.fit_t_zpos, fc.fit_triang);
      if (info) metal.note(m, printed, t);
    }
  for (int c = 1; c <= fc.ncurvelin(m); ++c)
    for (int k = 1; k <= modes; ++k) {
      f.next("triangle number");
      f.next("normalisation");
      if (k != ml.selected) {
        f.skip(2, "curved triangle");
        continue;
      }
      fc.fem_enorm(m) = f.real_at(0, "normalisation");
      // Item 0 of this record is the normalisation, so the edge coefficients are items 1 to 4 and
      // the record needs at least 40 bytes.
      for (int i = 1; i <= 4; ++i) fc.curvboun(c, i, m) = f.real_at(static_cast<std::size_t>(i), "normalisation");
      have_norm = true;
      read_vertices_and_fit(f, c, m, fc.fit_c_rpos, fc.fit_c_zpos, fc.fit_curves);
    }
  if (!have_norm || fc.fem_enorm(m) == 0.0)
    read_error(path, "Error: the file gives no (or a zero) normalisation of the mode");
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Text lines

FemLines::FemLines(const std::string& path) : path_(path), in_(path) {
  open_ = in_.is_open();
  core::note_input_file(path, "FEM file");
}

bool FemLines::next(std::string& line) {
  std::string raw;
  if (!std::getline(in_, raw)) return false;
  if (!raw.empty() && raw.back() == '\r') raw.pop_back();
  // Column 1 is dropped and up to 130 characters from column 2 on are kept, so markers and fields
  // are matched without the first column. A line of one character or none becomes empty.
  line = raw.size() > 1 ? raw.substr(1, 130) : std::string();
  return true;
}

void FemLines::rewind() {
  // The error state must be cleared first: after a read past the end the stream is in a failed
  // state and the seek would do nothing.
  in_.clear();
  in_.seekg(0);
}

bool skip_until(FemLines& f, std::string_view marker, std::string& line) {
  while (f.next(line))
    if (holds(line, marker)) return true;
  // A miss puts the file back at the start, which lets callers treat a section as optional and
  // search on for another one.
  f.rewind();
  line.clear();
  return false;
}

std::string extr_field(std::string_view line, int n) {
  if (n <= 0) return {};
  std::string_view s = line;
  for (int k = 0; k < n; ++k) {
    // Fields are counted by the colons before them, so text ahead of the first colon is never
    // field 1. For "A: 12 : 3.5 :" and n = 2 the result is " 3.5 ". With fewer than n colons the
    // search stays after the last one.
    const auto p = s.find(':');
    if (p == std::string_view::npos) break;
    s.remove_prefix(p + 1);
  }
  const auto p = s.find(':');
  // A field with no closing colon yields one character at most: "A: 7" with n = 1 gives a single
  // blank, which the number readers cannot use.
  if (p == std::string_view::npos) return std::string(s.substr(0, 1));
  return std::string(s.substr(0, p));
}

double readln(FemLines& f, int n) {
  std::string line;
  double v = 0.0;
  if (!f.next(line) || !field_real(extr_field(line, n), v)) unexpected_end();
  return v;
}

// ---------------------------------------------------------------------------------------
// The reader

void read_fem(const std::string& name, int mode, int m, double& freq, bool info) {
  const std::string mesh = "FEMOUT." + name;
  const std::string coef = "COEFDAT." + name;
  if (!femcavity.fit_triang.allocated() && !femcavity.ntriangle.allocated())
    read_error(mesh, "Error: no room was made for the FEM meshes");
  if (m < 1 || m > femcavity.ntriangle.hi()) read_error(mesh, "Error: no room was made for FEM map " + std::to_string(m));
  ModeList ml;
  MetalTranslation metal;
  bool text = false;
  {
    // The probe has its own scope so that it is closed before the chosen reader opens the mesh
    // again from its first byte.
    FemLines probe(mesh);
    if (!probe.is_open()) not_found(mesh);
    std::string first;
    text = probe.next(first) && holds(first, "***");
  }
  if (text) {
    FemLines f(mesh);
    read_text_mesh(f, mode, m, freq, info, ml, metal);
    read_text_coefficients(coef, m, ml, info, metal);
  } else {
    RecordFile f(mesh);
    if (!f.is_open()) not_found(mesh);
    read_binary_mesh(f, mode, m, freq, info, ml, metal);
    read_binary_coefficients(coef, m, ml, info, metal);
  }
  // Must wait for the coefficient file, because only its blocks link printed numbers to positions;
  // before that each entry would look unmatched.
  if (info) metal.finish(m);
  // The extent needs the vertices and the final edge coefficients, so it can be computed only
  // after both files are read.
  fem_minmax(m);
  settrihash(m);
}

// ---------------------------------------------------------------------------------------
// Extent of a mesh

void get_minmax3(double& lo, double& hi, const double (&c)[4], double x0, double x1) {
  // A cubic on an interval takes its extremes at the ends or at interior points of zero slope, so
  // only those are evaluated. For x - x^3 on [0, 1] both ends give 0 and the point 0.577 gives
  // 0.385, hence lo = 0 and hi = 0.385.
  auto p = [&](double x) { return c[0] + x * (c[1] + x * (c[2] + x * c[3])); };
  const double p0 = p(x0), p1 = p(x1);
  lo = std::min(p0, p1);
  hi = std::max(p0, p1);
  double st[2];
  int n = 0;
  if (c[3] != 0.0) {
    const double d = c[2] * c[2] - 3.0 * c[3] * c[1];
    if (d < 0.0) return;
    // Adding the root with the sign of c[2] avoids cancellation between nearly equal numbers. The
    // second point then follows from the product of the roots, c[1] / (3 c[3]), and the test for q
    // = 0 prevents a division by zero.
    const double q = -(c[2] + (c[2] >= 0.0 ? 1.0 : -1.0) * std::sqrt(d));
    st[n++] = q / (3.0 * c[3]);
    st[n++] = (d == 0.0 || q == 0.0) ? st[0] : c[1] / q;
  } else if (c[2] != 0.0) {
    st[n++] = -0.5 * c[1] / c[2];
  } else {
    return;
  }
  for (int k = 0; k < n; ++k)
    if (st[k] > x0 && st[k] < x1) {
      const double v = p(st[k]);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
}

void curved_side(int c, int m, double (&zc)[4], double (&rc)[4]) {
  const Femcavity& f = femcavity;
  const double a1 = f.curvboun(c, 1, m), a2 = f.curvboun(c, 2, m);
  const double a3 = f.curvboun(c, 3, m), a4 = f.curvboun(c, 4, m);
  const double z1 = f.fit_c_zpos(c, 1, m), z3 = f.fit_c_zpos(c, 3, m);
  const double r1 = f.fit_c_rpos(c, 1, m), r3 = f.fit_c_rpos(c, 3, m);
  // The curved side is xi = 0, so zeta = 1 - eta, and expanding the map gives a cubic in eta. With
  // z1 = 0, z3 = 1, a3 = 0.4, a4 = 0 the coefficients are 0, 1.4, -0.4, 0, and eta = 0.5 gives 0.6
  // where the chord has 0.5.
  zc[0] = z1;
  zc[1] = z3 - z1 + a3;
  zc[2] = a4 - a3;
  zc[3] = -a4;
  rc[0] = r1;
  rc[1] = r3 - r1 + a1;
  rc[2] = a2 - a1;
  rc[3] = -a2;
}

void fem_minmax(int m) {
  const Femcavity& f = femcavity;
  FemCavity& fc = fem_cavity;
  double zmin = 1000.0, zmax = 0.0, rmax = 0.0;
  for (int t = 1; t <= f.ntriangle(m); ++t)
    for (int i = 1; i <= 3; ++i) {
      zmin = std::min(zmin, f.fit_t_zpos(t, i, m));
      zmax = std::max(zmax, f.fit_t_zpos(t, i, m));
      rmax = std::max(rmax, f.fit_t_rpos(t, i, m));
    }
  for (int c = 1; c <= f.ncurvelin(m); ++c) {
    // Only vertex 2 is taken directly, since vertices 1 and 3 are the ends of the curved side and
    // enter through its range. The two straight sides cannot reach beyond their vertices.
    zmin = std::min(zmin, f.fit_c_zpos(c, 2, m));
    zmax = std::max(zmax, f.fit_c_zpos(c, 2, m));
    rmax = std::max(rmax, f.fit_c_rpos(c, 2, m));
    double zc[4], rc[4], lo, hi;
    curved_side(c, m, zc, rc);
    get_minmax3(lo, hi, zc, 0.0, 1.0);
    zmin = std::min(zmin, lo);
    zmax = std::max(zmax, hi);
    // Only the upper bound is used here, as no smallest radius is stored.
    get_minmax3(lo, hi, rc, 0.0, 1.0);
    rmax = std::max(rmax, hi);
  }
  fc.fem_zmin(m) = zmin;
  fc.fem_zmax(m) = zmax;
  fc.fem_rmax(m) = rmax;
}

}  // namespace kvora::cavities
