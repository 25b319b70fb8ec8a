#include "tracking/input/family_setup.hpp"

#include <algorithm>
#include <climits>
#include <iostream>
#include <string>
#include <string_view>

#include "tracking/cavities/cavity.hpp"
#include "tracking/core/record_count.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/elements/dipole.hpp"
#include "tracking/elements/laser.hpp"
#include "tracking/elements/quadrupole.hpp"
#include "tracking/elements/solenoid.hpp"
#include "tracking/input/alloc.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/curved_cathode.hpp"
#include "tracking/wakes/wakefield.hpp"

namespace kvora::deck {

namespace cav = ::kvora::cavities;
namespace el = ::kvora::elements;

namespace {

// Degrees to radians for the cavity phases: the factor the program has always used, a
// little above the nearest double to pi/180 (0.017453292519943295).
constexpr double phase_deg_to_rad = 0.017453292519944444;

// Characters of a file name that the record count looks at.
constexpr int file_name_length = 150;

std::ostream& out() { return std::cout; }

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& ch : u)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return u;
}

bool is_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

std::string trim_right(std::string_view s) {
  const auto end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

// The text blank padded (or cut) to n characters, as a fixed-length text is written.
std::string padded(std::string_view s, std::size_t n) {
  std::string p(s.substr(0, std::min(s.size(), n)));
  p.resize(n, ' ');
  return p;
}

void family_header(const char* title) { out() << ' ' << std::string(74, '-') << '\n' << title << "\n\n"; }

[[noreturn]] void too_many_elements(const std::string& family, int capacity, const char* parameter) {
  core::fatal({" Number of " + family + " elements is too high", " Maximum is set to: " + std::to_string(capacity),
               " Reduce number of " + family + " elements, or",
               std::string(" increase parameter ") + parameter + " and recompile", " Program stops"});
}

// Counts the names of a list with one spare entry up to its first blank one; a name in
// the spare entry stops the program with the capacity message of the family.
template <class List>
int count_names(const List& names, int capacity, const std::string& family, const char* parameter) {
  int n = 0;
  while (n < capacity + 1 && !is_blank(names(n + 1))) ++n;
  if (n > capacity) too_many_elements(family, capacity, parameter);
  return n;
}

int record_count(const std::string& file) {
  int n = 0;
  core::get_size(file, n, file_name_length);
  return n;
}

// An integer read in free format from the start of `text`: blanks, an optional sign,
// digits, then the end or a value separator (blank, comma, slash).  False when the text
// does not hold such an integer.
bool read_free_integer(std::string_view text, int& value) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return false;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  long v = 0;
  const std::size_t first_digit = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    v = v * 10 + (text[i++] - '0');
    if (v > INT_MAX) return false;
  }
  if (i == first_digit) return false;
  if (i < text.size() && text[i] != ' ' && text[i] != ',' && text[i] != '/') return false;
  value = static_cast<int>(negative ? -v : v);
  return true;
}

// ---- Cavities.

void clear_cavity_flags() {
  cav::Cavity& c = cav::cavity;
  for (auto* f : {&c.c_rising, &c.c_decaying, &c.c_gauss, &c.c_tw, &c.c_dlw, &c.c_taper, &c.c_static, &c.c_magnetostatic,
                  &c.c_plasma, &c.c_lens, &c.c_a0_map, &c.c_3d, &c.c_e3d, &c.c_pointer, &c.c_fem, &c.c_grid_eb,
                  &c.c_grid_all})
    f->fill(false);
  c.c_te.fill(false);
  c.c_dx.fill(false);
  c.c_dy.fill(false);
  for (auto* i : {&c.c_map3d, &c.c_pointer_target, &c.c_fem_map, &c.c_plasma_map}) i->fill(0);
}

// A cavity that reuses the 3D map of an earlier cavity: `POINT@(n)` in its base name.
// The target must be an earlier cavity with a map of the same kind; it is checked before
// anything of cavity n is read.
void point_to_map(int j, const std::string& base) {
  cav::Cavity& c = cav::cavity;
  const auto open = base.find('(');
  const auto close = base.find(')');
  std::string text;
  if (open != std::string::npos && close != std::string::npos && close > open)
    text = base.substr(open + 1, close - open - 1);
  int n = 0;
  const bool readable = read_free_integer(text, n);
  const bool valid = readable && n >= 1 && n < j && ((c.c_3d(j) && c.c_3d(n)) || (c.c_e3d(j) && c.c_e3d(n)));
  if (!valid) {
    const std::string target = readable ? std::to_string(n) : "\"" + text + "\"";
    core::fatal({" Error in field pointer definition",
                 " Cavity no.: " + target + " is not a valid target (FILE_EFIELD(" + std::to_string(j) +
                     ") = " + trim_right(c.FILE_EFIELD(j)) + ")",
                 " Program stops"});
  }
  c.c_pointer_target(j) = n;
  c.c_map3d(j) = c.c_map3d(n);
  c.c_grid_eb(j) = c.c_grid_eb(n);
  c.c_grid_all(j) = c.c_grid_all(n);
  c.c_te(j) = c.c_te(n);
  c.c_dx(j) = c.c_dx(n);
  c.c_dy(j) = c.c_dy(n);
  c.c_static(j) = c.c_static(n);
  if (c.c_static(j)) c.NUE(j) = 0.0;
}

