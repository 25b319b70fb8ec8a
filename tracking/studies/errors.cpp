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

// The run-time copy of a deck array, with the deck array's index range.
template <class T, int Lo, int Hi>
void keep(core::DArray<double>& copy, const core::FArray<T, Lo, Hi>& deck_values) {
  copy.allocate(Lo, Hi);
  for (int i = Lo; i <= Hi; ++i) copy(i) = deck_values(i);
}

// The deck names of a drawn value and of its width (of element `element`; -1 for a value
// of the bunch), for the message of a draw that is not finite.
struct DrawnName {
  std::string_view value, width;
  int element = -1;
};

// A drawn value that is not a finite number (a width near the largest double times a
// deviate beyond 1) would place an element or size the bunch at infinity, and the run would
// end in NaN far from its cause: the study stops naming the deck variable, as the deck
// reader does for such a value written in the deck itself.
double checked_draw(double value, double nominal, double width, const DrawnName& name) {
  if (std::isfinite(value)) return value;
  const std::string index = name.element >= 0 ? "(" + std::to_string(name.element) + ")" : "";
  const char* shown = std::isnan(value) ? "NaN" : std::signbit(value) ? "-Infinity" : "Infinity";
  core::fatal({"", "          ERROR in the error study of " + std::string(core::trim_right(deck::fnames.deck)) + ":",
               "          the value " + std::string(shown) + " of " + std::string(name.value) + index +
                   " is not a finite number",
               "          it was drawn around" + core::fline("(1PG12.4)", nominal) + " with " +
                   std::string(name.width) + index + " =" + core::fline("(1PG12.4)", width) + " of group ERROR",
               "          Program stops", ""});
}

// One drawn value: nominal + g * width, g a fresh deviate cut at ERR_CUTOFF.
double drawn(double nominal, double width, const DrawnName& name) {
  return checked_draw(nominal + core::gaus(errpara.ERR_CUTOFF) * width, nominal, width, name);
}

// A width of the round beam size replaces the widths of the two planes.
void fold_round_beam_width() {
  Errpara& e = errpara;
  if (e.ERR_XYRMS != 0.0) e.ERR_XRMS = e.ERR_YRMS = e.ERR_XYRMS;
}

// Smallest cut-off of the deviates: a deviate is redrawn until it lies inside the cut,
// which takes about 1.25 / ERR_CUTOFF draws for a small cut, so a cut near zero would
// draw without end.
constexpr double min_cutoff = 1.0e-3;

void check_cutoff() {
  const double cut = errpara.ERR_CUTOFF;
  if (!(cut >= min_cutoff))
    core::fatal({"", "          ERROR: ERR_CUTOFF =" + core::fline("(1PG12.4)", cut) + " in group ERROR of " +
                         std::string(core::trim_right(deck::fnames.deck)),
                 "          the normal deviates are cut at ERR_CUTOFF standard deviations: it must be at least " +
                     core::fline("(1PG9.2)", min_cutoff),
                 "          Program stops", ""});
}

void suppress_output() {
  deck::Contrl& c = contrl;
  for (bool* f : {&c.EMITS, &c.C_EMITS, &c.TR_EMITS, &c.SIGMAS, &c.PHASES, &c.T_PHASES, &c.TRACKS, &c.REFS,
                  &c.LARMORS, &c.DENSITYS, &c.LANDFS, &c.TCHECKS, &c.CATHODES, &c.PHASE_SCAN, &c.l_emit2, &c.l_log})
    *f = false;
}

