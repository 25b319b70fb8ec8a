// Helpers shared by the field-map kinds (3D maps on free and on equidistant grids, plasma
// a0 maps, finite-element meshes): the report lines of their set-ups, the list-directed
// reading of their text files, the stops on unreadable, truncated and unscalable maps, and
// the strength of a cavity that evaluates the map of another cavity (a map pointer).
#pragma once

#include <cmath>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "tracking/cavities/cavity.hpp"
#include "tracking/core/textio.hpp"

namespace kvora::cavities {

constexpr double deg_per_rad = 57.29577951307855;  // phases in the set-up reports
constexpr double c_light_m_per_s = 299792458.0;   // c, m/s: T to c*B in V/m

// ---- Report lines of the map set-ups: five blanks, the label padded to 35 characters,
// the value in the form 1PG12.4 (a count in five digits), the unit text.
void map_report(std::string_view label, double value, std::string_view unit);
void map_report_count(std::string_view label, int value, std::string_view unit = "");

// ---- A text map file read list-directed: every read statement starts on a new record,
// takes its values across as many records as it needs and skips the rest of its last
// record.
class MapText {
 public:
  explicit MapText(const std::string& path);
  ~MapText();
  MapText(const MapText&) = delete;
  MapText& operator=(const MapText&) = delete;

  bool is_open() const { return open_; }
  const std::string& path() const { return path_; }

  // Starts a new read statement on the next record; false at the end of the file.
  bool next_record();
  // Reads the next values of the statement.  ok; end_of_file when the file ends before the
  // last of them; error for a value that is no finite number (what() says why and where).
  core::ReadStatus read(std::span<double> values);
  core::ReadStatus read(double& value) { return read(std::span<double>(&value, 1)); }
  core::ReadStatus read(int& value);
  // One read statement of values.size() numbers.
  core::ReadStatus read_statement(std::span<double> values);

  long line() const;          // line of the record read last (from 1)
  const std::string& what() const { return what_; }

 private:
  // Notes why a read failed (end of file or read error) and returns its status.
  core::ReadStatus failed(core::ReadStatus st);

  std::string path_;
  std::ifstream in_;
  std::unique_ptr<core::ListReader> reader_;
  bool open_ = false;
  std::string what_;
};

// ---- Stops.  Each prints an empty line, its lines, "Program stops" indented by ten
// blanks (by eleven with `extra_blank`), an empty line, and ends the program.

// "Error while reading file: " with the first 40 characters of `file`, then `detail`.
[[noreturn]] void stop_map_read(std::string_view file, std::string_view detail, bool extra_blank = false);
// The end of `file` inside a read: a truncated map never leaves nodes unread.
[[noreturn]] void stop_map_truncated(std::string_view file, std::string_view where);
// A map whose content cannot be used: `file` in 80 characters, then `message`.
[[noreturn]] void stop_map_content(std::string_view file, std::string_view message);
// The on-axis peak of cavity i is zero: the field cannot be scaled to MAXE.
[[noreturn]] void stop_cannot_scale(int i, std::string_view file);

// ---- Map pointers.
// Strength of a 3D map cavity relative to the map it evaluates: 1 for the owner of a
// map; for a pointer cavity J to cavity W, field factor(J)*MAXE(J) / (field factor(W)*MAXE(W))
// (the MAXE factors left out with C_NOSCALE(J)).  Derived afresh at every set-up and kept
// apart from the amplitude factor c_amp, so that a repeated set-up never compounds it and
// the time dependence and beam loading act on a pointer cavity as on any other.
extern core::FArray<double, 1, max_cavities> map_strength;

// Sets up cavity J as a pointer to the map of cavity W = c_pointer_target(J), which must
// be an earlier cavity owning a map of the same kind (flag `kind`): J's z range is W's
// moved by C_POS(J) - C_POS(W), the periodic lengths stay in W's frame (in which the field
// routines evaluate a pointer), map_strength(J) is derived, and the report is printed.
void setup_map_pointer(int J, PerCavity<bool> Cavity::*kind);

// Back to the program-start state: the records of the map kinds that live beside the
// cavity records (map strengths, lens coefficients, plasma phase bookkeeping, the result
// of the last curved-triangle inversion).  Called by reset_cavities.
void reset_map_records();

// Name of the file of a map component: the trimmed FILE_EFIELD followed by `ext`.
std::string component_name(int i, std::string_view ext);

// ---- 3D maps (free and equidistant grids).

// z (m) at which 3D map cavity J reads its map for the beam-line z: a pointer cavity reads
// its target's map, moved by the distance between the two; beyond the first period the map
// repeats with the period c_period.
inline double map_local_z(int J, double z) {
  const Cavity& c = cavity;
  double zz = z;
  if (c.c_pointer(J)) {
    const int w = c.c_pointer_target(J);
    zz = z + c.C_POS(w) - c.C_POS(J);
  }
  if (zz > c.c_zstart(J) + c.c_period(J)) zz = c.c_zstart(J) + std::fmod(zz - c.c_zstart(J), c.c_period(J));
  return zz;
}

// Stops unless a grid of nx x ny x nz nodes fits the node arrays `field` (x, y, z, map) and
// the axis table `axes` (nx + ny + nz positions, map) that were sized for the maps.
void check_map_grid_fits(std::string_view file, int nx, int ny, int nz, const core::DArray4<double>& field,
                         const core::DArray2<double>& axes);

// The axis x = y = 0, where a 3D map is scaled, lies outside its transverse mesh along
// `axis` (1 x, 2 y).
[[noreturn]] void stop_axis_outside_mesh(std::string_view file, int axis);

// The z range of 3D map cavity J: one period from z1 to zn (m, beam-line frame), C_NUMB
// periods long, as the three rows of its table (start, end of the first period, end).
void set_map_z_range(int J, double z1, double zn, const std::string& file);

// Factor that scales the map of cavity J to MAXE from its on-axis peak `peak` (in the units
// of the file), with the field factor of the element groups.  With C_NOSCALE the map keeps
// its own strength and MAXE becomes the peak; a zero peak cannot be scaled (stop).
double map_scale_factor(int J, double peak, std::string_view file);

// The set-up report of 3D map cavity J: the length of a period (`length_label`), the number
// of periods, the start and end of the section, the peak (`peak_label`, in `unit`) and where
// it lies, and for an RF map the nominal phase.
void report_map3d(int J, std::string_view length_label, std::string_view peak_label, double peak,
                  std::string_view unit, double z_peak, bool rf);

}  // namespace kvora::cavities
