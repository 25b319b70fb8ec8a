// The fifteen deck groups as tables: every variable of a group in the group's list order,
// with its element type, shape, default, preset mark, echo flag and storage place.
// Variables that two groups list (the output settings of NEWRUN and OUTPUT, LEXTEND and
// FOM of SCAN and ERROR, LWAKE and the WK_ arrays of CSR and WAKE, and LOOP of thirteen
// groups) point to one storage place.
#include <complex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tracking/cavities/cavity.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/elements/dipole.hpp"
#include "tracking/elements/element_groups.hpp"
#include "tracking/elements/laser.hpp"
#include "tracking/elements/quadrupole.hpp"
#include "tracking/elements/solenoid.hpp"
#include "tracking/input/deck_table.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "tracking/studies/errors.hpp"
#include "tracking/studies/scanning.hpp"
#include "tracking/wakes/wakefield.hpp"

namespace kvora::deck {

// Working state of the deck reader. NLOOP of NEWRUN is stored in it, while the other variables of
// that group lie in the run-state and system records.
ReaderState reader;

namespace {

using cplx = std::complex<double>;

// Maps the C++ type of a variable to its kind at compile time, so the kind in the table cannot
// disagree with the storage it describes.
template <class T>
constexpr VarKind kind_of() {
  if constexpr (std::is_same_v<T, bool>) return VarKind::logical;
  else if constexpr (std::is_same_v<T, int>) return VarKind::integer;
  else if constexpr (std::is_same_v<T, double>) return VarKind::real;
  else if constexpr (std::is_same_v<T, cplx>) return VarKind::complex;
  else {
    // The condition depends on T, so it is checked only when a type reaches this branch. A float
    // variable, for example, stops the build here instead of being listed with a wrong kind.
    static_assert(std::is_same_v<T, std::string>, "deck variables are logical, integer, real, complex or text");
    return VarKind::text;
  }
}

// Builders of one table entry.  The default has the element type of the storage, so a
// literal 0 given for a real variable is stored as the real 0.0.
template <class T>
DeckVar var(std::string_view name, T& x, std::type_identity_t<T> def) {
  // T is deduced from x alone, because type_identity_t keeps def out of the deduction. The entry
  // holds a plain pointer to x, so x must live as long as the tables.
  return DeckVar{.name = name, .kind = kind_of<T>(), .storage = &x, .def = DefaultValue{def}};
}

// The bounds come from the template arguments, so a change to the array's declaration reaches the
// table by itself. One scalar default stands for the whole array.
template <class T, int Lo, int Hi>
DeckVar var(std::string_view name, core::FArray<T, Lo, Hi>& a, std::type_identity_t<T> def) {
  return DeckVar{.name = name, .kind = kind_of<T>(), .storage = a.data(), .rank = 1, .lo1 = Lo,
                 .hi1 = Hi, .def = DefaultValue{def}};
}

// Works like the version for one dimension with a second pair of bounds. The storage pointer is
// the first element of the array's own layout, and the entry does not say which index runs
// fastest.
template <class T, int Lo1, int Hi1, int Lo2, int Hi2>
DeckVar var(std::string_view name, core::FArray2<T, Lo1, Hi1, Lo2, Hi2>& a, std::type_identity_t<T> def) {
  return DeckVar{.name = name, .kind = kind_of<T>(), .storage = a.data(), .rank = 2, .lo1 = Lo1,
                 .hi1 = Hi1, .lo2 = Lo2, .hi2 = Hi2, .def = DefaultValue{def}};
}

// Declared length of the texts that name files (and of the element kinds that may name one).
constexpr int name_len = 150;

// A text variable of the given declared length.  The shorter fields hold keywords, which
// the set-up reads by their first characters: a longer keyword is cut to its field.
template <class S>
DeckVar text(std::string_view name, S& x, int len, std::string def) {
  // S is either a single string or an array of strings; overload resolution on var chooses the
  // matching builder. The declared length is then added to the finished entry.
  DeckVar v = var(name, x, std::move(def));
  v.text_len = len;
  // The declared length decides the mark: FOM with 40 characters is free text, while FILE_EFIELD
  // with 150 is not. A new file name must therefore be declared with name_len, or it would be
  // treated as a keyword.
  v.free_text = len < name_len;
  return v;
}

// A file name that the programs take through its first 80 characters only: the run log
// lists the distribution in at most 80 columns, the wake routines open the first 80.
DeckVar name80(DeckVar v) {
  // Only the used length changes. The declared length stays, so DISTRIBUTION keeps its field of
  // 150 characters.
  v.used_len = 80;
  return v;
}

// The run title: a longer text is cut to its field, as nothing but the head line and the
// echo show it.
DeckVar title(DeckVar v) {
  v.free_text = true;
  return v;
}

// The same entry, marked as not preset: it keeps the value of the previous pass.
DeckVar keep(DeckVar v) {
  // Both steps belong together: the mark says that the variable is not preset, and the empty
  // alternative removes the placeholder default that the builder had to store.
  v.preset = false;
  v.def = std::monostate{};
  return v;
}

// A not-preset variable has no default; the builders above need one for the type.
template <class X>
DeckVar np(std::string_view name, X& x) {
  // The empty braces become a value-initialised T, such as 0.0 or false. keep throws it away at
  // once, so it never shows as a default.
  return keep(var(name, x, {}));
}

// The entry passes through text first, so it keeps the declared length and the free-text mark and
// loses only its default.
template <class S>
DeckVar np_text(std::string_view name, S& x, int len) {
  return keep(text(name, x, len, ""));
}

// The same entry, left out of the run-log echo.
DeckVar no_echo(DeckVar v) {
  v.echo = false;
  return v;
}

// Element-dependent presets: only the cathode slot 0 of the aperture range is preset.
void preset_ap_z1() { elements::c_aperture.AP_Z1(0) = -10.0; }
// Writes slot 0 and no other, so values in the remaining slots stay as they were. The function is
// reached through the preset_fn of its table entry.
void preset_ap_z2() { elements::c_aperture.AP_Z2(0) = -1.0; }

// Swaps the scalar default for a function. Unlike keep, it leaves the preset mark as the builder
// set it. The 0.0 that callers pass to var only satisfies the builder and is dropped here.
DeckVar irregular(DeckVar v, void (*fn)()) {
  v.def = std::monostate{};
  v.preset_fn = fn;
  return v;
}

// LOOP of thirteen groups: one switch, cleared by the reader before every group read
// rather than by the defaults.
DeckVar loop() { return np("LOOP", contrl.LOOP); }

// The 31 output settings that NEWRUN and OUTPUT share, in NEWRUN's order.
std::vector<DeckVar> newrun_output_shared() {
  // Defaults are written once here for both groups, so a change applies to NEWRUN and OUTPUT
  // alike. STEP_WIDTH, STEP_MAX and SIGMAS carry no default and keep their values.
  return {
      var("ZSTART", zdump.ZSTART, 0.0),
      var("ZSTOP", zdump.ZSTOP, 0.3),
      var("ZEMIT", zdump.ZEMIT, 100),
      var("ZPHASE", zdump.ZPHASE, 1),
      var("SCREEN", zdump.SCREEN, -1.0e15),
      np("STEP_WIDTH", input.STEP_WIDTH),
      np("STEP_MAX", input.STEP_MAX),
      var("HIGH_RES", contrl.HIGH_RES, false),
      var("BINARY", contrl.BINARY, false),
      var("LMAGNETIZED", contrl.LMAGNETIZED, false),
      var("LPROJECT_EMIT", contrl.LPROJECT_EMIT, false),
      var("LOCAL_EMIT", contrl.LOCAL_EMIT, false),
      var("LSUB_ROT", contrl.LSUB_ROT, false),
      var("LSUB_COR", contrl.LSUB_COR, false),
      var("LSUB_COUP", contrl.LSUB_COUP, false),
      var("REFS", contrl.REFS, false),
      var("EMITS", contrl.EMITS, false),
      var("C_EMITS", contrl.C_EMITS, false),
      var("C99_EMITS", contrl.C99_EMITS, false),
      var("TR_EMITS", contrl.TR_EMITS, false),
      var("SUB_EMITS", contrl.SUB_EMITS, false),
      np("SIGMAS", contrl.SIGMAS),
      var("PHASES", contrl.PHASES, false),
      var("T_PHASES", contrl.T_PHASES, false),
      var("TRACKS", contrl.TRACKS, false),
      var("TCHECKS", contrl.TCHECKS, false),
      var("CATHODES", contrl.CATHODES, false),
      var("LANDFS", contrl.LANDFS, false),
      var("LARMORS", contrl.LARMORS, false),
      var("DENSITYS", contrl.DENSITYS, false),
      var("S_RAD", input.S_RAD, 1000.0),
  };
}

// Returns a reference into list, so the list has to outlive its use. The scan is linear, which
// costs little because it runs only while the tables are built.
const DeckVar& shared(const std::vector<DeckVar>& list, std::string_view name) {
  for (const DeckVar& v : list)
    if (v.name == name) return v;
  // Reached when a group asks for a name that the shared list does not hold. A misspelt name thus
  // fails at the first use of the tables instead of leaving a gap in the group.
  throw std::logic_error("no shared deck variable " + std::string(name));
}

std::vector<DeckVar> newrun_vars() {
  // DISTRIBUTION and NLOOP have no default and carry over from the previous pass. HEAD has the
  // full 150 characters, which text would treat like a file name, so title marks it as free text
  // afterwards.
  std::vector<DeckVar> v = {
      var("VERSION", input.VERSION, 4),
      title(text("HEAD", fnames.HEAD, 150, "")),
      var("RUN", input.RUN, 1),
      loop(),
      np("NLOOP", reader.NLOOP),
      name80(np_text("DISTRIBUTION", fnames.DISTRIBUTION, 150)),
      var("N_RED", input.N_RED, 1),
      var("XOFF", input.XOFF, 0.0),
      var("XP", input.XP, 0.0),
      var("YOFF", input.YOFF, 0.0),
      var("YP", input.YP, 0.0),
      var("ZOFF", input.ZOFF, 0.0),
      var("TOFF", input.TOFF, 0.0),
      var("XRMS", input.XRMS, -1.0),
      var("YRMS", input.YRMS, -1.0),
      var("XYRMS", input.XYRMS, -1.0),
      var("ZRMS", input.ZRMS, -1.0),
      var("TRMS", input.TRMS, -1.0),
      var("TAU", input.TAU, 0.0),
      var("ION_MASS", input.ION_MASS, 0.0),
      var("QBUNCH", input.QBUNCH, 0.0),
      var("Q_SCHOTTKY", input.Q_SCHOTTKY, 0.0),
      var("SRT_Q_SCHOTTKY", input.SRT_Q_SCHOTTKY, 0.0),
      var("COR_PX", input.COR_PX, 0.0),
      var("COR_PY", input.COR_PY, 0.0),
      var("TRACK_ALL", contrl.TRACK_ALL, true),
      var("TRACK_ON_AXIS", contrl.TRACK_ON_AXIS, false),
      var("AUTO_PHASE", contrl.AUTO_PHASE, true),
      var("PHASE_SCAN", contrl.PHASE_SCAN, false),
      var("CHECK_REF_PART", contrl.CHECK_REF_PART, true),
      var("L_RM_BACK", contrl.L_RM_BACK, false),
      var("LMONITOR", contrl.LMONITOR, false),
      var("H_MAX", input.H_MAX, 0.001),
      var("H_MIN", input.H_MIN, 0.0),
      var("DEBUNCH", bunch.DEBUNCH, 0.0),
      var("MAX_STEP", input.MAX_STEP, 100000),
      var("Z_MIN", input.Z_MIN, 1.0e15),
      var("Z_CATHODE", zdump.Z_CATHODE, 1.0e15),
      var("LPROMPT", core::sys.lprompt, true),
  };
  // The shared settings follow the variables of NEWRUN itself, in the order in which
  // newrun_output_shared lists them.
  for (const DeckVar& s : newrun_output_shared()) v.push_back(s);
  return v;
}

// Weaves the shared settings between the variables that only OUTPUT has. OUTPUT has no LOOP entry;
// FEM is the other group without one.
std::vector<DeckVar> output_vars() {
  const std::vector<DeckVar> s = newrun_output_shared();
  // The lambda returns by value, so each entry is copied out of s and the finished list does not
  // depend on this local vector.
  auto sh = [&](std::string_view n) { return shared(s, n); };
  return {
      sh("ZSTART"), sh("ZSTOP"), sh("ZEMIT"), sh("ZPHASE"), sh("SCREEN"),
      var("SCR_XROT", zdump.SCR_XROT, 0.0),
      var("SCR_YROT", zdump.SCR_YROT, 0.0),
      sh("STEP_WIDTH"), sh("STEP_MAX"), sh("HIGH_RES"), sh("BINARY"), sh("LMAGNETIZED"),
      sh("LPROJECT_EMIT"), sh("LOCAL_EMIT"), sh("LSUB_ROT"), sh("LSUB_COR"), sh("LSUB_COUP"),
      var("ROT_ANG", diagnostics::emitt.ROT_ANG, 0.0),
      np("LSUB_LARMOR", contrl.LSUB_LARMOR),
      var("CROSS_START", input.CROSS_START, 0.0),
      var("CROSS_END", input.CROSS_END, 0.0),
      sh("REFS"), sh("EMITS"), sh("C_EMITS"), sh("C99_EMITS"), sh("TR_EMITS"), sh("SUB_EMITS"),
      sh("SIGMAS"), sh("PHASES"), sh("T_PHASES"),
      var("LDISCARD", contrl.LDISCARD, false),
      sh("TRACKS"), sh("TCHECKS"), sh("CATHODES"), sh("LANDFS"), sh("LARMORS"), sh("DENSITYS"),
      sh("S_RAD"),
      var("ALL_PROBE", contrl.ALL_PROBE, false),
      var("PHIS", contrl.PHIS, false),
      var("REVERSE_OUTPUT", contrl.REVERSE_OUTPUT, false),
  };
}

// LEXTEND and FOM, shared by SCAN and ERROR.
DeckVar lextend() { return var("LEXTEND", contrl.LEXTEND, false); }
// Made in one place so that SCAN and ERROR agree on the length of 40 and on the default "?".
DeckVar fom() { return text("FOM", studies::scanning.FOM, 40, "?"); }

// The scan switches go back to false by default, while the limits S_MIN, S_MAX, S_ZMIN and S_ZMAX
// and the step numbers have no default. A later pass can thus switch a scan on again and still
// find the earlier range.
std::vector<DeckVar> scan_vars() {
  auto& s = studies::scanning;
  return {
      loop(),
      var("LSCAN", contrl.LSCAN, false),
      lextend(),
      text("SCAN_PARA", s.SCAN_PARA, 40, ""),
      np("S_MIN", s.S_MIN),
      np("S_MAX", s.S_MAX),
      np("S_NUMB", s.S_NUMB),
      var("O_MIN", s.O_MIN, false),
      var("O_MAX", s.O_MAX, false),
      var("O_MATCH", s.O_MATCH, false),
      np("O_DEPTH", s.O_DEPTH),
      np("MATCH_VALUE", s.MATCH_VALUE),
      var("L_MIN", s.L_MIN, false),
      var("L_MAX", s.L_MAX, false),
      np("S_ZMIN", s.S_ZMIN),
      np("S_ZMAX", s.S_ZMAX),
      np("S_DZ", s.S_DZ),
      fom(),
  };
}

// LMODULE is not preset, unlike LSCAN, LERROR or LQUAD in their groups, so it keeps its value
// between passes. The field factors start at 1.0, while the offsets, rotations and phase start at
// 0.0.
std::vector<DeckVar> modules_vars() {
  auto& m = elements::mod_para;
  return {
      loop(),
      np("LMODULE", contrl.LMODULE),
      text("MODULE", m.MODULE, 40, ""),
      var("MOD_ZPOS", m.MOD_ZPOS, 0.0),
      var("MOD_XOFF", m.MOD_XOFF, 0.0),
      var("MOD_YOFF", m.MOD_YOFF, 0.0),
      var("MOD_ZOFF", m.MOD_ZOFF, 0.0),
      var("MOD_XROT", m.MOD_XROT, 0.0),
      var("MOD_YROT", m.MOD_YROT, 0.0),
      var("MOD_ZROT", m.MOD_ZROT, 0.0),
      var("MOD_EFIELD", m.MOD_EFIELD, 1.0),
      var("MOD_PHASE", m.MOD_PHASE, 0.0),
      var("MOD_BFIELD", m.MOD_BFIELD, 1.0),
  };
}

// The errors of the bunch, from ERR_QBUNCH to ERR_TRMS, have no default; most element errors are
// preset to 0.0. ERR_D_STRENGTH and ERR_D_RADIUS are the exceptions among the dipole errors and
// keep their old values.
std::vector<DeckVar> error_vars() {
  auto& e = studies::errpara;
  return {
      loop(),
      var("LERROR", contrl.LERROR, false),
      var("ERRORS", contrl.ERRORS, false),
      var("LOG_ERROR", contrl.LOG_ERROR, false),
      lextend(),
      var("SUPPRESS_OUTPUT", contrl.SUPPRESS_OUTPUT, true),
      fom(),
      var("ERR_CUTOFF", e.ERR_CUTOFF, 3.0),
      np("ERR_QBUNCH", e.ERR_QBUNCH),
      np("ERR_XOFF", e.ERR_XOFF),
      np("ERR_YOFF", e.ERR_YOFF),
      np("ERR_TOFF", e.ERR_TOFF),
      np("ERR_XRMS", e.ERR_XRMS),
      np("ERR_YRMS", e.ERR_YRMS),
      np("ERR_XYRMS", e.ERR_XYRMS),
      np("ERR_ZRMS", e.ERR_ZRMS),
      np("ERR_TRMS", e.ERR_TRMS),
      var("ERR_A_XOFF", e.ERR_A_XOFF, 0.0),
      var("ERR_A_YOFF", e.ERR_A_YOFF, 0.0),
      var("ERR_A_XROT", e.ERR_A_XROT, 0.0),
      var("ERR_A_YROT", e.ERR_A_YROT, 0.0),
      var("ERR_A_ZROT", e.ERR_A_ZROT, 0.0),
      var("ERR_C_XOFF", e.ERR_C_XOFF, 0.0),
      var("ERR_C_YOFF", e.ERR_C_YOFF, 0.0),
      var("ERR_C_XROT", e.ERR_C_XROT, 0.0),
      var("ERR_C_YROT", e.ERR_C_YROT, 0.0),
      var("ERR_C_ZROT", e.ERR_C_ZROT, 0.0),
      var("ERR_PHI", e.ERR_PHI, 0.0),
      var("ERR_MAXE", e.ERR_MAXE, 0.0),
      var("ERR_S_XOFF", e.ERR_S_XOFF, 0.0),
      var("ERR_S_YOFF", e.ERR_S_YOFF, 0.0),
      var("ERR_S_XROT", e.ERR_S_XROT, 0.0),
      var("ERR_S_YROT", e.ERR_S_YROT, 0.0),
      var("ERR_MAXB", e.ERR_MAXB, 0.0),
      var("ERR_Q_XOFF", e.ERR_Q_XOFF, 0.0),
      var("ERR_Q_YOFF", e.ERR_Q_YOFF, 0.0),
      var("ERR_Q_XROT", e.ERR_Q_XROT, 0.0),
      var("ERR_Q_YROT", e.ERR_Q_YROT, 0.0),
      var("ERR_Q_ZROT", e.ERR_Q_ZROT, 0.0),
      var("ERR_Q_GRAD", e.ERR_Q_GRAD, 0.0),
      var("ERR_Q_K", e.ERR_Q_K, 0.0),
      var("ERR_D_XOFF", e.ERR_D_XOFF, 0.0),
      var("ERR_D_YOFF", e.ERR_D_YOFF, 0.0),
      var("ERR_D_ZOFF", e.ERR_D_ZOFF, 0.0),
      var("ERR_D_XROT", e.ERR_D_XROT, 0.0),
      var("ERR_D_YROT", e.ERR_D_YROT, 0.0),
      var("ERR_D_ZROT", e.ERR_D_ZROT, 0.0),
      np("ERR_D_STRENGTH", e.ERR_D_STRENGTH),
      np("ERR_D_RADIUS", e.ERR_D_RADIUS),
      var("ERR_MOD_XOFF", e.ERR_MOD_XOFF, 0.0),
      var("ERR_MOD_YOFF", e.ERR_MOD_YOFF, 0.0),
      var("ERR_MOD_XROT", e.ERR_MOD_XROT, 0.0),
      var("ERR_MOD_YROT", e.ERR_MOD_YROT, 0.0),
      var("ERR_MOD_ZROT", e.ERR_MOD_ZROT, 0.0),
      var("ERR_MOD_EFIELD", e.ERR_MOD_EFIELD, 0.0),
      no_echo(var("ERR_MOD_PHASE", e.ERR_MOD_PHASE, 0.0)),
      no_echo(var("ERR_MOD_BFIELD", e.ERR_MOD_BFIELD, 0.0)),
  };
}

// Draws on five records, and several entries steer alloc directly: NRAD and NLONG_IN size the ring
// grid, LMIRROR decides on category 11, and NXF, NYF and NZF size the 3D fields. The default of 8
// in each direction gives 9 * 9 * 9 = 729 nodes for each field component.
std::vector<DeckVar> charge_vars() {
  auto& g = spacecharge::grid;
  auto& s3 = spacecharge::spch3d;
  auto& mg = spacecharge::mg_fields;
  auto& mp = spacecharge::merge_plot;
  return {
      loop(),
      var("LSPCH", contrl.LSPCH, false),
      var("LSPCH3D", contrl.LSPCH3D, false),
      var("LSPCH3DMG", contrl.LSPCH3DMG, false),
      var("L2D_3D", contrl.L2D_3D, false),
      var("L2D_3DMG", contrl.L2D_3DMG, false),
      var("MELANGE", contrl.MELANGE, 0),
      var("D_BETA", g.D_BETA, 2.0),
      var("LMIRROR", contrl.LMIRROR, true),
      var("L_CURVED_CATHODE", contrl.L_CURVED_CATHODE, false),
      text("CATHODE_CONTOUR", g.CATHODE_CONTOUR, 150, ""),
      var("R_ZERO", g.R_ZERO, 0.0),
      np("Z_TRANS", g.Z_TRANS),
      var("MIN_GRID_TRANS", g.MIN_GRID_TRANS, 0.0),
      var("NRAD", g.NRAD, 10),
      var("CELL_VAR", g.CELL_VAR, 2.0),
      var("NLONG_IN", g.NLONG_IN, 10),
      var("NX0", s3.NX0, 2),
      var("NY0", s3.NY0, 2),
      var("NZ0", s3.NZ0, 2),
      var("NXF", s3.NXF, 8),
      var("NYF", s3.NYF, 8),
      var("NZF", s3.NZF, 8),
      var("N_MIN", g.N_MIN, 30.0),
      var("MIN_GRID", g.MIN_GRID, 0.0),
      var("MAX_SCALE", g.MAX_SCALE, 0.05),
      var("MAX_COUNT", g.MAX_COUNT, 40),
      var("EXP_CONTROL", g.EXP_CONTROL, 0.1),
      var("L_QSCALE", g.L_QSCALE, true),
      var("MERGE_1", mp.MERGE_1, 0),
      var("MERGE_2", mp.MERGE_2, 0),
      var("MERGE_3", mp.MERGE_3, 0),
      var("MERGE_4", mp.MERGE_4, 0),
      var("MERGE_5", mp.MERGE_5, 0),
      var("MERGE_6", mp.MERGE_6, 0),
      var("MERGE_7", mp.MERGE_7, 0),
      var("MERGE_8", mp.MERGE_8, 0),
      var("MERGE_9", mp.MERGE_9, 0),
      var("MERGE_10", mp.MERGE_10, 0),
      var("SMOOTH_X", s3.SMOOTH_X, 0),
      var("SMOOTH_Y", s3.SMOOTH_Y, 0),
      var("SMOOTH_Z", s3.SMOOTH_Z, 0),
      text("SOLVER", mg.SOLVER, 8, "MG"),
      text("XLOW_MG", mg.XLOW_MG, 10, "Open"),
      text("XUPP_MG", mg.XUPP_MG, 10, "Open"),
      text("YLOW_MG", mg.YLOW_MG, 10, "Open"),
      text("YUPP_MG", mg.YUPP_MG, 10, "Open"),
      text("ZLOW_MG", mg.ZLOW_MG, 10, "Open"),
      text("ZUPP_MG", mg.ZUPP_MG, 10, "Open"),
      var("MG_ERROR", mg.MG_ERROR, 0.01),
      var("LANA", contrl.LANA, false),
      var("LGAUSS", contrl.LGAUSS, false),
  };
}

// LWAKE and the 20 WK_ arrays, shared by CSR and WAKE.
std::vector<DeckVar> wake_shared() {
  // LWAKE must stay the first entry, because csr_vars takes it by position and treats the rest as
  // the WK_ arrays.
  auto& w = wakes::wakefield;
  return {
      var("LWAKE", contrl.LWAKE, false),
      np_text("WK_TYPE", w.WK_TYPE, 40),
      name80(text("WK_FILENAME", w.WK_FILENAME, 150, "")),
      var("WK_SCALING", w.WK_SCALING, 1.0),
      name80(text("WK_TESTFILE", w.WK_TESTFILE, 150, "undefined")),
      var("WK_X", w.WK_X, 0.0),
      var("WK_Y", w.WK_Y, 0.0),
      var("WK_Z", w.WK_Z, 1.0),
      var("WK_EX", w.WK_EX, 0.0),
      var("WK_EY", w.WK_EY, 0.0),
      var("WK_EZ", w.WK_EZ, 1.0),
      var("WK_HX", w.WK_HX, 1.0),
      var("WK_HY", w.WK_HY, 0.0),
      var("WK_HZ", w.WK_HZ, 0.0),
      var("WK_EQUI_GRID", w.WK_EQUI_GRID, 1.0),
      var("WK_SCREEN", w.WK_SCREEN, false),
      var("WK_N_BIN", w.WK_N_BIN, 10),
      var("WK_IP_METHOD", w.WK_IP_METHOD, 2),
      var("WK_SMOOTH", w.WK_SMOOTH, 0.5),
      var("WK_SIGMA_MIN", w.WK_SIGMA_MIN, 0.0),
      var("WK_SUB", w.WK_SUB, 1),
  };
}

// CSR is not echoed into the run log: its shared variables show in the echo of WAKE.
std::vector<DeckVar> csr_vars() {
  auto& c = wakes::csr;
  // Kept in a local list because its entries go to two places: LWAKE near the top of the group,
  // the others at its end.
  const std::vector<DeckVar> ws = wake_shared();
  std::vector<DeckVar> v = {
      loop(),
      var("LCSR", c.LCSR, false),
      ws.front(),  // LWAKE
      var("LCSROUT", c.LCSROUT, false),
      var("CSRSIGMA", c.CSRSIGMA, 1.0),
      var("CSRFILTERTYPE", c.CSRFILTERTYPE, 1),
      var("CSRFILTERN", c.CSRFILTERN, 100),
      var("ZRANGE", c.ZRANGE, 0.0),
      var("SPCH_ON", c.SPCH_ON, false),
      np("CSRFILTERMEANN", c.CSRFILTERMEANN),
      var("CSRPASSN", c.CSRPASSN, 1),
      var("POSSMOOTHN", c.POSSMOOTHN, 10),
      var("LCSRPOSSMOOTH", c.LCSRPOSSMOOTH, false),
  };
  // Starts at the second entry, since LWAKE is already in the list. The 13 entries above and the
  // 20 added here make 33 in all, with LWAKE listed once.
  v.insert(v.end(), ws.begin() + 1, ws.end());
  // Clears the echo mark on the copies in v. The entries of WAKE come from a separate call of
  // wake_shared, so their marks are not affected.
  for (DeckVar& x : v) x.echo = false;
  return v;
}

std::vector<DeckVar> wake_vars() {
  // LOOP comes first, and the shared entries follow with the echo marks that the builders gave
  // them.
  std::vector<DeckVar> v = {loop()};
  for (const DeckVar& x : wake_shared()) v.push_back(x);
  return v;
}

// AP_Z1 and AP_Z2 get their presets from functions because only one slot is to change. AP_R and
// AP_GR have no preset at all, while the positions, offsets and rotations are preset to 0.0.
std::vector<DeckVar> aperture_vars() {
  auto& a = elements::c_aperture;
  return {
      loop(),
      var("LAPERT", contrl.LAPERT, false),
      text("FILE_APERTURE", a.FILE_APERTURE, 150, ""),
      irregular(var("AP_Z1", a.AP_Z1, 0.0), preset_ap_z1),
      irregular(var("AP_Z2", a.AP_Z2, 0.0), preset_ap_z2),
      np("AP_R", a.AP_R),
      np("AP_GR", a.AP_GR),
      var("A_POS", a.A_POS, 0.0),
      var("A_XOFF", a.A_XOFF, 0.0),
      var("A_YOFF", a.A_YOFF, 0.0),
      var("A_XROT", a.A_XROT, 0.0),
      var("A_YROT", a.A_YROT, 0.0),
      var("A_ZROT", a.A_ZROT, 0.0),
      var("MAX_SECONDARY", a.MAX_SECONDARY, 500000),
      var("LCLEAN_STACK", contrl.LCLEAN_STACK, false),
      var("SE_D0", a.SE_D0, 0.0),
      var("SE_EPM", a.SE_EPM, 10.0),
      var("SE_FS", a.SE_FS, 0.0),
      var("SE_TAU", a.SE_TAU, 0.0),
      var("SE_ESC", a.SE_ESC, 0.0),
      var("SE_FF1", a.SE_FF1, 0.0),
      var("SE_FF2", a.SE_FF2, 0.0),
      var("THETA_TOT", a.THETA_TOT, 0.0),
  };
}

// FEM is not echoed into the run log.
std::vector<DeckVar> fem_vars() { return {no_echo(var("LFEM", contrl.LFEM, false))}; }

// The variables lie in three records, and the prefix of a name does not tell which: P_N is in the
// plasma record, while P_Z1 and the other P_ names are in the cavity record. Follow the storage
// reference when looking for the owner.
std::vector<DeckVar> cavity_vars() {
  auto& c = cavities::cavity;
  auto& lc = cavities::local_cavity;
  auto& pc = cavities::plasmacavity;
  // Both places in the list get a copy with the same pointer and default. A search by name may
  // therefore stop at either one and still reach the same storage.
  const DeckVar mode = var("MODE", c.MODE, 0);  // listed twice, one storage
  return {
      loop(),
      var("LEFIELD", contrl.LEFIELD, false),
      text("FILE_EFIELD", c.FILE_EFIELD, 150, ""),
      var("C_NOSCALE", c.C_NOSCALE, false),
      var("C_SMOOTH", c.C_SMOOTH, 0),
      var("C_HIGHER_ORDER", c.C_HIGHER_ORDER, false),
      text("COM_GRID", lc.COM_GRID, 8, ""),
      np("NUE", c.NUE),
      np("K_WAVE", c.K_WAVE),
      mode,
      var("BX_STAT", c.BX_STAT, false),
      var("BY_STAT", c.BY_STAT, false),
      var("BZ_STAT", c.BZ_STAT, false),
      var("EX_STAT", c.EX_STAT, false),
      var("EY_STAT", c.EY_STAT, false),
      np("MAXE", c.MAXE),
      var("FLATNESS", c.FLATNESS, 0.0),
      var("PHI", c.PHI, 0.0),
      np("C_POS", c.C_POS),
      var("C_NUMB", c.C_NUMB, 1),
      mode,
      text("T_DEPENDENCE", lc.T_DEPENDENCE, 8, "constant"),
      np("T_NULL", c.T_NULL),
      np("C_TAU", c.C_TAU),
      np("C_VG", c.C_VG),
      var("E_STORED", c.E_STORED, 0.0),
      var("C_XOFF", c.C_XOFF, 0.0),
      var("C_YOFF", c.C_YOFF, 0.0),
      var("C_XROT", c.C_XROT, 0.0),
      var("C_YROT", c.C_YROT, 0.0),
      var("C_ZROT", c.C_ZROT, 0.0),
      np("C_ZKICKMIN", c.C_ZKICKMIN),
      np("C_ZKICKMAX", c.C_ZKICKMAX),
      var("C_XKICK", c.C_XKICK, 0.0),
      var("C_YKICK", c.C_YKICK, 0.0),
      np("P_N", pc.P_N),
      np("P_Z1", c.P_Z1),
      np("P_Z2", c.P_Z2),
      np("P_R1", c.P_R1),
      np("P_R2", c.P_R2),
      np("P_RC", c.P_RC),
      np("P_I0", c.P_I0),
      var("P_A1", c.P_A1, 0.0),
      var("P_A3", c.P_A3, 0.0),
      var("P_A4", c.P_A4, 0.0),
      np("P_A5", c.P_A5),
      var("E_Z0", pc.E_Z0, 0.0),
      var("E_SIG", pc.E_SIG, 0.001),
      var("E_ZR", pc.E_ZR, 0.0),
      var("E_EPS", pc.E_EPS, 0.0),
      var("E_A0", pc.E_A0, 0.0),
      var("E_SIGZ", pc.E_SIGZ, 0.001),
      var("E_LAM", pc.E_LAM, 0.0),
      var("ZETA", pc.ZETA, 1.0),
      text("FILE_A0", c.FILE_A0, 150, ""),
      var("P_TAPER_U", c.P_TAPER_U, 0.0),
      var("P_TAPER_D", c.P_TAPER_D, 0.0),
  };
}

// The group of a program that offers tapered travelling-wave structures: BF_RATIO too,
// left out of the echo so that a deck both programs read leaves the same run log.
std::vector<DeckVar> cavity_vars_with_taper() {
  // The extra entry goes at the end, so the entries before it have the same positions in both
  // forms of the group.
  std::vector<DeckVar> v = cavity_vars();
  v.push_back(no_echo(var("BF_RATIO", cavities::cavity.BF_RATIO, 0.0)));
  return v;
}

// The higher-order switch is preset to true here, while its counterpart in CAVITY is preset to
// false. MAXB and S_POS have no default, just like MAXE and C_POS there.
std::vector<DeckVar> solenoid_vars() {
  auto& s = elements::sol;
  return {
      loop(),
      var("LBFIELD", contrl.LBFIELD, false),
      text("FILE_BFIELD", s.FILE_BFIELD, 150, ""),
      var("S_NOSCALE", s.S_NOSCALE, false),
      var("S_SMOOTH", s.S_SMOOTH, 0),
      var("S_HIGHER_ORDER", s.S_HIGHER_ORDER, true),
      np("MAXB", s.MAXB),
      np("S_POS", s.S_POS),
      var("S_XOFF", s.S_XOFF, 0.0),
      var("S_YOFF", s.S_YOFF, 0.0),
      var("S_XROT", s.S_XROT, 0.0),
      var("S_YROT", s.S_YROT, 0.0),
  };
}

// Q_TYPE has the full 150 characters because it may hold a file name, so it is not marked as free
// text. Q_DIST and Q_POS keep their earlier values when a deck leaves them out.
std::vector<DeckVar> quadrupole_vars() {
  auto& q = elements::quad;
  return {
      loop(),
      var("LQUAD", contrl.LQUAD, false),
      text("Q_TYPE", q.Q_TYPE, 150, ""),
      var("Q_NOSCALE", q.Q_NOSCALE, false),
      var("Q_SMOOTH", q.Q_SMOOTH, 0),
      var("Q_GRAD", q.Q_GRAD, 0.0),
      var("Q_K", q.Q_K, 0.0),
      var("Q_MULT_A", q.Q_MULT_A, 0.0),
      var("Q_MULT_B", q.Q_MULT_B, 0.0),
      var("Q_LENGTH", q.Q_LENGTH, 0.0),
      var("Q_BORE", q.Q_BORE, 0.035),
      var("Q_RAD", q.Q_RAD, 1.0),
      np("Q_DIST", q.Q_DIST),
      np("Q_POS", q.Q_POS),
      var("Q_XOFF", q.Q_XOFF, 0.0),
      var("Q_YOFF", q.Q_YOFF, 0.0),
      var("Q_XROT", q.Q_XROT, 0.0),
      var("Q_YROT", q.Q_YROT, 0.0),
      var("Q_ZROT", q.Q_ZROT, 0.0),
  };
}

// D1 to D4 are complex, so their defaults have two parts and their kind is the complex one. D_TYPE
// and SPECIES have only 10 characters and count as keywords, which are cut to that length.
std::vector<DeckVar> dipole_vars() {
  auto& d = elements::dipole;
  return {
      loop(),
      var("LDIPOLE", contrl.LDIPOLE, false),
      text("D_TYPE", d.D_TYPE, 10, ""),
      np("D_X", d.D_X),
      np("D_Z", d.D_Z),
      var("D1", d.D1, cplx(0.0, 0.0)),
      var("D2", d.D2, cplx(0.0, 0.0)),
      var("D3", d.D3, cplx(0.0, 0.0)),
      var("D4", d.D4, cplx(0.0, 0.0)),
      var("D_GAP", d.D_GAP, 0.05),
      var("D_STRENGTH", d.D_STRENGTH, 0.0),
      var("D_RADIUS", d.D_RADIUS, 0.0),
      var("D_XOFF", d.D_XOFF, 0.0),
      var("D_YOFF", d.D_YOFF, 0.0),
      var("D_ZOFF", d.D_ZOFF, 0.0),
      var("D_XROT", d.D_XROT, 0.0),
      var("D_YROT", d.D_YROT, 0.0),
      var("D_ZROT", d.D_ZROT, 0.0),
      var("LREF_TRAC", d.LREF_TRAC, true),
      text("SPECIES", d.SPECIES, 10, "EL"),
      var("XINI", d.XINI, 0.0),
      var("YINI", d.YINI, 0.0),
      var("ZINI", d.ZINI, 0.0),
      var("XPINI", d.XPINI, 0.0),
      var("YPINI", d.YPINI, 0.0),
      var("PZINI", d.PZINI, 1.0),
  };
}

// Preset and echo marks are independent, and no_echo can wrap either builder: L_W0 is neither
// preset nor echoed, while L_SIG0, L_DELTA and L_ALPHA are preset but not echoed.
std::vector<DeckVar> laser_vars() {
  auto& l = elements::laser;
  return {
      loop(),
      var("LLASER", contrl.LLASER, false),
      text("L_TYPE", l.L_TYPE, 150, ""),
      text("L_WINDOW", l.L_WINDOW, 150, ""),
      var("LAG_M", l.LAG_M, 0),
      var("LAG_P", l.LAG_P, 0),
      var("L_N", l.L_N, 6),
      np("L_Z1", l.L_Z1),
      np("L_Z2", l.L_Z2),
      var("L_W1", l.L_W1, 0.0),
      var("L_W2", l.L_W2, 0.0),
      var("L_H", l.L_H, 0.0),
      np("L_F", l.L_F),
      var("L_ZSTART", l.L_ZSTART, 0.0),
      var("L_TSTART", l.L_TSTART, 0.0),
      var("L_XOFF", l.L_XOFF, 0.0),
      var("L_YOFF", l.L_YOFF, 0.0),
      var("L_XROT", l.L_XROT, 0.0),
      var("L_YROT", l.L_YROT, 0.0),
      var("L_ZROT", l.L_ZROT, 0.0),
      var("L_E0", l.L_E0, 0.0),
      var("L_POW", l.L_POW, 0.0),
      var("L_A0", l.L_A0, 0.0),
      np("L_EPEAK", l.L_EPEAK),
      var("L_TAU", l.L_TAU, 0.0),
      var("L_PHI", l.L_PHI, 0.0),
      var("L_LAM", l.L_LAM, 0.0),
      no_echo(var("L_SIG0", l.L_SIG0, 0.0)),
      no_echo(np("L_W0", l.L_W0)),
      no_echo(var("L_DELTA", l.L_DELTA, 1.0)),
      no_echo(var("L_ALPHA", l.L_ALPHA, 1.0)),
  };
}

// Each group refers to the list with the same index. A copy of this struct would have groups that
// still point into the lists of the original, so the tables are filled in place and handed out by
// reference.
struct Tables {
  std::vector<DeckVar> lists[15];
  DeckGroup groups[15];
};

void build_tables(Tables& t, bool taper) {
  // The order must match the array of builders below, as the two are joined only by index.
  // Shifting one of them alone would file variables under the wrong group name.
  constexpr std::string_view names[15] = {"NEWRUN", "OUTPUT", "SCAN",     "MODULES",    "ERROR",
                                          "CHARGE", "CSR",    "WAKE",     "APERTURE",   "FEM",
                                          "CAVITY", "SOLENOID", "QUADRUPOLE", "DIPOLE", "LASER"};
  // An array of function pointers, called once for each group. Only index 10, CAVITY, depends on
  // taper; the other groups come out the same in both tables.
  std::vector<DeckVar> (*const make[15])() = {
      newrun_vars, output_vars, scan_vars,     modules_vars,    error_vars,
      charge_vars, csr_vars,    wake_vars,     aperture_vars,   fem_vars,
      taper ? cavity_vars_with_taper : cavity_vars, solenoid_vars, quadrupole_vars, dipole_vars, laser_vars};
  for (int i = 0; i < 15; ++i) {
    // The list has to be in its final place before the group is made, because the group refers to
    // its elements. Adding to a list later could move them and leave the group pointing at freed
    // memory.
    t.lists[i] = make[i]();
    t.groups[i] = DeckGroup{names[i], t.lists[i]};
  }
}

// Built on first use, so that no other initialisation depends on the order in which the
// program's static objects are made; the groups' spans point into the lists.  One set of
// tables for each choice of the cavity kinds the program offers.
const Tables& tables() {
  static Tables t[2];
  // The language runs this initialiser once, even when several threads arrive together. If a
  // builder throws, built remains uninitialised and the next call tries again.
  static const bool built = [] {
    build_tables(t[0], false);
    build_tables(t[1], true);
    return true;
  }();
  (void)built;
  // The choice is made at every call and not when the tables are built, so it follows the current
  // answer of tapered_structures_offered. Pointers obtained earlier stay valid, since both tables
  // live until the program ends.
  return t[cavities::tapered_structures_offered() ? 1 : 0];
}

}  // namespace

// The view covers all 15 groups in the order of the names array and needs no release by the
// caller.
std::span<const DeckGroup> deck_groups() { return tables().groups; }

// The comparison is exact and the names are in upper case, so a caller has to convert its text
// first: "newrun" finds nothing.
const DeckGroup* find_deck_group(std::string_view name) {
  for (const DeckGroup& g : deck_groups())
    if (g.name == name) return &g;
  // An unknown group name gives a null pointer and no exception, so the caller has to test the
  // result.
  return nullptr;
}

}  // namespace kvora::deck
