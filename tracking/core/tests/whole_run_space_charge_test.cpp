// Space charge inside a whole run of the tracking loop: the hand-over from the ring grid
// to the three-dimensional FFT grid at Z_TRANS while the bunch straddles the plane.  The
// bunch is a uniformly charged sphere of radius R in its rest frame, moving along z with
// beta gamma = 0.5.  Inside it the rest-frame field is linear, E' = Q / (4 pi eps0 R^3) r',
// so a comoving electron feels the longitudinal force q E'_z = q K gamma (z - z_c) and the
// transverse force q E'_x / gamma = q K x / gamma in the laboratory.  Over a short run the
// momentum changes are these forces times the time: the particles behind the plane take
// their field from the ring grid, those ahead of it from the 3D grid, and both must see
// the field of the whole bunch.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tracking/core/tests/whole_run.hpp"

namespace kvora::test {
namespace {

constexpr double k_coulomb = 8.9875517923e9;  // V m / C

// Least-squares slope of v against u.
double slope(const std::vector<double>& u, const std::vector<double>& v) {
  const double n = static_cast<double>(u.size());
  double mu = 0, mv = 0;
  for (std::size_t i = 0; i < u.size(); ++i) mu += u[i] / n, mv += v[i] / n;
  double suv = 0, suu = 0;
  for (std::size_t i = 0; i < u.size(); ++i) suv += (u[i] - mu) * (v[i] - mv), suu += (u[i] - mu) * (u[i] - mu);
  return suv / suu;
}

// A cold bunch of n particles (the reference particle first, at the centre), uniformly
// charged with q_total (nC) inside the ellipsoid of semi-axes `axes` (m) about (0, 0, zc),
// all with momentum bg (beta gamma) along z; drawn with the generator seeded with `seed`.
std::vector<FileParticle> uniform_ellipsoid(int n, double bg, double q_total, double zc, const std::array<double, 3>& axes,
                                            unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<FileParticle> bunch;
  FileParticle ref;
  ref.z = zc;
  ref.pz = bg * e0_electron_ev;
  ref.q = q_total / n;
  bunch.push_back(ref);
  while (static_cast<int>(bunch.size()) < n) {
    const double a = u(gen), b = u(gen), c = u(gen);
    if (a * a + b * b + c * c > 1.0) continue;
    FileParticle p = ref;
    p.x = axes[0] * a;
    p.y = axes[1] * b;
    p.z = zc + axes[2] * c;
    bunch.push_back(p);
  }
  return bunch;
}

TEST_F(WholeRun, BeyondZTransTheBunchFeelsTheFieldOfTheThreeDimensionalGrid) {
  const double radius = 1e-3, q_total = -1.0;  // m, nC
  const double bg = 0.5, gamma = std::sqrt(1.0 + bg * bg), beta = bg / gamma;
  const double zc = 0.05, z_trans = zc;
  const int n = 4000;
  // The rest-frame sphere, shortened by gamma.
  const std::vector<FileParticle> start = uniform_ellipsoid(n, bg, q_total, zc, {radius, radius, radius / gamma}, 3);
  write_distribution("sc.ini", start);
  // 0.3 mm of tracking, much less than the bunch's length: the bunch straddles the plane
  // all the time, and both grids share it.
  const double zstop = zc + 0.3e-3;
  // While the grids share the bunch every step computes both fields anew; steps of the
  // full length keep the run short.
  write_file("sc.in", "&NEWRUN Distribution='sc.ini' Auto_Phase=F H_max=2e-4 H_min=2e-4 High_res=T\n"
                      "  ZSTART=" + num(zc) + " ZSTOP=" + num(zstop) + " Zphase=1 PhaseS=T /\n"
                      "&CHARGE LSPCH=T L2D_3D=T Z_TRANS=" + num(z_trans) + " MIN_GRID_TRANS=0.0 LMirror=F\n"
                      "  Nrad=10 Nlong_in=20 NXF=16 NYF=16 NZF=16 /\n");
  const std::string out = run_to_end("sc");
  ASSERT_NE(out.find("automatic transition from cylindrical symmetric to 3D FFT algorithm"), std::string::npos);

  const std::vector<FileParticle> end = last_dump("sc");
  ASSERT_EQ(static_cast<int>(end.size()), n);
  const double dt = end[0].t - start[0].t;  // ns
  ASSERT_GT(dt, 0.0);
  // Slopes of the momentum changes (beta gamma per m) expected from the linear field.
  const double k5 = -c_m_per_ns / e0_electron_ev;                                 // 1/(V ns) for an electron
  const double kk = k_coulomb * q_total * 1e-9 / (radius * radius * radius);      // V/m^2
  const double expected_z = k5 * kk * gamma * dt, expected_x = k5 * kk / gamma * dt;

  // Particles that stayed on one side of the plane all the time, inside 0.8 R (rest frame).
  struct Side {
    std::vector<double> z, dpz, x, dpx;
  } ahead, behind;
  const double travel = beta * c_m_per_ns * dt;
  for (int i = 0; i < n; ++i) {
    const FileParticle& s = start[i];
    const double zr = (s.z - zc) * gamma;
    if (s.x * s.x + s.y * s.y + zr * zr > 0.64 * radius * radius) continue;
    Side* side = s.z > z_trans + 0.05e-3 ? &ahead : s.z + travel < z_trans - 0.05e-3 ? &behind : nullptr;
    if (side == nullptr) continue;
    side->z.push_back(s.z);
    side->dpz.push_back((end[i].pz - s.pz) / e0_electron_ev);
    side->x.push_back(s.x);
    side->dpx.push_back((end[i].px - s.px) / e0_electron_ev);
  }
  ASSERT_GT(ahead.z.size(), 500u);
  ASSERT_GT(behind.z.size(), 100u);
  EXPECT_NEAR(slope(ahead.z, ahead.dpz), expected_z, 0.1 * expected_z);
  EXPECT_NEAR(slope(ahead.x, ahead.dpx), expected_x, 0.1 * expected_x);
  EXPECT_NEAR(slope(behind.z, behind.dpz), expected_z, 0.1 * expected_z);
  EXPECT_NEAR(slope(behind.x, behind.dpx), expected_x, 0.1 * expected_x);
}


// A bunch in a field-free drift gains or loses energy only as its own field energy turns
// into motion: the 1 nC drift bunch (1 mm across, 5 MeV) a few keV in the mean, the same
// bunch stretched to 5 cm long next to nothing (each solver alone keeps its mean at
// 4.5151 MeV to the printed digits).  The hand-over from the ring grid to a 3D grid must
// not add to that, however short the part of the bunch still behind Z_TRANS becomes as
// the tail crosses it: with the tables taken at the output planes (LOCAL_EMIT), where the
// bunch sits on the plane 0.1 m with a sliver of it behind a Z_TRANS just past that plane,
// and with the long bunch, whose tail crosses Z_TRANS on its way.  A ring grid cut at the
// plane shrank with the sliver, and the 3D grid took its field extrapolated over up to
// millions of its slices: the drift ended 2 keV to 18 MeV up.
struct DriftCase {
  const char* name;
  bool long_bunch;     // the drift bunch stretched 50 times along z
  const char* charge;  // deck group CHARGE
  double tolerance;    // MeV, of the mean kinetic energy at the end against the start
};
void PrintTo(const DriftCase& c, std::ostream* os) { *os << c.name; }

class HandOverInADrift : public WholeRun, public ::testing::WithParamInterface<DriftCase> {};

TEST_P(HandOverInADrift, GivesTheBunchNoEnergy) {
  const DriftCase& c = GetParam();
  std::vector<FileParticle> bunch = read_distribution(std::string(KVORA_SOURCE_DIR) + "/examples/drift/drift.ini");
  ASSERT_EQ(bunch.size(), 400u);
  if (c.long_bunch)
    for (std::size_t i = 1; i < bunch.size(); ++i) bunch[i].z *= 50.0;  // relative to the reference particle
  write_distribution("drift.ini", bunch);
  const std::string newrun = c.long_bunch
                                 ? "H_max=0.005 Zemit=10 Zphase=1 /\n&CHARGE Nrad=20 Nlong_in=20 "
                                 : "H_max=0.01 Zemit=30 Zphase=1 LOCAL_EMIT=T N_red=2 /\n&CHARGE ";
  write_file("drift.in", "&NEWRUN Head='drift' RUN=1 Distribution='drift.ini' Auto_Phase=F ZSTART=0.0 ZSTOP=1.0\n"
                         "  EmitS=T " + newrun + "LSPCH=T LMirror=F " + c.charge + " /\n");
  const std::string out = run_to_end("drift");
  ASSERT_NE(out.find("automatic transition from cylindrical symmetric to 3D"), std::string::npos) << out;
  const auto rows = read_rows("drift.Zemit.001");
  ASSERT_GE(rows.size(), 10u);
  const double e_start = rows.front().at(2), e_end = rows.back().at(2);  // MeV, mean kinetic energy
  EXPECT_NEAR(e_start, 4.515, 1e-3);
  EXPECT_NEAR(e_end, e_start, c.tolerance) << "the mean energy at the end of the drift";
}

INSTANTIATE_TEST_SUITE_P(
    ShortRearPart, HandOverInADrift,
    ::testing::Values(DriftCase{"fft_just_past_an_output_plane", false, "L2D_3D=T Z_TRANS=0.100000001", 0.005},
                      DriftCase{"fft_past_an_output_plane", false, "L2D_3D=T Z_TRANS=0.10001", 0.005},
                      DriftCase{"box_just_past_an_output_plane", false, "L2D_3DMG=T Z_TRANS=0.100000001", 0.005},
                      DriftCase{"box_past_an_output_plane", false, "L2D_3DMG=T Z_TRANS=0.10001", 0.005},
                      DriftCase{"fft_long_bunch", true, "L2D_3D=T Z_TRANS=0.6", 5e-4},
                      DriftCase{"box_long_bunch", true, "L2D_3DMG=T Z_TRANS=0.6", 5e-4},
                      DriftCase{"box_long_bunch_elsewhere", true, "L2D_3DMG=T Z_TRANS=0.4567", 5e-4}),
    [](const ::testing::TestParamInfo<DriftCase>& info) { return std::string(info.param.name); });

// Runs that repeat one another in one process must give the same numbers, byte for byte:
// every pass of a LOOP deck, every point of a parameter scan, each the same as a run of its
// own, with each space-charge solver.  A solver that kept something of an earlier run (a
// Green's function table, the start of an iteration, the reference point of the moments,
// the rescale decisions) would change the later runs.
struct RepeatCase {
  const char* name;
  const char* charge;  // deck group CHARGE
};
void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.name; }

class RepeatedRuns : public WholeRun, public ::testing::WithParamInterface<RepeatCase> {};

// The two files hold the same lines, byte for byte; a difference names the first line.
void expect_same_lines(const std::string& file, const std::string& expected_file) {
  const std::vector<std::string> lines = read_lines(file), expected = read_lines(expected_file);
  EXPECT_FALSE(expected.empty()) << expected_file;
  EXPECT_EQ(lines.size(), expected.size()) << file << " against " << expected_file;
  for (std::size_t i = 0; i < std::min(lines.size(), expected.size()); ++i)
    if (lines[i] != expected[i]) {
      ADD_FAILURE() << file << " line " << i + 1 << ":\n  " << lines[i] << "\n" << expected_file << ":\n  " << expected[i];
      return;
    }
}

TEST_P(RepeatedRuns, RepeatTheRunOfTheirOwn) {
  // A cold, uniformly charged ellipsoid at beta gamma = 10, 1 mm across and 4 mm long,
  // drifting 1.5 cm: space charge makes it grow.
  write_distribution("b.ini", uniform_ellipsoid(500, 10.0, -0.5, 0.0, {0.5e-3, 0.5e-3, 2e-3}, 5));
  const std::string newrun =
      "&NEWRUN Head='repeat' RUN=1 Distribution='b.ini' Auto_Phase=F H_max=0.002 H_min=0.002 ZSTART=0\n"
      "  ZSTOP=0.015 Zemit=5 Zphase=1 High_res=T EmitS=T PhaseS=T TcheckS=T";
  const std::string charge = std::string("&CHARGE ") + GetParam().charge + " /\n";
  const std::string same_step = "&SCAN LScan=T Scan_para='H_max' S_min=0.002 S_max=0.002 S_numb=3\n"
                                "  FOM(1)='hor emit' FOM(2)='ver emit' FOM(3)='long emit' FOM(4)='hor spot' /\n";
  write_file("alone.in", newrun + " /\n" + charge);
  std::string loop;
  for (int pass = 1; pass <= 3; ++pass) loop += newrun + " LOOP=T NLOOP=3\n/\n";
  write_file("loop.in", loop + charge);
  write_file("scan.in", newrun + " /\n" + same_step + charge);
  run_to_end("alone");
  run_to_end("loop");
  run_to_end("scan");
  ASSERT_FALSE(HasFailure());

  // Space charge acted: the cold bunch gained transverse emittance.
  const auto emittance = read_rows("alone.Xemit.001");
  ASSERT_GE(emittance.size(), 2u);
  EXPECT_GT(emittance.back().at(5), 0.0);

  const std::vector<std::string> alone_dumps = dump_files("alone");
  ASSERT_FALSE(alone_dumps.empty());
  for (const char* pass : {"001", "002", "003"}) {
    SCOPED_TRACE(std::string("loop pass of run ") + pass);
    for (const char* table : {"Xemit", "Yemit", "Zemit", "tcheck"})
      expect_same_lines(std::string("loop.") + table + "." + pass, std::string("alone.") + table + ".001");
    const std::vector<std::string> dumps = dump_files("loop", pass);
    ASSERT_EQ(dumps.size(), alone_dumps.size());
    for (std::size_t k = 0; k < dumps.size(); ++k) expect_same_lines(dumps[k], alone_dumps[k]);
  }
  const std::vector<std::string> points = read_lines("scan.Scan.001");
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[1], points[0]);
  EXPECT_EQ(points[2], points[0]);
}

