/*
 * Brings the shared deck switches, grid settings and solver arrays to a state the tracking
 * program's solvers can compute with, before a load and after each change typed at the terminal.
 * Around a load the order is prepare_reading, prepare_solver, the reading itself and then
 * keep_3d_solver, since the set-up may drop the 3D solver on show. The dialogs write straight into
 * the shared records, and those that change a grid's size or the solver remake its arrays
 * afterwards. None of them computes a field: that is left to the caller. LSPCH3D and LSPCH3DMG
 * choose the solver between them, and with both off the ring grid is in use.
 */
#include "viewers/field/sc_settings.hpp"

#include <cmath>
#include <iostream>
#include <limits>
#include <string>

#include "tracking/core/beam_monitor.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/alloc.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/input/setup.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "viewers/field/prompts.hpp"
#include "viewers/field/sc_records.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::fieldview {

namespace {

namespace sc = ::kvora::spacecharge;

// Most bins of the ring grid along each axis: the grid's arrays grow with the product of
// the two counts.
constexpr int max_ring_bins = 1000;
// Highest mean kinetic energy (MeV) the bunch can be scaled to.
constexpr double max_kinetic_energy = 1e6;

// One axis of the 3D grid as the dialog sees it. The pointers lead into the shared spch3d record,
// so an answer written through them is at once the solver's setting.
struct Axis3d {
  int* cells;
  int* oversize;
  int* smooth;
  const char* cells_text;   // "current number of ... is:"
  const char* cells_prompt;
  const char* oversize_text;
  const char* smooth_text;
};

// An axis number other than 1 or 2 gives z; the callers count from 1 to 3.
Axis3d axis3d(int a) {
  sc::Spch3d& s = sc::spch3d;
  switch (a) {
    case 1:
      return {&s.NXF, &s.NX0, &s.SMOOTH_X, "current number of transverse cells in x is:", "input new number:  ",
              "current oversize Nx0 is:", "current smoothing in x is:"};
    case 2:
      return {&s.NYF, &s.NY0, &s.SMOOTH_Y, "current number of transverse cells in y is:", "input new value:  ",
              "current oversize Ny0 is:", "current smoothing in y is:"};
    default:
      return {&s.NZF, &s.NZ0, &s.SMOOTH_Z, "current number of longitudinal cells is:", "input new number:  ",
              "current oversize Nz0 is:", "current smoothing in z is:"};
  }
}

// The FFT solver's doubled grid and arrays (the ring-grid arrays released).
void make_fft_arrays() {
  sc::Spch3d& s = sc::spch3d;
  // The doubled sizes derive from the cell counts, 32 cells giving 64, so any check that may alter
  // a count has to run before this.
  s.nx2 = 2 * s.NXF;
  s.ny2 = 2 * s.NYF;
  s.nz2 = 2 * s.NZF;
  deck::alloc(12);
  deck::alloc(13);
}

// The box solver's mesh and arrays, cleared, rebuilt at its next call.
void make_box_arrays() {
  deck::size_box_solver_mesh();
  deck::alloc(14);
  sc::MgFields& m = sc::mg_fields;
  m.reset_flag = 2;
  // The clearing follows the allocation, so that it reaches the arrays the solver will use and not
  // those they replace.
  for (auto* a : {&m.box_lines, &m.node_potential, &m.node_charge, &m.solver_rhs, &m.solver_solution}) a->fill(0.0);
}

// The FFT solver's checks of all three axes, as the set-up makes them.
void check_fft_axes() {
  // The cell count goes first on each axis because the limits of the other two depend on it: 32
  // nodes, for instance, allow an oversize of at most (32 - 2)/2 = 15.
  for (int a = 1; a <= 3; ++a) {
    deck::check_grid_cells(a, true);
    deck::check_grid_oversize(a);
    deck::check_grid_smoothing(a);
  }
}

// The rest energy (MeV) the bunch's particles carry: that of the reference particle's
// species (the distribution reader has checked it; electrons where no file was read).
double rest_energy_mev() {
  int species = core::vector.iref_part(core::kSpecies);
  // A species number outside the table falls back to the electron, which keeps the lookup below
  // within its rows.
  if (species < 1 || species > core::n_species) species = core::kElectron;
  return core::konstanten(species, core::kRestEnergyMev);
}

}  // namespace

void separator_line() { std::cout << ' ' << std::string(74, '-') << '\n'; }

void no_active_charge() {
  separator_line();
  std::cout << "     no active charge in the bunch!\n";
}