struct CavityCounters {
  int maps = 0;      // 3D map names seen
  int pointers = 0;  // of them, pointers to another cavity's map
  int fem = 0;       // finite-element meshes
};

// Classifies cavity j by its time dependence and the base name of its field file, and
// measures its files.  Returns the record count of its table.
int classify_cavity(int j, CavityCounters& k) {
  cav::Cavity& c = cav::cavity;
  AllocValues& a = alloc_values;
  const std::string base = upper_base_name(c.FILE_EFIELD(j));

  // 1. Time dependence and beam loading.
  const std::string t_dep = upper(trim_right(cav::local_cavity.T_DEPENDENCE(j)));
  if (t_dep == "FILL" || t_dep == "DECAY") {
    (t_dep == "FILL" ? c.c_rising : c.c_decaying)(j) = true;
    c.c_time_dep = true;
    contrl.l_fields_table = true;
  } else if (t_dep == "GAUSS") {
    c.c_gauss(j) = true;
  }
  if (c.E_STORED(j) != 0.0) {
    c.c_beam_loading = true;
    contrl.l_fields_table = true;
  }

  // 2. Kind prefixes, each on its own.
  if (base.starts_with("DX_")) c.c_dx(j) = true;
  if (base.starts_with("DY_")) c.c_dy(j) = true;
  if (base.starts_with("TE_")) c.c_te(j) = true;
  if (base.starts_with("TWS")) c.c_tw(j) = true;
  if (base.starts_with("TAPER")) (cav::tapered_structures_offered() ? c.c_taper : c.c_dlw)(j) = true;
  if (base.starts_with("DLW")) c.c_dlw(j) = true;

  // 3. Static fields.
  if (base.starts_with("DC") || c.NUE(j) == 0.0 || c.EX_STAT(j) || c.EY_STAT(j)) {
    c.c_static(j) = true;
    c.NUE(j) = 0.0;
  }
  if (c.BX_STAT(j) || c.BY_STAT(j) || c.BZ_STAT(j)) {
    c.c_magnetostatic(j) = true;
    c.c_te(j) = c.c_dx(j) = c.c_dy(j) = c.c_static(j) = false;
  }

  // 4. Plasma cavities and lenses.
  if (base.starts_with("PLASMA_LENS")) {
    c.c_lens(j) = true;
    c.c_static(j) = true;
    c.c_has_table(j) = false;
  } else if (base.starts_with("PLASMA")) {
    c.c_plasma(j) = true;
    if (base.size() == 6) c.c_has_table(j) = false;
    c.c_static(j) = false;
    if (!is_blank(c.FILE_A0(j))) {
      c.c_a0_map(j) = true;
      ++c.n_plasma_map;
      c.c_plasma_map(j) = c.n_plasma_map;
      int nx = 0, ny = 0, nz = 0;
      cav::get_plas_size(c.FILE_A0(j), nx, ny, nz);
      a.n_px = std::max(a.n_px, nx);
      a.n_py = std::max(a.n_py, ny);
      a.n_pz = std::max(a.n_pz, nz);
    }
  }

  // 5. 3D maps, own or reused.
  int records = 0;
  const bool e3d = base.starts_with("E3D");
  if (base.starts_with("3D") || base.substr(std::min<std::size_t>(3, base.size()), 2) == "3D" || e3d) {
    (e3d ? c.c_e3d : c.c_3d)(j) = true;
    ++k.maps;
    c.c_map3d(j) = k.maps - k.pointers;
    if (base.find("POINT@") != std::string::npos) {
      c.c_pointer(j) = true;
      ++k.pointers;
      point_to_map(j, base);
      records = 0;
    } else {
      int nx = 0, ny = 0, nz = 0;
      if (c.c_3d(j)) cav::get_maf_size(c.FILE_EFIELD(j), nx, ny, nz, records, j);
      else cav::get_eqd_size(c.FILE_EFIELD(j), nx, ny, nz, records, j);
      a.n_x = std::max(a.n_x, nx);
      a.n_y = std::max(a.n_y, ny);
      a.n_z = std::max(a.n_z, nz);
      const std::string grid = upper(cav::local_cavity.COM_GRID(j)).substr(0, 3);
      if (grid == "E,B") c.c_grid_eb(j) = true;
      else if (grid == "ALL") (c.c_static(j) ? c.c_grid_eb : c.c_grid_all)(j) = true;
    }
  } else if (base.starts_with("FEM")) {
    // 6. Finite-element modes, or an on-axis table.
    c.c_fem(j) = true;
    contrl.LFEM = true;
    ++k.fem;
    c.c_fem_map(j) = k.fem;
    int n_tri = 0, n_curved = 0, n_metal = 0;
    cav::get_fem_size(c.FILE_EFIELD(j), n_tri, n_curved, n_metal);
    a.n_tri = std::max(a.n_tri, n_tri);
    a.n_curved = std::max(a.n_curved, n_curved);
    a.n_metal = std::max(a.n_metal, n_metal);
    records = 2;
  } else {
    records = c.c_has_table(j) ? record_count(c.FILE_EFIELD(j)) : 6;
  }
  return records;
}

