// Emittance tables and the beam summary: column order, layouts, when lines are written,
// and what a failed write does.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tracking/core/stop.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/diagnostics/tests/beam_fixture.hpp"

namespace kvora::diagnostics::testing {
namespace {

using deck::contrl;

// Six particles with binary-exact coordinates: x = -y = +-2^-10 m, px, py in {+-2^-9, 0},
// pz = 2, z = 1.5 m, equal charges.
std::vector<P> exact_beam() {
  // Powers of two keep the products and sums of these coordinates exact in double, so the golden
  // lines depend on the formulas and the output format, not on rounding in the sums.
  const double a = 0.0009765625, b = 0.001953125;
  const double xs[6] = {a, a, a, -a, -a, -a};
  const double ps[6] = {b, -b, 0, b, -b, 0};
  // Both momentum sets sum to zero, so the means vanish. The products x px cancel in pairs, while
  // y py adds up to -4ab over six particles: cov(x, px) = 0 and cov(y, py) = -2/3 * 2^-19. The two
  // planes thus test the uncorrelated and the correlated case with the same rms values.
  const double qs[6] = {b, b, 0, -b, 0, -b};
  std::vector<P> beam(6);
  for (int i = 0; i < 6; ++i) {
    beam[i].x = xs[i];
    beam[i].px = ps[i];
    beam[i].y = -xs[i];
    beam[i].py = qs[i];
    beam[i].z = 1.5;
    beam[i].pz = 2.0;
    // Equal charges reduce the charge-weighted moments to plain averages. The negative sign
    // matters too, because the weights are the absolute values of q.
    beam[i].q = -0.25;
  }
  return beam;
}

// The unit numbers must agree with those the table writers use, for instance 28 for .TRemit in
// tr_sp_emit. Tests that provoke a write error reopen one of these units afterwards, so this call
// has to come first. The helper returns void because ASSERT_TRUE needs that.
void open_tables(const ScratchDir& dir) {
  const std::pair<int, const char*> units[] = {{10, "t.Xemit.001"},  {11, "t.Yemit.001"},  {12, "t.Zemit.001"},
                                               {26, "t.Larmor.001"}, {29, "t.Sigma.001"},  {24, "t.Xemit2.001"},
                                               {25, "t.Yemit2.001"}, {35, "t.Zemit2.001"}, {23, "t.Cemit.001"},
                                               {28, "t.TRemit.001"}, {34, "t.Sub_emit.001"}, {27, "t.Density.001"}};
  for (const auto& [u, name] : units) ASSERT_TRUE(core::open_unit(u, dir.file(name), core::OpenMode::replace));
}

// A field "[blanks][-]d.dddd...E+dd" of d digits after the point.
bool is_e_field(const std::string& f, int d) {
  const std::string body = f.substr(f.find_first_not_of(' '));
  std::size_t i = body[0] == '-' ? 1 : 0;
  // The bounds test is inside the lambda, so a field that is too short gives false instead of a
  // read past its end.
  auto digit = [&](std::size_t k) { return k < body.size() && body[k] >= '0' && body[k] <= '9'; };
  if (!digit(i) || body[i + 1] != '.') return false;
  for (int k = 0; k < d; ++k)
    if (!digit(i + 2 + k)) return false;
  i += 2 + d;
  // The length is compared first, which makes the index reads after it valid. For "-6.5104E-01"
  // with d = 4, i starts at 1, moves to 7 at the 'E', and the size 11 equals 7 + 4. A three-digit
  // exponent fails here.
  return body.size() == i + 4 && body[i] == 'E' && (body[i + 1] == '+' || body[i + 1] == '-') && digit(i + 2) &&
         digit(i + 3);
}

// The length must be asserted before the line is cut into fields, since substr throws when its
// start lies beyond the end. With w = 12, d = 4 a negative number takes 11 characters, and with w
// = 17, d = 9 it takes 16, so one blank still separates neighbouring columns.
void expect_layout(const std::string& line, int n, int w, int d) {
  ASSERT_EQ(line.size(), static_cast<std::size_t>(n * w)) << line;
  for (int i = 0; i < n; ++i) EXPECT_TRUE(is_e_field(line.substr(i * w, w), d)) << "field " << i + 1 << " of " << line;
}

TEST(EmittanceTables, GoldenLinesOfAnExactBeam) {
  fresh_run_state();
  ScratchDir dir;
  open_tables(dir);
  load(exact_beam());
  // The time reappears as the second column of both lines, 2.0000E+00.
  core::vector.t = 2.0;
  contrl.EMITS = true;
  emittance_monitor(true, 2);
  const auto x = table_lines(dir.file("t.Xemit.001"));
  const auto y = table_lines(dir.file("t.Yemit.001"));
  ASSERT_EQ(x.size(), 1u);
  ASSERT_EQ(y.size(), 1u);
  // var x = 2^-20 m^2, var px = 2^-18 * 2/3, cov = 0: rms x = 0.9765625 mm, rms x' =
  // 1000 * 2^-9 sqrt(2/3) / 2 mrad, emittance 1e6 * 2^-19 sqrt(2/3) pi mrad mm.
  EXPECT_EQ(x[0], "  1.5000E+00  2.0000E+00  0.0000E+00  9.7656E-01  7.9736E-01  1.5573E+00  0.0000E+00");
  // y = -x, cov(y, py) = -2^-19 / 3: emittance 1e6 * 2^-19 sqrt(2/3 - 4/9), correlated
  // divergence 1000 cov / (rms y pz).
  EXPECT_EQ(y[0], "  1.5000E+00  2.0000E+00  0.0000E+00  9.7656E-01  7.9736E-01  8.9913E-01 -6.5104E-01");
}

TEST(EmittanceTables, ColumnsAndLayouts) {
  // The two passes differ in what the first column shows: the mean z of the beam, or the target
  // position when LOCAL_EMIT is set. z_target is 7.0 in both passes, so the first one also shows
  // that it is ignored without the flag.
  for (const bool local : {false, true}) {
    fresh_run_state();
    ScratchDir dir;
    open_tables(dir);
    const auto beam = random_bunch(500, 77);
    load(beam);
    core::vector.t = 3.25;
    deck::zdump.z_target = 7.0;
    contrl.EMITS = contrl.LARMORS = contrl.l_larmor = contrl.SIGMAS = true;
    contrl.LOCAL_EMIT = local;
    emittance_monitor(true, 2);
    SCOPED_TRACE(local ? "LOCAL_EMIT" : "mean z");
    const double z_out = local ? 7.0 : emitt.cen_z;
    const auto x = table_lines(dir.file("t.Xemit.001"));
    const auto z = table_lines(dir.file("t.Zemit.001"));
    const auto l = table_lines(dir.file("t.Larmor.001"));
    const auto s = table_lines(dir.file("t.Sigma.001"));
    // Exactly one line per table is asserted before x[0] and the others are indexed; an empty
    // vector would otherwise be read out of range.
    ASSERT_EQ(x.size(), 1u);
    ASSERT_EQ(z.size(), 1u);
    ASSERT_EQ(l.size(), 1u);
    ASSERT_EQ(s.size(), 1u);
    expect_layout(x[0], 7, 12, 4);
    expect_layout(z[0], 7, 12, 4);
    expect_layout(l[0], 4, 12, 4);
    expect_layout(s[0], 23, 17, 9);
    const auto fx = fields(x[0], 12), fz = fields(z[0], 12), fl = fields(l[0], 12), fs = fields(s[0], 17);
    // Four digits after the point round by at most 0.5e-4 on a mantissa of at least 1, a relative
    // error of up to 5e-5. The limit 6e-5 leaves a little room above that.
    auto near4 = [](double got, double want) { EXPECT_NEAR(got, want, 6e-5 * std::fabs(want)); };
    near4(fx[0], z_out);
    near4(fx[1], 3.25);
    near4(fx[3], emitt.out_x_rms);
    near4(fx[5], emitt.emit_x(1));
    near4(fz[0], z_out);
    near4(fz[2], emitt.out_e_kin);  // energy before bunch length
    near4(fz[3], emitt.out_z_rms);
    near4(fz[4], emitt.out_e_spread);
    near4(fz[5], emitt.emit_z(1));
    near4(fl[2], emitt.larmor_mean);
    near4(fl[3], emitt.larmor_rms);
    // The second-moment matrix against plain loops.
    const RefMoments r = reference(beam, RefOptions{});
    // The scale is passed separately because a covariance can nearly cancel. Measured against its
    // own size it would get almost no tolerance, so the mixed elements use the product of the two
    // rms values instead.
    auto near9 = [](double got, double want, double scale) { EXPECT_NEAR(got, want, 1e-8 * scale); };
    near9(fs[0], z_out, std::fabs(z_out));
    // Columns 0 and 1 precede the matrix, whose rows start on the diagonal at columns 2, 8, 13,
    // 17, 20 and 22. Column 13 is therefore var y, and 20 to 22 are the z and energy elements.
    near9(fs[2], r.var_x, r.var_x);
    near9(fs[3], r.cov_xpx, std::sqrt(r.var_x * r.var_px));
    near9(fs[4], r.cov_xy, std::sqrt(r.var_x * r.var_y));
    near9(fs[8], r.var_px, r.var_px);
    near9(fs[13], r.var_y, r.var_y);
    near9(fs[20], r.dd, r.dd);
    near9(fs[21], r.ed, std::sqrt(r.dd * r.ee));
    near9(fs[22], r.ee, r.ee);
  }
}

// The .Sigma line holds the whole upper triangle of the second-moment matrix of
// u = (x, px, y, py, z, gamma - 1), row by row, every element against plain weighted
// covariances.  The beam is tilted in x-z and its energy depends on x, so that no two
// elements of a row agree.
TEST(EmittanceTables, SigmaLineIsTheSecondMomentMatrixRowByRow) {
  fresh_run_state();
  ScratchDir dir;
  open_tables(dir);
  auto beam = random_bunch(600, 41);
  for (P& p : beam) {
    // The order of these changes matters: x gets its tilt first, so the energy term below uses the
    // tilted x and pz also gains 400 * 0.2 = 80 times z. All of it must precede load, because the
    // reference loops further down read this same beam.
    p.x += 0.2 * p.z;                // x-z tilt
    p.pz += 400.0 * p.x - 100.0 * p.y;  // energy depends on x and y
    p.py += 0.5 * p.z;
  }
  load(beam);
  contrl.SIGMAS = true;
  emittance_monitor(true, 2);
  const auto lines = table_lines(dir.file("t.Sigma.001"));
  ASSERT_EQ(lines.size(), 1u);
  const auto s = fields(lines[0], 17);
  ASSERT_EQ(s.size(), 23u);
  EXPECT_NEAR(s[0], emitt.cen_z, 1e-8 * std::fabs(emitt.cen_z));
  EXPECT_NEAR(s[1], emitt.out_e_kin, 1e-8 * emitt.out_e_kin);

  // Weighted covariances of the six coordinates of the selected particles.
  auto coord = [](const P& p, int k) {
    // Subtracting 1 from gamma shifts only the mean, so the covariances are the same as for gamma
    // itself.
    const double u[6] = {p.x, p.px, p.y, p.py, p.z, p.gamma() - 1.0};
    return u[k];
  };
  double q = 0, mean[6] = {0, 0, 0, 0, 0, 0};
  for (const P& p : beam)
    if (p.status == selected_status) {
      q += std::fabs(p.q);
      for (int k = 0; k < 6; ++k) mean[k] += std::fabs(p.q) * coord(p, k);
    }
  // The means have to be complete before the second loop, which sums products of deviations from
  // them.
  for (double& m : mean) m /= q;
  double cov[6][6] = {};
  for (const P& p : beam)
    if (p.status == selected_status)
      for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b)
          cov[a][b] += std::fabs(p.q) / q * (coord(p, a) - mean[a]) * (coord(p, b) - mean[b]);
  // The first two columns are z and the mean kinetic energy. Starting b at a visits 6 + 5 + 4 + 3
  // + 2 + 1 = 21 elements, so the counter must end at 23, the number of fields in the line.
  // Element (1,2), for example, is column 3.
  int column = 2;
  for (int a = 0; a < 6; ++a)
    for (int b = a; b < 6; ++b, ++column) {
      SCOPED_TRACE("element (" + std::to_string(a + 1) + "," + std::to_string(b + 1) + ")");
      // The tolerance follows the two diagonal elements, so a covariance close to zero is still
      // judged against the spread of its coordinates.
      EXPECT_NEAR(s[column], cov[a][b], 1e-7 * std::sqrt(cov[a][a] * cov[b][b]));
    }
  EXPECT_EQ(column, 23);
}

// Exactly five particles, or lwrite false: no line in any table, also with LSUB_COR.
TEST(EmittanceTables, NoLinesBelowSixParticlesOrWithoutLwrite) {
  struct Case { int n; bool lwrite; };
  // Each case breaks one condition only: five particles with writing allowed, then plenty of
  // particles with writing off.
  for (const Case c : {Case{5, true}, Case{40, false}}) {
    fresh_run_state();
    ScratchDir dir;
    open_tables(dir);
    if (c.n == 5) {
      auto beam = exact_beam();
      // The full six-particle beam does give lines in the golden test, so dropping one particle
      // puts the limit between five and six.
      beam.pop_back();
      load(beam);
    } else {
      load(random_bunch(c.n, 3));
    }
    contrl.EMITS = contrl.LARMORS = contrl.SIGMAS = contrl.LSUB_COR = contrl.l_emit2 = true;
    // tr_sp_emit decides about its line from TR_EMITS and lwrite alone, not from the particle
    // count. For five particles an empty .TRemit therefore depends on how the monitor calls it.
    contrl.C_EMITS = contrl.l_core_emit = contrl.TR_EMITS = contrl.l_trace_emit = true;
    emittance_monitor(c.lwrite, 2);
    for (const char* name : {"t.Xemit.001", "t.Yemit.001", "t.Zemit.001", "t.Larmor.001", "t.Sigma.001",
                             "t.Xemit2.001", "t.Yemit2.001", "t.Zemit2.001", "t.Cemit.001", "t.TRemit.001"})
      EXPECT_TRUE(table_lines(dir.file(name)).empty()) << name << " n=" << c.n;
  }
}

TEST(EmittanceTables, CorrelationTables) {
  fresh_run_state();
  ScratchDir dir;
  open_tables(dir);
  load(random_bunch(800, 8));
  contrl.EMITS = contrl.LSUB_COR = contrl.l_emit2 = true;
  emittance_monitor(true, 2);
  const auto x2 = table_lines(dir.file("t.Xemit2.001"));
  const auto z2 = table_lines(dir.file("t.Zemit2.001"));
  ASSERT_EQ(x2.size(), 1u);
  ASSERT_EQ(z2.size(), 1u);
  expect_layout(x2[0], 7, 12, 4);
  const auto f = fields(x2[0], 12), g = fields(z2[0], 12);
  const double rx = emitt.rms_x(1), rz = emitt.rms_z(1);
  // The added 1e-300 keeps the tolerance above zero when the expected value is 0.
  auto near4 = [](double got, double want) { EXPECT_NEAR(got, want, 6e-5 * std::fabs(want) + 1e-300); };
  // The table holds no raw fit coefficients: they are scaled with the rms sizes of the beam, so
  // the expected values are rebuilt here from the coefficients and rms values left in emitt.
  near4(f[1], 0.5 * emitt.fit_px_z(2) * rx * rx * rz);
  near4(f[3], emitt.emit_x(2));
  near4(f[4], 0.5 * emitt.fit_px_e(2) * emitt.g_rms * rx * rx);  // G as g_rms holds it after pass 3
  near4(f[6], emitt.emit_x(3));
  near4(g[2], emitt.fit_e_z(1) * rz);
  near4(g[4], emitt.emit_z(2));
  near4(g[6], emitt.emit_z(3));
}

// A failed write to .Xemit (a file that takes no data) stops the run at once, naming the
// file and the reason: no later table gets a line.
TEST(EmittanceTables, FailedWriteStopsTheRunNamingTheFileAndTheReason) {
  fresh_run_state();
  ScratchDir dir;
  open_tables(dir);
  // /dev/full opens normally but fails each write with "no space left on device". Unit 10 is
  // .Xemit, and the reopening must follow open_tables, which would otherwise point the unit back
  // to the scratch file.
  ASSERT_TRUE(core::open_unit(10, "/dev/full", core::OpenMode::append));
  load(random_bunch(100, 1));
  contrl.EMITS = contrl.LARMORS = contrl.l_larmor = true;
  contrl.C_EMITS = contrl.l_core_emit = true;
  CaptureStdout out;
  // The program stop arrives as an exception, so the test can go on to inspect the captured text
  // and the remaining tables.
  EXPECT_THROW(emittance_monitor(true, 2), core::ProgramStop);
  EXPECT_EQ(out.str(), "\n          Error writing to file: /dev/full\n          No space left on device\n"
                       "          Program stops\n\n");
  EXPECT_TRUE(table_lines(dir.file("t.Larmor.001")).empty());
  EXPECT_TRUE(table_lines(dir.file("t.Cemit.001")).empty());
}

// A table whose failure is not reported in its own words ends the run naming the file.
TEST(EmittanceTables, FailedSigmaWriteStopsTheRun) {
  fresh_run_state();
  ScratchDir dir;
  open_tables(dir);
  // Unit 29 is .Sigma; the other tables keep their scratch files, so the failure can come only
  // from this one.
  ASSERT_TRUE(core::open_unit(29, "/dev/full", core::OpenMode::append));
  load(random_bunch(100, 1));
  contrl.EMITS = contrl.SIGMAS = true;
  CaptureStdout out;
  EXPECT_THROW(emittance_monitor(true, 2), core::ProgramStop);
  // Only the message naming the file is required here, not the exact text as for .Xemit.
  EXPECT_NE(out.str().find("Error writing to file: /dev/full"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Beam summary

void fill_summary_values() {
  Emitt& e = emitt;
  e.n_emit = 4;
  e.q_total(1) = -2.5e-5;
  e.out_x_mean = 0.0;
  e.out_y_mean = -0.125;
  e.cen_z = 12.0;
  e.out_x_rms = 1.5;
  e.out_y_rms = 12345.0;
  // This value and the energy spread below lie on either side of a format switch. With four
  // significant digits 0.099996 rounds up to 0.1 and prints as 0.1000, whereas 0.09999 stays below
  // and prints as 9.9990E-02. At the upper end, 12345 is too large for the fixed form and prints
  // as 1.2345E+04.
  e.out_z_rms = 0.099996;
  e.out_e_kin = 5.5;
  e.out_e_spread = 0.09999;
  e.out_p_mean = 6.0;
  e.emit_x(1) = 1.0;
  e.emit_x(2) = 0.5;
  e.emit_x(3) = 0.25;
  e.out_x_cor = -3.0;
  e.emit_y(1) = 2.0;
  e.emit_y(2) = 1.0;
  e.emit_y(3) = 0.75;
  e.out_y_cor = 1e-3;
  e.emit_z(1) = 150.0;
  e.emit_z(2) = 100.0;
  e.emit_z(3) = 80.0;
  e.out_e_cor = 2.0;
  e.emit_ratio(1) = 0.5;
  e.tr_emit_x = 1.25;
  e.tr_emit_y = 2.5;
  // The summary shows the difference of the two emission times, 0.03 - (-0.01) = 0.04 ns. The
  // negative first time makes a wrong sign visible.
  deck::bunch.t_emit = 0.03;
  deck::bunch.t_emit_first = -0.01;
  deck::bunch.t_rms = 0.01;
}

TEST(BeamSummary, FullLayoutWithEveryBlock) {
  fresh_run_state();
  fill_summary_values();
  contrl.TR_EMITS = contrl.LSUB_COR = true;
  CaptureStdout out;
  // The argument true brings in the two emission time lines; the next test passes false and
  // expects them to be absent.
  output_emit(true);
  const std::string expected =
      "     Emittance calculation suppressed for N < 5\n"
      "     Particles taken into account      N =          4\n"
      "     total charge                      Q =    -2.5000E-05 nC\n"
      "     horizontal beam position          x =      0.000     mm\n"
      "     vertical beam position            y =    -0.1250     mm\n"
      "     longitudinal beam position        z =      12.00     m\n"
      "     horizontal beam size          sig x =      1.500     mm\n"
      "     vertical beam size            sig y =     1.2345E+04 mm\n"
      "     longitudinal beam size        sig z =     0.1000     mm\n"
      "     total emission time               t =     4.0000E-02 ns\n"
      "     rms emission time             sig t =     1.0000E-02 ns\n"
      "     average kinetic energy            E =      5.500     MeV\n"
      "     energy spread                    dE =     9.9990E-02 keV\n"
      "     average momentum                  P =      6.000     MeV/c\n"
      "     transverse beam emittance     eps x =      1.000     pi mrad mm\n"
      "     correlated divergence         cor x =     -3.000     mrad \n"
      "     transverse beam emittance     eps y =      2.000     pi mrad mm\n"
      "     correlated divergence         cor y =     1.0000E-03 mrad\n"
      "     longitudinal beam emittance   eps z =      150.0     pi keV mm\n"
      "     correlated energy spread      cor z =      2.000     keV\n"
      "     emittance ratio         eps x/eps y =     0.5000    \n"
      "\n"
      "     trace space emittance         eps x =      1.250     pi mrad mm\n"
      "     trace space emittance         eps y =      2.500     pi mrad mm\n"
      "     Reduced emittances: \n"
      "     hor. emittance minus z correlation:         =     0.5000     pi mrad mm\n";
  // Only the leading part is compared, up to the first reduced emittance. Output shorter than that
  // fails as well, since substr then returns fewer characters.
  EXPECT_EQ(out.str().substr(0, expected.size()), expected);
}

TEST(BeamSummary, EndsWithTheRatioLineWithoutTraceSpaceAndReducedEmittances) {
  fresh_run_state();
  fill_summary_values();
  // This replaces the 4 set by fill_summary_values, so it must come after that call. Five is the
  // smallest count for which the "suppressed" line is not printed.
  emitt.n_emit = 5;
  CaptureStdout out;
  output_emit(false);
  const std::string s = out.str();
  EXPECT_EQ(s.find("suppressed"), std::string::npos);
  EXPECT_EQ(s.find("emission time"), std::string::npos);
  const std::string last = "     emittance ratio         eps x/eps y =     0.5000    \n";
  // The sizes are unsigned, so without this check a shorter output would make the subtraction
  // below wrap around.
  ASSERT_GE(s.size(), last.size());
  EXPECT_EQ(s.substr(s.size() - last.size()), last);
}

// A cold beam (no emittance in any plane) with the core emittance on: the summary still
// counts every particle.
TEST(BeamSummary, ColdBeamKeepsItsParticleCount) {
  fresh_run_state();
  std::vector<P> beam(50);
  // All fifty particles are identical, so the spreads and with them the emittances are zero.
  for (P& p : beam) p.pz = 1.0;
  load(beam);
  contrl.C_EMITS = contrl.l_core_emit = true;
  // No table is opened in this test, so the monitor runs with lwrite false and only fills emitt
  // for the summary.
  emittance_monitor(false, 2);
  EXPECT_EQ(emitt.n_emit, 50);
  CaptureStdout out;
  output_emit(false);
  EXPECT_NE(out.str().find("N =         50\n"), std::string::npos);
  EXPECT_EQ(out.str().find("suppressed"), std::string::npos);
  // With zero emittances a ratio such as eps x/eps y becomes 0/0 unless it is handled. Both
  // spellings are searched for because the text depends on the formatter.
  EXPECT_EQ(out.str().find("NaN"), std::string::npos);
  EXPECT_EQ(out.str().find("nan"), std::string::npos);
}

}  // namespace
}  // namespace kvora::diagnostics::testing