void clear_running_sums() {
  core::Summing& s = core::summing;
  s.sx = s.sxx = s.sy = s.syy = s.sz = s.szz = 0.0;
  s.sq_abs = s.sq = s.spx = s.spy = s.spz = 0.0;
  s.count = 0;
}

// ---- Loading

void prepare_reading() {
  deck::Input& in = deck::input;
  in.XRMS = in.YRMS = in.XYRMS = in.ZRMS = in.TRMS = -1.0;
  // A TAU other than 0 would add an exponential emission tail to the clocks of a bunch
  // still at the cathode; the file's clocks are shown as they are.
  in.TAU = 0.0;
  in.QBUNCH = 0.0;
  deck::bunch.DEBUNCH = 0.0;
  // Nor is the bunch moved, tilted, correlated, delayed or thinned: it is the run's bunch.
  in.XOFF = in.YOFF = in.ZOFF = in.TOFF = 0.0;
  in.XP = in.YP = 0.0;
  in.COR_PX = in.COR_PY = 0.0;
  in.N_RED = 1;
  // Forgets the cathode of the previous bunch. Unless the load finds it again,
  // mirror_charge_dialog will ask for a position.
  vel_profile.known = false;
  deck::Contrl& c = deck::contrl;
  c.LSUB_COR = false;
  c.LSUB_ROT = false;
  c.l_rescale = false;
  sc::grid.l_bunch_changed = false;
  c.l_tolerant_ref = true;
  c.l_quiet_monitor = true;
}

void prepare_solver() {
  deck::Contrl& c = deck::contrl;
  c.l_emission = false;
  c.LOCAL_EMIT = c.TCHECKS = c.PHASES = c.T_PHASES = c.LANDFS = c.LMONITOR = false;
  // A transition clears both 3D switches, so the bunch starts on the ring grid. Without one, the
  // FFT solver wins where the deck asks for both, and likewise L2D_3D wins over L2D_3DMG below.
  // The set-up call comes last because it must find the choice settled.
  if (c.L2D_3D || c.L2D_3DMG) {
    c.LSPCH3D = c.LSPCH3DMG = false;
  } else if (c.LSPCH3D) {
    c.LSPCH3DMG = false;
  }
  if (c.L2D_3D) c.L2D_3DMG = false;
  deck::setup_space_charge_grids();
}

void keep_3d_solver(bool fft, bool box) {
  deck::Contrl& c = deck::contrl;
  // A solver whose switch survived prepare_solver is left alone. With L2D_3DMG in the deck, for
  // example, both switches were cleared there, and `box` brings the box solver back with its
  // arrays and codes.
  if (fft && !c.LSPCH3D) {
    c.LSPCH3DMG = false;
    switch_to_fft();
  } else if (box && !c.LSPCH3DMG) {
    c.LSPCH3D = false;
    c.LSPCH3DMG = true;
    make_box_arrays();
    deck::set_box_solver_codes();
  }
}

// ---- 2D dialogs

void change_ring_grid_dialog() {
  sc::Grid& g = sc::grid;
  separator_line();
  std::cout << "     current number of radial bins is:" << core::fmt_i(g.NRAD, 5) << '\n';
  g.NRAD = ask_in_range<int>("     enter new number:  ", 1, max_ring_bins, "at least one radial bin",
                             "at most 1000 radial bins");
  std::cout << "     current cell variability is:" << core::fmt_g(g.CELL_VAR, 12, 4, 1) << '\n';
  for (;;) {
    const double v = ask_value<double>("     enter new value:  ");
    // NaN fails the first test and infinity the second, so both are asked for again.
    if (v > 0.0 && std::isfinite(v)) {
      g.CELL_VAR = v;
      break;
    }
    std::cout << "     the cell variability must be positive\n";
  }
  std::cout << "     current number of longitudinal bins is:" << core::fmt_i(g.NLONG_IN, 5) << '\n';
  g.NLONG_IN =
      ask_in_range<int>("     enter new number:  ", 3, max_ring_bins, "at least three longitudinal bins",
                        "at most 1000 longitudinal bins");
  std::cout << " \n";
  // The arrays are remade once, after all the answers, because their sizes follow from the new bin
  // counts.
  deck::alloc(9);
  deck::alloc(10);
  deck::alloc(11);
}