// ---- Lasers.

// Field model of a laser from its type text, the first keyword found deciding; -1 when
// there is none.
int laser_kind(const std::string& type_upper) {
  static constexpr std::pair<std::string_view, int> keywords[] = {
      {"RPL", 1}, {"GLB", 2}, {"CW", 0}, {"DATA", 3}, {"FB_GAUSS", 4},
      {"TEST_EZ0", 5}, {"FB_LGL", 6}, {"LGL", 7}, {"FLATTENED_GAUSS", 8},
  };
  for (const auto& [word, kind] : keywords)
    if (type_upper.find(word) != std::string::npos) return kind;
  return -1;
}

// ---- Dipoles.

// Species of the reference track from SPECIES: EL, PO, PR, HY, or ION with an ion number
// 1..10 whose mass the deck gives.
void reference_species() {
  el::Dipole& d = el::dipole;
  const std::string s = upper(trim_right(d.SPECIES));
  if (s.starts_with("EL")) d.d_species = core::kElectron;
  else if (s.starts_with("PO")) d.d_species = core::kPositron;
  else if (s.starts_with("PR")) d.d_species = core::kProton;
  else if (s.starts_with("HY")) d.d_species = core::kHydrogenIon;
  else if (s.starts_with("ION")) {
    const auto first = s.find_first_of("0123456789");
    if (first == std::string::npos) core::fatal({"Error: No ion type specified", "Program stops"});
    const auto last = s.find_last_of("0123456789");
    int ion = 0;
    if (!read_free_integer(std::string_view(s).substr(first, last - first + 1), ion))
      core::fatal({"Error: Cannot read the ion number of SPECIES = " + trim_right(d.SPECIES) + " in group DIPOLE",
                   "Program stops"});
    if (ion < 1 || ion > 10) core::fatal({"Error: Only ion numbers 1 to 10 valid", "Program stops"});
    if (input.ION_MASS(ion) == 0.0) core::fatal({"Error: No ion mass specified", "Program stops"});
    d.d_species = ion + 4;
  } else {
    // Without a species the reference track has no rest energy or charge to work with.
    core::fatal({"Error: Unknown species of the reference track: SPECIES = " + trim_right(d.SPECIES),
                 "Program stops"});
  }
}

}  // namespace

std::string upper_base_name(std::string_view file) {
  const auto slash = file.find_last_of("/\\");
  return upper(trim_right(slash == std::string_view::npos ? file : file.substr(slash + 1)));
}

std::string fields_table_format(int n_cavity) { return "(1P," + core::fmt_i(n_cavity + 2, 3, 3) + "E12.4)"; }

void setup_wakes() {
  wakes::Wakefield& w = wakes::wakefield;
  family_header(" WAKE:");
  int n = 0;
  while (n < wakes::max_wakes && !is_blank(w.WK_FILENAME(n + 1))) {
    ++n;
    if (!core::file_exists(trim_right(w.WK_FILENAME(n))))
      core::fatal({"          Wake file not found: " + padded(w.WK_FILENAME(n), 80), "          Program stops"});
  }
  w.n_wake = n;
}