// The element values a study draws, one list per family: f(deck name, name of the width,
// deck value, nominal copy, width) for each perturbed deck array, in the order in which one
// element draws its deviates.  The order fixes which deviate each value takes, so it is
// part of the reproducibility of a study from its seed.
constexpr auto group_values = [](auto&& f) {
  el::ModPara& m = el::mod_para;
  ZeroError& z = zero_error;
  const Errpara& e = errpara;
  f("MOD_XOFF", "ERR_MOD_XOFF", m.MOD_XOFF, z.mod_xoff0, e.ERR_MOD_XOFF);
  f("MOD_YOFF", "ERR_MOD_YOFF", m.MOD_YOFF, z.mod_yoff0, e.ERR_MOD_YOFF);
  f("MOD_XROT", "ERR_MOD_XROT", m.MOD_XROT, z.mod_xrot0, e.ERR_MOD_XROT);
  f("MOD_YROT", "ERR_MOD_YROT", m.MOD_YROT, z.mod_yrot0, e.ERR_MOD_YROT);
  f("MOD_ZROT", "ERR_MOD_ZROT", m.MOD_ZROT, z.mod_zrot0, e.ERR_MOD_ZROT);
  f("MOD_PHASE", "ERR_MOD_PHASE", m.MOD_PHASE, z.mod_phase0, e.ERR_MOD_PHASE);
  f("MOD_EFIELD", "ERR_MOD_EFIELD", m.MOD_EFIELD, z.mod_efield0, e.ERR_MOD_EFIELD);
  f("MOD_BFIELD", "ERR_MOD_BFIELD", m.MOD_BFIELD, z.mod_bfield0, e.ERR_MOD_BFIELD);
};

constexpr auto aperture_values = [](auto&& f) {
  el::CAperture& a = el::c_aperture;
  ZeroError& z = zero_error;
  const Errpara& e = errpara;
  f("A_XOFF", "ERR_A_XOFF", a.A_XOFF, z.a_xoff0, e.ERR_A_XOFF);
  f("A_YOFF", "ERR_A_YOFF", a.A_YOFF, z.a_yoff0, e.ERR_A_YOFF);
  f("A_XROT", "ERR_A_XROT", a.A_XROT, z.a_xrot0, e.ERR_A_XROT);
  f("A_YROT", "ERR_A_YROT", a.A_YROT, z.a_yrot0, e.ERR_A_YROT);
  f("A_ZROT", "ERR_A_ZROT", a.A_ZROT, z.a_zrot0, e.ERR_A_ZROT);
};

constexpr auto cavity_values = [](auto&& f) {
  cav::Cavity& c = cav::cavity;
  ZeroError& z = zero_error;
  const Errpara& e = errpara;
  f("C_XOFF", "ERR_C_XOFF", c.C_XOFF, z.c_xoff0, e.ERR_C_XOFF);
  f("C_YOFF", "ERR_C_YOFF", c.C_YOFF, z.c_yoff0, e.ERR_C_YOFF);
  f("C_XROT", "ERR_C_XROT", c.C_XROT, z.c_xrot0, e.ERR_C_XROT);
  f("C_YROT", "ERR_C_YROT", c.C_YROT, z.c_yrot0, e.ERR_C_YROT);
  f("C_ZROT", "ERR_C_ZROT", c.C_ZROT, z.c_zrot0, e.ERR_C_ZROT);
  f("PHI", "ERR_PHI", c.PHI, z.phi0, e.ERR_PHI);
  f("MAXE", "ERR_MAXE", c.MAXE, z.maxe0, e.ERR_MAXE);
};

constexpr auto solenoid_values = [](auto&& f) {
  el::Sol& s = el::sol;
  ZeroError& z = zero_error;
  const Errpara& e = errpara;
  f("S_XOFF", "ERR_S_XOFF", s.S_XOFF, z.s_xoff0, e.ERR_S_XOFF);
  f("S_YOFF", "ERR_S_YOFF", s.S_YOFF, z.s_yoff0, e.ERR_S_YOFF);
  f("S_XROT", "ERR_S_XROT", s.S_XROT, z.s_xrot0, e.ERR_S_XROT);
  f("S_YROT", "ERR_S_YROT", s.S_YROT, z.s_yrot0, e.ERR_S_YROT);
  f("MAXB", "ERR_MAXB", s.MAXB, z.maxb0, e.ERR_MAXB);
};