INSTANTIATE_TEST_SUITE_P(
    EachSolver, RepeatedRuns,
    ::testing::Values(
        // One full calculation per run, rescaled after it: the next run's first
        // calculation has the spacings of the last one.
        RepeatCase{"fft", "LSPCH=T LSPCH3D=T NXF=16 NYF=16 NZF=16 Max_scale=0.5 Max_count=1000"},
        // A full calculation every third step at least: each solve of the box solver
        // starts its iteration from the solution of the one before.
        RepeatCase{"box", "LSPCH=T LSPCH3DMG=T NXF=8 NYF=8 NZF=8 Max_count=2"},
        RepeatCase{"ring", "LSPCH=T Nrad=10 Nlong_in=20 Max_count=2"}),
    [](const ::testing::TestParamInfo<RepeatCase>& info) { return std::string(info.param.name); });

// A bunch without width (every particle on the axis) under the 3D FFT field: the line
// charge pushes its head forwards and its tail backwards and leaves every particle on the
// axis, where the field across it vanishes.
TEST_F(WholeRun, BunchOnTheAxisTakesTheLongitudinalFieldOfTheFftGrid) {
  std::vector<FileParticle> bunch;
  for (int i = 0; i < 200; ++i) {
    FileParticle p;
    p.z = 1e-5 * (i - 100);
    p.pz = 5e6 + 1e3 * (i % 7);  // eV/c, an uncorrelated spread
    p.q = -1e-3;
    bunch.push_back(p);
  }
  write_distribution("line.ini", bunch);
  write_file("line.in", "&NEWRUN Distribution='line.ini' Auto_Phase=F H_max=0.002\n"
                        "  ZSTART=0.0 ZSTOP=0.05 Zemit=5 Zphase=1 PhaseS=T /\n"
                        "&CHARGE LSPCH=T LSPCH3D=T NXF=8 NYF=8 NZF=8 LMirror=F /\n");
  run_to_end("line");
  const std::vector<FileParticle> end = last_dump("line");
  ASSERT_EQ(end.size(), bunch.size());
  std::vector<double> z, dp;
  for (std::size_t i = 0; i < end.size(); ++i) {
    EXPECT_LT(std::hypot(end[i].x, end[i].y), 1e-12) << i;
    z.push_back(end[i].z);
    dp.push_back(end[i].pz - bunch[i].pz);
  }
  EXPECT_GT(slope(z, dp), 0.0);  // eV/c per m: the head gains, the tail loses
}