void setup_apertures() {
  el::CAperture& ap = el::c_aperture;
  const spacecharge::CurveCath& cc = spacecharge::curve_cath;
  AllocValues& a = alloc_values;
  family_header(" Aperture:");
  a.n_points = contrl.L_CURVED_CATHODE ? cc.np_caco : 0;
  const int n = count_names(ap.FILE_APERTURE, max_elements, "aperture", "M_elem");
  ap.ap_z1(0) = ap.AP_Z1(0);
  ap.ap_z2(0) = ap.AP_Z2(0);
  for (int j = 1; j <= n; ++j) {
    const std::string kind = upper_base_name(ap.FILE_APERTURE(j)).substr(0, 3);
    ap.ap_z1(j) = ap.AP_Z1(j);
    ap.ap_z2(j) = ap.AP_Z2(j);
    ap.ap_r(j) = ap.AP_R(j);
    for (int i = 1; i <= 40; ++i) ap.ap_gr(j, i) = ap.AP_GR(j, i);
    if (kind == "RAD" || kind == "SCR" || kind == "COL" || kind == "CIR") {
      // Keyword aperture: the deck gives radii in mm and the z range relative to A_POS.
      ap.ap_r(j) = 0.001 * ap.AP_R(j);
      for (int i = 1; i <= 40; ++i) ap.ap_gr(j, i) = 0.001 * ap.AP_GR(j, i);
      ap.ap_z1(j) = ap.AP_Z1(j) + ap.A_POS(j);
      ap.ap_z2(j) = ap.AP_Z2(j) + ap.A_POS(j);
    } else {
      a.n_points = std::max(a.n_points, record_count(ap.FILE_APERTURE(j)) + 1);
    }
  }
  ap.n_aperture = n;
  alloc(2);
  if (contrl.L_CURVED_CATHODE) {
    // Slot 0 is the cathode contour (z, r).
    for (int i = 1; i <= cc.np_caco; ++i) {
      ap.ap_profile(i, 1, 0) = cc.cath_con(1, i);
      ap.ap_profile(i, 2, 0) = cc.cath_con(2, i);
    }
    ap.ap_z1(0) = cc.cath_con(1, 1);
    ap.ap_z2(0) = cc.cath_con(1, cc.np_caco);
    ap.ap_npts(0) = cc.np_caco;  // the loss test examines slot 0 only with a contour loaded
    out() << "     Loading cathode contour as aperture\n";
  }
  temp_file.L = std::max(temp_file.L, a.n_points);
  allocate_temp_file(1);
  for (int j = 1; j <= n; ++j) el::ini_aperture(j);
  release_temp_file();
}

void setup_cavities() {
  cav::Cavity& c = cav::cavity;
  AllocValues& a = alloc_values;
  family_header(" Cavity:");
  clear_cavity_flags();
  c.n_plasma_map = 0;
  a.n_points = a.n_x = a.n_y = a.n_z = 0;
  a.n_tri = a.n_curved = a.n_metal = 0;
  a.n_px = a.n_py = a.n_pz = 0;
  CavityCounters k;
  const int n = count_names(c.FILE_EFIELD, max_elements, "cavity", "M_elem");
  for (int j = 1; j <= n; ++j) a.n_points = std::max(a.n_points, classify_cavity(j, k) + 1);
  c.n_cavity = n;
  cav::cavity3d.m_maf = k.maps - k.pointers;
  c.n_fem_map = k.fem;
  for (int cat : {3, 4, 5, 25}) alloc(cat);
  temp_file.L = std::max(temp_file.L, a.n_points);
  allocate_temp_file(0);
  // The deck phases stay in degrees; the set-up works with their radian values.
  c.c_phi_rad(0) = c.PHI(0) * phase_deg_to_rad;
  for (int j = 1; j <= n; ++j) {
    c.c_phi_rad(j) = c.PHI(j) * phase_deg_to_rad;
    cav::reade(j);
  }
  release_temp_file();
  if (contrl.l_fields_table) fnames.fields_format = fields_table_format(n);
}

