// The two files of a finite-element cavity mode, written by an external eigenmode solver:
// the mesh file "FEMOUT."<name> and the coefficient file "COEFDAT."<name>, in the current
// directory.  Both exist as text (recognised by "***" in the first line of the mesh file,
// after its first column) or as sequential unformatted records (4-byte little-endian
// length markers, 4-byte integers, 8-byte reals); the coefficient file has the form of
// its mesh file.  They may hold several modes; the reader keeps one.
//
// Text lines are read without their first column, 130 characters; a marker is a
// case-sensitive substring.  Colon field N of a line: drop everything up to and including
// the first ":" N times (nothing when no ":" is left), then take the text up to the next
// ":", or the first character alone when there is none.
//
// Text mesh file, in reading order:
//   "INPUT DATA" ... a line holding "MIDPOINT", one line, then one line per straight
//   triangle up to a line holding "----";
//   optionally "CURVILIN" ... "MIDPOINT", one line, one line per curved triangle up to
//   "----"; then "CURVILINEAR BOUN" ... "OTHER", one line, and per curved triangle a line
//   whose colon fields 2..5 are the edge coefficients a1..a4;
//   (read for the field viewer only) "MIDPOINTS", one line, lines of up to ten metal
//   triangle numbers in colon fields 1..10, up to "----";
//   "MATRIX SIZE", "FIRST RES", "LAST  RES": colon field 2 the matrix size, the first and
//   the last mode number;
//   "OUTPUT DATA", then per mode: "RESONANT MODE ... = n", one line, a line with the
//   frequency (MHz) in colon field 2, and (field viewer) after 6, 5, 4 and 1 skipped lines
//   groups of three lines with the mode table values in colon field 2.
// Text coefficient file, per straight triangle and mode: triangle number; a line with the
// normalisation; r1 r2 r3 z1 z2 z3; c1..c10 (four more lines follow when the triangle
// number is above 89999); then per curved triangle and mode: triangle number;
// normalisation a1 a2 a3 a4; r1 r2 r3 z1 z2 z3; c1..c10.  Values list-directed.
// Unformatted mesh file: (F, L); (n_straight, n_curved, n_metal); one record per straight
// and per curved triangle (not used); per curved triangle (a1, a2, a3, a4); the metal list;
// the matrix size; one character; the node count N and N node records; per mode its
// number, its frequency (MHz) and twelve records of one real (the mode table).
// Unformatted coefficient file: per straight triangle and mode the records (number),
// (normalisation), (r1 r2 r3 z1 z2 z3), (c1..c10); per curved triangle and mode (number),
// (normalisation a1..a4), (r1 r2 r3 z1 z2 z3), (c1..c10).
//
// A curved triangle has its side from vertex 1 to vertex 3 curved:
//   r(eta) = r1 + eta (r3 - r1) + (1 - eta) eta (a1 + a2 eta),
//   z(eta) = z1 + eta (z3 - z1) + (1 - eta) eta (a3 + a4 eta),  0 <= eta <= 1.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

#include "tracking/cavities/cavity.hpp"

namespace kvora::cavities {

// Reads mode `mode` of the FEM files of `name` into map m of `femcavity` (frequency in
// MHz into `freq`), then derives the mesh extent (fem_minmax) and builds the triangle hash
// (settrihash).  With `info` it also keeps the metal-boundary list and the mode table.
void read_fem(const std::string& name, int mode, int m, double& freq, bool info);

// A text file read line by line: each line without its first column, at most 130
// characters.
class FemLines {
 public:
  explicit FemLines(const std::string& path);
  bool is_open() const { return open_; }
  const std::string& path() const { return path_; }
  // Next line; false at the end of the file.
  bool next(std::string& line);
  void rewind();

 private:
  std::string path_;
  std::ifstream in_;
  bool open_ = false;
};

// Reads lines until one holds `marker` and returns it in `line`.  At the end of the file
// the file is rewound, `line` is blank and the result false.
bool skip_until(FemLines& f, std::string_view marker, std::string& line);

// Colon field N of `line` (N >= 1); empty for N <= 0.
std::string extr_field(std::string_view line, int n);

// Reads one line and the real in its colon field N.  At the end of the file or when the
// field holds no number: "unexspected end of file or file read error" and the end of the
// program.
double readln(FemLines& f, int n);

// Extent of the mesh of map m: fem_zmin (at most 1000), fem_zmax (at least 0), fem_rmax.
void fem_minmax(int m);

// Smallest and largest value of coef[0] + coef[1] x + coef[2] x^2 + coef[3] x^3 for
// x0 <= x <= x1.
void get_minmax3(double& lo, double& hi, const double (&coef)[4], double x0, double x1);

// The curved side of curved triangle c of map m as cubic polynomials in eta: z(eta) in zc,
// r(eta) in rc.
void curved_side(int c, int m, double (&zc)[4], double (&rc)[4]);

}  // namespace kvora::cavities