// A bunch without width across x (x = px = 0: a sheet) or across x and y (a line on the
// axis) drifting under the box solver as under the FFT solver: the field across the sheet
// vanishes on it, so the bunch stays flat to the rounding; no particle leaves the grid,
// every number stays finite, and the space charge changes the energies as the FFT field
// does: the head gains and the tail loses at a like rate, and the mean energy stays within
// a tenth of the energy spread that the space charge builds up.
struct ThinCase {
  const char* name;
  bool line;  // y = py = 0 as well
};
void PrintTo(const ThinCase& c, std::ostream* os) { *os << c.name; }

class ThinBunch : public WholeRun, public ::testing::WithParamInterface<ThinCase> {};

TEST_P(ThinBunch, StaysThinAndGainsItsEnergiesUnderTheBoxSolverAsUnderTheFftSolver) {
  BunchShape shape;
  shape.n = 200;
  shape.sig_pz = 1.5e4;
  std::vector<FileParticle> bunch = gaussian_bunch(shape);
  for (FileParticle& p : bunch) {
    p.x = p.px = 0.0;
    if (GetParam().line) p.y = p.py = 0.0;
  }
  write_distribution("thin.ini", bunch);
  struct Result {
    double mean_gain = 0;  // eV, mean energy change
    double rms_gain = 0;   // eV, rms of the energy changes about their mean
    double chirp = 0;      // eV per m of z, slope of the energy change along the bunch
    double width = 0;      // m, largest |x| (and |y| for the line)
  };
  auto run = [&](const std::string& project, const char* solver) {
    write_file(project + ".in", "&NEWRUN Distribution='thin.ini' Auto_Phase=F H_max=0.002\n"
                                "  ZSTART=0.0 ZSTOP=0.2 Zemit=5 Zphase=1 PhaseS=T /\n"
                                "&CHARGE LSPCH=T " + std::string(solver) + "=T NXF=16 NYF=16 NZF=16 /\n");
    const std::string out = run_to_end(project);
    EXPECT_EQ(out.find("outside grid"), std::string::npos) << solver;
    Result r;
    const std::vector<FileParticle> end = last_dump(project);
    EXPECT_EQ(end.size(), bunch.size()) << solver;
    if (end.size() != bunch.size()) return r;
    std::vector<double> z, gain;
    for (std::size_t i = 0; i < end.size(); ++i) {
      const FileParticle& p = end[i];
      for (double v : {p.x, p.y, p.z, p.px, p.py, p.pz}) EXPECT_TRUE(std::isfinite(v)) << solver << " " << i;
      r.width = std::max({r.width, std::abs(p.x), GetParam().line ? std::abs(p.y) : 0.0});
      z.push_back(p.z);
      gain.push_back(kinetic_energy(p) - kinetic_energy(bunch[i]));
      r.mean_gain += gain.back() / end.size();
    }
    for (double g : gain) r.rms_gain += (g - r.mean_gain) * (g - r.mean_gain) / gain.size();
    r.rms_gain = std::sqrt(r.rms_gain);
    r.chirp = slope(z, gain);
    return r;
  };
  const Result box = run("box", "LSPCH3DMG"), fft = run("fft", "LSPCH3D");
  // Rounding only: a field across the sheet of a thousandth of that along it would have
  // moved the particles by micrometres.
  EXPECT_LT(box.width, 1e-15);
  EXPECT_LT(fft.width, 1e-15);
  ASSERT_GT(fft.chirp, 0.0);
  EXPECT_NEAR(box.chirp, fft.chirp, 0.2 * fft.chirp);
  EXPECT_NEAR(box.rms_gain, fft.rms_gain, 0.2 * fft.rms_gain);
  EXPECT_NEAR(box.mean_gain, fft.mean_gain, 0.1 * fft.rms_gain);
}

