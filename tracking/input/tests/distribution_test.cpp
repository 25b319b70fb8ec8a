/*
 * Checks the reading of particle distributions by writing small files, running read_phase_space on
 * them and looking at the global run state it leaves. A test first makes a working directory, then
 * calls plain_deck, then sets the deck values it is about, because plain_deck would overwrite
 * them. The record builders give the first particle absolute values and the others z, pz and clock
 * relative to it; expected results are worked out from those same records. Reads that should
 * succeed go through read, and those that may stop the program through read_and_stop, which
 * returns the status and the printed text.
 */
#include "tracking/input/distribution.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tracking/core/dumps.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/random.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/tests/particle_tables.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/input/alloc.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/curved_cathode.hpp"
#include "tracking/spacecharge/ring_grid.hpp"

namespace kvora::deck {
namespace {

using core::kCharge;
using core::kClock;
using core::kElectron;
using core::kGamma;
using core::kPx;
using core::kPy;
using core::kPz;
using core::kSpecies;
using core::kStatus;
using core::kX;
using core::kY;
using core::kZ;
using core::ParticleFileRecord;
using core::vector;
using test::CaptureStdout;
using test::WorkDir;

// Divides momenta in eV/c into the internal unit beta * gamma: the 5e6 of the usual reference
// becomes about 9.78.
constexpr double e0_electron = 511003.0;  // eV

// The deck values before a distribution is read: nothing to rescale, no cathode given.
void plain_deck() {
  // Sets all values the tests depend on but leaves the rest of the run state alone. Tests that
  // loop over cases with thinning or status codes call reset_run_state before it for that reason.
  core::set_constants();
  steer.STAT.fill(true);
  input.N_RED = 1;
  // Negative sizes mean that none was asked for, so the bunch keeps the sizes of the file.
  input.XRMS = input.YRMS = input.XYRMS = input.ZRMS = input.TRMS = -1.0;
  input.Z_MIN = zdump.ZSTOP = 1.0;
  // The huge position goes together with l_no_cathode; a test that wants a cathode from the deck
  // has to change both.
  zdump.Z_CATHODE = 1.0e15;
  contrl.l_no_cathode = true;
  contrl.l_zmin_default = true;
  contrl.LMIRROR = true;
  contrl.CHECK_REF_PART = true;
  input.S_RAD = 1000.0;
  // The radial cell expected for a freshly read particle, 12, comes from this number.
  spacecharge::grid.NRAD = 12;
  // Project and run text form the names of dumps, such as vuzer.0002.001 for the dump called 0002.
  fnames.project = "vuzer";
  fnames.run_text = "001";
  fnames.fmt_dump = "(1P,8E20.12,2I4)";
}

void write_file(const std::string& path, const std::vector<ParticleFileRecord>& recs, bool binary) {
  // The flag has to reach both the stream and the writer: a text-mode stream may translate line
  // ends on some platforms, which would damage unformatted records.
  std::ofstream out(path, binary ? std::ios::out | std::ios::binary : std::ios::out);
  const core::ParticleFileWriter writer(binary);
  for (const auto& r : recs) writer.write(out, r);
}

// Values are in file units: metres, eV/c, nanoseconds and nC. By default the particle is an
// electron in flight with status 5.
ParticleFileRecord rec(double x, double y, double z, double px, double py, double pz, double t,
                       double q, int species = kElectron, int status = 5) {
  ParticleFileRecord r;
  r.x = x, r.y = y, r.z = z, r.px = px, r.py = py, r.pz = pz, r.clock = t, r.charge = q;
  r.species = species, r.status = status;
  return r;
}

// A Gaussian bunch in file form: the reference at z = 0.2 m with 5 MeV/c, n - 1 others
// relative to it.
std::vector<ParticleFileRecord> gaussian_bunch(int n, int status = 5, unsigned seed = 11) {
  // The seed is fixed, yet the normal distribution may differ between standard libraries, so tests
  // take their expectations from the returned records and not from stored numbers.
  std::mt19937 gen(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<ParticleFileRecord> recs;
  recs.push_back(rec(0, 0, 0.2, 0, 0, 5e6, 0.1, -1e-4, kElectron, status));
  // Particles with odd i carry 1.5e-4 and the others 1e-4, so a mean that forgot the charge
  // weights would come out wrong. The shift of 1e-4 in x keeps the centre off the axis, which
  // shows whether a size is scaled about the centre.
  for (int i = 1; i < n; ++i)
    recs.push_back(rec(0.4e-3 * g(gen) + 1e-4, 0.7e-3 * g(gen), 1e-3 * g(gen), 2e3 * g(gen),
                       1e3 * g(gen), 5e4 * g(gen), 1e-3 * g(gen), -1e-4 * (1.0 + 0.5 * (i % 2)),
                       kElectron, status));
  return recs;
}

// Reads the file as the program would, its report captured.
std::string read(const std::string& name) {
  fnames.DISTRIBUTION = name;
  // The capture has to exist before the reader starts, or the report would go to the real output.
  CaptureStdout out;
  read_phase_space(name);
  return out.str();
}

// Charge-weighted mean and rms of component k over the slots in use.
struct Moments {
  // The total keeps the sign of the charges, whereas mean and rms are weighted with their absolute
  // values.
  double q_total = 0, mean = 0, rms = 0;
};
// Works in two passes, since the deviations need the finished mean. At least one slot must carry
// charge; otherwise the division by the weight gives no number.
Moments moments(int k) {
  Moments m;
  double w = 0, s = 0, s2 = 0;
  for (int i = 0; i < input.n_particles; ++i) {
    const double q = vector.particles(kCharge, i), a = std::abs(q), v = vector.particles(k, i);
    m.q_total += q;
    w += a;
    s += a * v;
  }
  m.mean = s / w;
  for (int i = 0; i < input.n_particles; ++i) {
    const double a = std::abs(vector.particles(kCharge, i));
    s2 += a * std::pow(vector.particles(k, i) - m.mean, 2);
  }
  m.rms = std::sqrt(s2 / w);
  return m;
}

// The status of a fatal stop and what it printed.
test::Outcome read_and_stop(const std::string& name) {
  // The run state stays available after a stop, and several tests look at it to see how far the
  // reader came.
  fnames.DISTRIBUTION = name;
  return test::run([&] { read_phase_space(name); });
}

// ---------------------------------------------------------------------------------------
// Units and the particle tables

TEST(ReadPhaseSpace, ConvertsToInternalUnitsAndAbsoluteCoordinates) {
  // Follows three unlike records through the conversion: the reference, an electron with a charge
  // of the wrong sign, and a proton. Each expected value is written as the sum and quotient that
  // produce it.
  WorkDir dir;
  plain_deck();
  std::vector<ParticleFileRecord> recs = {rec(1e-3, 2e-3, 0.5, 1e3, -2e3, 3e6, 1.5, -0.2),
                                          rec(-1e-3, 0, 0.01, 4e3, 0, -1e5, 0.002, 0.3),
                                          rec(0, 1e-3, -0.01, 0, 5e3, 2e5, -0.001, -0.1, core::kProton, 3)};
  // These fillers bring the file to nine records, the number the report has to show.
  for (int i = 0; i < 6; ++i) recs.push_back(rec(1e-4 * i, 0, 1e-3 * i, 0, 0, 0, 0, -0.1));
  write_file("units.ini", recs, false);
  const std::string out = read("units.ini");
  EXPECT_NE(out.find("       9 particles from file units.ini"), std::string::npos) << out;
  ASSERT_EQ(input.n_particles, 9);
  auto& p = vector.particles;
  // The position is relative to the reference: 0.5 + 0.01 = 0.51. The momentum below is added in
  // the same way before it is divided by the rest energy.
  EXPECT_DOUBLE_EQ(p(kZ, 1), 0.51);
  EXPECT_DOUBLE_EQ(p(kPz, 1), (3e6 - 1e5) / e0_electron);
  EXPECT_DOUBLE_EQ(p(kPx, 1), 4e3 / e0_electron);
  EXPECT_DOUBLE_EQ(p(kClock, 1), 1.502);
  EXPECT_DOUBLE_EQ(p(kCharge, 1), -0.3);  // the sign of the species' charge
  EXPECT_DOUBLE_EQ(p(kCharge, 2), 0.1);   // a proton is positive
  // The reference momentum is added in eV/c and the sum divided by the proton's own rest energy,
  // so the order matters when the species differ.
  EXPECT_DOUBLE_EQ(p(kPz, 2), (3e6 + 2e5) / 9.3828e8);
  // Gamma is not in the file; it follows from the three momenta as the root of 1 plus their
  // squares.
  EXPECT_DOUBLE_EQ(p(kGamma, 0), std::sqrt(1 + std::pow(1e3 / e0_electron, 2) +
                                           std::pow(2e3 / e0_electron, 2) +
                                           std::pow(3e6 / e0_electron, 2)));
  EXPECT_EQ(vector.iparticles(kSpecies, 2), core::kProton);
  // New particles start in the outermost radial cell, the NRAD of plain_deck, and in the first
  // longitudinal one.
  EXPECT_EQ(vector.iparticles(core::kRadialCell, 2), 12);
  EXPECT_EQ(vector.iparticles(core::kLongCell, 2), 1);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(vector.iparticles(core::kNumber, i), i);
  EXPECT_EQ(input.n_probe, 1);
  EXPECT_FALSE(contrl.l_emission);
  EXPECT_FALSE(contrl.l_cathode);  // no particle waits, no Z_CATHODE: no cathode
  // plain_deck had switched the mirror charges on; without a cathode the reader has to clear them.
  EXPECT_FALSE(contrl.LMIRROR);
}

// A first record with this status supplies only the origin for the others. Seven records therefore
// give six particles, and the first ordinary one takes slot 0.
TEST(ReadPhaseSpace, AReferenceOfStatusMinus99IsNoParticle) {
  WorkDir dir;
  plain_deck();
  std::vector<ParticleFileRecord> recs = {rec(0, 0, 1.0, 0, 0, 1e6, 2.0, -1, kElectron, -99)};
  for (int i = 1; i <= 6; ++i) recs.push_back(rec(1e-4 * i, 0, 0.001 * i, 0, 0, 1e3 * i, 0, -0.1));
  write_file("m99.ini", recs, false);
  read("m99.ini");
  ASSERT_EQ(input.n_particles, 6);
  EXPECT_DOUBLE_EQ(vector.particles(kZ, 0), 1.001);  // relative to the -99 record
  EXPECT_DOUBLE_EQ(vector.particles(kPz, 0), (1e6 + 1e3) / e0_electron);
  EXPECT_EQ(vector.iparticles(kStatus, 0), 5);
  // No slot holds a reference any more, so the check of the reference particle is switched off.
  EXPECT_FALSE(contrl.CHECK_REF_PART);
}

// ---------------------------------------------------------------------------------------
// The beam changes of the deck

TEST(ReadPhaseSpace, RescalingGivesTheMomentsTheDeckAsksFor) {
  // Applies size, charge, offset and angle settings in one read and checks that they do not
  // disturb each other. The means must equal those of the file plus the offset, which holds only
  // if the sizes are scaled about the centre of the bunch.
  WorkDir dir;
  plain_deck();
  const auto recs = gaussian_bunch(1001);
  write_file("bunch.ini", recs, true);  // unformatted: every bit of the values as read
  // The transverse and longitudinal sizes are given in mm, but ZOFF is in metres and TOFF in
  // nanoseconds, so the expected values below use different factors.
  input.XRMS = 1.0;     // mm
  input.YRMS = 0.25;    // mm
  input.ZRMS = 2.0;     // mm
  input.QBUNCH = 0.25;  // nC
  input.XOFF = 0.3;     // mm
  input.YOFF = -0.2;    // mm
  input.ZOFF = 0.01;    // m
  input.TOFF = 0.05;    // ns
  input.XP = 2e-3;      // rad
  read("bunch.ini");
  ASSERT_EQ(input.n_particles, 1001);

  // The bunch as read, for the offsets and the angle.
  double w = 0, sx = 0, sy = 0, sz = 0;
  for (std::size_t i = 0; i < recs.size(); ++i) {
    const double a = std::abs(recs[i].charge);
    w += a;
    sx += a * recs[i].x;
    sy += a * recs[i].y;
    // The first record is absolute; the others need its z added before they enter the mean.
    sz += a * (i == 0 ? recs[0].z : recs[0].z + recs[i].z);
  }
  const Moments mx = moments(kX), my = moments(kY), mz = moments(kZ);
  EXPECT_NEAR(mx.rms, 1.0e-3, 1e-15);
  EXPECT_NEAR(my.rms, 0.25e-3, 1e-15);
  EXPECT_NEAR(mz.rms, 2.0e-3, 1e-14);
  EXPECT_NEAR(mx.mean, sx / w + 0.3e-3, 1e-15);
  EXPECT_NEAR(my.mean, sy / w - 0.2e-3, 1e-15);
  EXPECT_NEAR(mz.mean, sz / w + 0.01, 1e-14);
  // The deck gives the bunch charge as a positive number, and the sign of the electrons is put
  // back by the reader.
  EXPECT_NEAR(mx.q_total, -0.25, 1e-14);
  for (int i = 0; i < input.n_particles; ++i) {
    const auto& r = recs[static_cast<std::size_t>(i)];
    const double pz = (i == 0 ? r.pz : recs[0].pz + r.pz) / e0_electron;
    const double t = i == 0 ? r.clock : recs[0].clock + r.clock;
    // The angle adds a share of the longitudinal momentum: for the reference 2e-3 * 9.78 is about
    // 0.0196. Particles with other pz get proportionally more or less.
    EXPECT_DOUBLE_EQ(vector.particles(kPx, i), r.px / e0_electron + 2e-3 * pz) << i;
    EXPECT_DOUBLE_EQ(vector.particles(kPz, i), pz);
    EXPECT_DOUBLE_EQ(vector.particles(kClock, i), t + 0.05) << i;
    const double px = vector.particles(kPx, i), py = vector.particles(kPy, i);
    // Gamma must be computed after the tilt, since px has changed.
    EXPECT_DOUBLE_EQ(vector.particles(kGamma, i), std::sqrt(1 + px * px + py * py + pz * pz));
  }
  // The first report saw the rescaled bunch.
  EXPECT_NEAR(diagnostics::emitt.out_x_rms, 1.0, 1e-12);
  // Sizes in the report are in mm, so the asked 1.0 appears as 1.0 and not as 1e-3.
  EXPECT_NEAR(diagnostics::emitt.q_total(1), -0.25, 1e-14);
}

// The combined size is copied into the single ones, as the value of XRMS afterwards shows, and it
// wins over their negative defaults.
TEST(ReadPhaseSpace, XYRMSSetsBothTransverseSizes) {
  WorkDir dir;
  plain_deck();
  write_file("bunch.ini", gaussian_bunch(200), true);
  input.XYRMS = 0.5;
  read("bunch.ini");
  EXPECT_NEAR(moments(kX).rms, 0.5e-3, 1e-15);
  EXPECT_NEAR(moments(kY).rms, 0.5e-3, 1e-15);
  EXPECT_EQ(input.XRMS, 0.5);
}

TEST(ReadPhaseSpace, ACorrelationReplacesTheOneOfTheFile) {
  WorkDir dir;
  plain_deck();
  // A bunch symmetric about the axis, so that x / sx^2 acts about its centre.
  std::mt19937 gen(5);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<ParticleFileRecord> recs = {rec(0, 0, 0.2, 0, 0, 5e6, 0, -1e-4)};
  for (int i = 0; i < 300; ++i) {
    // The slope of 5e5 * x gives the file a correlation of its own, which the reader has to remove
    // before it puts in the new one.
    const double x = 1e-3 * g(gen), px = 1e3 * g(gen) + 5e5 * x, pz = 1e4 * g(gen);
    recs.push_back(rec(x, 0, 0, px, 0, pz, 0, -1e-4));
    // The mirrored partner has the same pz, so the sums of x and px cancel and the covariance
    // below needs no mean subtracted.
    recs.push_back(rec(-x, 0, 0, -px, 0, pz, 0, -1e-4));
  }
  write_file("cor.ini", recs, false);
  // The momentum of the mean energy of the bunch as read, beta*gamma.
  double g1 = 0, wq = 0;
  for (std::size_t i = 0; i < recs.size(); ++i) {
    const double pz = (i == 0 ? 0.0 : recs[0].pz) + recs[i].pz;
    // Squared momentum in units of the rest energy, with the reference pz added for all but the
    // reference itself.
    const double p2 = (recs[i].px * recs[i].px + recs[i].py * recs[i].py + pz * pz) /
                      (e0_electron * e0_electron);
    g1 += std::abs(recs[i].charge) * (std::sqrt(1.0 + p2) - 1.0);
    wq += std::abs(recs[i].charge);
  }
  // The mean runs over the kinetic energy g1 / wq in rest energies, and p follows from gamma
  // squared minus 1. Averaging the momenta directly would give a slightly different number.
  const double p_mean = std::sqrt(std::pow(g1 / wq + 1.0, 2) - 1.0);
  input.COR_PX = 3.0;  // mrad per rms size
  read("cor.ini");
  const Moments mx = moments(kX);
  double cov = 0, w = 0;
  for (int i = 0; i < input.n_particles; ++i) {
    const double a = std::abs(vector.particles(kCharge, i));
    cov += a * vector.particles(kX, i) * vector.particles(kPx, i);
    w += a;
  }
  cov /= w;
  // The covariance is the asked angle times the momentum times the size. With 3 mrad, roughly 9.8
  // and 1e-3 m it comes to about 2.9e-5.
  EXPECT_NEAR(cov, 3.0e-3 * p_mean * mx.rms, 1e-9 * std::abs(cov));
  EXPECT_EQ(input.COR_PX, 3.0);  // the deck value stays for the next scan point
}

TEST(ReadPhaseSpace, ACorrelationOnABunchWithoutWidthIsIgnoredWithAWarning) {
  WorkDir dir;
  plain_deck();
  std::vector<ParticleFileRecord> recs;
  // Every x is 0 while y and z spread, so only the division by the x size is impossible. The
  // momentum belongs to the first record alone, as the others are relative to it.
  for (int i = 0; i < 8; ++i) recs.push_back(rec(0, 1e-4 * i, 1e-4 * i, 0, 0, i == 0 ? 5e6 : 0, 0, -1e-4));
  write_file("line.ini", recs, false);
  input.COR_PX = 1.0;
  const std::string out = read("line.ini");
  EXPECT_NE(out.find("WARNING: COR_PX is ignored: the rms x size of the distribution is zero"),
            std::string::npos);
  EXPECT_EQ(input.n_warnings, 1);
  // The momenta must stay exactly 0; a division by the zero width would have left NaN here.
  for (int i = 0; i < input.n_particles; ++i) EXPECT_EQ(vector.particles(kPx, i), 0.0);
}

TEST(ReadPhaseSpace, SchottkyCoefficientsPerParticle) {
  WorkDir dir;
  plain_deck();
  write_file("bunch.ini", gaussian_bunch(10), false);
  input.Q_SCHOTTKY = 2.0;
  input.SRT_Q_SCHOTTKY = -4.0;
  read("bunch.ini");
  EXPECT_TRUE(contrl.l_schottky);
  EXPECT_DOUBLE_EQ(input.q_schottky_pp, -2e-6 / 10);  // electrons: negative
  EXPECT_DOUBLE_EQ(input.srt_schottky_pp, -4e-3 / 10);
}

// ---------------------------------------------------------------------------------------
// Thinning and the slot count

// How many of n - 1 records the thinning with the seed 12 keeps.
int kept_by_thinning(int n, int n_red) {
  // Repeats the random decisions of the reader so that the test knows the outcome in advance. That
  // works only while both use the same seed and draw one number per record after the first.
  int seed = 12;
  core::r_unif_in(seed);
  int kept = 0;
  for (int i = 1; i < n; ++i) {
    double u;
    core::r_unif(&u, 1);
    // The limit is formed in single precision: for n_red = 3 it is slightly above one third. A
    // double quotient could decide differently for a draw that falls between the two.
    if (u <= static_cast<double>(1.0f / static_cast<float>(n_red))) ++kept;
  }
  return kept;
}

// The charge scale follows the nominal number of particles and not the number that happened to be
// kept: n over n / n_red rounded up, so 10 / 4 = 2.5, 9 / 3 = 3 and 400 / 100 = 4.
TEST(ReadPhaseSpace, ThinningKeepsAShareWithTheChargeOfTheWholeBunch) {
  struct Case {
    int n, n_red, slots;
    double scale;
  } cases[] = {{10, 3, 4, 2.5}, {9, 3, 4, 3.0}, {400, 4, 150, 4.0}};
  for (const auto& c : cases) {
    WorkDir dir;
    // The directory is new for each case, but the run records are global and still hold the
    // previous bunch.
    reset_run_state();
    plain_deck();
    std::vector<ParticleFileRecord> recs;
    for (int i = 0; i < c.n; ++i) recs.push_back(rec(1e-5 * i, 0, 1e-5 * i, 0, 0, i ? 0 : 1e6, 0, -1e-3));
    write_file("thin.ini", recs, false);
    input.N_RED = c.n_red;
    const int kept = kept_by_thinning(c.n, c.n_red);
    // Counting the kept records used up random numbers, so the generator goes back to its start
    // before the reader runs.
    core::reset_random();
    const test::Outcome s = read_and_stop("thin.ini");
    // Checked before the outcome, because the slots are allotted even in a case that then
    // overflows them.
    EXPECT_EQ(alloc_values.n_points, c.slots) << c.n;
    // The reference is always kept, hence the + 1. If chance keeps more than there are slots, the
    // right result is a stop and not a shortened bunch.
    if (kept + 1 > c.slots) {
      EXPECT_NE(s.status, 0);
      EXPECT_NE(s.text.find("holds more particles than particle slots"), std::string::npos) << s.text;
      EXPECT_NE(s.text.find("thin.ini: " + std::to_string(c.n) + " records"), std::string::npos);
      continue;
    }
    ASSERT_EQ(s.status, 0) << s.text;
    EXPECT_EQ(input.n_particles, kept + 1) << c.n;
    for (int i = 0; i < input.n_particles; ++i)
      EXPECT_DOUBLE_EQ(vector.particles(kCharge, i), -1e-3 * c.scale);
  }
}

// The corrected value is written back into the deck record, so later users of N_RED see 1 as well.
TEST(ReadPhaseSpace, NRedBelowOneBehavesAsOne) {
  WorkDir dir;
  plain_deck();
  write_file("bunch.ini", gaussian_bunch(20), false);
  input.N_RED = 0;
  read("bunch.ini");
  EXPECT_EQ(input.N_RED, 1);
  EXPECT_EQ(input.n_particles, 20);
}

TEST(ReadPhaseSpace, AFileLargerThanTheSecondaryStackStops) {
  WorkDir dir;
  plain_deck();
  write_file("bunch.ini", gaussian_bunch(8), false);
  // With secondaries switched on the number of slots is MAX_SECONDARY, here 5, and not derived
  // from the eight records of the file.
  contrl.l_secondary = true;
  elements::c_aperture.MAX_SECONDARY = 5;
  const test::Outcome s = read_and_stop("bunch.ini");
  EXPECT_NE(s.status, 0);
  EXPECT_EQ(s.text,
            "\n          Error: Input distribution holds more particles than particle slots\n"
            "          bunch.ini: 8 records, N_RED 1, 5 slots (MAX_SECONDARY)\n"
            "          Program stops\n\n");
}

// ---------------------------------------------------------------------------------------
// Bad files

struct BadFile {
  // Also becomes the name of the generated test, which googletest limits to letters, digits and
  // underscores and requires to be unique.
  const char* name;      // of the case
  const char* content;   // written as it stands
  const char* message;   // the start of what the reader prints
};

class ReadPhaseSpaceBadFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(ReadPhaseSpaceBadFile, StopsWithAMessageNamingTheFileAndTheRecord) {
  WorkDir dir;
  plain_deck();
  {
    // Binary mode writes the content byte for byte, and the inner block closes the file before the
    // reader opens it.
    std::ofstream out("bad.ini", std::ios::binary);
    out << GetParam().content;
  }
  const test::Outcome s = read_and_stop("bad.ini");
  EXPECT_NE(s.status, 0);
  // The message has to come first in the output, so nothing else may be printed ahead of it.
  EXPECT_EQ(s.text.rfind(GetParam().message, 0), 0u) << s.text;
  EXPECT_NE(s.text.find("Program stops"), std::string::npos);
}

// The records are counted from 1. In record_cut_short the third line has five numbers where ten
// are needed, hence "5 of 10 values"; in ion_without_mass species 7 is reported as ion type 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadPhaseSpaceBadFile,
    ::testing::Values(
        BadFile{"empty_file", "", "\n          Error: No particle records in input distribution\n          bad.ini\n"},
        BadFile{"blank_lines", "\n  \n", "\n          Error: No particle records in input distribution\n"},
        BadFile{"record_cut_short", " 0 0 0 0 0 1e6 0 -1 1 5\n 0 0 0 0 0 0 0 -1 1 5\n 0 0 0 0 0\n",
                "\n          Error reading input distribution\n"
                "          bad.ini: read as text, record 3: cut short, 5 of 10 values\n"},
        BadFile{"bad_real_number", " 0 0 0 0 0 1e6 0 -1 1 5\n 0 0 zero 0 0 0 0 -1 1 5\n",
                "\n          Error reading input distribution\n"
                "          bad.ini: read as text, record 2: bad real number"},
        BadFile{"species_beyond_14", " 0 0 0 0 0 1e6 0 -1 1 5\n 0 0 0 0 0 0 0 -1 15 5\n",
                "\n          Error: Species index 15 outside 1..14\n"
                "          record 2 of input distribution bad.ini\n"},
        BadFile{"species_zero", " 0 0 0 0 0 1e6 0 -1 0 5\n",
                "\n          Error: Species index 0 outside 1..14\n"
                "          record 1 of input distribution bad.ini\n"},
        BadFile{"ion_without_mass", " 0 0 0 0 0 1e6 0 -1 1 5\n 0 0 0 0 0 0 0 -1 7 5\n",
                "\n          Error: No ion mass specified for ion type   3\n"},
        BadFile{"reference_without_status", " 0 0 0 0 0 1e6 0 -1 1 -15\n",
                "\n          Error: Reference particle has no valid status\n"
                "          record 1 of input distribution bad.ini\n          Program stops\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Status codes

// A code that no program sets is refused: tracked by the ranges its value falls in, it
// would end in a dump as a field of asterisks (12345) that nothing reads back.
TEST(ReadPhaseSpace, AStatusCodeNoProgramSetsIsRefusedNamingTheFileAndTheRecord) {
  // Besides far-off numbers the list takes the direct neighbours of valid codes, such as 38 after
  // 37 and -7 before -6, where a range check that is off by one would show.
  const int unknown[] = {12345, -999, -7, -8, -11, -23, -29, -32, -84, -87, -88, -93, -96, -98, -100, 38, 100};
  for (const int code : unknown) {
    // Record 1 is the reference and record 3 an ordinary particle; both must be refused with the
    // same message.
    for (const int record : {1, 3}) {
      SCOPED_TRACE("status " + std::to_string(code) + " in record " + std::to_string(record));
      WorkDir dir;
      reset_run_state();
      plain_deck();
      auto recs = gaussian_bunch(5);
      recs[static_cast<std::size_t>(record - 1)].status = code;
      // Text records with room for any code (the reader takes them free-form), or
      // unformatted records, every third case.
      const bool binary = (code & 3) == 0;
      // Multiples of four, negative ones included, are written unformatted: -8 & 3 is 0, while -7
      // & 3 is 1.
      if (binary) {
        write_file("bad.ini", recs, true);
      } else {
        std::ofstream out("bad.ini");
        // The usual four columns cannot hold 12345, so the field is widened to eight.
        const core::Layout wide("(1P,8E20.12,2I8)");
        for (const auto& r : recs)
          wide.write(out, r.x, r.y, r.z, r.px, r.py, r.pz, r.clock, r.charge, r.species, r.status);
      }
      const test::Outcome s = read_and_stop("bad.ini");
      EXPECT_NE(s.status, 0);
      EXPECT_EQ(s.text, "\n          Error: Status code " + std::to_string(code) + " is not a particle status\n" +
                            "          record " + std::to_string(record) + " of input distribution bad.ini\n" +
                            "          Program stops\n\n");
    }
  }
}

// Every code that the programs write (the tracking program's codes, the codes -30 and -31
// of the beam viewer's editing) is read, and a dump of the bunch reads back with the same
// codes, in both file forms.
TEST(ReadPhaseSpace, EveryStatusTheProgramsWriteReadsBackFromADump) {
  // Together with the two ranges below this makes 11 + 10 + 44 = 65 codes, each given to one
  // particle behind a reference of status 5.
  std::vector<int> codes = {-95, -94, -92, -91, -90, -89, -86, -85, -31, -30, -22};
  for (int c = -21; c <= -12; ++c) codes.push_back(c);
  for (int c = -6; c <= 37; ++c) codes.push_back(c);
  for (const bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "unformatted" : "text");
    WorkDir dir;
    reset_run_state();
    plain_deck();
    contrl.BINARY = binary;
    // A waiting secondary (-4) starts only where an aperture emits; read as the viewers
    // read, the file is taken as it is.
    contrl.l_tolerant_ref = true;
    std::vector<ParticleFileRecord> recs = {rec(0, 0, 0.2, 0, 0, 5e6, 0.1, -1e-4)};
    for (std::size_t i = 0; i < codes.size(); ++i)
      recs.push_back(rec(1e-5 * double(i), 0, 0, 0, 0, 1e3 * double(i), 0, -1e-4, kElectron, codes[i]));
    write_file("codes.ini", recs, binary);
    read("codes.ini");
    ASSERT_EQ(input.n_particles, static_cast<int>(codes.size()) + 1);
    // The monitor must run before the dump, because the dump position is taken from the centre it
    // computes.
    diagnostics::emittance_monitor(false, 2);
    input.z_last_dump = -1.0;
    // The target is set to the present centre of the bunch, so the dump is made for the place
    // where the particles are.
    zdump.z_target = zdump.z_target_step = diagnostics::emitt.cen_z;
    core::save_phase_space("0002", false, 4);
    read("vuzer.0002.001");
    ASSERT_EQ(input.n_particles, static_cast<int>(codes.size()) + 1);
    // Slot 0 holds the reference, so code i belongs to slot i + 1. The comparison by slot also
    // shows that the order survives the dump.
    for (std::size_t i = 0; i < codes.size(); ++i)
      EXPECT_EQ(vector.iparticles(kStatus, static_cast<int>(i) + 1), codes[i]) << i;
  }
}

// ---------------------------------------------------------------------------------------
// Mutated files: every one ends in a good read or a message naming the file, never in a
// crash, a hang or particles that are not finite.

TEST(ReadPhaseSpace, MutatedFilesEndInAGoodReadOrAMessage) {
  WorkDir dir;
  write_file("text.ini", gaussian_bunch(12), false);
  write_file("binary.ini", gaussian_bunch(12), true);
  const std::string text = test::read_file("text.ini"), binary = test::read_file("binary.ini");
  // Fixed seed, so the same mutants come back on every run.
  test::TextMutator mutate(20241217u);
  test::MutantTally tally;
  for (int trial = 0; trial < 300; ++trial) {
    const std::string mutant = mutate(trial % 3 == 2 ? binary : text);  // a third unformatted
    test::write_file("mutant.ini", mutant);
    // A mutant may stop the reader halfway; without a reset the next one would start from what it
    // left behind.
    reset_run_state();
    plain_deck();
    const test::Outcome o = read_and_stop("mutant.ini");
    SCOPED_TRACE("mutant " + std::to_string(trial) + ":\n" + (trial % 3 == 2 ? std::string("(unformatted)") : mutant));
    // The particle checks below apply only to mutants for which the tally returns true.
    if (!tally.read(o, "mutant.ini")) continue;
    ASSERT_GE(input.n_particles, 1) << o.text;
    for (int i = 0; i < input.n_particles; ++i) {
      // Runs over all components from x to gamma, so one overflow or NaN in a derived value is
      // caught as well.
      for (int k = kX; k <= kGamma; ++k) ASSERT_TRUE(std::isfinite(vector.particles(k, i))) << i << ' ' << k;
      const int species = vector.iparticles(kSpecies, i);
      ASSERT_TRUE(species >= 1 && species <= core::n_species) << i;
    }
  }
  // Both counts must be reached, or the mutations would no longer test both ways out.
  EXPECT_GT(tally.good, 20);
  EXPECT_GT(tally.stopped, 30);
}

TEST(ReadPhaseSpace, AMissingFileStops) {
  WorkDir dir;
  plain_deck();
  const test::Outcome s = read_and_stop("nowhere.ini");
  EXPECT_NE(s.status, 0);
  EXPECT_NE(s.text.find("File nowhere.ini"), std::string::npos);
  EXPECT_NE(s.text.find(" not found"), std::string::npos);
}

TEST(ReadPhaseSpace, ACutUnformattedFileStopsAtItsLastRecord) {
  WorkDir dir;
  plain_deck();
  write_file("cut.ini", gaussian_bunch(5), true);
  // An unformatted record takes 80 bytes. Removing 4 from the 400 leaves four whole records and 76
  // bytes of the fifth, so the message has to name record 5.
  std::filesystem::resize_file("cut.ini", 5 * 80 - 4);
  const test::Outcome s = read_and_stop("cut.ini");
  EXPECT_NE(s.status, 0);
  EXPECT_NE(s.text.find("Error while reading file: cut.ini"), std::string::npos) << s.text;
  EXPECT_NE(s.text.find("record 5"), std::string::npos) << s.text;
}

TEST(ReadPhaseSpace, AnInvalidReferenceIsOnlyAWarningWhenTolerated) {
  WorkDir dir;
  plain_deck();
  auto recs = gaussian_bunch(10);
  // The same status stops the program in the table of bad files; l_tolerant_ref turns the stop
  // into one counted warning.
  recs[0].status = -15;
  write_file("bunch.ini", recs, false);
  contrl.l_tolerant_ref = true;
  const std::string out = read("bunch.ini");
  EXPECT_NE(out.find("\n          WARNING: Reference particle has no valid status\n"),
            std::string::npos);
  EXPECT_EQ(input.n_warnings, 1);
}

// ---------------------------------------------------------------------------------------
// Dumps read back

class DumpReadBack : public ::testing::TestWithParam<bool> {};

// Reads a bunch, dumps it and reads the dump, then compares slot by slot. The text form limits the
// accuracy to the printed digits, the unformatted one to rounding in the unit conversions.
TEST_P(DumpReadBack, GivesTheDumpedParticlesAgain) {
  const bool binary = GetParam();
  WorkDir dir;
  plain_deck();
  contrl.BINARY = binary;
  fnames.fmt_dump = "(1P,8E12.4,2I4)";
  write_file("start.ini", gaussian_bunch(300), false);
  read("start.ini");
  // Taken by value, since the second read fills the same global tables.
  const auto particles = vector.particles;
  const auto iparticles = vector.iparticles;
  const int n = input.n_particles;
  diagnostics::emittance_monitor(false, 2);
  input.z_last_dump = -1.0;
  zdump.z_target = zdump.z_target_step = diagnostics::emitt.cen_z;
  core::save_phase_space("0002", false, 4);

  read("vuzer.0002.001");
  ASSERT_EQ(input.n_particles, n);
  for (int i = 0; i < n; ++i) {
    for (int k = 1; k <= 8; ++k) {
      const double a = particles(k, i), b = vector.particles(k, i);
      // Text: five significant digits of the file values (z, pz and clock relative to
      // the reference); unformatted: the unit conversions only.
      double tol = binary ? 4e-16 * std::abs(a) : 5.001e-5 * std::abs(a);
      // For relative values two rounding errors add up, that of the difference and that of the
      // reference. With z = 0.201 and a reference of 0.2 the tolerance is 5.001e-5 * (0.001 +
      // 0.2), about 1e-5.
      if (!binary && (k == kZ || k == kPz || k == kClock) && i > 0)
        tol = 5.001e-5 * std::abs(a - particles(k, 0)) + 5.001e-5 * std::abs(particles(k, 0));
      if (binary && (k == kZ || k == kClock)) tol = 4e-16 * (std::abs(a) + std::abs(particles(k, 0)));
      // The momentum is allowed a little more, as it passes through a multiplication and a
      // division by the rest energy besides the sum.
      if (binary && k == kPz) tol = 1e-15 * (std::abs(a) + std::abs(particles(k, 0)));
      EXPECT_NEAR(b, a, tol) << "slot " << i << " component " << k;
    }
    EXPECT_EQ(vector.iparticles(kSpecies, i), iparticles(kSpecies, i));
    EXPECT_EQ(vector.iparticles(kStatus, i), iparticles(kStatus, i));
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, DumpReadBack, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "binary" : "text"); });

// ---------------------------------------------------------------------------------------
// The cathode

std::vector<ParticleFileRecord> cathode_bunch() {
  // Waiting particles (-1) with emission clocks out of order.
  std::vector<ParticleFileRecord> recs = {rec(0, 0, 0.0, 0, 0, 0, 0.0, -1e-3, kElectron, -1)};
  // The earliest is -0.003 and the latest 0.004, which gives the emission window of 0.007 that is
  // expected later. The reference at 0 lies inside it.
  const double clocks[] = {0.004, -0.003, 0.001, 0.002, -0.001, 0.003};
  for (int i = 0; i < 6; ++i)
    recs.push_back(rec(1e-4 * (i + 1), -1e-4 * i, 0.0, 0, 0, 0, clocks[i], -1e-3, kElectron, -1));
  return recs;
}

TEST(ReadPhaseSpace, ParticlesWaitingAtTheCathodeAreOrderedByTheirClocks) {
  WorkDir dir;
  plain_deck();
  write_file("cathode.ini", cathode_bunch(), false);
  // Shifts all clocks alike: the order and the length of the window stay, while its start moves to
  // 0.497.
  input.TOFF = 0.5;
  const std::string out = read("cathode.ini");
  EXPECT_TRUE(contrl.l_emission);
  EXPECT_TRUE(contrl.l_cathode);
  EXPECT_EQ(zdump.Z_CATHODE, 0.0);  // at the bunch tail
  EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
  EXPECT_NE(out.find("     Cathode located at:               z =      0.000     m"),
            std::string::npos)
      << out;
  // Row j names the slot with the (j+1)-th clock.
  double last = -1e9;
  // The particles keep their slots; only the index column is sorted, so clocks have to be looked
  // up through it.
  for (int j = 0; j < input.n_particles; ++j) {
    const int slot = vector.iparticles(core::kNumber, j);
    const double t = vector.particles(kClock, slot);
    EXPECT_GE(t, last);
    last = t;
  }
  // The emission window spans the clocks of the waiting particles, TOFF included.
  double first = 1e9, latest = -1e9;
  for (int i = 0; i < input.n_particles; ++i) {
    first = std::min(first, vector.particles(kClock, i));
    latest = std::max(latest, vector.particles(kClock, i));
  }
  EXPECT_NEAR(bunch.t_emit_first, first, 1e-15);
  EXPECT_NEAR(bunch.t_emit, latest, 1e-15);
  EXPECT_NEAR(latest - first, 0.007, 1e-15);
  EXPECT_GT(first, 0.4);
}

// A secondary electron waiting at an aperture (status -4, 5 cm downstream, its delay
// counted down on its own clock) is no emission from the cathode: beside a bunch in flight
// it sets only the flag of waiting secondaries, locates no cathode and leaves the mirror
// charges off, and its clock enters neither the bunch clock nor an emission window; beside
// particles waiting at the cathode the cathode and the emission window are theirs.
TEST(ReadPhaseSpace, ASecondaryWaitingAtAnApertureIsNoEmissionFromTheCathode) {
  struct Case {
    const char* name;
    bool at_cathode;  // the others wait at the cathode (else: in flight)
  };
  for (const Case c : {Case{"bunch in flight", false}, Case{"particles at the cathode", true}}) {
    SCOPED_TRACE(c.name);
    WorkDir dir;
    plain_deck();
    contrl.l_secondary = true;
    elements::c_aperture.MAX_SECONDARY = 100;
    std::vector<ParticleFileRecord> recs = c.at_cathode ? cathode_bunch() : gaussian_bunch(10);
    // Appended last, so it ends up in the last slot. Its clock of 0.02 is later than any at the
    // cathode, where the latest is 0.004, so a window that included it would be visibly too long.
    recs.push_back(rec(2e-3, 0.0, 0.05, 0, 0, 0, 0.02, -1e-3, kElectron, -4));
    write_file("bunch.ini", recs, false);
    const std::string out = read("bunch.ini");
    EXPECT_TRUE(contrl.l_sec_waiting);
    EXPECT_EQ(contrl.l_emission, c.at_cathode);
    EXPECT_EQ(contrl.l_cathode, c.at_cathode);
    // The flag starts as true, so the flight case shows that the reader clears it and the cathode
    // case that it leaves it on.
    EXPECT_EQ(contrl.LMIRROR, c.at_cathode);
    EXPECT_EQ(out.find("Cathode located at:") != std::string::npos, c.at_cathode) << out;
    // Charge-weighted clocks of the others only; the waiting secondary is the last slot.
    double q = 0, qt = 0, first = 1e9, latest = -1e9;
    // The upper limit leaves out the last slot, the waiting secondary, from both the mean clock
    // and the window.
    for (int i = 0; i + 1 < input.n_particles; ++i) {
      const double a = std::abs(vector.particles(kCharge, i)), t = vector.particles(kClock, i);
      q += a, qt += a * t;
      first = std::min(first, t), latest = std::max(latest, t);
    }
    const int sec = input.n_particles - 1;
    ASSERT_EQ(vector.iparticles(kStatus, sec), -4);
    EXPECT_NEAR(bunch.t_bunch, qt / q, 1e-15);
    if (c.at_cathode) {
      EXPECT_EQ(zdump.Z_CATHODE, 0.0);  // the tail of the particles at the cathode
      EXPECT_NEAR(bunch.t_emit_first, first, 1e-15);
      EXPECT_NEAR(bunch.t_emit, latest, 1e-15);
      EXPECT_LT(latest, vector.particles(kClock, sec));
    }
  }
}

TEST(ReadPhaseSpace, ACathodeInFrontOfTheBunchStops) {
  WorkDir dir;
  plain_deck();
  write_file("cathode.ini", cathode_bunch(), false);
  // Both values are needed to place a cathode from the deck. At 0.01 m it lies ahead of the
  // particles, which wait at z = 0.
  contrl.l_no_cathode = false;
  zdump.Z_CATHODE = 0.01;
  const test::Outcome s = read_and_stop("cathode.ini");
  EXPECT_NE(s.status, 0);
  EXPECT_NE(s.text.find("\n          Error: Cathode is located in front of the bunch\n"
                        "          Program stops\n"),
            std::string::npos);
}

// Supplies the contour directly in memory, so no contour file is read; the name contour.dat serves
// the messages. The setup runs before the test body, and each test then chooses its radii.
class CurvedCathode : public ::testing::Test {
 protected:
  void SetUp() override {
    plain_deck();
    contrl.L_CURVED_CATHODE = true;
    spacecharge::grid.CATHODE_CONTOUR = "contour.dat";
  }
  // A cone z = 0.1 r through the given radii.
  static void contour(const std::vector<double>& radii) {
    auto& cc = spacecharge::curve_cath;
    cc.np_caco = static_cast<int>(radii.size());
    // The table has four rows, of which the first holds z and the second the radius. Its columns
    // count from 1, hence the j - 1 into the vector.
    cc.cath_con.allocate(1, 4, 1, cc.np_caco);
    for (int j = 1; j <= cc.np_caco; ++j) {
      cc.cath_con(1, j) = 0.1 * radii[static_cast<std::size_t>(j - 1)];
      cc.cath_con(2, j) = radii[static_cast<std::size_t>(j - 1)];
    }
  }
};

TEST_F(CurvedCathode, WaitingParticlesSitOnTheContour) {
  WorkDir dir;
  // The outermost particle sits at (6e-4, -5e-4), a radius of about 7.8e-4, and so lies inside the
  // last point at 1e-3.
  contour({0.0, 2e-4, 5e-4, 1e-3});
  write_file("cathode.ini", cathode_bunch(), false);
  const std::string out = read("cathode.ini");
  EXPECT_NE(out.find("     Correcting long. particle position for cathode contour"), std::string::npos);
  for (int i = 0; i < input.n_particles; ++i) {
    const double r = std::hypot(vector.particles(kX, i), vector.particles(kY, i));
    // The cone is straight, so interpolation between its points gives 0.1 * r up to rounding. The
    // reader places particles 1e-13 m in front of the surface.
    EXPECT_NEAR(vector.particles(kZ, i), 0.1 * r + 1e-13, 1e-16) << i;
  }
  EXPECT_EQ(zdump.Z_CATHODE, bunch.z_tail);
}

TEST_F(CurvedCathode, ASecondaryWaitingAtAnApertureStaysWhereItWaits) {
  WorkDir dir;
  contrl.l_secondary = true;
  elements::c_aperture.MAX_SECONDARY = 100;
  contour({0.0, 2e-4, 5e-4, 1e-3});
  std::vector<ParticleFileRecord> recs = cathode_bunch();
  // Its radius of 3e-4 is covered by the contour. If it were treated like the others it would move
  // to z = 3e-5, far from the 0.05 expected.
  recs.push_back(rec(3e-4, 0.0, 0.05, 0, 0, 0, 0.0, -1e-3, kElectron, -4));
  write_file("cathode.ini", recs, false);
  read("cathode.ini");
  const int sec = input.n_particles - 1;
  ASSERT_EQ(vector.iparticles(kStatus, sec), -4);
  EXPECT_EQ(vector.particles(kZ, sec), 0.05);
  for (int i = 0; i < sec; ++i)
    EXPECT_NEAR(vector.particles(kZ, i), 0.1 * std::hypot(vector.particles(kX, i), vector.particles(kY, i)) + 1e-13,
                1e-16)
        << i;
}

TEST_F(CurvedCathode, RepeatedRadiiStop) {
  WorkDir dir;
  // Points 2 and 3 share a radius, so interpolating between them would divide by zero. The message
  // counts from 1 and names the second of the pair.
  contour({0.0, 2e-4, 2e-4, 1e-3});
  write_file("cathode.ini", cathode_bunch(), false);
  const test::Outcome s = read_and_stop("cathode.ini");
  EXPECT_NE(s.status, 0);
  EXPECT_NE(s.text.find("Error: The radii of the cathode contour do not increase\n"
                        "          contour.dat: point 3"),
            std::string::npos)
      << s.text;
}

TEST_F(CurvedCathode, AParticleBeyondTheContourStops) {
  WorkDir dir;
  // The last point is at 4e-4. The particle at (4e-4, -3e-4) has a radius of 5e-4 and is beyond
  // it, as are the two after it.
  contour({0.0, 2e-4, 4e-4});
  write_file("cathode.ini", cathode_bunch(), false);
  const test::Outcome s = read_and_stop("cathode.ini");
  EXPECT_NE(s.status, 0);
  EXPECT_NE(s.text.find("Error: Particle radius beyond the cathode contour"), std::string::npos);
  EXPECT_NE(s.text.find("contour.dat"), std::string::npos);
  // Even after the stop no position may hold a value extrapolated to infinity or NaN.
  for (int i = 0; i < input.n_particles; ++i)
    EXPECT_TRUE(std::isfinite(vector.particles(kZ, i)));
}

// ---------------------------------------------------------------------------------------
// Run log and switches

TEST(ReadPhaseSpace, TheDistributionIsListedInTheRunLog) {
  WorkDir dir;
  plain_deck();
  write_file("bunch.ini", gaussian_bunch(10), false);
  // The log unit must be open before the read, and it is closed before the file is examined so
  // that all output has reached it.
  ASSERT_TRUE(core::open_unit(19, "vuzer.Log.001", core::OpenMode::replace));
  contrl.PHASES = true;
  read("bunch.ini");
  core::close_unit(19);
  std::ifstream in("vuzer.Log.001");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line.substr(0, 30), "bunch.ini" + std::string(21, ' '));
  // The line consists of the name padded to 30 columns, two fields of 12 and a logical of 3, 57 in
  // all; the logical therefore starts at offset 54.
  EXPECT_EQ(line.size(), 30u + 12u + 12u + 3u);
  EXPECT_EQ(line.substr(54), "  F");
  EXPECT_DOUBLE_EQ(input.z_last_dump, diagnostics::emitt.cen_z - 1.0);
}

TEST(ReadPhaseSpace, SwitchesClearedForTheReadingAreRestored) {
  WorkDir dir;
  plain_deck();
  write_file("bunch.ini", gaussian_bunch(10), false);
  // The reader switches these off while it works. They are set here so that a forgotten restore
  // would show as false afterwards.
  contrl.LMONITOR = true;
  contrl.LSUB_COR = true;
  elements::c_aperture.ap_secondary(3) = true;
  read("bunch.ini");
  EXPECT_TRUE(contrl.LMONITOR);
  EXPECT_TRUE(contrl.LSUB_COR);
  EXPECT_TRUE(elements::c_aperture.ap_secondary(3));
  EXPECT_FALSE(contrl.TRACKS);  // no probe particle in the bunch
}

}  // namespace
}  // namespace kvora::deck