void merge_cells_dialog() {
  sc::Grid& g = sc::grid;
  // Merging is off until a definition is accepted, so ending the list at the first question leaves
  // the bunch unmerged.
  g.n_merge = 0;
  deck::contrl.l_merge = false;
  for (int i = 1; i <= sc::max_merges; ++i) {
    const int first = g.merge(1, i), n = g.merge(2, i);
    // The stored row is not in the order shown: it spans (third + 1) * second slices from the
    // first. A row of 10, 4, 4 covers 5 * 4 = 20 slices and shows as 10, 29, 4. A row of zeros
    // would give -1, hence the floor at 0.
    const int last = std::max(first + (g.merge(3, i) + 1) * n - 1, 0);
    std::cout << "     current setting of  " << core::to_width("Merge_" + std::to_string(i), 8) << " is:"
              << core::fmt_i(first, 4) << ',' << core::fmt_i(last, 4) << ',' << core::fmt_i(n, 4) << '\n';
    int a = 0, b = 0, f = 0;
    bool stored = false;
    std::string prompt = "     enter new setting:  ";
    for (;;) {
      while (!toolkit::ask_values(prompt, a, b, f)) std::cout << "     Not a number\n";
      if (f == 0 || a == 0) {
        // The end of the list, kept as typed.
        g.merge(1, i) = a;
        g.merge(2, i) = b;
        g.merge(3, i) = f;
        break;
      }
      if (const auto triple = deck::checked_merge(a, b, f, g.NLONG_IN)) {
        for (int k = 1; k <= 3; ++k) g.merge(k, i) = (*triple)[k - 1];
        stored = true;
        break;
      }
      if (i >= 3) std::cout << core::list_line({"Error in the definition of Merge array"}) << '\n';
      std::cout << "     Error in the definition of Merge array\n";
    }
    // Only accepted definitions are counted: two good ones followed by a 0 leave n_merge at 2. The
    // rows after the closing one are not touched.
    if (!stored) break;
    ++g.n_merge;
    deck::contrl.l_merge = true;
  }
  std::cout << " \n";
}

void scale_energy_dialog(bool three_d) {
  const double e = diagnostics::emitt.out_e_kin;  // MeV
  const double m = rest_energy_mev();
  const double gamma = e / m + 1.0;
  // The floor at 0 keeps the root real when rounding puts gamma a little below 1.
  const double beta = std::sqrt(std::max(0.0, 1.0 - 1.0 / (gamma * gamma)));
  separator_line();
  std::cout << "     average kinetic energy       E = " << core::fmt_g(e, 12, 4, 1) << " [ MeV ]\n"
            << "     average gamma                    " << core::fmt_g(gamma, 12, 4, 1) << '\n'
            << "     average beta                     " << core::fmt_g(beta, 12, 4, 1) << '\n';
  const std::string prompt = three_d ? "     input new energy:  " : "     enter new energy:  ";
  const double e_new =
      ask_in_range(prompt, 0.0, max_kinetic_energy, "the kinetic energy cannot be negative",
                   "the kinetic energy is at most 1e6 MeV");
  std::cout << " \n";
  const double g_new = e_new / m + 1.0, g_old = e / m + 1.0;
  // The shift is the difference of the two beta gamma values and is the same for every particle,
  // so the spread in pz is kept. Going from gamma 2 to gamma 3 adds sqrt(8) - sqrt(3), about
  // 1.096. The new gamma needs no floor, as the energy typed is never negative.
  const double delta = std::sqrt(g_new * g_new - 1.0) - std::sqrt(std::max(0.0, g_old * g_old - 1.0));
  clear_running_sums();
  auto& rec = core::vector.act_part;
  auto& irec = core::vector.iact_part;
  for (int i = 0; i < deck::input.n_particles; ++i) {
    core::get_data(i, rec, irec, true);
    rec(core::kPz) += delta;
    // Gamma is rebuilt from all three components, so that gamma squared stays 1 + p squared after
    // the shift; px and py are unchanged.
    rec(core::kGamma) = std::sqrt(1.0 + rec(core::kPx) * rec(core::kPx) + rec(core::kPy) * rec(core::kPy) +
                                  rec(core::kPz) * rec(core::kPz));
    core::put_data(i, rec, irec, 1.0);
  }
  // The moments are taken again only now, from the shifted particles; the next call of this dialog
  // starts from the mean energy they give.
  diagnostics::emittance_monitor(false, 2);
  diagnostics::output_emit(false);
  // The switch is on for the report alone and is off afterwards, whatever it was before.
  deck::contrl.l_space_charge = true;
  core::beam_monitor();
  deck::contrl.l_space_charge = false;
}