INSTANTIATE_TEST_SUITE_P(WithoutWidth, ThinBunch, ::testing::Values(ThinCase{"sheet", false}, ThinCase{"line", true}),
                         [](const ::testing::TestParamInfo<ThinCase>& info) { return std::string(info.param.name); });

// One particle, two, or a bunch at one point carry no space-charge field under any solver,
// nor does a line of particles on the axis on the ring grid: with nothing to follow, the
// run takes the steps of the same run without space charge and ends where that run ends
// (a step left at H_MAX / 100 would need 100 times as many steps: beyond MAX_STEP here).
TEST_F(WholeRun, BunchesWithoutFieldTakeTheStepsOfARunWithoutSpaceCharge) {
  FileParticle ref;
  ref.pz = 5e6;
  ref.q = -2.5e-3;
  FileParticle off = ref;
  off.x = 2e-3, off.y = -3e-4, off.z = -3e-4, off.px = -4.6e3, off.py = -2.7e3, off.pz += -1.5e4;
  std::vector<FileParticle> line;
  for (int i = 0; i < 20; ++i) {
    FileParticle p = ref;
    p.z = 1e-4 * (i - 10);
    line.push_back(p);
  }
  struct Solver {
    const char* name;
    const char* charge;  // deck group CHARGE
  };
  const Solver ring{"ring", "LSPCH=T"}, fft{"fft", "LSPCH=T LSPCH3D=T"}, box{"box", "LSPCH=T LSPCH3DMG=T"};
  struct Case {
    const char* name;
    std::vector<FileParticle> bunch;
    std::vector<Solver> solvers;
  };
  const Case cases[] = {{"one", {ref}, {ring, fft, box}},
                        {"two", {ref, off}, {ring, fft, box}},
                        {"point", std::vector<FileParticle>(10, ref), {ring, fft, box}},
                        {"line", line, {ring}}};
  // The line of the step count.
  auto steps = [](const std::string& out) {
    const auto at = out.find("total number of iteration steps");
    return at == std::string::npos ? std::string("no step count") : out.substr(at, out.find('\n', at) - at);
  };
  for (const Case& c : cases) {
    const std::string bunch = std::string(c.name) + ".ini";
    write_distribution(bunch, c.bunch);
    auto run = [&](const std::string& project, const std::string& charge) {
      write_file(project + ".in", "&NEWRUN Distribution='" + bunch + "' Auto_Phase=F H_max=0.002 Max_step=1000\n"
                                  "  ZSTART=0.0 ZSTOP=0.1 Zemit=1 Zphase=1 PhaseS=T /\n&CHARGE " + charge + " /\n");
      return run_in_process(project);
    };
    const std::string free_project = std::string(c.name) + "_free";
    const InProcessRun free = run(free_project, "LSPCH=F");
    ASSERT_EQ(free.status, core::exit_status::normal) << free.out;
    const std::vector<FileParticle> end = last_dump(free_project);
    ASSERT_EQ(end.size(), c.bunch.size());
    for (const Solver& solver : c.solvers) {
      SCOPED_TRACE(std::string(c.name) + ", " + solver.name);
      const std::string project = std::string(c.name) + "_" + solver.name;
      const InProcessRun sc = run(project, solver.charge);
      ASSERT_EQ(sc.status, core::exit_status::normal) << sc.out;
      EXPECT_EQ(steps(sc.out), steps(free.out));
      const std::vector<FileParticle> sc_end = last_dump(project);
      ASSERT_EQ(sc_end.size(), end.size());
      for (std::size_t i = 0; i < end.size(); ++i) {
        EXPECT_EQ(sc_end[i].x, end[i].x) << i;
        EXPECT_EQ(sc_end[i].z, end[i].z) << i;
        EXPECT_EQ(sc_end[i].pz, end[i].pz) << i;
      }
    }
  }
}

}  // namespace
}  // namespace kvora::test
