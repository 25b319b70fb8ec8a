/*
 * Prints the last slice computation as fixed-column tables and adds a linear chirp to the bunch.
 * The report only reads com_slice and s_plot, so calc_slice_emittance has to run first, and the
 * mode and slice number must still be those it used. One table writer serves terminal and file
 * alike. The chirp rewrites momenta in the particle table and then has the moments formed again;
 * change_corre does not itself compute the slices anew.
 */
#include "viewers/beam/slice_report.hpp"

#include <cmath>
#include <iostream>

#include "tracking/core/particles.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/edit_particles.hpp"
#include "viewers/beam/output_files.hpp"
#include "viewers/beam/slices.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::beamview {

double CORRE_NEW = 0.0;

namespace {

using diagnostics::emitt;

// Channel of the report file.
constexpr int report_unit = 22;
// Longest report file name.
constexpr std::size_t report_name_length = 80;

// A slice line: the slice number in four places (slice 1000 fits) where the numbers of up
// to 999 stood in three after two blanks, so the columns stay where the headers put them.
const core::Layout slice_line("(1X,I4,3X,1PG10.3,7(1X,1PG10.3))");
const core::Layout twiss_line("(1X,I4,3X,1PG10.3,6(1X,1PG10.3))");

}  // namespace

std::string slice_report_name(const std::string& particle_file) {
  // The cut follows the joining, so the 80 places include the three characters of the prefix.
  std::string name = (s_plot.mode == slice_mode::energy ? "SE_" : "SZ_") + base_name(core::trim_right(particle_file));
  if (name.size() > report_name_length) name.resize(report_name_length);
  return name;
}

void write_slice_report(std::ostream& out) {
  const auto& c = com_slice;
  const int n = s_plot.n;
  const bool by_energy = s_plot.mode == slice_mode::energy;
  out << core::fline("(2X,A,/,2X,A)",
                     by_energy ? "Slice   Charge     energy     x emit     x corr     y emit     y corr     E rms"
                               : "Slice   Charge     z pos      x emit     x corr     y emit     y corr     E rms",
                     by_energy ? "          nC        keV      pi mradmm    mrad     pi mradmm    mrad       keV"
                               : "          nC        mm       pi mradmm    mrad     pi mradmm    mrad       keV")
      << '\n';
  for (int j = 1; j <= n; ++j)
    slice_line.write(out, j, c.S_CHARGE(j), by_energy ? c.S_ENERGY(j) : c.S_MEAN(pair::z_e, j),
                     c.S_EMIT(pair::x_px, j), c.S_CORR(pair::x_px, j), c.S_EMIT(pair::y_py, j),
                     c.S_CORR(pair::y_py, j), c.S_RMSP(pair::z_e, j));
  out << core::fline("(/,5X,'Average emittance:',/,5X,'   x emit      y emit      z emit')") << '\n';
  out << core::fline("(5X,3(1PG12.4))", c.AV_EMITX, c.AV_EMITY, c.AV_EMITZ) << '\n';
  out << core::list_line({}) << '\n' << core::list_line({}) << '\n';
  out << core::fline("(2X,A,/,2X,A)",
                     "Slice   Charge     beta x     alpha x    zeta x     beta y     alpha y    zeta y",
                     "          nC         m                                m          ")
      << '\n';
  double sum[6] = {};
  // An empty slice counts fully in these plain averages, with beta and alpha 0 and zeta 1: betas
  // of 2 m and 0 in two slices average to 1 m. In the emittance averages its zero charge takes it
  // out.
  for (int j = 1; j <= n; ++j) {
    const double v[6] = {c.S_BETAX(j), c.S_ALPHAX(j), c.S_ZETAX(j), c.S_BETAY(j), c.S_ALPHAY(j), c.S_ZETAY(j)};
    twiss_line.write(out, j, c.S_CHARGE(j), v[0], v[1], v[2], v[3], v[4], v[5]);
    for (int k = 0; k < 6; ++k) sum[k] += v[k];
  }
  out << core::fline("(5X,'Average values:')") << '\n';
  out << core::fline("(19X,1PG10.3,5(1X,1PG10.3))", sum[0] / n, sum[1] / n, sum[2] / n, sum[3] / n, sum[4] / n,
                     sum[5] / n)
      << '\n';
}

bool write_slice(bool to_file) {
  std::string name;
  if (to_file) {
    name = slice_report_name(deck::fnames.project);
    // Asked before the channel is opened, because replace mode gives up the old content.
    if (!may_write(name)) {
      std::cout << "\n     Slice report not saved: " << name << " is kept\n";
      return false;
    }
  }
  std::cout << core::list_line({}) << '\n';
  if (!to_file) {
    write_slice_report(std::cout);
    return true;
  }
  if (!core::open_unit(report_unit, name, core::OpenMode::replace)) {
    std::cout << "\n     Slice report not saved: unable to open " << name << '\n';
    return false;
  }
  std::ostream& report = core::unit(report_unit);
  write_slice_report(report);
  // Pushes buffered text out now, so that a write error shows in the stream state or the recorded
  // reason before both are tested.
  report.flush();
  // A file that did not take the report (a full disk) leaves the viewer running.
  const std::string reason = core::take_failed_write();
  const bool ok = static_cast<bool>(report) && reason.empty();
  core::close_unit(report_unit);
  if (!ok) {
    std::cout << "\n     Slice report not saved: error writing " << name;
    if (!reason.empty()) std::cout << " (" << reason << ")";
    std::cout << '\n';
    return false;
  }
  note_written(name);
  // A30 of the name itself: a shorter name right-aligned in the 30 places, a longer one cut.
  std::cout << core::fline("(/,/,5X,'text results saved to file:   ',A30)", name) << '\n';
  return true;
}

void change_corre() {
  const double c0 = emitt.out_e_cor;
  std::cout << core::fline("(5X,'actual correlated energy spread :',1P,G12.4,'[ keV ]')", c0) << '\n';
  double c1 = 0.0;
  while (!toolkit::ask_values("     Input: new correlated energy spread: ", c1)) {
  }
  CORRE_NEW = c1;
  const double sig_z = emitt.rms_z(1);       // m
  const double e0_kev = 1.0e-3 * emitt.e0_mean;  // keV, rest energy of the bunch's energy moments
  // Both values divide in k below. The negated comparisons also turn away NaN, and CORRE_NEW then
  // keeps the typed keV value.
  if (!(sig_z > 0.0) || !(e0_kev > 0.0)) {
    std::cout << "\n     The bunch has no length or energy to correlate: nothing changed\n";
    return;
  }
  // A slope k adds k * sigma_z to the correlated part of pz, worth about k * sigma_z * E0 in
  // energy for a fast bunch. With sigma_z 0.001 m, E0 511 keV and a wanted change of 5.11 keV, k
  // is 10 per metre: a particle 1 mm ahead of the centroid gains 0.01 in pz.
  const double k = (c1 - c0) / (sig_z * e0_kev);
  CORRE_NEW = k;
  auto& t = core::vector.particles;
  const double zc = emitt.cen_z;
  // Runs over the whole table whatever a particle's status. Slope and centroid stay fixed during
  // the loop, and gamma is updated after each new pz.
  for (int i = 0; i < deck::input.n_particles; ++i) {
    t(core::kPz, i) += k * (t(core::kZ, i) - zc);
    update_lorentz_factor(i);
  }
  // The moments must follow the changed momenta before the summary is printed; out_e_cor is also
  // the starting value of the next change.
  tool_moments();
  diagnostics::output_emit(false);
}

}  // namespace kvora::beamview
