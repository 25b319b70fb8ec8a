/*
 * Turns the ten figure-of-merit phrases into pointers to the result variables they name, and
 * writes the axis and title texts of their plots to a label file. set_fom passes each phrase to
 * choose_fom, which tries substring rules in a fixed order and lets the first matching family
 * decide. Because addresses are stored through fom_ref, a figure shows whatever its variable holds
 * when it is read, not when it was chosen. Diagnostics that a figure depends on are collected in
 * last_needs and switched on in the control record, and raise_fom_needs switches them on again for
 * later passes.
 */
#include "tracking/studies/figures_of_merit.hpp"

#include <iostream>
#include <string>
#include <string_view>

#include "tracking/core/particles.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/studies/scanning.hpp"

namespace kvora::studies {

namespace {

using diagnostics::emitt;

// The figure of merit of an unused "?": 0 for the whole run.
const double zero_value = 0.0;

// What the figures of merit of the last set_fom need.
FomNeeds last_needs;

// Matches case-sensitively and anywhere in the text, so phrases must be upper case and a short
// word also hits inside a longer one: "SPOT" is found in "SUB_SPOT".
bool has(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// Keeps the address of value, which must therefore be a double that outlives the study; an integer
// counter would be converted to a temporary and leave a dangling pointer. The needs are left
// alone, so a need set before a second pick survives it.
void pick(FomChoice& c, const double& value, std::string_view ordinate, std::string_view title) {
  c.value = &value;
  c.ordinate = ordinate;
  c.title = title;
}

// Quantities of one transverse plane and the texts that name them.
struct Plane {
  // The numbers are references to the diagnostics record, so addresses taken from them stay good
  // after the Plane is gone. choose_fom fills the members by position, and since they share one
  // type, a swapped pair would still compile.
  const double& emit;
  const double& tr_emit;
  // Entry 2 of the emittance array of the plane; emit_minus_e is entry 3.
  const double& emit_minus_z;
  const double& emit_minus_e;
  const double& spot;
  const double& div_cor;
  const double& div_rms;
  const double& offset;
  const double& angle;
  const double& sub_emit;
  const double& sub_spot;
  const double& coh;
  const char* lower;  // "horizontal"
  const char* upper;  // "Horizontal"
};

// The horizontal or vertical group of rules (the phrase contains HOR or VER).
bool plane_rules(std::string_view t, const Plane& p, FomChoice& c) {
  const std::string lo = p.lower, up = p.upper;
  bool chosen = false;
  // SUB_EMIT also contains EMIT and enters here first; the sub-ensemble block below then replaces
  // the choice.
  if (has(t, "EMIT")) {
    pick(c, p.emit, "\\fi" + lo + " emittance \\gp \\fimrad mm", "\\fi" + up + " emittance vs. ");
    if (has(t, "TR")) {
      pick(c, p.tr_emit, "\\fi" + lo + " trace space emittance \\gp \\fimrad mm",
           "\\fi" + up + " trace space emittance vs. ");
      c.needs.trace_space = true;
    }
    // Tested after TR, so a phrase with both words gets the reduced emittance while the
    // trace-space need stays set. "HOR EMIT RED" picks emit_x(2), "HOR EMIT RED Z&E" picks
    // emit_x(3).
    if (has(t, "RED")) {
      c.needs.sub_cor = true;
      if (has(t, "Z&E"))
        pick(c, p.emit_minus_e, "\\fi" + lo + " emittance minus E correlation \\gp \\fimrad mm",
             "\\fiReduced " + lo + " emittance vs. ");
      else
        pick(c, p.emit_minus_z, "\\fi" + lo + " emittance minus z correlation \\gp \\fimrad mm",
             "\\fiReduced " + lo + " emittance vs. ");
    }
    chosen = true;
  } else if (has(t, "SPOT")) {
    pick(c, p.spot, "\\fi" + lo + " spot size mm", "\\fi" + up + " spot size vs. ");
    chosen = true;
  } else if (has(t, "DIV") && has(t, "COR")) {
    // Has to come before the plain DIV rule, which would otherwise take every phrase with DIV and
    // COR.
    pick(c, p.div_cor, "\\ficorrelated divergence mrad", "\\fi" + up + " beam divergence vs. ");
    chosen = true;
  } else if (has(t, "DIV")) {
    pick(c, p.div_rms, "\\firms divergence mrad", "\\fi" + up + " beam divergence vs. ");
    chosen = true;
  } else if (has(t, "OFFSET")) {
    pick(c, p.offset, "\\fioffset mm", "\\fi" + up + " beam offset vs. ");
    chosen = true;
  } else if (has(t, "ANGLE")) {
    pick(c, p.angle, "\\fitrajectory angle mrad", "\\fi" + up + " trajectory angle vs. ");
    chosen = true;
  }
  // The sub-ensemble and the coherence length replace whatever was chosen before.
  if (has(t, "SUB_EMIT")) {
    pick(c, p.sub_emit, "\\fi" + lo + " subensemble emittance \\gp \\fimrad mm",
         "\\fi" + up + " subensemble emittance vs. ");
    chosen = true;
  } else if (has(t, "SUB_SPOT")) {
    pick(c, p.sub_spot, "\\fi" + lo + " spot size of subensemble mm", "\\fi" + up + " spot size of subensemble vs. ");
    chosen = true;
  } else if (has(t, "COH")) {
    pick(c, p.coh, "\\fi" + lo + " coherence length nm", "\\fi" + up + " coherence length vs. ");
    chosen = true;
  }
  // False is final for the phrase: choose_fom returns it directly and tries no further rule.
  return chosen;
}

// Starts from the full emittance, entry 1 of emit_z, and lets each later test replace it. The 2ND
// test comes last, so it decides when a phrase names both orders.
bool longitudinal_rules(std::string_view t, FomChoice& c) {
  if (!has(t, "EMIT")) return false;
  pick(c, emitt.emit_z(1), "\\filongitudinal emittance \\gp \\fimm keV", "\\fiLongitudinal emittance vs. ");
  if (has(t, "TR")) {
    pick(c, emitt.tr_emit_z, "\\filongitudinal trace space emittance \\gp \\gm\\fim",
         "\\filongitudinal trace space emittance vs. ");
    c.needs.trace_space = true;
  }
  if (has(t, "RED") && has(t, "3RD")) {
    pick(c, emitt.emit_z(3), "\\filong. emit. minus 2nd & 3rd order corr. \\gp \\fimm keV",
         "\\fiReduced longitudinal emittance vs. ");
    c.needs.sub_cor = true;
  }
  if (has(t, "RED") && has(t, "2ND")) {
    pick(c, emitt.emit_z(2), "\\filong. emit. minus 2nd order corr. \\gp \\fimm keV",
         "\\fiReduced longitudinal emittance vs. ");
    c.needs.sub_cor = true;
  }
  return true;
}

// Core emittances: plane, fraction of the particles, and their texts.
struct CoreRule {
  std::string_view word;
  char plane;  // 'x', 'y', 'z'
  int slot;    // 1: 95 %, 2: 90 %, 3: 80 %
  std::string_view title;
};
// The words cannot contain one another, so the row order matters only for a phrase that names two
// of them: the earlier row wins.
constexpr CoreRule core_rules[] = {
    {"CX_95", 'x', 1, "\\fiHorizontal core emittance 95% vs. "},
    {"CX_90", 'x', 2, "\\fiHorizontal core emittance 90% vs. "},
    {"CX_80", 'x', 3, "\\fiHorizontal core emittance 80% vs. "},
    {"CY_95", 'y', 1, "\\fiVertical core emittance 95% vs. "},
    {"CY_90", 'y', 2, "\\fiVertical core emittance 90% vs. "},
    {"CY_80", 'y', 3, "\\fiVertical core emittance 80% vs. "},
    {"CZ_95", 'z', 1, "\\fiLongitudinal core emittance 95% vs. "},
    {"CZ_90", 'z', 2, "\\fiLongitudinal core emittance 90% vs. "},
    {"CZ_80", 'z', 3, "\\fiLongitudinal core emittance 80% vs. "},
};

// Particle counts of the scan record, reached only for phrases with STAT. The first match decides,
// so "STAT SEC ACT" counts the secondary electrons.
bool count_rules(std::string_view t, FomChoice& c) {
  const deck::Scan& s = deck::scan;
  if (has(t, "TOT") && has(t, "ELE"))
    pick(c, s.n_electrons, "\\finumber of electrons", "\\fiTotal number of Electrons vs. ");
  else if (has(t, "SEC"))
    pick(c, s.n_sec_active, "\\finumber of secondary electrons", "\\fiNumber of secondary Electrons vs. ");
  else if (has(t, "ACT"))
    pick(c, s.n_active, "\\finumber of active particles", "\\fiNumber of acitve Particles vs. ");
  else if (has(t, "BAC"))
    pick(c, s.n_backward, "\\finumber of backwards traveling particles",
         "\\fiNumber of backwards traveling Particles vs. ");
  else if (has(t, "LOS"))
    pick(c, s.n_lost_aperture, "\\finumber of lost particles", "\\fiNumber of lost Particles vs. ");
  else if (has(t, "ZMI"))
    pick(c, s.n_lost_zmin, "\\finumber of lost particles Z<Z\\dmin\\u", "\\fiNumber of lost Particles Z<Z\\dmin\\u vs. ");
  else
    return false;
  return true;
}

// Only sets switches and never clears one, so a diagnostic already requested elsewhere stays on.
void raise(const FomNeeds& n) {
  deck::Contrl& c = deck::contrl;
  if (n.trace_space) c.l_trace_emit = true;
  if (n.core) c.l_core_emit = true;
  if (n.larmor) c.l_larmor = true;
  if (n.sub_cor) c.LSUB_COR = true;
  if (n.density) c.l_density = true;
}

std::string line80(std::string_view s) { return core::to_width(s, label_length); }

// Closes the label file before stopping; as a noreturn function it relies on core::fatal not
// coming back.
[[noreturn]] void label_file_error(const char* what, const std::string& name) {
  core::close_unit(label_unit);
  core::fatal({"", std::string("          ") + what + name, "          Program stops", ""});
}

}  // namespace

// Returns false when no rule fits. The choice is reset first, so no need or pointer carries over
// from an earlier phrase. The rules overlap, and moving one can change what an existing deck
// phrase selects.
bool choose_fom(std::string_view phrase, FomChoice& c) {
  c = FomChoice{};
  const std::string upper = core::upper_copy(core::trim_right(phrase));
  const std::string_view t = upper;
  const diagnostics::Emitt& e = emitt;
  const deck::Scan& s = deck::scan;

  if (has(t, "CHARGE")) {
    pick(c, e.q_total(1), "\\fibunch charge nC", "\\fiBunch charge vs. ");
    return true;
  }
  // A phrase with HOR or VER is settled by the plane rules alone, so the general rules below, such
  // as the emittance ratio, never see it.
  if (has(t, "HOR")) {
    const Plane x{e.emit_x(1), e.tr_emit_x, e.emit_x(2), e.emit_x(3), e.out_x_rms, e.out_x_cor, e.out_xp_rms,
                  e.out_x_mean, e.out_xp_mean, e.subens_emit_x, e.subens_rms_x, e.coh_x, "horizontal", "Horizontal"};
    return plane_rules(t, x, c);
  }
  if (has(t, "VER")) {
    const Plane y{e.emit_y(1), e.tr_emit_y, e.emit_y(2), e.emit_y(3), e.out_y_rms, e.out_y_cor, e.out_yp_rms,
                  e.out_y_mean, e.out_yp_mean, e.subens_emit_y, e.subens_rms_y, e.coh_y, "vertical", "Vertical"};
    return plane_rules(t, y, c);
  }
  if (has(t, "EMIT") && has(t, "RATIO")) {
    pick(c, e.emit_ratio(1), "\\fiemittance ratio \\ge\\dx\\u /\\ge\\dy\\u", "\\fiEmittance ratio vs. ");
    return true;
  }
  if (has(t, "LONG")) return longitudinal_rules(t, c);
  if (has(t, "LENGTH")) {
    pick(c, e.out_z_rms, "\\gs\\fiz mm", "\\fiBunch length vs. ");
    return true;
  }
  if (has(t, "ENERGY") && has(t, "MEAN")) {
    pick(c, e.out_e_kin, "\\fiE MeV", "\\fiAverage energy vs. ");
    return true;
  }
  if (has(t, "MOMENTUM")) {
    pick(c, e.out_p_mean, "\\fimomentum  MeV/c", "\\fiParticle momentum vs. ");
    return true;
  }
  if (has(t, "ENERGY") && has(t, "RMS")) {
    pick(c, e.out_e_spread, "\\gD\\fiE keV", "\\firms energy vs. ");
    return true;
  }
  if (has(t, "ENERGY") && has(t, "COR")) {
    pick(c, e.out_e_cor, "\\gD\\fiE keV", "\\ficorrelated energy spread vs. ");
    return true;
  }
  for (const CoreRule& r : core_rules) {
    if (!has(t, r.word)) continue;
    // All three branches must be lvalues of the same type; otherwise v would refer to a temporary
    // and pick would store its address.
    const double& v = r.plane == 'x' ? e.core_x(r.slot) : r.plane == 'y' ? e.core_y(r.slot) : e.core_z(r.slot);
    pick(c, v, r.plane == 'z' ? "\\firms core emittance \\gp \\fikeV mm" : "\\firms core emittance \\gp \\fimrad mm",
         r.title);
    c.needs.core = true;
    return true;
  }
  if (has(t, "TOF")) {
    pick(c, s.t_flight, "\\fitime ns", "\\fiTime of flight vs. ");
    return true;
  }
  if (has(t, "TABS")) {
    pick(c, s.t_end, "\\fitime ns", "\\fiTime (absolute) vs. ");
    return true;
  }
  // Excluding STAT leaves "STAT TOT ELE" to count_rules, which reads it as the total number of
  // electrons and not as a time.
  if (has(t, "TOT") && !has(t, "STAT")) {
    pick(c, s.t_flight_toff, "\\fitime ns", "\\fiTime (total) vs. ");
    return true;
  }
  if (has(t, "PHI") && has(t, "END")) {
    pick(c, s.phi_end, "\\fiphase deg", "\\fiEnd phase vs. ");
    return true;
  }
  // Must precede the plain LARMOR rule, which would also accept a phrase with RMS.
  if (has(t, "LARMOR") && has(t, "RMS")) {
    pick(c, e.larmor_rms, "\\firms Lamor angle rad", "\\firms Lamor angle vs. ");
    c.needs.larmor = true;
    return true;
  }
  if (has(t, "LARMOR")) {
    // Decided once, when the phrase is chosen: a later change of TRACK_ALL does not move the
    // stored pointer. The single-particle angle raises no need.
    if (deck::contrl.TRACK_ALL) {
      pick(c, e.larmor_mean, "\\fiLamor angle rad", "\\fiLamor angle vs. ");
      c.needs.larmor = true;
    } else {
      pick(c, core::vector.larmor_single, "\\fiLamor angle rad", "\\fiLamor angle vs. ");
    }
    return true;
  }
  // MEAN, RMS and COR have been handled above, so this is the plain energy of a run without
  // TRACK_ALL. With TRACK_ALL set, a bare "ENERGY" finds no rule and set_fom stops the program.
  if (has(t, "ENERGY") && !deck::contrl.TRACK_ALL) {
    pick(c, s.e_kin_end, "\\fikinetic energy  MeV", "\\fiKinetic energy vs. ");
    return true;
  }
  if (has(t, "P_DENS")) {
    // Digits are looked for anywhere in the phrase, 1 first: "P_DENS 2" gives entry 1, and a
    // phrase without any of 1 to 4 gives entry 4.
    const int k = has(t, "1") ? 0 : has(t, "2") ? 1 : has(t, "3") ? 2 : has(t, "4") ? 3 : 4;
    pick(c, e.dens(k), "\\fiparticle density \\finC/mm\\u3", "\\fiParticle density vs. ");
    c.needs.density = true;
    return true;
  }
  if (has(t, "STAT")) return count_rules(t, c);
  return false;
}

// Rewrites the label file from the start, with three lines per entry: abscissa, ordinate, title.
// Ten figures and the closing position entry make 33 lines. In an error study label(3) and
// label(4) are blank, so the titles name no scanned parameter.
void set_fom(const LabelSet& label) {
  const deck::Contrl& ctl = deck::contrl;
  const std::string path = study_file_name(ctl.ERRORS ? ".lab-E." : ".lab.");
  if (!core::open_unit(label_unit, path, core::OpenMode::replace))
    core::fatal({"", "          Unable to open label file " + path, "          " + core::open_failure(),
                 "          Program stops", ""});

  static const core::Layout a80("(A80)");
  const std::string abscissa = line80(label(4));
  const std::string parameter = line80(label(3));
  // The title names the scanned parameter after the quantity; an unused entry has none.
  auto entry = [&](std::string_view ordinate, std::string_view title, bool with_parameter = true) {
    std::ostream& os = core::unit(label_unit);
    if (!a80.write(os, abscissa) || !a80.write(os, line80(ordinate)) ||
        !a80.write(os, line80(std::string(title) + (with_parameter ? parameter : std::string()))))
      label_file_error("Error writing label file ", path);
  };

  last_needs = FomNeeds{};
  for (int k = 1; k <= 10; ++k) {
    const std::string& phrase = scanning.FOM(k);
    // An unused figure still gets a valid pointer and its own three lines, which keeps the later
    // entries at their places in the file.
    if (core::trim_right(phrase) == "?") {
      fom_ref(k) = &zero_value;
      entry("\\fino entry", "\\fino entry", false);
      continue;
    }
    FomChoice c;
    if (!choose_fom(phrase, c)) {
      core::close_unit(label_unit);
      core::fatal({"", "          No match for parameter:  " + core::to_width(phrase, 24), "          Program stops", ""});
    }
    // The pointer leads into the result records, not into c, so it remains usable after this loop
    // step.
    fom_ref(k) = c.value;
    last_needs.trace_space |= c.needs.trace_space;
    last_needs.core |= c.needs.core;
    last_needs.larmor |= c.needs.larmor;
    last_needs.sub_cor |= c.needs.sub_cor;
    // Switches the diagnostics on for the current pass; the sum kept in last_needs serves the
    // passes that follow.
    raise(c.needs);
    entry(c.ordinate, c.title);
  }
  if (scanning.z_window)
    entry("\\fiposition of optimum m", "\\fiPosition of optimum vs. ");
  else
    entry("\\fiposition m", "\\fiEnd of run position vs. ");
  // Buffered text may fail only when it is flushed, so the stream state is tested after the flush
  // and before the unit is closed.
  core::unit(label_unit).flush();
  const bool ok = static_cast<bool>(core::unit(label_unit));
  core::close_unit(label_unit);
  if (!ok) core::fatal({"", "          Error writing label file " + path, "          Program stops", ""});
}

// Repeats the needs of the latest set_fom without choosing again; set_errors calls it in every
// pass. Before any set_fom it changes nothing.
void raise_fom_needs() { raise(last_needs); }

// The same address that set_fom stores for a "?" entry.
const double* fom_dummy() { return &zero_value; }

// Forgets the needs only; switches already raised and pointers already stored through fom_ref are
// not touched.
void reset_figures_of_merit() { last_needs = FomNeeds{}; }

}  // namespace kvora::studies