constexpr auto quadrupole_values = [](auto&& f) {
  el::Quad& q = el::quad;
  ZeroError& z = zero_error;
  const Errpara& e = errpara;
  f("Q_XOFF", "ERR_Q_XOFF", q.Q_XOFF, z.q_xoff0, e.ERR_Q_XOFF);
  f("Q_YOFF", "ERR_Q_YOFF", q.Q_YOFF, z.q_yoff0, e.ERR_Q_YOFF);
  f("Q_XROT", "ERR_Q_XROT", q.Q_XROT, z.q_xrot0, e.ERR_Q_XROT);
  f("Q_YROT", "ERR_Q_YROT", q.Q_YROT, z.q_yrot0, e.ERR_Q_YROT);
  f("Q_ZROT", "ERR_Q_ZROT", q.Q_ZROT, z.q_zrot0, e.ERR_Q_ZROT);
  f("Q_GRAD", "ERR_Q_GRAD", q.Q_GRAD, z.q_grad0, e.ERR_Q_GRAD);
  f("Q_K", "ERR_Q_K", q.Q_K, z.q_k0, e.ERR_Q_K);
};

constexpr auto dipole_values = [](auto&& f) {
  el::Dipole& d = el::dipole;
  ZeroError& z = zero_error;
  const Errpara& e = errpara;
  f("D_XOFF", "ERR_D_XOFF", d.D_XOFF, z.d_xoff0, e.ERR_D_XOFF);
  f("D_YOFF", "ERR_D_YOFF", d.D_YOFF, z.d_yoff0, e.ERR_D_YOFF);
  f("D_ZOFF", "ERR_D_ZOFF", d.D_ZOFF, z.d_zoff0, e.ERR_D_ZOFF);
  f("D_XROT", "ERR_D_XROT", d.D_XROT, z.d_xrot0, e.ERR_D_XROT);
  f("D_YROT", "ERR_D_YROT", d.D_YROT, z.d_yrot0, e.ERR_D_YROT);
  f("D_ZROT", "ERR_D_ZROT", d.D_ZROT, z.d_zrot0, e.ERR_D_ZROT);
  f("D_STRENGTH", "ERR_D_STRENGTH", d.D_STRENGTH, z.d_strength0, e.ERR_D_STRENGTH);
  f("D_RADIUS", "ERR_D_RADIUS", d.D_RADIUS, z.d_radius0, e.ERR_D_RADIUS);
};

// Draws every listed value of element j of a family around its nominal value.
template <class Values>
void draw_element(int j, Values values) {
  values([j](std::string_view name, std::string_view width_name, auto& value, const core::DArray<double>& nominal,
              const auto& width) { value(j) = drawn(nominal(j), width(j), {name, width_name, j}); });
}

void draw_element_groups() {
  for (int j = 1; j <= el::max_groups && !is_blank(el::mod_para.MODULE(j, 1)); ++j) draw_element(j, group_values);
}

void draw_apertures() {
  for (int j = 1; j <= el::max_apertures && !is_blank(el::c_aperture.FILE_APERTURE(j)); ++j)
    draw_element(j, aperture_values);
}

void draw_cavities() {
  for (int j = 1; j <= cav::max_cavities && !is_blank(cav::cavity.FILE_EFIELD(j)); ++j)
    draw_element(j, cavity_values);
}

void draw_solenoids() {
  for (int j = 1; j <= el::max_solenoids && !is_blank(el::sol.FILE_BFIELD(j)); ++j) draw_element(j, solenoid_values);
}

void draw_quadrupoles() {
  const el::Quad& q = el::quad;
  for (int j = 1; j <= el::max_quadrupoles && (q.Q_LENGTH(j) > 0.0 || !is_blank(q.Q_TYPE(j))); ++j)
    draw_element(j, quadrupole_values);
}

