// Scan set-up: the record of the scan, the table of the values a scan may change, the
// parsing of SCAN_PARA, and `ini_scan`.
#include "tracking/studies/scanning.hpp"

#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>

#include "tracking/cavities/cavity.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/output_tables.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/elements/dipole.hpp"
#include "tracking/elements/element_groups.hpp"
#include "tracking/elements/laser.hpp"
#include "tracking/elements/quadrupole.hpp"
#include "tracking/elements/solenoid.hpp"
#include "tracking/input/output_points.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/input/steering.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "tracking/studies/figures_of_merit.hpp"
#include "tracking/studies/scan_state.hpp"

namespace kvora::studies {

// The objects the header declares extern. The pointers in scan_mod start out null, so nothing may
// be stored through set_point until ini_scan has matched a name and set it.
Scanning scanning;
ScanMod scan_mod;
UpdateScan updatescan;
SaveLog save_log;

namespace {

namespace cav = ::kvora::cavities;
namespace el = ::kvora::elements;
using deck::contrl;

// Degrees to radians of a scanned cavity phase, as the deck reader converts PHI.
constexpr double phase_deg_to_rad = 0.017453292519944444;
// The window mode's arrival tolerance: the smaller of 1e-4 m and this share of the point
// spacing, a single-precision 0.1.
constexpr double max_window_tolerance = 1.0e-4;
// Widened to double, 0.1f is about 0.1000000015, so the tolerance differs from a tenth of the
// spacing in the ninth digit. Writing 0.1 as a double would shift it slightly.
constexpr float window_tolerance_share = 0.1f;

// Label set handed to the figures of merit; lines 3 and 4 name the scanned parameter.
LabelSet scan_label;

// How a row uses the index of SCAN_PARA.
enum class IndexUse {
  // One index is accepted here and stored in jj without a range check, because place_index returns
  // early for these rows. Two indices still stop the program.
  none,       // read but not used (run parameters, the shared plasma model)
  element,    // element number jj, not shown in the title
  titled,     // element number jj, shown after the title
  phase,      // cavity number 0 .. 500 (0: the offset common to all cavities), titled
  taper,      // coefficient j1 (1..4) and cavity jj, titled with both
};

using Target = double* (*)(int jj, int j1);

// One scannable value. The target is a function rather than a stored address, so the element is
// picked when ini_scan calls it with jj and j1. It does no range check of its own, so place_index
// must have passed first. Rows that share a name need te to tell them apart, since the first
// acceptable row wins.
struct ScanRow {
  std::string_view name;
  int elem;
  IndexUse use;
  std::string_view title;
  std::string_view axis;
  Target target;
  int te = -1;  // MAXE: 0 only for a cavity that is not TE_, 1 only for a TE_ cavity
};

// The scannable values, in the order in which they are tried.
const ScanRow scan_rows[] = {
    // Beam and run parameters.
    {"H_MAX", fam_run, IndexUse::none, "maximum Runge-Kutta time step", "\\fitime ns", [](int, int) { return &deck::input.H_MAX; }},
    {"H_MIN", fam_run, IndexUse::none, "minimum Runge-Kutta time step", "\\fitime ns", [](int, int) { return &deck::input.H_MIN; }},
    {"N_MIN", fam_run, IndexUse::none, "average number of emitted particles per step", "\\finumber of particles", [](int, int) { return &spacecharge::grid.N_MIN; }},
    {"EXP_CONTROL", fam_run, IndexUse::none, "expansion control parameter", "\\fiexpansion control parameter", [](int, int) { return &spacecharge::grid.EXP_CONTROL; }},
    {"XOFF", fam_run, IndexUse::none, "horizontal beam offset", "\\fioffset mm", [](int, int) { return &deck::input.XOFF; }},
    {"YOFF", fam_run, IndexUse::none, "vertical beam offset", "\\fioffset mm", [](int, int) { return &deck::input.YOFF; }},
    {"XYRMS", fam_run, IndexUse::none, "rms beam size", "\\fitransverse rms beam size mm", [](int, int) { return &deck::input.XYRMS; }},
    {"XRMS", fam_run, IndexUse::none, "rms beam size", "\\fihorizontal rms beam size mm", [](int, int) { return &deck::input.XRMS; }},
    {"YRMS", fam_run, IndexUse::none, "rms beam size", "\\fivertical rms beam size mm", [](int, int) { return &deck::input.YRMS; }},
    {"COR_PX", fam_run, IndexUse::none, "beam divergence", "\\ficorrelated horizontal beam divergence mrad", [](int, int) { return &deck::input.COR_PX; }},
    {"COR_PY", fam_run, IndexUse::none, "beam divergence", "\\ficorrelated vertical beam divergence mrad", [](int, int) { return &deck::input.COR_PY; }},
    {"ZRMS", fam_run, IndexUse::none, "bunch length", "\\firms bunch length mm", [](int, int) { return &deck::input.ZRMS; }},
    {"TOFF", fam_run, IndexUse::none, "delay time", "\\fitime ns", [](int, int) { return &deck::input.TOFF; }},
    {"TRMS", fam_run, IndexUse::none, "emission time", "\\fitime ns", [](int, int) { return &deck::input.TRMS; }},
    {"TAU", fam_run, IndexUse::none, "emission delay", "\\fitime ns", [](int, int) { return &deck::input.TAU; }},
    {"QBUNCH", fam_run, IndexUse::none, "bunch charge", "\\fibunch charge nC", [](int, int) { return &deck::input.QBUNCH; }},
    {"Q_SCHOTTKY", fam_run, IndexUse::none, "linear Schottky parameter", "\\filinear Schottky parameter nC m/MV", [](int, int) { return &deck::input.Q_SCHOTTKY; }},
    {"SRT_Q_SCHOTTKY", fam_run, IndexUse::none, "SRT-Schottky parameter", "\\fiSRT-Schottky parameter nC (m/MV)\\u1/2\\d", [](int, int) { return &deck::input.SRT_Q_SCHOTTKY; }},
    {"DEBUNCH", fam_run, IndexUse::none, "bunch length cut off", "\\gs\\fiz cut off", [](int, int) { return &deck::bunch.DEBUNCH; }},
    // Element groups.
    {"MOD_XOFF", fam_group, IndexUse::titled, "horizontal offset of module no. ", "\\fioffset m", [](int j, int) { return &el::mod_para.MOD_XOFF(j); }},
    {"MOD_YOFF", fam_group, IndexUse::titled, "vertical offset of module no. ", "\\fioffset m", [](int j, int) { return &el::mod_para.MOD_YOFF(j); }},
    {"MOD_ZOFF", fam_group, IndexUse::titled, "longitudinal offset of module no. ", "\\fioffset m", [](int j, int) { return &el::mod_para.MOD_ZOFF(j); }},
    {"MOD_XROT", fam_group, IndexUse::titled, "horizontal tilt of module no. ", "\\fitilt angle rad", [](int j, int) { return &el::mod_para.MOD_XROT(j); }},
    {"MOD_YROT", fam_group, IndexUse::titled, "vertical tilt of module no. ", "\\fitilt angle rad", [](int j, int) { return &el::mod_para.MOD_YROT(j); }},
    {"MOD_ZROT", fam_group, IndexUse::titled, "role angle of module no. ", "\\fitilt angle rad", [](int j, int) { return &el::mod_para.MOD_ZROT(j); }},
    {"MOD_ZPOS", fam_group, IndexUse::titled, "position of module no. ", "\\fiposition m", [](int j, int) { return &el::mod_para.MOD_ZPOS(j); }},
    {"MOD_PHASE", fam_group, IndexUse::titled, "phase of module no. ", "\\fiphase deg", [](int j, int) { return &el::mod_para.MOD_PHASE(j); }},
    {"MOD_EFIELD", fam_group, IndexUse::titled, "field strength of module no. ", "\\firel. field strength", [](int j, int) { return &el::mod_para.MOD_EFIELD(j); }},
    {"MOD_BFIELD", fam_group, IndexUse::titled, "strength of module no. ", "\\firel. strength", [](int j, int) { return &el::mod_para.MOD_BFIELD(j); }},
    // Apertures.
    {"AP_R", fam_aperture, IndexUse::titled, "aperture radius no. ", "\\firadius m", [](int j, int) { return &el::c_aperture.AP_R(j); }},
    {"A_POS", fam_aperture, IndexUse::titled, "position of aperture no. ", "\\fiposition m", [](int j, int) { return &el::c_aperture.A_POS(j); }},
    {"A_XOFF", fam_aperture, IndexUse::titled, "horizontal offset of aperture no. ", "\\fioffset m", [](int j, int) { return &el::c_aperture.A_XOFF(j); }},
    {"A_YOFF", fam_aperture, IndexUse::titled, "vertical offset of aperture no. ", "\\fioffset m", [](int j, int) { return &el::c_aperture.A_YOFF(j); }},
    {"A_XROT", fam_aperture, IndexUse::titled, "horizontal tilt of aperture no. ", "\\fitilt angle rad", [](int j, int) { return &el::c_aperture.A_XROT(j); }},
    {"A_YROT", fam_aperture, IndexUse::titled, "vertical tilt of aperture no. ", "\\fitilt angle rad", [](int j, int) { return &el::c_aperture.A_YROT(j); }},
    {"A_ZROT", fam_aperture, IndexUse::titled, "tilt of aperture no. ", "\\fitilt angle rad", [](int j, int) { return &el::c_aperture.A_ZROT(j); }},
    // Cavities and plasma elements.
    {"NUE", fam_cavity, IndexUse::titled, "frequency of cavity no. ", "\\fifrequency GHz", [](int j, int) { return &cav::cavity.NUE(j); }},
    {"PHI", fam_cavity, IndexUse::phase, "phase of cavity no. ", "\\fiphase deg", [](int j, int) { return &cav::cavity.c_phi_rad(j); }},
    {"MAXE", fam_cavity, IndexUse::titled, "gradient of cavity no. ", "\\figradient MV/m", [](int j, int) { return &cav::cavity.MAXE(j); }, 0},
    {"MAXE", fam_cavity, IndexUse::titled, "field of cavity no. ", "\\fiBz-field T", [](int j, int) { return &cav::cavity.MAXE(j); }, 1},
    {"FLATNESS", fam_cavity, IndexUse::titled, "field flatness of cavity no. ", "\\fifield flatness", [](int j, int) { return &cav::cavity.FLATNESS(j); }},
    {"K_WAVE", fam_cavity, IndexUse::titled, "wave number of cavity no. ", "\\fiwave number", [](int j, int) { return &cav::cavity.K_WAVE(j); }},
    {"C_XOFF", fam_cavity, IndexUse::titled, "horizontal offset of cavity no. ", "\\fioffset m", [](int j, int) { return &cav::cavity.C_XOFF(j); }},
    {"C_YOFF", fam_cavity, IndexUse::titled, "vertical offset of cavity no. ", "\\fioffset m", [](int j, int) { return &cav::cavity.C_YOFF(j); }},
    {"C_XROT", fam_cavity, IndexUse::titled, "horizontal tilt of cavity no. ", "\\fitilt angle rad", [](int j, int) { return &cav::cavity.C_XROT(j); }},
    {"C_YROT", fam_cavity, IndexUse::titled, "vertical tilt of cavity no. ", "\\fitilt angle rad", [](int j, int) { return &cav::cavity.C_YROT(j); }},
    {"C_ZROT", fam_cavity, IndexUse::titled, "tilt of cavity no. ", "\\fitilt angle rad", [](int j, int) { return &cav::cavity.C_ZROT(j); }},
    {"C_POS", fam_cavity, IndexUse::titled, "position of cavity no. ", "\\fiposition m", [](int j, int) { return &cav::cavity.C_POS(j); }},
    {"E_A0", fam_cavity, IndexUse::none, "normalized vector potential", "\\fia\\d0", [](int, int) { return &cav::plasmacavity.E_A0; }},
    {"E_Z0", fam_cavity, IndexUse::none, "position of laser focus", "\\fiposition m", [](int, int) { return &cav::plasmacavity.E_Z0; }},
    {"P_N", fam_cavity, IndexUse::none, "plasma density", "\\fiplasma density cm\\u-3", [](int, int) { return &cav::plasmacavity.P_N; }},
    {"ZETA", fam_cavity, IndexUse::none, "distance laser-electron", "\\gz m", [](int, int) { return &cav::plasmacavity.ZETA; }},
    {"P_I0", fam_cavity, IndexUse::element, "plasma current", "\\gI0 A", [](int j, int) { return &cav::cavity.P_I0(j); }},
    {"P_TAPER_U", fam_cavity, IndexUse::taper, "Taper parameter", "g m\\u-1", [](int j, int k) { return &cav::cavity.P_TAPER_U(k, j); }},
    {"P_TAPER_D", fam_cavity, IndexUse::taper, "Taper parameter", "g m\\u-1", [](int j, int k) { return &cav::cavity.P_TAPER_D(k, j); }},
    {"P_A4", fam_cavity, IndexUse::element, "plasma lens nonlinearity", "arb. units", [](int j, int) { return &cav::cavity.P_A4(j); }},
    // Lasers.
    {"L_PHI", fam_laser, IndexUse::titled, "carrier envelope phase of laser no. ", "\\fiphase rad", [](int j, int) { return &el::laser.L_PHI(j); }},
    {"L_EPEAK", fam_laser, IndexUse::titled, "peak field of laser no. ", "\\figradient V/m", [](int j, int) { return &el::laser.L_EPEAK(j); }},
    {"L_E0", fam_laser, IndexUse::titled, "pulse energy of laser no. ", "\\fienergy J", [](int j, int) { return &el::laser.L_E0(j); }},
    {"L_POW", fam_laser, IndexUse::titled, "pulse power of laser no. ", "\\fipower W", [](int j, int) { return &el::laser.L_POW(j); }},
    {"L_A0", fam_laser, IndexUse::titled, "norm. vector potential of laser no. ", "\\fia0", [](int j, int) { return &el::laser.L_A0(j); }},
    {"L_TAU", fam_laser, IndexUse::titled, "pulse length of laser no. ", "\\fipulse length s", [](int j, int) { return &el::laser.L_TAU(j); }},
    {"L_XOFF", fam_laser, IndexUse::titled, "horizontal offset of laser no. ", "\\fioffset m", [](int j, int) { return &el::laser.L_XOFF(j); }},
    {"L_YOFF", fam_laser, IndexUse::titled, "vertical offset of laser no. ", "\\fioffset m", [](int j, int) { return &el::laser.L_YOFF(j); }},
    {"L_XROT", fam_laser, IndexUse::titled, "horizontal tilt of laser no. ", "\\fitilt angle rad", [](int j, int) { return &el::laser.L_XROT(j); }},
    {"L_YROT", fam_laser, IndexUse::titled, "vertical tilt of laser no. ", "\\fitilt angle rad", [](int j, int) { return &el::laser.L_YROT(j); }},
    {"L_ZROT", fam_laser, IndexUse::titled, "tilt of laser no. ", "\\fitilt angle rad", [](int j, int) { return &el::laser.L_ZROT(j); }},
    {"L_F", fam_laser, IndexUse::titled, "focus position of laser no. ", "\\fiposition m", [](int j, int) { return &el::laser.L_F(j); }},
    {"L_SIG0", fam_laser, IndexUse::titled, "beam size at focus of laser no. ", "\\firms beam size m", [](int j, int) { return &el::laser.L_SIG0(j); }},
    {"L_ZSTART", fam_laser, IndexUse::titled, "startposition of laser no. ", "\\fiposition m", [](int j, int) { return &el::laser.L_ZSTART(j); }},
    {"L_TSTART", fam_laser, IndexUse::titled, "start time of laser no. ", "\\fitime ns", [](int j, int) { return &el::laser.L_TSTART(j); }},
    {"L_DELTA", fam_laser, IndexUse::titled, "polarization state of laser no. ", "\\fidelta", [](int j, int) { return &el::laser.L_DELTA(j); }},
    // Solenoids.
    {"MAXB", fam_solenoid, IndexUse::titled, "magnetic field of solenoid no. ", "\\fimax. magnetic field T", [](int j, int) { return &el::sol.MAXB(j); }},
    {"S_XOFF", fam_solenoid, IndexUse::titled, "horizontal offset of solenoid no. ", "\\fioffset m", [](int j, int) { return &el::sol.S_XOFF(j); }},
    {"S_YOFF", fam_solenoid, IndexUse::titled, "vertical offset of solenoid no. ", "\\fioffset m", [](int j, int) { return &el::sol.S_YOFF(j); }},
    {"S_POS", fam_solenoid, IndexUse::titled, "position of solenoid no. ", "\\fiposition m", [](int j, int) { return &el::sol.S_POS(j); }},
    {"S_XROT", fam_solenoid, IndexUse::titled, "horizontal tilt of solenoid no. ", "\\fitilt angle rad", [](int j, int) { return &el::sol.S_XROT(j); }},
    {"S_YROT", fam_solenoid, IndexUse::titled, "vertical tilt of solenoid no. ", "\\fitilt angle rad", [](int j, int) { return &el::sol.S_YROT(j); }},
    // Quadrupoles.
    {"Q_GRAD", fam_quadrupole, IndexUse::titled, "gradient of quadrupole (group) no. ", "\\fiquadrupole gradient  T/m", [](int j, int) { return &el::quad.Q_GRAD(j); }},
    {"Q_K", fam_quadrupole, IndexUse::titled, "strength of quadrupole (group) no. ", "\\fiquadrupole strength m\\u-1\\d", [](int j, int) { return &el::quad.Q_K(j); }},
    {"Q_POS", fam_quadrupole, IndexUse::titled, "position of quadrupole (group) no. ", "\\fiquadrupole position m", [](int j, int) { return &el::quad.Q_POS(j); }},
    {"Q_XOFF", fam_quadrupole, IndexUse::titled, "horizontal offset of quadrupole (group) no. ", "\\fioffset m", [](int j, int) { return &el::quad.Q_XOFF(j); }},
    {"Q_YOFF", fam_quadrupole, IndexUse::titled, "vertical offset of quadrupole (group) no. ", "\\fioffset m", [](int j, int) { return &el::quad.Q_YOFF(j); }},
    {"Q_ZROT", fam_quadrupole, IndexUse::titled, "tilt of quadrupole (group) no. ", "\\fitilt angle rad", [](int j, int) { return &el::quad.Q_ZROT(j); }},
    {"Q_XROT", fam_quadrupole, IndexUse::titled, "horizontal tilt of quadrupole (group) no. ", "\\fitilt angle rad", [](int j, int) { return &el::quad.Q_XROT(j); }},
    {"Q_YROT", fam_quadrupole, IndexUse::titled, "vertical tilt of quadrupole (group) no. ", "\\fitilt angle rad", [](int j, int) { return &el::quad.Q_YROT(j); }},
    // Dipoles.
    {"D_RADIUS", fam_dipole, IndexUse::titled, "bending radius of dipole no. ", "\\firadius m", [](int j, int) { return &el::dipole.D_RADIUS(j); }},
    {"D_STRENGTH", fam_dipole, IndexUse::titled, "strength of dipole no. ", "\\fiB T", [](int j, int) { return &el::dipole.D_STRENGTH(j); }},
    {"D_XOFF", fam_dipole, IndexUse::titled, "horizontal offset of dipole no. ", "\\fioffset m", [](int j, int) { return &el::dipole.D_XOFF(j); }},
    {"D_YOFF", fam_dipole, IndexUse::titled, "vertical offset of dipole no. ", "\\fioffset m", [](int j, int) { return &el::dipole.D_YOFF(j); }},
    {"D_XROT", fam_dipole, IndexUse::titled, "horizontal tilt of dipole no. ", "\\fitilt angle rad", [](int j, int) { return &el::dipole.D_XROT(j); }},
    {"D_YROT", fam_dipole, IndexUse::titled, "vertical tilt of dipole no. ", "\\fitilt angle rad", [](int j, int) { return &el::dipole.D_YROT(j); }},
    {"D_ZROT", fam_dipole, IndexUse::titled, "tilt of dipole no. ", "\\fitilt angle rad", [](int j, int) { return &el::dipole.D_ZROT(j); }},
};

// Number of elements a family holds at most, and its name in messages.
struct Capacity {
  // Highest valid element number, not one past it: place_index accepts an index equal to n.
  int n;
  const char* what;
};
// The default covers fam_run, whose rows all use IndexUse::none, so place_index returns before it
// asks for their capacity. A run row with any other index use would get capacity 0 and have every
// element number from 1 upwards refused.
Capacity capacity_of(int elem) {
  switch (elem) {
    case fam_cavity: return {cav::max_cavities, "cavities"};
    case fam_solenoid: return {el::max_solenoids, "solenoids"};
    case fam_quadrupole: return {el::max_quadrupoles, "quadrupoles"};
    case fam_aperture: return {el::max_apertures, "apertures"};
    case fam_dipole: return {el::max_dipoles, "dipoles"};
    case fam_group: return {el::max_groups, "element groups"};
    case fam_laser: return {el::max_lasers, "lasers"};
    default: return {0, ""};
  }
}
// Upper end of the first index of P_TAPER_U and P_TAPER_D. The limit appears in the error text as
// well, so both follow from this one constant.
constexpr int max_taper_coefficient = 4;

// SCAN_PARA taken apart: the name, and the index as written.
struct ParsedName {
  // Upper case makes the lookup independent of how the deck spells the name, since match_row
  // compares exactly and the table is written in capitals.
  std::string name;       // upper-cased, without the index
  bool has_index = false;
  bool two_indices = false;
  int first = 0;          // the single index, or the first of two
  int second = 0;         // the second of two
  // One index is kept without its brackets, two are kept with them: Q_GRAD(3) gives 3, while
  // P_TAPER_U(2,5) gives (2,5). Blanks inside the brackets are preserved, and without an index the
  // string is empty.
  std::string set_index;  // what the title shows
};

// The callers have no return after this call and go on as if the input were good, so it must not
// come back. The text argument is the parameter as the deck wrote it, index included.
[[noreturn]] void bad_scan_para(const std::string& text, const std::string& what) {
  core::fatal({"", "          Error in SCAN_PARA = " + text + " (deck " + std::string(core::trim_right(deck::fnames.deck)) + ")",
               "          " + what, "          Program stops", ""});
}

// An integer in free format: blanks around it allowed, nothing else.
bool read_index(std::string_view text, int& value) {
  // The first and last non-blank positions frame the number: for " 12 " they are 1 and 2, so two
  // characters are passed on. A blank or empty text has no such position and is refused, which is
  // how NAME() ends in an error.
  const auto b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return false;
  const auto e = text.find_last_not_of(' ');
  long v = 0;
  // The limits keep the later cast from long to int exact. Negative numbers and zero are valid
  // here; place_index decides whether they make sense for the row. On failure the caller's value
  // is left untouched.
  if (!core::parse_int(text.substr(b, e - b + 1), v) || v < -1000000 || v > 1000000) return false;
  value = static_cast<int>(v);
  return true;
}

// Splits the text at the first opening bracket and checks syntax, without looking at the table.
// For example, p_taper_u(2, 5) gives the name P_TAPER_U, first 2, second 5 and set_index (2, 5).
// Whether the name exists and the numbers fit is left to match_row and place_index.
ParsedName parse_scan_para(const std::string& text) {
  ParsedName p;
  const std::string_view t = core::trim_right(text);
  const auto open = t.find('(');
  // A bare name is complete as it stands. has_index stays false, so ini_scan's default element
  // number 1 remains in force.
  if (open == std::string_view::npos) {
    p.name = core::upper_copy(t);
    return p;
  }
  // The search starts at the opening bracket, so a closing bracket earlier in the text does not
  // count. The first one found ends the index; a second one then falls under the text that may not
  // follow.
  const auto close = t.find(')', open);
  if (close == std::string_view::npos) bad_scan_para(text, "the index has no closing bracket");
  // Blanks after the bracket are allowed. When the bracket is the last character the search starts
  // at the end of the text and finds nothing, which is the good case.
  if (t.find_first_not_of(' ', close + 1) != std::string_view::npos)
    bad_scan_para(text, "text follows the closing bracket of the index");
  // The part between the brackets: for PHI(3), open is 3 and close is 5, so one character is taken
  // from position 4.
  const std::string_view inside = t.substr(open + 1, close - open - 1);
  p.has_index = true;
  // The first comma alone separates the indices. Any further comma stays in the second part, which
  // must then read as a single integer.
  const auto comma = inside.find(',');
  if (comma == std::string_view::npos) {
    if (!read_index(inside, p.first)) bad_scan_para(text, "the index \"" + std::string(inside) + "\" is not an integer");
    p.set_index = std::string(inside);
  } else {
    p.two_indices = true;
    // Each side of the comma may carry its own blanks, because read_index strips them. An empty
    // side, as in (2,), is refused.
    if (!read_index(inside.substr(0, comma), p.first) || !read_index(inside.substr(comma + 1), p.second))
      bad_scan_para(text, "the indices \"" + std::string(inside) + "\" are not two integers");
    p.set_index = std::string(t.substr(open, close - open + 1));
  }
  // Trimming again allows blanks between name and bracket, so PHI (3) is looked up as PHI.
  p.name = core::upper_copy(core::trim_right(t.substr(0, open)));
  return p;
}

// Element number and coefficient of the matched row, checked against the capacities.
void place_index(const std::string& text, const ScanRow& row, const ParsedName& p, ScanMod& s) {
  // For taper rows the coefficient comes first and the cavity second, while every other row has
  // its element number in first. Swapping the two assignments would address a different
  // coefficient and cavity.
  if (row.use == IndexUse::taper) {
    if (!p.two_indices)
      bad_scan_para(text, std::string(row.name) + " takes two indices: " + std::string(row.name) + "(coefficient, cavity)");
    // j1 is checked here because the capacity test further down looks at jj alone.
    if (p.first < 1 || p.first > max_taper_coefficient)
      bad_scan_para(text, "coefficient " + std::to_string(p.first) + " outside 1 ... " + std::to_string(max_taper_coefficient));
    s.j1 = p.first;
    s.jj = p.second;
  } else {
    if (p.two_indices) bad_scan_para(text, std::string(row.name) + " takes one index");
    // Without an index jj keeps the value the caller put there, which ini_scan sets to 1; Q_GRAD
    // and Q_GRAD(1) therefore select the same element.
    if (p.has_index) s.jj = p.first;
  }
  // Values that exist once have no element number to check. This return also keeps run parameters
  // away from capacity_of, which knows no capacity for them.
  if (row.use == IndexUse::none) return;
  const Capacity cap = capacity_of(row.elem);
  // PHI is the one row that accepts 0, the offset common to all cavities. The other indexed rows
  // start at 1.
  const int lo = row.use == IndexUse::phase ? 0 : 1;
  // This check must come before the row's target is called, because the target uses jj directly as
  // an array index.
  if (s.jj < lo || s.jj > cap.n)
    bad_scan_para(text, "element number " + std::to_string(s.jj) + " outside " + std::to_string(lo) + " ... " +
                            std::to_string(cap.n) + " (" + cap.what + ")");
}

// Takes the first row whose name is equal and whose te condition, if it has one, fits cavity jj.
// The name must already be in upper case. It runs before the range check, so jj may be any integer
// the parser accepted.
const ScanRow* match_row(const std::string& name, int jj) {
  for (const ScanRow& r : scan_rows) {
    if (r.name != name) continue;
    // Only the two MAXE rows get here. For a TE cavity te is true, so the row with te 0 is passed
    // over and the one with te 1 is returned, giving the field label in T; other cavities stop at
    // the first row with MV/m.
    if (r.te >= 0) {
      // Until the index is checked the cavity may lie outside the table: take it as not TE.
      const bool te = jj >= 1 && jj <= cav::max_cavities && cav::cavity.c_te(jj);
      if (te != (r.te == 1)) continue;
    }
    return &r;
  }
  // An unknown name is reported by the caller, which still has to test for null before using the
  // row.
  return nullptr;
}

// Stops a scan of an element family whose switch is off in the deck, and names the switch to turn
// on. Run parameters, dipoles and lasers have no branch here and pass.
void check_family_switch(int elem) {
  const char* message = nullptr;
  if (elem == fam_aperture && !contrl.LAPERT) message = "ERROR: Restart with LApert = .TRUE.";
  else if (elem == fam_cavity && !contrl.LEFIELD) message = "ERROR: Restart with LEfield = .TRUE.";
  else if (elem == fam_solenoid && !contrl.LBFIELD) message = "ERROR: Restart with LBfield = .TRUE.";
  else if (elem == fam_quadrupole && !contrl.LQUAD) message = "ERROR: Restart with LQuad = .TRUE.";
  else if (elem == fam_group && !contrl.LMODULE) message = "ERROR: Restart with LModule = .TRUE.";
  if (message != nullptr) core::fatal({"", std::string("          ") + message});
}

// Clears the listed switches in the run record itself and keeps no copy of their former values, so
// whatever needs one of them must read it before ini_scan reaches this call.
void scan_output_switches_off() {
  deck::Contrl& c = contrl;
  for (bool* f : {&c.EMITS, &c.C_EMITS, &c.TR_EMITS, &c.SUB_EMITS, &c.SIGMAS, &c.PHASES, &c.T_PHASES, &c.TRACKS,
                  &c.REFS, &c.LARMORS, &c.DENSITYS, &c.LANDFS, &c.TCHECKS, &c.CATHODES, &c.PHASE_SCAN, &c.l_emit2,
                  &c.l_fields_table})
    *f = false;
}

// The output points of a scan: ZSTOP alone, or S_DZ points over the z window.
void scan_output_points() {
  deck::Zdump& zd = deck::zdump;
  Scanning& s = scanning;
  // Without a z window the figures of merit need just the end of tracking, so one output point at
  // ZSTOP replaces those the deck asked for. The function returns here, leaving ZSTOP and tol as
  // they were.
  if (!s.z_window) {
    zd.ZEMIT = 1;
    zd.zpos(1) = zd.ZSTOP;
    zd.kind(1) = 1.0;
    zd.scrno(1) = 0;
    return;
  }
  // At least both ends of the window are needed; with one point the spacing below would divide by
  // zero. The raised number is written back to the record.
  if (s.S_DZ < 2) s.S_DZ = 2;
  // Written as a negated comparison so that a NaN limit is refused too, along with equal and
  // reversed limits.
  if (!(s.S_ZMAX > s.S_ZMIN))
    core::fatal({"", "          The z window of the scan is empty: S_ZMIN =" + core::fline("(1PG12.4)", s.S_ZMIN) +
                         " m, S_ZMAX =" + core::fline("(1PG12.4)", s.S_ZMAX) + " m",
                 "          S_ZMAX must lie beyond S_ZMIN", "          Program stops", ""});
  const int n = s.S_DZ;
  // The count must be in the record before check_output_capacity, which takes no argument, and
  // that check must come before the loop fills the points.
  zd.ZEMIT = n;
  deck::check_output_capacity();
  // In window mode tracking ends at the window's end, whatever ZSTOP the deck gave.
  zd.ZSTOP = s.S_ZMAX;
  // n points enclose n - 1 intervals: a window from 1 m to 2 m with 5 points has a spacing of 0.25
  // m and points at 1, 1.25, 1.5, 1.75 and 2 m.
  const double dz = (s.S_ZMAX - s.S_ZMIN) / (n - 1);
  for (int i = 1; i <= n; ++i) {
    // Each position is computed from the start of the window instead of from its predecessor, so
    // rounding errors do not add up along the points.
    zd.zpos(i) = s.S_ZMIN + (i - 1) * dz;
    zd.kind(i) = 1.0;
    zd.scrno(i) = 0;
  }
  // A spacing of 0.25 m would allow 0.025 m, so the fixed 1e-4 m applies. With 2.5e-4 m between
  // points the share gives about 2.5e-5 m and applies instead, keeping the tolerance well below
  // the distance to the next point.
  zd.tol = std::min(max_window_tolerance, static_cast<double>(window_tolerance_share) * dz);
}

// Brings every label line to the common width label_length before it goes into the label set.
std::string pad80(std::string_view s) { return core::to_width(s, label_length); }

}  // namespace

// The table of member pointers turns the number k into one of the ten separate members; its order
// must match their numbering. k is not checked, and a value outside 1 to 10 would index outside
// the table.
const double*& fom_ref(int k) {
  static const double* ScanMod::*const members[] = {&ScanMod::fom_1, &ScanMod::fom_2, &ScanMod::fom_3,
                                                    &ScanMod::fom_4, &ScanMod::fom_5, &ScanMod::fom_6,
                                                    &ScanMod::fom_7, &ScanMod::fom_8, &ScanMod::fom_9,
                                                    &ScanMod::fom_10};
  // The reference is to the member of the global scan_mod, so an assignment through it redirects
  // the figure of merit. It stays valid after reset_scanning, which assigns to the same object,
  // but the pointer in it is then null.
  return scan_mod.*members[k - 1];
}

// The run text is written before the name is asked for, and the length check sees the complete
// name, so the caller receives it after both steps.
std::string study_file_name(const std::string& kind) {
  deck::write_run_text();
  const std::string name = core::table_name(kind);
  core::refuse_long_output_name(name);
  return name;
}

// Reads through the pointer at each call, so the result follows the diagnostics as they update the
// value and must be fetched at the moment it is wanted.
double fom_value(int k) {
  const double* p = fom_ref(k);
  return p != nullptr ? *p : 0.0;
}

// Assigning fresh records restores the header's defaults, such as norm 1 and jj 1, and nulls
// set_point and the figure-of-merit pointers. The deck value a scan has overwritten is not put
// back.
void reset_scanning() {
  scanning = Scanning{};
  scan_mod = ScanMod{};
  updatescan = UpdateScan{};
  save_log = SaveLog{};
  scan_label = LabelSet{};
  reset_scan_search();
  reset_phase_scan();
  reset_figures_of_merit();
}

// The steps build on each other: the name is parsed, matched to a row, the index checked, and only
// then is the address of the value taken. Labels come before set_fom, which receives them, and the
// first value is stored before the element family is set up from it.
void ini_scan() {
  Scanning& s = scanning;
  ScanMod& m = scan_mod;

  // 1.-4. The value SCAN_PARA names.
  m.norm = 1.0;
  // scan_mod keeps its contents between loop passes, so the defaults are set again; otherwise a
  // name without an index would reuse the element number of the previous scan. j1 needs no
  // default, as taper rows set it and other targets ignore it.
  m.elem = fam_run;
  m.jj = 1;
  // A copy of the full text, needed because SCAN_PARA is overwritten below while place_index still
  // quotes the original in its messages.
  const std::string text(core::trim_right(s.SCAN_PARA));
  const ParsedName p = parse_scan_para(text);
  // From here on the record holds the bare name; the index survives in jj, j1 and the label text.
  s.SCAN_PARA = p.name;
  // Passes the element number on to tell the two MAXE rows apart: the single index, the second of
  // two, or 1 without an index.
  const ScanRow* row = match_row(p.name, p.has_index && !p.two_indices ? p.first : p.two_indices ? p.second : 1);
  if (row == nullptr) {
    std::cout << '\n'
              << "          No match for scanning parameter:  " << core::to_width(p.name, 24) << '\n'
              << "          Program stops\n\n";
    // The row is dereferenced right after this block, so the program has to end here.
    core::exit_prog();
  }
  place_index(text, *row, p, m);
  m.elem = row->elem;
  // The scan runs in degrees while the target holds radians: a scan value of -30 is stored as
  // about -0.5236. All other rows keep the factor 1.
  if (row->name == "PHI") m.norm = phase_deg_to_rad;
  // Points straight into the record of the deck or element, so each later store through it changes
  // the value the tracking uses.
  m.set_point = row->target(m.jj, m.j1);
  const bool titled = row->use == IndexUse::titled || row->use == IndexUse::phase || row->use == IndexUse::taper;
  // The titles of indexed rows end in a blank, so the index can be appended directly: PHI(3) gives
  // "phase of cavity no. 3".
  scan_label(3) = pad80(std::string(row->title) + (titled ? p.set_index : std::string()));
  scan_label(4) = pad80(row->axis);

  // 5., 6.
  check_family_switch(m.elem);
  std::cout << '\n' << "     Scanning " << scan_label(3) << '\n';

  // 7.
  set_fom(scan_label);

  // 8. The first value.
  if (s.S_NUMB < 2) {
    // With fewer than two values there is nothing to step through, and one value would make the
    // step below divide by zero. The scan is marked done and the deck value stays as it is; the
    // output switches and points are still set as for a scan.
    contrl.LSCAN = false;
    contrl.l_scan_done = true;
  } else {
    // Kept apart because S_NUMB counts down during the scan, while a later pass needs the full
    // number again.
    updatescan.n_points = s.S_NUMB;
    // set_value stays in the deck unit; the factor norm is applied just when storing into the
    // target.
    m.set_value = s.S_MIN;
    *m.set_point = m.norm * s.S_MIN;
    // Both ends are scanned: from -10 to 10 with 5 values the step is 20 / 4 = 5, giving -10, -5,
    // 0, 5 and 10. If S_MAX lies below S_MIN the step is negative and the scan runs downwards.
    m.d_set = (s.S_MAX - s.S_MIN) / (s.S_NUMB - 1);
    // Must follow the store above, since the element family is set up from the values now in its
    // record. It relies on m.elem as well.
    scan_rescale();
  }

  // 9.
  save_log.LMIRROR = contrl.LMIRROR;
  save_log.L_CURVED_CATHODE = contrl.L_CURVED_CATHODE;
  scan_output_switches_off();

  // 10.
  updatescan.first_step = true;
  updatescan.first_run = true;
  updatescan.refining = false;
  // Replaces the deck's output points and, in window mode, ZSTOP too, so code that needs the
  // deck's own points has to run earlier.
  scan_output_points();
}

}  // namespace kvora::studies