void setup_lasers() {
  el::Laser& l = el::laser;
  AllocValues& a = alloc_values;
  family_header(" Laser:");
  l.n_laser_map = 0;
  a.n_x = a.n_y = a.n_z = a.n_freq = 0;
  int n = 0;
  while (n < max_laser_list && !is_blank(l.L_TYPE(n + 1))) {
    const int j = ++n;
    const std::string type = upper(l.L_TYPE(j));
    const int kind = laser_kind(type);
    if (kind < 0) {
      out() << "     No type specified for laser\n\n";
      core::exit_prog();
    }
    l.l_kind(j) = kind;
    if (kind == 3) {
      // A field map named by the type text.
      l.l_map_index(j) = ++l.n_laser_map;
      int nx = 0, ny = 0, nz = 0, nf = 0;
      el::get_map_size(l.L_TYPE(j), nx, ny, nz, nf);
      a.n_x = std::max(a.n_x, nx);
      a.n_y = std::max(a.n_y, ny);
      a.n_z = std::max(a.n_z, nz);
      a.n_freq = std::max(a.n_freq, nf);
    } else if (kind == 6 || kind == 7) {
      if (l.LAG_M(j) < 0) core::fatal({"azimuthal order Lag_M needs to be positive", "Program stops"});
      if (l.LAG_P(j) < 0) core::fatal({"polynomial order Lag_P needs to be positive", "Program stops"});
    } else if (kind == 8) {
      if (l.L_N(j) < 0) core::fatal({"N has to be larger than 0", "Program stops"});
    }
    // The window covers the laser's range unless the deck gives its own.
    if (l.L_W1(j) == l.L_W2(j)) {
      l.L_W1(j) = l.L_Z1(j);
      l.L_W2(j) = l.L_Z2(j);
    }
    const std::string window = upper(l.L_WINDOW(j));
    if (window.find("BLACKMAN") != std::string::npos) {
      l.l_window_kind(j) = 1;
    } else if (window.find("TUKEY") != std::string::npos) {
      if (l.L_ALPHA(j) > 1.0) l.L_ALPHA(j) = 1.0;
      if (l.L_ALPHA(j) != 0.0) {
        l.l_window_kind(j) = 2;
        l.l_tukey(j) = 2.0 / l.L_ALPHA(j);
      }
    }
  }
  l.n_laser = n;
  alloc(1);
  for (int j = 1; j <= n; ++j) el::readl(j);
}

void setup_solenoids() {
  el::Sol& s = el::sol;
  AllocValues& a = alloc_values;
  family_header(" Solenoid:");
  a.n_points = 0;
  const int n = count_names(s.FILE_BFIELD, max_solenoid_list, "solenoid", "M_sol");
  for (int j = 1; j <= n; ++j) a.n_points = std::max(a.n_points, record_count(s.FILE_BFIELD(j)) + 1);
  s.n_solenoid = n;
  alloc(7);
  temp_file.L = std::max(temp_file.L, a.n_points);
  allocate_temp_file(0);
  for (int j = 1; j <= n; ++j) el::readb(j);
  release_temp_file();
}

void setup_quadrupoles() {
  el::Quad& q = el::quad;
  AllocValues& a = alloc_values;
  family_header(" Quadrupole:");
  a.n_points = 0;
  q.n_quad_profiles = 0;
  int n = 0;
  while (n < max_elements && (q.Q_LENGTH(n + 1) > 0.0 || !is_blank(q.Q_TYPE(n + 1)))) {
    const int j = ++n;
    if (upper(q.Q_TYPE(j)).find("DATA") != std::string::npos) {
      // Q_TYPE names a gradient-profile file.
      a.n_points = std::max(a.n_points, record_count(q.Q_TYPE(j)) + 1);
      ++q.n_quad_profiles;
    }
  }
  q.n_quadrupole = n;
  alloc(6);
  temp_file.L = std::max(temp_file.L, a.n_points);
  const bool with_files = q.n_quad_profiles > 0;
  if (with_files) allocate_temp_file(1);
  for (int j = 1; j <= n; ++j) el::readq(j);
  if (with_files) release_temp_file();
}

void setup_dipoles() {
  el::Dipole& d = el::dipole;
  family_header(" Dipole:");
  reference_species();
  int n = 0;
  while (n < max_elements && !is_blank(d.D_TYPE(n + 1))) el::readd(++n);
  d.n_dipole = n;
}

void setup_element_families() {
  // A family that is switched off has no elements in this pass, whatever an earlier
  // pass counted.
  const Contrl& c = contrl;
  if (c.LWAKE) setup_wakes();
  else wakes::wakefield.n_wake = 0;
  if (c.LAPERT) setup_apertures();
  else el::c_aperture.n_aperture = 0;
  // Stack cleaning is for secondary particles only.
  contrl.lclean_stack_asked = contrl.LCLEAN_STACK;
  if (!contrl.l_secondary) contrl.LCLEAN_STACK = false;
  if (c.LEFIELD) setup_cavities();
  else cav::cavity.n_cavity = 0;
  if (c.LLASER) setup_lasers();
  else el::laser.n_laser = 0;
  if (c.LBFIELD) setup_solenoids();
  else el::sol.n_solenoid = 0;
  if (c.LQUAD) setup_quadrupoles();
  else el::quad.n_quadrupole = 0;
  if (c.LDIPOLE) setup_dipoles();
  else el::dipole.n_dipole = 0;
}

}  // namespace kvora::deck
