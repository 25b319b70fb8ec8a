#include "tracking/input/setup.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "tracking/core/record_count.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/elements/element_groups.hpp"
#include "tracking/input/alloc.hpp"
#include "tracking/input/family_setup.hpp"
#include "tracking/input/output_points.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/curved_cathode.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "tracking/studies/errors.hpp"
#include "tracking/studies/scanning.hpp"

namespace kvora::deck {

namespace sc = ::kvora::spacecharge;

namespace {

// Run-wide flags of the sequence: the box-solver reset code is cleared on the very first
// call only, the error study is started on the first call with LERROR only.
bool first_call = true;
bool error_study_started = false;

// Value a deck real holds when it was not given.
constexpr double not_given = 1.0e15;

std::ostream& out() { return std::cout; }

void warning_line(const std::string& text) {
  out() << '\n' << "     " << text << '\n';
  ++input.n_warnings;
}

// ---- Step 4: switches of the space-charge solvers.

void space_charge_switches() {
  Contrl& c = contrl;
  sc::Grid& g = sc::grid;
  if (c.LANA) {
    c.LSPCH = false;
  } else if (c.LSPCH && g.EXP_CONTROL <= 0.0) {
    core::fatal({" ERROR: Exp_control is zero", " Program stops"});
  }
  if (g.MAX_SCALE <= 0.0) g.MAX_SCALE = 1.0e-8;
  if (g.D_BETA < 1.0) {
    c.l_beta_groups = true;
    c.l_velocity_groups = true;
  }
  if (c.L2D_3D || c.L2D_3DMG) {
    c.LSPCH3D = false;
    c.LSPCH3DMG = false;
    if (c.L2D_3D) c.L2D_3DMG = false;
  } else if (c.LSPCH3D) {
    c.LSPCH3DMG = false;
    c.L_CURVED_CATHODE = false;
  } else if (c.LSPCH3DMG) {
    c.L_CURVED_CATHODE = false;
  }
  if (!c.LANA && !c.LSPCH) {
    out() << "     neglecting space charge forces \n";
    c.TCHECKS = false;
    c.CATHODES = false;
    c.L_CURVED_CATHODE = false;
  } else if (c.LANA) {
    out() << (c.LGAUSS ? "     space charge defocusing for a gaussian distribution\n"
                       : "     space charge defocusing for a uniform distribution\n");
    // The cathode contour is read only with the ring grid; the analytic model has none,
    // and the aperture slot 0 and the distribution reader must not look for one.
    c.L_CURVED_CATHODE = false;
  }
}

// ---- Step 5: the ring grid.

// The merge triples MERGE_1..MERGE_10 (first cell, last cell, cells per merged cell).
const core::FArray<int, 1, 3>& merge_definition(int k) {
  const sc::MergePlot& m = sc::merge_plot;
  const core::FArray<int, 1, 3>* defs[] = {&m.MERGE_1, &m.MERGE_2, &m.MERGE_3, &m.MERGE_4, &m.MERGE_5,
                                           &m.MERGE_6, &m.MERGE_7, &m.MERGE_8, &m.MERGE_9, &m.MERGE_10};
  return *defs[k - 1];
}

}  // namespace

// Copies the merge definitions into the merge table and checks the active ones (the
// first ones, up to the first inactive definition).  A checked triple (a, b, f) becomes
// (a, f, number of merged cells - 1).
void setup_merged_cells() {
  sc::Grid& g = sc::grid;
  g.n_merge = 0;
  contrl.l_merge = false;
  for (int k = 1; k <= sc::max_merges; ++k) {
    const auto& def = merge_definition(k);
    for (int i = 1; i <= 3; ++i) {
      sc::merge_plot.merge_copy(i, k) = def(i);
      g.merge(i, k) = def(i);
    }
    if (def(3) != 0) {
      ++g.n_merge;
      contrl.l_merge = true;
    }
  }
  for (int k = 1; k <= g.n_merge; ++k) {
    // An inactive triple in front of an active one is refused here.
    const auto stored = checked_merge(g.merge(1, k), g.merge(2, k), g.merge(3, k), g.NLONG_IN);
    if (!stored) core::fatal({" Error in the definition of Merge arrays"});
    for (int i = 1; i <= 3; ++i) g.merge(i, k) = (*stored)[i - 1];
  }
}

void setup_ring_grid() {
  Contrl& c = contrl;
  sc::Grid& g = sc::grid;
  if (c.MELANGE > 1) c.l_velocity_groups = true;
  if (g.NRAD < 1 || g.NLONG_IN < 1) core::fatal({" ERROR: One grid parameter is zero", " Program stops"});
  sc::check_ring_grid_settings();
  alloc(9);
  alloc(10);
  setup_merged_cells();

  sc::CurveCath& cc = sc::curve_cath;
  cc.np_caco = 0;
  if (c.L_CURVED_CATHODE) {
    core::get_size(g.CATHODE_CONTOUR, cc.np_caco, 150);
    if (cc.np_caco < 1)
      core::fatal({" ERROR: The cathode contour file holds no points: " + g.CATHODE_CONTOUR, " Program stops"});
  }
  alloc(8);
  if (c.L_CURVED_CATHODE) {
    out() << ' ' << std::string(74, '-') << '\n' << " Curved Cathode:\n\n";
    sc::ini_curvcath();
  }
}

namespace {

// ---- Steps 6 and 7: the 3D grids.

struct Axis {
  int* cells;              // NXF, NYF, NZF
  int* oversize;           // NX0, NY0, NZ0
  int* smooth;             // SMOOTH_X, SMOOTH_Y, SMOOTH_Z
  const char* cells_name;  // "NXF", ...
  const char* name;        // "Nx0", "Ny0", "Nz0"
  const char* smooth_name;
  const char* power_of_two_warning;
};

const Axis axes[3] = {
    {&sc::spch3d.NXF, &sc::spch3d.NX0, &sc::spch3d.SMOOTH_X, "NXF", "Nx0", "SMOOTH_X",
     "WARNING: Reset transverse x grid cell number to: "},
    {&sc::spch3d.NYF, &sc::spch3d.NY0, &sc::spch3d.SMOOTH_Y, "NYF", "Ny0", "SMOOTH_Y",
     "WARNING: Reset transverse y grid cell number to: "},
    {&sc::spch3d.NZF, &sc::spch3d.NZ0, &sc::spch3d.SMOOTH_Z, "NZF", "Nz0", "SMOOTH_Z",
     "WARNING: Reset longitudinal grid cell number to: "},
};

void check_cell_number(const Axis& a) {
  if (*a.cells > max_grid_cells)
    core::fatal({std::string(" ERROR: 3D grid cell number too large: ") + a.cells_name + " = " +
                     std::to_string(*a.cells) + ", at most " + std::to_string(max_grid_cells),
                 " Program stops"});
}

void round_to_power_of_two(const Axis& a) {
  int& n = *a.cells;
  const int power = nearest_power_of_two(n);
  if (n != power) {
    n = power;
    warning_line(a.power_of_two_warning + core::fmt_i(n, 5));
  }
}

// The empty space at each end of the grid: at least one cell, and less than half of the
// grid.
void limit_oversize(const Axis& a) {
  int& o = *a.oversize;
  const int n = *a.cells;
  if (o <= 0) {
    o = 1;
    warning_line(std::string("WARNING: Reset to minimum oversize: ") + a.name + " = 1");
  }
  if (2L * o - n >= -1) {
    o = (n - 2) / 2;
    warning_line(std::string("WARNING: Reset to maximum possible oversize: ") + a.name + " = " + core::fmt_i(o, 5));
    out() << '\n';
  }
}

// Smoothing of the potential along an axis of n cells: each pass of the 1-2-1 filter
// widens a node's share by half a cell squared, so p passes spread it over about sqrt(p/2)
// cells.  Beyond 2 n^2 passes that is more than the whole grid: the potential would be
// flattened to its end values, at a cost that grows without bound.
void check_smoothing(const Axis& a) {
  const long n = *a.cells;
  const long most = max_smoothing_passes(*a.cells);
  if (*a.smooth > most)
    core::fatal({std::string(" ERROR: ") + a.smooth_name + " = " + std::to_string(*a.smooth) +
                     " smoothing passes spread the potential beyond the whole grid",
                 std::string(" of ") + a.cells_name + " = " + std::to_string(n) + " cells; at most " +
                     std::to_string(most) + " passes make sense",
                 " Program stops"});
}

}  // namespace

void setup_fft_grid() {
  Contrl& c = contrl;
  c.l_velocity_groups = false;
  if (!c.L2D_3D) c.LMIRROR = false;
  for (const Axis& a : axes) {
    if (*a.cells <= 3) *a.cells = 4;
    check_cell_number(a);
    round_to_power_of_two(a);
    limit_oversize(a);
    check_smoothing(a);
  }
  sc::Spch3d& s = sc::spch3d;
  s.nx2 = 2 * s.NXF;
  s.ny2 = 2 * s.NYF;
  s.nz2 = 2 * s.NZF;
  if (c.L2D_3D) {
    alloc(15);
    c.l_transition = true;
    c.l_mixing = false;
  } else {
    alloc(12);
  }
  alloc(13);
}

void setup_box_solver_grid() {
  Contrl& c = contrl;
  if (!c.L2D_3DMG) {
    c.l_velocity_groups = false;
    c.LMIRROR = false;
  }
  for (const Axis& a : axes) {
    if (*a.cells <= 3) *a.cells = 4;
    check_cell_number(a);
    limit_oversize(a);
  }
  size_box_solver_mesh();
  if (c.L2D_3DMG) {
    alloc(15);
    c.l_transition = true;
    c.l_mixing = false;
  } else {
    alloc(12);
  }
  alloc(14);
  sc::restart_box_solver();
}

void size_box_solver_mesh() {
  const sc::Spch3d& s = sc::spch3d;
  sc::MgFields& m = sc::mg_fields;
  const long nodes = (2L * s.NXF + 1) * (2L * s.NYF + 1) * (2L * s.NZF + 1);
  if (nodes > INT_MAX)
    core::fatal({" ERROR: Too many nodes for the box solver: " + std::to_string(nodes), " Program stops"});
  m.n_nodes = static_cast<int>(nodes);
  m.n_lines = 2 * (s.NXF + s.NYF + s.NZF) + 3;
}

void set_box_solver_codes() {
  sc::MgFields& m = sc::mg_fields;
  // Boundary type of each face: 0 for a face given as D (Dirichlet), else 1.
  const std::string* faces[6] = {&m.XLOW_MG, &m.XUPP_MG, &m.YLOW_MG, &m.YUPP_MG, &m.ZLOW_MG, &m.ZUPP_MG};
  for (int i = 1; i <= 6; ++i) {
    const std::string& f = *faces[i - 1];
    m.face_codes(i) = (!f.empty() && (f[0] == 'D' || f[0] == 'd')) ? 0 : 1;
  }
  // The solver keyword is compared exactly; any other text keeps the code as it is.
  if (m.SOLVER == "MG") m.solver_code = 0;
  else if (m.SOLVER == "MGCG") m.solver_code = 1;
  else if (m.SOLVER == "CG") m.solver_code = 2;
  else if (m.SOLVER == "SOR") m.solver_code = 3;
}

namespace {

// ---- Step 9.

void setup_error_study() {
  if (contrl.LERROR) {
    if (!error_study_started) {
      studies::ini_errors();
      error_study_started = true;
    }
    studies::set_errors();
  } else {
    contrl.ERRORS = false;
  }
}

}  // namespace

// The power of two nearest in log2 (computed in single precision).  Only a changed number
// is reported by the caller: the single-precision log2 of 8192 or 32768 is not an exact
// integer, yet these need no reset.
int nearest_power_of_two(int n) {
  const volatile float l = std::log(static_cast<float>(n)) * 1.442695f;
  return 1 << static_cast<int>(std::round(static_cast<float>(l)));
}

void apply_switch_rules() {
  Contrl& c = contrl;
  Input& in = input;

  // 1. Values not given.
  if (in.Z_MIN == not_given) {
    c.l_zmin_default = true;
    in.Z_MIN = zdump.ZSTOP;
  }
  if (zdump.Z_CATHODE == not_given) c.l_no_cathode = true;
  in.z_fields_end = zdump.ZSTART;

  // 2. Step limits.  A step limit that is not positive would leave the tracking loop
  // without a step to take.
  if (!(in.H_MAX > 0.0))
    core::fatal({" ERROR: H_MAX must be positive, the deck gives " + core::fline("(1PE12.4)", in.H_MAX),
                 " Program stops"});
  if (in.MAX_STEP < 1)
    core::fatal({" ERROR: MAX_STEP must be at least 1, the deck gives " + std::to_string(in.MAX_STEP),
                 " Program stops"});
  if (in.H_MIN > in.H_MAX) {
    in.H_MIN = in.H_MAX;
    in.n_warnings = 1;
    out() << '\n' << "     WARNING: H_min > H_max, reset H_min=H_max= " << core::fline("(1PE12.4)", in.H_MAX) << "\n\n";
  }

  // 3.
  if (bunch.DEBUNCH > 0.0) c.l_debunch = true;
  if (c.LARMORS) c.l_larmor = true;

  // 4. Emittance at a plane and emittance in time steps exclude each other.
  if (c.T_PHASES && c.LOCAL_EMIT) {
    out() << "WARNING: Options Local_emit and T_PhaseS are incompatible,\n" << "Local_emit set to False\n";
    ++in.n_warnings;
    c.LOCAL_EMIT = false;
  }

  // 5.
  if (c.T_PHASES) in.MAX_STEP = std::max(in.MAX_STEP, in.STEP_MAX);

  // 6., 7. Transverse decoupling.
  double& rot_ang = diagnostics::emitt.ROT_ANG;
  if (c.LSUB_COUP && rot_ang != 0.0) c.l_rot_ang = true;
  if (c.LSUB_LARMOR) {
    c.LSUB_COUP = true;
    c.l_rot_ang = false;
    c.l_larmor = true;
    rot_ang = 0.0;
  }

  // 8.
  if (c.LSUB_ROT) c.LMAGNETIZED = true;
  if (c.LSUB_COR) {
    c.EMITS = true;
    c.l_emit2 = true;
  }
  if (c.LOCAL_EMIT) c.LPROJECT_EMIT = false;

  // 9. Every emittance variant needs the emittance tables.
  if (c.C99_EMITS) c.C_EMITS = true;
  if (c.C_EMITS) {
    c.EMITS = true;
    c.l_core_emit = true;
  }
  if (c.TR_EMITS) {
    c.EMITS = true;
    c.l_trace_emit = true;
  }

  // 10. Sub-ensemble emittance and the cross-over window.
  if (c.SUB_EMITS) {
    in.CROSS_START = in.CROSS_END;
    c.EMITS = true;
    c.l_sub_emit = true;
  }
  if (in.CROSS_START != in.CROSS_END) {
    c.l_cross = true;
    c.l_sub_emit = true;
    c.SUB_EMITS = true;
    c.EMITS = true;
  }

  // 11. Phasing mode.
  if (c.AUTO_PHASE) c.phase_mode = 1;
  if (c.PHASE_SCAN && !c.LSCAN) c.phase_mode = c.AUTO_PHASE ? 3 : 2;

  // 12. Without the bunch there are no bunch tables.
  if (c.TRACK_ON_AXIS) c.TRACK_ALL = false;
  if (!c.TRACK_ALL) {
    for (bool* f : {&c.EMITS, &c.C_EMITS, &c.l_emit2, &c.TR_EMITS, &c.DENSITYS, &c.LANDFS, &c.SIGMAS, &c.PHASES,
                    &c.T_PHASES, &c.TRACKS, &c.TCHECKS, &c.CATHODES, &c.LARMORS, &c.l_cross})
      *f = false;
    if (!c.LERROR) c.REFS = true;
  } else if (c.T_PHASES) {
    c.PHASES = false;
  }

  // 13. Scan modes: one extremum search and one objective at most.
  studies::Scanning& s = studies::scanning;
  if (c.LSCAN) {
    c.l_scan_table = true;
    if (s.L_MIN) s.L_MAX = false;
    s.z_window = s.L_MIN || s.L_MAX;
    if (s.O_MIN) {
      s.O_MAX = false;
      s.O_MATCH = false;
    } else if (s.O_MAX) {
      s.O_MATCH = false;
    }
    s.optimum_search = s.O_MIN || s.O_MAX || s.O_MATCH;
  } else {
    c.l_scan_table = false;
    c.l_scan_done = false;
  }
}

void set_dump_formats() {
  if (contrl.HIGH_RES) {
    fnames.fmt_dump = "(1P,8E20.12,2I4)";
    fnames.fmt_track = "(1P,9E20.12)";
  } else {
    fnames.fmt_dump = "(1P,8E12.4,2I4)";
    fnames.fmt_track = "(1P,9E12.4)";
  }
}

void setup_space_charge() {
  space_charge_switches();
  setup_space_charge_grids();
}

void setup_space_charge_grids() {
  const Contrl& c = contrl;
  if (c.LSPCH && !c.LSPCH3D && !c.LSPCH3DMG) setup_ring_grid();
  if (c.LSPCH && (c.LSPCH3D || c.L2D_3D)) setup_fft_grid();
  if (c.LSPCH && (c.LSPCH3DMG || c.L2D_3DMG)) setup_box_solver_grid();
}


std::optional<std::array<int, 3>> checked_merge(int first, int last, int factor, int nlong_in) {
  // The factor is tested before anything is divided by it.
  if (factor == 0 || first < 1 || last > nlong_in) return std::nullopt;
  const long a = first, b = last, f = factor;
  const long t = (b - a + 1) / f - 1;
  const float ratio = static_cast<float>(b - a + 1) / static_cast<float>(f) - 1.0f;
  if (ratio != static_cast<float>(t)) return std::nullopt;
  return std::array<int, 3>{first, factor, static_cast<int>(t)};
}

void check_grid_cells(int axis, bool power_of_two) {
  const Axis& a = axes[axis - 1];
  if (*a.cells <= 3) *a.cells = 4;
  check_cell_number(a);
  if (power_of_two) round_to_power_of_two(a);
}

void check_grid_oversize(int axis) { limit_oversize(axes[axis - 1]); }

void check_grid_smoothing(int axis) { check_smoothing(axes[axis - 1]); }

long max_smoothing_passes(int cells) { return 2L * cells * cells; }

void run_setup_sequence() {
  check_output_capacity();

  // 1.
  out() << "\n Initialize element settings:\n";
  core::set_constants();
  if (!core::sys.lprompt) core::sys.syspc = false;
  contrl.l_zmin_default = false;
  contrl.l_no_cathode = false;
  contrl.l_cathode = false;
  zdump.landf_lost = 0.0;
  zdump.landf_lost_energy = 0.0;
  zdump.landf_gain = 0.0;

  // 2., 3.
  input.n_warnings = 0;
  temp_file.L = 0;
  apply_switch_rules();
  set_dump_formats();

  // 4. to 8.
  setup_space_charge();
  if (first_call) {
    sc::mg_fields.reset_flag = 0;
    first_call = false;
  }

  // 9., 10.
  setup_error_study();
  if (contrl.LMODULE) {
    elements::ini_mod();
    elements::set_mod_ante();
  }

  // 11. to 17.
  setup_element_families();

  // 18.
  if (contrl.LMODULE) elements::set_mod_post();

  // 19.
  build_step_zones();
  build_output_points();
  name_dump_files();
}

void reset_setup_state() {
  first_call = true;
  error_study_started = false;
}

}  // namespace kvora::deck
