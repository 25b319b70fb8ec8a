// Beam summary on standard output: the contents of `emitt` in physical units, as the
// last call of the moments left them.

#include <iostream>
#include <string>
#include <string_view>

#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::diagnostics {

namespace {

// A label padded with blanks to its field width.
std::string padded(std::string_view label, std::size_t width) {
  std::string s(label);
  // resize cuts as well as pads, so a label longer than the width loses its end; "horizontal beam
  // position          x =" has 37 characters and gets three blanks at width 40.
  s.resize(width, ' ');
  return s;
}

// "     <label, 40 characters><value, 1PG12.4><unit>"
void value_line(std::string_view label, double value, std::string_view unit_text) {
  // Static, so the layout is built on the first call and reused. By the Fortran rules for 1PG12.4,
  // 250 prints as 250.0, while 0.05, being below 0.1, prints as 5.0000E-02.
  static const core::Layout layout("(5X,A40,1PG12.4,A)");
  std::cout << layout(padded(label, 40), value, unit_text) << '\n';
}

// The same with the 48-character labels of the reduced emittances.
void reduced_line(std::string_view label, double value, std::string_view unit_text) {
  // The longest label here has 45 characters; in the 40 columns of value_line it would end at
  // "order cor" and lose its equals sign.
  static const core::Layout layout("(5X,A48,1PG12.4,A)");
  std::cout << layout(padded(label, 48), value, unit_text) << '\n';
}

}  // namespace

// Values are printed unconverted and the units are only text, so `emitt` must already hold mm,
// mrad, keV and so on before the call. The emission times come from deck::bunch instead.
void output_emit(bool with_emission) {
  const Emitt& e = emitt;
  const auto& contrl = deck::contrl;
  static const core::Layout text_line("(5X,A)");
  // The label fills A38 exactly, trailing blank included, so it needs no padding.
  static const core::Layout count_line("(5X,A38,I10)");

  // Only a notice: with N = 4 it appears, yet the lines below still print what `emitt` holds.
  if (e.n_emit <= 4) std::cout << text_line("Emittance calculation suppressed for N < 5") << '\n';

  std::cout << count_line("Particles taken into account      N = ", e.n_emit) << '\n';
  value_line("total charge                      Q =", e.q_total(1), " nC");
  value_line("horizontal beam position          x =", e.out_x_mean, " mm");
  value_line("vertical beam position            y =", e.out_y_mean, " mm");
  value_line("longitudinal beam position        z =", e.cen_z, " m");
  value_line("horizontal beam size          sig x =", e.out_x_rms, " mm");
  value_line("vertical beam size            sig y =", e.out_y_rms, " mm");
  value_line("longitudinal beam size        sig z =", e.out_z_rms, " mm");

  if (with_emission) {
    value_line("total emission time               t =", deck::bunch.t_emit - deck::bunch.t_emit_first, " ns");
    value_line("rms emission time             sig t =", deck::bunch.t_rms, " ns");
  }

  value_line("average kinetic energy            E =", e.out_e_kin, " MeV");
  value_line("energy spread                    dE =", e.out_e_spread, " keV");
  value_line("average momentum                  P =", e.out_p_mean, " MeV/c");
  // Element 1 is the emittance with no correlation removed; elements 2 and 3 follow under
  // LSUB_COR.
  value_line("transverse beam emittance     eps x =", e.emit_x(1), " pi mrad mm");
  value_line("correlated divergence         cor x =", e.out_x_cor, " mrad ");
  value_line("transverse beam emittance     eps y =", e.emit_y(1), " pi mrad mm");
  value_line("correlated divergence         cor y =", e.out_y_cor, " mrad");
  value_line("longitudinal beam emittance   eps z =", e.emit_z(1), " pi keV mm");
  value_line("correlated energy spread      cor z =", e.out_e_cor, " keV");
  // Read from `emitt`, not divided here; a ratio has no unit, hence the empty text.
  value_line("emittance ratio         eps x/eps y =", e.emit_ratio(1), "");

  if (contrl.TR_EMITS) {
    std::cout << '\n';
    value_line("trace space emittance         eps x =", e.tr_emit_x, " pi mrad mm");
    value_line("trace space emittance         eps y =", e.tr_emit_y, " pi mrad mm");
  }

  if (contrl.LSUB_COR) {
    std::cout << text_line(padded("Reduced emittances:", 20)) << '\n';
    reduced_line("hor. emittance minus z correlation:         =", e.emit_x(2), " pi mrad mm");
    reduced_line("hor. emittance minus z & E correlation:     =", e.emit_x(3), " pi mrad mm");
    reduced_line("ver. emittance minus z correlation:         =", e.emit_y(2), " pi mrad mm");
    reduced_line("ver. emittance minus z & E correlation:     =", e.emit_y(3), " pi mrad mm");
    reduced_line("long. emitance minus 2nd order corr.:       =", e.emit_z(2), " pi keV mm");
    reduced_line("long. emitance minus 2nd & 3rd order corr.: =", e.emit_z(3), " pi keV mm");
  }
  // The lines end in '\n', which need not flush, so one flush here brings out the whole summary
  // even if the run stops later.
  std::cout.flush();
}

}  // namespace kvora::diagnostics