void draw_dipoles() {
  for (int j = 1; j <= el::max_dipoles && !is_blank(el::dipole.D_TYPE(j)); ++j) draw_element(j, dipole_values);
}

void save_nominal_values() {
  const auto save = [](std::string_view, std::string_view, const auto& value, core::DArray<double>& nominal,
                       const auto&) { keep(nominal, value); };
  aperture_values(save);
  cavity_values(save);
  solenoid_values(save);
  quadrupole_values(save);
  dipole_values(save);
  group_values(save);

  ZeroError& z = zero_error;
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
  const std::string path = study_file_name(".Error.");
  err_file = core::to_width(path, name_length);
  const bool append = contrl.LEXTEND && core::file_exists(path);
  if (!core::open_unit(error_table_unit, path, append ? core::OpenMode::append : core::OpenMode::replace))
    core::stop_unable_to_open(path);
}

[[noreturn]] void echo_error(const std::string& what, const std::string& path) {
  core::close_unit(error_log_unit);
  core::fatal({"", "          " + what + path, "          Program stops", ""});
}

// The deck with the values drawn for this run, in the form of the input deck.  The cavity
// phases are shown in the degrees of the deck, not as the working phases in radians that
// the cavity set-up has put in their place.
void write_error_log() {
  const std::string path = study_file_name("_E.Log.");
  if (!core::open_unit(error_log_unit, path, core::OpenMode::replace))
    core::fatal({"", "          Unable to open output file " + path, "          " + core::open_failure(),
                 "          Program stops", ""});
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

  in.QBUNCH = drawn(z.qbunch0, e.ERR_QBUNCH, {"QBUNCH", "ERR_QBUNCH"});
  in.XOFF = drawn(z.xoff0, e.ERR_XOFF, {"XOFF", "ERR_XOFF"});
  in.YOFF = drawn(z.yoff0, e.ERR_YOFF, {"YOFF", "ERR_YOFF"});
  in.TOFF = drawn(z.toff0, e.ERR_TOFF, {"TOFF", "ERR_TOFF"});
  const double gx = core::gaus(e.ERR_CUTOFF);
  in.XRMS = checked_draw(z.xrms0 + gx * e.ERR_XRMS, z.xrms0, e.ERR_XRMS, {"XRMS", "ERR_XRMS"});
  in.YRMS = drawn(z.yrms0, e.ERR_YRMS, {"YRMS", "ERR_YRMS"});
  in.ZRMS = drawn(z.zrms0, e.ERR_ZRMS, {"ZRMS", "ERR_ZRMS"});
  in.TRMS = drawn(z.trms0, e.ERR_TRMS, {"TRMS", "ERR_TRMS"});
  // A round beam (XYRMS given) is scaled to XYRMS in both planes: its one size takes the
  // deviate of the x size, so that the drawn size reaches the distribution.
  if (z.xyrms0 > 0.0)
    in.XYRMS = checked_draw(z.xyrms0 + gx * e.ERR_XRMS, z.xyrms0, e.ERR_XRMS, {"XYRMS", "ERR_XRMS"});

  if (contrl.LOG_ERROR) write_error_log();
}

void out_error() {
  static const core::Layout line("(1P,12E14.6)");
  std::ostream& os = core::unit(error_table_unit);
  const bool ok = line.write(os, static_cast<double>(deck::input.RUN), diagnostics::emitt.cen_z, fom_value(1),
                             fom_value(2), fom_value(3), fom_value(4), fom_value(5), fom_value(6), fom_value(7),
                             fom_value(8), fom_value(9), fom_value(10)) &&
                  static_cast<bool>(os.flush());
  if (!ok) core::stop_on_failed_write();
  if (!ok) core::fatal({"", "          Error writing error data", "          Program stops", ""});
}

void close_error() {
  core::close_unit(error_table_unit);
  std::cout << core::fline("(5x,'Error results saved to file            : ',A30)", core::to_width(err_file, name_length))
            << '\n';
}

}  // namespace kvora::studies