void mirror_charge_dialog() {
  deck::Contrl& c = deck::contrl;
  separator_line();
  if (c.LMIRROR) {
    // The cathode position stays known, so switching on again reuses it without a question until
    // prepare_reading forgets it.
    c.LMIRROR = false;
    c.l_cathode = false;
    std::cout << "     mirror charge is switched off\n";
  } else {
    const double mean_z = diagnostics::emitt.cen_z0;
    // The cathode relative to the bunch centre, the same origin as grid.zmin, with which it is
    // compared below.
    double d = deck::zdump.Z_CATHODE - mean_z;
    if (!vel_profile.known) {
      for (;;) {
        std::cout << "     cathode position is not defined\n";
        const double z = ask_position("     enter cathode position: ");
        d = z - mean_z;
        // The cathode may lie at the bunch's lower end or behind it. With the mean z at 0.010 m
        // and zmin at -0.002 m, a cathode at 0.007 m gives -0.003 and is taken, while 0.009 m
        // gives -0.001 and is asked for again. Z_CATHODE is written only once a value passes.
        if (!(d > sc::grid.zmin)) {
          deck::zdump.Z_CATHODE = z;
          break;
        }
        std::cout << "\n          Error: Cathode is located in front of the bunch\n\n";
      }
      // The cathode is now given: the next reading keeps the mirror charge.
      c.l_no_cathode = false;
      vel_profile.known = true;
    }
    c.LMIRROR = true;
    c.l_cathode = true;
    vel_profile.cathode = static_cast<float>(d);
    std::cout << "     mirror charge is switched on\n";
  }
  // Done for both directions of the switch, once LMIRROR has its new value.
  deck::alloc(11);
}

void switch_to_fft() {
  deck::contrl.LSPCH3D = true;
  // The checks can change the cell counts, so they come before the arrays sized from them.
  // LSPCH3DMG is not cleared here: it is already off on the ring grid, and keep_3d_solver clears
  // it before calling.
  check_fft_axes();
  make_fft_arrays();
}

// ---- 3D dialogs

void change_3d_grid_dialog() {
  // Read once for all axes: the dialog belongs to the 3D view, so if the FFT solver is off the box
  // solver is the one in use.
  const bool fft = deck::contrl.LSPCH3D;
  separator_line();
  for (int a = 1; a <= 3; ++a) {
    const Axis3d x = axis3d(a);
    std::cout << "     " << x.cells_text << core::fmt_i(*x.cells, 5) << '\n';
    // Counts of 3 or less become 4, as in the deck.
    *x.cells = ask_in_range(std::string("     ") + x.cells_prompt, std::numeric_limits<int>::min(),
                            deck::max_grid_cells, "at most " + std::to_string(deck::max_grid_cells) + " cells");
    // The count is put right before the oversize and smoothing questions, whose limits must follow
    // the count in force and not the one typed. A typed 3 becomes 4 nodes, which leaves an
    // oversize of 1 at most.
    deck::check_grid_cells(a, fft);
    std::cout << "     " << x.oversize_text << core::fmt_i(*x.oversize, 5) << '\n';
    *x.oversize = ask_value<int>("     input new number:  ");
    deck::check_grid_oversize(a);
    if (fft) {
      std::cout << "     " << x.smooth_text << core::fmt_i(*x.smooth, 5) << '\n';
      const long most = deck::max_smoothing_passes(*x.cells);
      const long passes =
          ask_in_range<long>("     input new number:  ", 0, most, "from 0 to " + std::to_string(most) + " passes");
      *x.smooth = static_cast<int>(passes);
    }
  }
  if (fft) {
    make_fft_arrays();
  } else {
    // Array group 12 serves both 3D solvers and has to follow the new counts here; a mere change
    // to the box solver remakes only that solver's own group.
    deck::alloc(12);
    make_box_arrays();
  }
  std::cout << " \n";
}

void switch_3d_solver() {
  deck::Contrl& c = deck::contrl;
  separator_line();
  if (c.LSPCH3D) {
    c.LSPCH3D = false;
    c.LSPCH3DMG = true;
    make_box_arrays();
    deck::set_box_solver_codes();
  } else {
    c.LSPCH3D = true;
    c.LSPCH3DMG = false;
    // Makes the box solver start afresh should it be switched on again later, as its mesh may no
    // longer fit the counts changed below.
    sc::mg_fields.reset_flag = 2;
    // The powers of two may leave less room than the oversizes ask: both are checked.
    check_fft_axes();
    make_fft_arrays();
  }
}

void switch_to_ring_grid() {
  deck::Contrl& c = deck::contrl;
  separator_line();
  // With both switches off the viewer's next step computes a ring-grid field of the particles in
  // memory. No distribution is read, so a scaled energy is kept.
  c.LSPCH3D = false;
  c.LSPCH3DMG = false;
  sc::mg_fields.reset_flag = 2;
  deck::setup_ring_grid();
  deck::alloc(11);
}

}  // namespace kvora::fieldview
