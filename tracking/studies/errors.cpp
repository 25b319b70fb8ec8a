#include "tracking/studies/errors.hpp"

#include <cmath>
#include <iostream>
#include <string>
#include <string_view>

#include "tracking/cavities/cavity.hpp"
#include "tracking/core/random.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/elements/dipole.hpp"
#include "tracking/elements/element_groups.hpp"
#include "tracking/elements/quadrupole.hpp"
#include "tracking/elements/solenoid.hpp"
#include "tracking/input/deck_reader.hpp"
#include "tracking/input/deck_table.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/input/steering.hpp"
#include "tracking/studies/figures_of_merit.hpp"
#include "tracking/studies/scanning.hpp"

namespace kvora::studies {

Errpara errpara;
ZeroError zero_error;
std::string err_file;

namespace {

namespace cav = ::kvora::cavities;
namespace el = ::kvora::elements;
using deck::contrl;

// Degrees to radians as the deck reader converts the cavity phases.
constexpr double phase_deg_to_rad = 0.017453292519944444;
// Length of a file name of the studies.
constexpr std::size_t name_length = 80;

bool is_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

std::string project_stem() {
  const std::string& p = deck::fnames.project;
  return p.substr(0, p.find(' '));
}

// The run-time copy of a deck array, with the deck array's index range.
template <class T, int Lo, int Hi>
void keep(core::DArray<double>& copy, const core::FArray<T, Lo, Hi>& deck_values) {
  copy.allocate(Lo, Hi);
  for (int i = Lo; i <= Hi; ++i) copy(i) = deck_values(i);
}

// One drawn value: nominal + g * width, g a fresh deviate cut at ERR_CUTOFF.
double drawn(double nominal, double width) { return nominal + core::gaus(errpara.ERR_CUTOFF) * width; }

// A width of the round beam size replaces the widths of the two planes.
void fold_round_beam_width() {
  Errpara& e = errpara;
  if (e.ERR_XYRMS != 0.0) e.ERR_XRMS = e.ERR_YRMS = e.ERR_XYRMS;
}

void check_cutoff() {
  const double cut = errpara.ERR_CUTOFF;
  if (!(cut > 0.0))
    core::fatal({"", "          ERROR: ERR_CUTOFF =" + core::fline("(1PG12.4)", cut) + " in group ERROR of " +
                         std::string(core::trim_right(deck::fnames.deck)),
                 "          the normal deviates are cut at ERR_CUTOFF standard deviations: it must be positive",
                 "          Program stops", ""});
}

void suppress_output() {
  deck::Contrl& c = contrl;
  for (bool* f : {&c.EMITS, &c.C_EMITS, &c.TR_EMITS, &c.SIGMAS, &c.PHASES, &c.T_PHASES, &c.TRACKS, &c.REFS,
                  &c.LARMORS, &c.DENSITYS, &c.LANDFS, &c.TCHECKS, &c.CATHODES, &c.PHASE_SCAN, &c.l_emit2, &c.l_log})
    *f = false;
}

void draw_element_groups() {
  el::ModPara& m = el::mod_para;
  const Errpara& e = errpara;
  const ZeroError& z = zero_error;
  for (int j = 1; j <= el::max_groups && !is_blank(m.MODULE(j, 1)); ++j) {
    m.MOD_XOFF(j) = drawn(z.mod_xoff0(j), e.ERR_MOD_XOFF(j));
    m.MOD_YOFF(j) = drawn(z.mod_yoff0(j), e.ERR_MOD_YOFF(j));
    m.MOD_XROT(j) = drawn(z.mod_xrot0(j), e.ERR_MOD_XROT(j));
    m.MOD_YROT(j) = drawn(z.mod_yrot0(j), e.ERR_MOD_YROT(j));
    m.MOD_ZROT(j) = drawn(z.mod_zrot0(j), e.ERR_MOD_ZROT(j));
    m.MOD_PHASE(j) = drawn(z.mod_phase0(j), e.ERR_MOD_PHASE(j));
    m.MOD_EFIELD(j) = drawn(z.mod_efield0(j), e.ERR_MOD_EFIELD(j));
    m.MOD_BFIELD(j) = drawn(z.mod_bfield0(j), e.ERR_MOD_BFIELD(j));
  }
}

void draw_apertures() {
  el::CAperture& a = el::c_aperture;
  const Errpara& e = errpara;
  const ZeroError& z = zero_error;
  for (int j = 1; j <= el::max_apertures && !is_blank(a.FILE_APERTURE(j)); ++j) {
    a.A_XOFF(j) = drawn(z.a_xoff0(j), e.ERR_A_XOFF(j));
    a.A_YOFF(j) = drawn(z.a_yoff0(j), e.ERR_A_YOFF(j));
    a.A_XROT(j) = drawn(z.a_xrot0(j), e.ERR_A_XROT(j));
    a.A_YROT(j) = drawn(z.a_yrot0(j), e.ERR_A_YROT(j));
    a.A_ZROT(j) = drawn(z.a_zrot0(j), e.ERR_A_ZROT(j));
  }
}

void draw_cavities() {
  cav::Cavity& c = cav::cavity;
  const Errpara& e = errpara;
  const ZeroError& z = zero_error;
  for (int j = 1; j <= cav::max_cavities && !is_blank(c.FILE_EFIELD(j)); ++j) {
    c.C_XOFF(j) = drawn(z.c_xoff0(j), e.ERR_C_XOFF(j));
    c.C_YOFF(j) = drawn(z.c_yoff0(j), e.ERR_C_YOFF(j));
    c.C_XROT(j) = drawn(z.c_xrot0(j), e.ERR_C_XROT(j));
    c.C_YROT(j) = drawn(z.c_yrot0(j), e.ERR_C_YROT(j));
    c.C_ZROT(j) = drawn(z.c_zrot0(j), e.ERR_C_ZROT(j));
    c.PHI(j) = drawn(z.phi0(j), e.ERR_PHI(j));
    c.MAXE(j) = drawn(z.maxe0(j), e.ERR_MAXE(j));
  }
}

void draw_solenoids() {
  el::Sol& s = el::sol;
  const Errpara& e = errpara;
  const ZeroError& z = zero_error;
  for (int j = 1; j <= el::max_solenoids && !is_blank(s.FILE_BFIELD(j)); ++j) {
    s.S_XOFF(j) = drawn(z.s_xoff0(j), e.ERR_S_XOFF(j));
    s.S_YOFF(j) = drawn(z.s_yoff0(j), e.ERR_S_YOFF(j));
    s.S_XROT(j) = drawn(z.s_xrot0(j), e.ERR_S_XROT(j));
    s.S_YROT(j) = drawn(z.s_yrot0(j), e.ERR_S_YROT(j));
    s.MAXB(j) = drawn(z.maxb0(j), e.ERR_MAXB(j));
  }
}

void draw_quadrupoles() {
  el::Quad& q = el::quad;
  const Errpara& e = errpara;
  const ZeroError& z = zero_error;
  for (int j = 1; j <= el::max_quadrupoles && (q.Q_LENGTH(j) > 0.0 || !is_blank(q.Q_TYPE(j))); ++j) {
    q.Q_XOFF(j) = drawn(z.q_xoff0(j), e.ERR_Q_XOFF(j));
    q.Q_YOFF(j) = drawn(z.q_yoff0(j), e.ERR_Q_YOFF(j));
    q.Q_XROT(j) = drawn(z.q_xrot0(j), e.ERR_Q_XROT(j));
    q.Q_YROT(j) = drawn(z.q_yrot0(j), e.ERR_Q_YROT(j));
    q.Q_ZROT(j) = drawn(z.q_zrot0(j), e.ERR_Q_ZROT(j));
    q.Q_GRAD(j) = drawn(z.q_grad0(j), e.ERR_Q_GRAD(j));
    q.Q_K(j) = drawn(z.q_k0(j), e.ERR_Q_K(j));
  }
}

void draw_dipoles() {
  el::Dipole& d = el::dipole;
  const Errpara& e = errpara;
  const ZeroError& z = zero_error;
  for (int j = 1; j <= el::max_dipoles && !is_blank(d.D_TYPE(j)); ++j) {
    d.D_XOFF(j) = drawn(z.d_xoff0(j), e.ERR_D_XOFF(j));
    d.D_YOFF(j) = drawn(z.d_yoff0(j), e.ERR_D_YOFF(j));
    d.D_ZOFF(j) = drawn(z.d_zoff0(j), e.ERR_D_ZOFF(j));
    d.D_XROT(j) = drawn(z.d_xrot0(j), e.ERR_D_XROT(j));
    d.D_YROT(j) = drawn(z.d_yrot0(j), e.ERR_D_YROT(j));
    d.D_ZROT(j) = drawn(z.d_zrot0(j), e.ERR_D_ZROT(j));
    d.D_STRENGTH(j) = drawn(z.d_strength0(j), e.ERR_D_STRENGTH(j));
    d.D_RADIUS(j) = drawn(z.d_radius0(j), e.ERR_D_RADIUS(j));
  }
}

void save_nominal_values() {
  ZeroError& z = zero_error;
  const el::CAperture& a = el::c_aperture;
  keep(z.a_xoff0, a.A_XOFF);
  keep(z.a_yoff0, a.A_YOFF);
  keep(z.a_xrot0, a.A_XROT);
  keep(z.a_yrot0, a.A_YROT);
  keep(z.a_zrot0, a.A_ZROT);
  const cav::Cavity& c = cav::cavity;
  keep(z.c_xoff0, c.C_XOFF);
  keep(z.c_yoff0, c.C_YOFF);
  keep(z.c_xrot0, c.C_XROT);
  keep(z.c_yrot0, c.C_YROT);
  keep(z.c_zrot0, c.C_ZROT);
  keep(z.phi0, c.PHI);
  keep(z.maxe0, c.MAXE);
  const el::Sol& s = el::sol;
  keep(z.s_xoff0, s.S_XOFF);
  keep(z.s_yoff0, s.S_YOFF);
  keep(z.s_xrot0, s.S_XROT);
  keep(z.s_yrot0, s.S_YROT);
  keep(z.maxb0, s.MAXB);
  const el::Quad& q = el::quad;
  keep(z.q_xoff0, q.Q_XOFF);
  keep(z.q_yoff0, q.Q_YOFF);
  keep(z.q_xrot0, q.Q_XROT);
  keep(z.q_yrot0, q.Q_YROT);
  keep(z.q_zrot0, q.Q_ZROT);
  keep(z.q_grad0, q.Q_GRAD);
  keep(z.q_k0, q.Q_K);
  const el::Dipole& d = el::dipole;
  keep(z.d_xoff0, d.D_XOFF);
  keep(z.d_yoff0, d.D_YOFF);
  keep(z.d_zoff0, d.D_ZOFF);
  keep(z.d_xrot0, d.D_XROT);
  keep(z.d_yrot0, d.D_YROT);
  keep(z.d_zrot0, d.D_ZROT);
  keep(z.d_strength0, d.D_STRENGTH);
  keep(z.d_radius0, d.D_RADIUS);
  const el::ModPara& m = el::mod_para;
  keep(z.mod_xoff0, m.MOD_XOFF);
  keep(z.mod_yoff0, m.MOD_YOFF);
  keep(z.mod_xrot0, m.MOD_XROT);
  keep(z.mod_yrot0, m.MOD_YROT);
  keep(z.mod_zrot0, m.MOD_ZROT);
  keep(z.mod_efield0, m.MOD_EFIELD);
  keep(z.mod_phase0, m.MOD_PHASE);
  keep(z.mod_bfield0, m.MOD_BFIELD);

  const deck::Input& in = deck::input;
  z.qbunch0 = in.QBUNCH;
  z.xoff0 = in.XOFF;
  z.yoff0 = in.YOFF;
  z.toff0 = in.TOFF;
  z.xrms0 = in.XRMS;
  z.yrms0 = in.YRMS;
  z.xyrms0 = in.XYRMS;
  z.zrms0 = in.ZRMS;
  z.trms0 = in.TRMS;
  if (in.XYRMS > 0.0) z.xrms0 = z.yrms0 = in.XYRMS;
}

void open_error_table() {
  deck::write_run_text();
  err_file = core::to_width(project_stem() + ".Error." + deck::fnames.run_text, name_length);
  const std::string path(core::trim_right(err_file));
  const bool append = contrl.LEXTEND && core::file_exists(path);
  if (!core::open_unit(error_table_unit, path, append ? core::OpenMode::append : core::OpenMode::replace))
    core::fatal({"", "     Unable to open output file " + core::to_width(err_file, 30) + "Program stops", ""});
}

[[noreturn]] void echo_error(const std::string& what, const std::string& path) {
  core::close_unit(error_log_unit);
  core::fatal({"", "          " + what + path, "          Program stops", ""});
}

// The deck with the values drawn for this run, in the form of the input deck.  The cavity
// phases are shown in the degrees of the deck, not as the working phases in radians that
// the cavity set-up has put in their place.
void write_error_log() {
  deck::write_run_text();
  const std::string path(
      core::trim_right(core::to_width(project_stem() + "_E" + ".Log." + deck::fnames.run_text, name_length)));
  if (!core::open_unit(error_log_unit, path, core::OpenMode::replace))
    echo_error("Unable to open output file ", path);
  std::ostream& os = core::unit(error_log_unit);

  cav::Cavity& c = cav::cavity;
  core::FArray<double, 1, cav::max_cavities> working_phase;
  for (int j = 1; j <= c.n_cavity; ++j) {
    working_phase(j) = c.PHI(j);
    c.PHI(j) = c.c_phi_rad(j) / phase_deg_to_rad;
  }
  core::write_list(os, "Echo Input deck incl. errors");
  static constexpr std::string_view groups[] = {"NEWRUN", "OUTPUT", "SCAN", "MODULES", "ERROR", "CHARGE",
                                                "APERTURE", "CAVITY", "SOLENOID", "QUADRUPOLE", "DIPOLE"};
  for (std::string_view g : groups) {
    if (const deck::DeckGroup* group = deck::find_deck_group(g)) deck::write_namelist(os, *group);
  }
  core::write_list(os, "End of Input deck");
  for (int j = 1; j <= c.n_cavity; ++j) c.PHI(j) = working_phase(j);

  os.flush();
  if (!os) echo_error("Error writing the deck echo ", path);
  core::close_unit(error_log_unit);
}

}  // namespace

void reset_errpara() {
  errpara = Errpara{};
  zero_error = ZeroError{};
  err_file.clear();
}

void ini_errors() {
  if (!contrl.l_seeded) core::ini_random();
  if (contrl.ERRORS) {
    open_error_table();
    LabelSet label;
    label(3) = label(4) = std::string(label_length, ' ');
    set_fom(label);
  }
  save_nominal_values();
  fold_round_beam_width();
}

void set_errors() {
  check_cutoff();
  // Every pass reads ERR_XRMS and ERR_YRMS again from the deck; the round-beam width
  // replaces them in every pass, not only in the first.
  fold_round_beam_width();
  // The deck's presets of this pass cleared what the figures of merit need.
  raise_fom_needs();
  if (contrl.SUPPRESS_OUTPUT) suppress_output();
  if (contrl.LMODULE) draw_element_groups();
  if (contrl.LAPERT) draw_apertures();
  if (contrl.LEFIELD) draw_cavities();
  if (contrl.LBFIELD) draw_solenoids();
  if (contrl.LQUAD) draw_quadrupoles();
  if (contrl.LDIPOLE) draw_dipoles();
}

void set_bunch_errors() {
  deck::Input& in = deck::input;
  ZeroError& z = zero_error;
  const Errpara& e = errpara;
  const diagnostics::Emitt& em = diagnostics::emitt;

  // Sizes the deck leaves to the distribution are drawn around the distribution's own.
  if (in.QBUNCH == 0.0) z.qbunch0 = em.q_total(1);
  if (in.XRMS == -1.0 && e.ERR_XRMS != 0.0) z.xrms0 = em.out_x_rms;
  if (in.YRMS == -1.0 && e.ERR_YRMS != 0.0) z.yrms0 = em.out_y_rms;
  if (in.ZRMS == -1.0 && e.ERR_ZRMS != 0.0) z.zrms0 = em.out_z_rms;
  if (in.TRMS == -1.0 && e.ERR_TRMS != 0.0) z.trms0 = deck::bunch.t_rms;

  in.QBUNCH = drawn(z.qbunch0, e.ERR_QBUNCH);
  in.XOFF = drawn(z.xoff0, e.ERR_XOFF);
  in.YOFF = drawn(z.yoff0, e.ERR_YOFF);
  in.TOFF = drawn(z.toff0, e.ERR_TOFF);
  const double gx = core::gaus(e.ERR_CUTOFF);
  in.XRMS = z.xrms0 + gx * e.ERR_XRMS;
  in.YRMS = drawn(z.yrms0, e.ERR_YRMS);
  in.ZRMS = drawn(z.zrms0, e.ERR_ZRMS);
  in.TRMS = drawn(z.trms0, e.ERR_TRMS);
  // A round beam (XYRMS given) is scaled to XYRMS in both planes: its one size takes the
  // deviate of the x size, so that the drawn size reaches the distribution.
  if (z.xyrms0 > 0.0) in.XYRMS = z.xyrms0 + gx * e.ERR_XRMS;

  if (contrl.LOG_ERROR) write_error_log();
}

void out_error() {
  static const core::Layout line("(1P,12E14.6)");
  std::ostream& os = core::unit(error_table_unit);
  const bool ok = line.write(os, static_cast<double>(deck::input.RUN), diagnostics::emitt.cen_z, fom_value(1),
                             fom_value(2), fom_value(3), fom_value(4), fom_value(5), fom_value(6), fom_value(7),
                             fom_value(8), fom_value(9), fom_value(10)) &&
                  static_cast<bool>(os.flush());
  if (!ok) core::fatal({"", "          Error writing error data", "          Program stops", ""});
}

void close_error() {
  core::close_unit(error_table_unit);
  std::cout << core::fline("(5x,'Error results saved to file            : ',A30)", core::to_width(err_file, name_length))
            << '\n';
}

}  // namespace kvora::studies
