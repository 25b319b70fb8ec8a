/*
 * Checks the particle files from both ends: dumps written by save_phase_space are read back with
 * ParticleFileReader, and hand-made files go through get_size and the reader. The writer takes its
 * data from global state (particle tables, deck and emittance values), so a test calls make_bunch
 * first, then changes the one value it is about, then dumps. Expected records are worked out from
 * the same tables by file_form and compared with what read_all finds on disk. Files have relative
 * names, so a WorkDir is set up before anything is written. Stops are caught as ProgramStop or
 * through test::run, and printed text through CaptureStdout.
 */
#include "tracking/core/dumps.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tracking/core/particles.hpp"
#include "tracking/core/record_count.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/tests/particle_tables.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/elements/solenoid.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {
namespace {

using test::CaptureStdout;
using test::make_tables;
using test::set_slot;
using test::WorkDir;

// A bunch of n particles (electrons, slot 3 a proton) about z = 0.5 m, momenta of a few
// MeV/c, clocks about 1.7 ns; slot 0 is the reference.
void make_bunch(int n) {
  set_constants();
  make_tables(n);
  // The seed is fixed, so a given build sees the same bunch on each run and a failure can be
  // repeated.
  std::mt19937 gen(7);
  std::normal_distribution<double> g(0.0, 1.0);
  for (int i = 0; i < n; ++i) {
    const int species = i == 3 ? kProton : kElectron;
    // Momenta are held in units of the particle's own rest energy over c: 6.0 is about 3.07 MeV/c
    // for an electron, 0.05 about 47 MeV/c for the proton.
    const double pz = species == kProton ? 0.05 : 6.0 + 0.1 * g(gen);
    // C++ does not fix the order in which these arguments draw from gen, so expected values have
    // to come from the tables and not from literals. The charge magnitude cycles through 1, 2 and
    // 3 times 1e-3 with the slot, which makes charge weighting visible. Slots 6, 13, 20 and so on
    // get status 3 instead of 5.
    set_slot(i, 1e-3 * g(gen), 1e-3 * g(gen), 0.5 + 1e-3 * g(gen), 1e-3 * g(gen), 1e-3 * g(gen),
             pz, 1.7 + 1e-3 * g(gen), (species == kProton ? 1.0 : -1.0) * 1e-3 * (1 + i % 3),
             species, i % 7 == 6 ? 3 : 5);
  }
  auto& em = diagnostics::emitt;
  em.cen_z = 0.5;
  // Must differ from the bunch position of 0.5 m, or the first z dump would be taken for a repeat
  // and skipped.
  deck::input.z_last_dump = -0.5;
  // Equal to cen_z, so a plain z dump gives no warning; one test moves the target on purpose.
  deck::zdump.z_target = deck::zdump.z_target_step = 0.5;
  deck::fnames.project = "vuzer";
  deck::fnames.run_text = "001";
  // Eight reals of 12 columns and two integers of 4 give the 104 columns checked below. Four
  // digits after the point set the tolerance of the text comparison.
  deck::fnames.fmt_dump = "(1P,8E12.4,2I4)";
}

// The particles of slot i as the file form holds them (reference absolute, the others
// relative to it in z, pz and clock; momenta in eV/c).
ParticleFileRecord file_form(int i) {
  auto& p = vector.particles;
  // Takes the rest energy by species, because the proton in slot 3 scales differently from the
  // electrons around it.
  const auto e0 = [](int s) { return konstanten(s, kRestEnergyEv); };
  ParticleFileRecord r;
  const int s = vector.iparticles(kSpecies, i);
  r.x = p(kX, i);
  r.y = p(kY, i);
  r.z = p(kZ, i);
  r.px = p(kPx, i) * e0(s);
  r.py = p(kPy, i) * e0(s);
  r.pz = p(kPz, i) * e0(s);
  r.clock = p(kClock, i);
  r.charge = p(kCharge, i);
  r.species = s;
  r.status = vector.iparticles(kStatus, i);
  // The reference itself stays absolute; subtracting it from itself would leave zeros. For the
  // others the momentum difference is taken in eV/c, after each side is scaled by its own rest
  // energy: the proton gives about 46.9e6 - 3.07e6 = 43.8e6 eV/c. Subtracting the table values
  // first would be wrong for mixed species. The transverse components stay absolute.
  if (i > 0) {
    r.z -= p(kZ, 0);
    r.pz -= p(kPz, 0) * e0(vector.iparticles(kSpecies, 0));
    r.clock -= p(kClock, 0);
  }
  return r;
}

// Reads until the reader returns something other than ok, then requires that to be the end of the
// file. A bad record therefore fails the calling test with the reader's own message, instead of
// passing as a short file.
std::vector<ParticleFileRecord> read_all(const std::string& path, bool binary) {
  ParticleFileReader f(path, binary);
  std::vector<ParticleFileRecord> out;
  ParticleFileRecord r;
  ParticleFileReader::Result res;
  while ((res = f.next(r)) == ParticleFileReader::Result::ok) out.push_back(r);
  EXPECT_EQ(res, ParticleFileReader::Result::end) << f.message();
  return out;
}

// ---------------------------------------------------------------------------------------
// The dump writer

TEST(SavePhaseSpace, TextDumpHoldsEveryParticleToThePrintedDigits) {
  WorkDir dir;
  make_bunch(40);
  save_phase_space("0010", false, 4);
  const auto recs = read_all("vuzer.0010.001", false);
  ASSERT_EQ(recs.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    const ParticleFileRecord e = file_form(i);
    const ParticleFileRecord& r = recs[static_cast<std::size_t>(i)];
    const double v[8] = {r.x, r.y, r.z, r.px, r.py, r.pz, r.clock, r.charge};
    const double w[8] = {e.x, e.y, e.z, e.px, e.py, e.pz, e.clock, e.charge};
    // Half a unit in the fourth decimal of a mantissa of at least 1 is a relative error of at most
    // 5e-5; the extra 0.001 leaves room for floating-point rounding. For example 1.23456e-3 is
    // printed as 1.2346E-03, off by 4e-8 where about 6.2e-8 is allowed.
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(v[k], w[k], 5.001e-5 * std::abs(w[k])) << i << " " << k;
    EXPECT_EQ(r.species, e.species);
    EXPECT_EQ(r.status, e.status);
  }
  // 104 columns per record.
  std::ifstream in("vuzer.0010.001");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line.size(), 104u);
  // The dump has moved this from -0.5 to the bunch position, which is what lets a second z dump at
  // the same place be recognised.
  EXPECT_EQ(deck::input.z_last_dump, 0.5);
}

TEST(SavePhaseSpace, BinaryDumpHoldsTheFileFormToTheBit) {
  WorkDir dir;
  make_bunch(25);
  deck::contrl.BINARY = true;
  save_phase_space("0010", false, 4);
  // A record holds 8 reals of 8 bytes and 2 integers of 4, which is 72 bytes, between two 4-byte
  // length markers: 80 in all. The first byte of the file is the low byte of the leading marker,
  // and 72 is the character 'H'.
  EXPECT_EQ(std::filesystem::file_size("vuzer.0010.001"), 25u * 80u);
  EXPECT_EQ(test::read_file("vuzer.0010.001")[0], 'H');
  const auto recs = read_all("vuzer.0010.001", true);
  ASSERT_EQ(recs.size(), 25u);
  for (int i = 0; i < 25; ++i) {
    const ParticleFileRecord e = file_form(i);
    const ParticleFileRecord& r = recs[static_cast<std::size_t>(i)];
    // Exact comparison holds only while file_form scales and subtracts in the same order as the
    // writer; a rearranged formula could change the last bit.
    EXPECT_EQ(r.x, e.x);
    EXPECT_EQ(r.y, e.y);
    EXPECT_EQ(r.z, e.z);
    EXPECT_EQ(r.px, e.px);
    EXPECT_EQ(r.py, e.py);
    EXPECT_EQ(r.pz, e.pz);
    EXPECT_EQ(r.clock, e.clock);
    EXPECT_EQ(r.charge, e.charge);
    EXPECT_EQ(r.species, e.species);
    EXPECT_EQ(r.status, e.status);
  }
}

// The substitute takes position and momentum from the emittance values, and its clock from the
// particles still tracked. It becomes the first record, and the particles after it are written
// relative to it, not to the lost slot 0.
TEST(SavePhaseSpace, ALostReferenceIsReplacedByTheBunchCentre) {
  WorkDir dir;
  make_bunch(6);
  auto& p = vector.particles;
  vector.iparticles(kStatus, 0) = -15;
  vector.iparticles(kStatus, 2) = -89;
  auto& em = diagnostics::emitt;
  em.cen_x(1) = 1e-4;
  em.cen_y(1) = -2e-4;
  em.cen_px(1) = 1e-3;
  em.cen_py(1) = 2e-3;
  em.pz_mean = 6.0;
  deck::contrl.LDISCARD = true;
  deck::contrl.BINARY = true;
  save_phase_space("0010", false, 4);
  const auto recs = read_all("vuzer.0010.001", true);
  ASSERT_EQ(recs.size(), 5u);  // the substitute and slots 1, 3, 4, 5 (LDISCARD drops 0 and 2)
  const ParticleFileRecord& ref = recs[0];
  const double e0 = konstanten(kElectron, kRestEnergyEv);
  EXPECT_EQ(ref.status, -99);
  EXPECT_EQ(ref.x, 1e-4);
  EXPECT_EQ(ref.z, 0.5);
  EXPECT_DOUBLE_EQ(ref.pz, 6.0 * e0);
  // The expected clock is the charge-weighted mean over the surviving slots. Weights are absolute
  // charges, so the proton's positive charge does not cancel against the electrons: slots 1, 3, 4
  // and 5 weigh 2, 1, 2 and 3, together 8, times 1e-3.
  double sq = 0, sqt = 0;
  for (int i : {1, 3, 4, 5}) {
    sq += std::abs(p(kCharge, i));
    sqt += std::abs(p(kCharge, i)) * p(kClock, i);
  }
  EXPECT_DOUBLE_EQ(ref.clock, sqt / sq);
  EXPECT_EQ(ref.charge, p(kCharge, 0));  // species and charge stay those of slot 0
  EXPECT_EQ(recs[1].status, 5);          // slot 1 relative to the substitute
  EXPECT_DOUBLE_EQ(recs[1].z, p(kZ, 1) - 0.5);
}

// With no tracked particle the charge sum for the mean clock is zero, so the substitute falls back
// on the clock of slot 0 instead of dividing by it. The lost slots are still written here, so slot
// 0 itself follows its substitute as the second record.
TEST(SavePhaseSpace, ALostReferenceWithoutTrackedParticlesKeepsItsClock) {
  WorkDir dir;
  make_bunch(3);
  for (int i = 0; i < 3; ++i) vector.iparticles(kStatus, i) = -89;
  deck::contrl.BINARY = true;
  save_phase_space("0010", false, 4);
  const auto recs = read_all("vuzer.0010.001", true);
  ASSERT_EQ(recs.size(), 4u);  // the substitute, then every slot from 0 on
  EXPECT_EQ(recs[0].clock, vector.particles(kClock, 0));
  EXPECT_EQ(recs[1].status, -89);
}

// A quarter turn sends (x, y) to (-y, x), so both the amount and the sense of the rotation show in
// the signs; a half turn would look the same either way round. Positions and momenta must turn
// together.
TEST(SavePhaseSpace, TheLarmorTurnKeepsRadiusAndTransverseMomentum) {
  WorkDir dir;
  make_bunch(5);
  deck::contrl.LSUB_LARMOR = true;
  deck::contrl.BINARY = true;
  diagnostics::emitt.larmor_mean = 0.5 * 3.14159265358979323846;  // a quarter turn
  save_phase_space("0010", false, 4);
  const auto recs = read_all("vuzer.0010.001", true);
  for (int i = 0; i < 5; ++i) {
    const double e0 = konstanten(vector.iparticles(kSpecies, i), kRestEnergyEv);
    const auto& r = recs[static_cast<std::size_t>(i)];
    EXPECT_NEAR(r.x, -vector.particles(kY, i), 1e-15);
    EXPECT_NEAR(r.y, vector.particles(kX, i), 1e-15);
    // The file holds eV/c, so the tolerance is scaled by the rest energy as well.
    EXPECT_NEAR(r.px, -vector.particles(kPy, i) * e0, 1e-9 * e0);
    EXPECT_NEAR(std::hypot(r.x, r.y), std::hypot(vector.particles(kX, i), vector.particles(kY, i)),
                1e-15);
  }
}

// The same file is named plainly, with a leading "./", and through the parent directory, so
// comparing the names as strings would miss the last two.
TEST(SavePhaseSpace, NeverReplacesTheInputDistribution) {
  WorkDir dir;
  make_bunch(4);
  { std::ofstream("vuzer.0010.001") << "the input distribution\n"; }
  for (const char* dist : {"vuzer.0010.001", "./vuzer.0010.001", "../"}) {
    std::string name = dist;
    // The scratch directory's name is known only at run time, so the "../" entry of the list
    // merely marks where the full path is built.
    if (name == "../") name = "../" + dir.path().filename().string() + "/vuzer.0010.001";
    deck::fnames.DISTRIBUTION = name;
    CaptureStdout out;
    save_phase_space("0010", false, 4);
    EXPECT_EQ(out.str(),
              "\n     WARNING: File name confilct\n"
              "     Output position skipped at            z =      0.5000     m\n\n")
        << name;
    EXPECT_EQ(test::read_file("vuzer.0010.001"), "the input distribution\n");
  }
  // This skip prints a warning but is not counted, unlike the skip of a repeated position in the
  // next test.
  EXPECT_EQ(deck::input.n_warnings, 0);
}

TEST(SavePhaseSpace, ASecondZDumpAtTheSamePlaceIsSkipped) {
  WorkDir dir;
  make_bunch(4);
  save_phase_space("0010", false, 4);
  // Removing the first dump means that a file found later could only come from the second call.
  std::filesystem::remove("vuzer.0010.001");
  CaptureStdout out;
  save_phase_space("0010", false, 4);
  EXPECT_EQ(out.str(), "\n     WARNING: Output position skipped at            z =   0.5000     m\n");
  EXPECT_FALSE(std::filesystem::exists("vuzer.0010.001"));
  EXPECT_EQ(deck::input.n_warnings, 1);
  // A time dump is never skipped.
  save_phase_space("0001", true, 4);
  EXPECT_TRUE(std::filesystem::exists("vuzer.0001.001"));
}

TEST(SavePhaseSpace, ABunchBesideTheOutputPointIsDumpedWithAWarning) {
  WorkDir dir;
  make_bunch(4);
  // The bunch stands at 0.5 m, so the target of 0.6 m is missed by 0.1 m. The dump is still made,
  // at the bunch's own position, and one warning is counted.
  deck::zdump.z_target = 0.6;
  CaptureStdout out;
  save_phase_space("0010", false, 4);
  EXPECT_EQ(out.str(),
            "\n     WARNING: Unable to generate output  at         z =   0.6000     m\n"
            "     generating instead output at                   z =   0.5000     m \n");
  EXPECT_TRUE(std::filesystem::exists("vuzer.0010.001"));
  EXPECT_EQ(deck::input.n_warnings, 1);
}

TEST(SavePhaseSpace, ADumpThatCannotBeWrittenStopsTheProgram) {
  WorkDir dir;
  make_bunch(4);
  // A directory makes the open fail for any user, whereas file permissions would not hold back
  // root.
  std::filesystem::create_directory("vuzer.0010.001");  // the name is taken by a directory
  CaptureStdout out;
  EXPECT_THROW(save_phase_space("0010", false, 4), ProgramStop);
  EXPECT_EQ(out.str(),
            "\n          Error writing particle data\n          vuzer.0010.001\n"
            "          Is a directory\n          Program stops\n\n");
}

// A dump on a full disk (a link to /dev/full in its place) stops the run with the reason;
// the run log does not list it.  A run log on a full disk stops the run at the dump's line.
TEST(SavePhaseSpace, AWriteTheDiskDoesNotTakeStopsTheRunWithTheReason) {
  const struct {
    const char* full;  // the file linked to /dev/full
    const char* what;  // the first line of the message
  } cases[] = {{"vuzer.0010.001", "Error writing particle data\n          vuzer.0010.001\n"},
               {"vuzer.Log.001", "Error writing to file: vuzer.Log.001\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.full);
    WorkDir dir;
    make_bunch(40);
    // /dev/full can be opened but refuses each write for lack of space, so the failure appears
    // only when data is written or flushed. The link has to exist before the log is opened, so
    // that the log goes through it.
    std::filesystem::create_symlink("/dev/full", c.full);
    ASSERT_TRUE(open_unit(19, "vuzer.Log.001", OpenMode::replace));
    deck::contrl.PHASES = true;
    const test::Outcome o = test::run([] { save_phase_space("0010", false, 4); });
    EXPECT_TRUE(o.stopped);
    EXPECT_TRUE(o.prints(std::string(c.what) + "          No space left on device\n          Program stops\n"))
        << o.text;
    close_all_units();
    // The failure was already reported by the stop, so closing the units must not leave it behind
    // to be reported again.
    EXPECT_EQ(take_failed_write(), "");
    // The log is read back only when it is a real file: reading from /dev/full yields zero bytes
    // without end.
    if (std::string(c.full) != "vuzer.Log.001") {
      EXPECT_EQ(test::read_file("vuzer.Log.001"), "");
    }
  }
}

// A dump that would hold a number that is not finite, or a status code that the
// distribution reader refuses (none that the programs set; four columns could not hold
// 12345), is checked before its file is touched: no file, no line in the run log, a
// message naming the quantity and the particle.
TEST(SavePhaseSpace, ADumpThatWouldHoldANonFiniteNumberIsNeitherWrittenNorListed) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const std::string non_finite = "a number that is not finite:", unknown = "a status code the programs do not define:";
  const struct {
    int particle;
    int quantity;  // a real component (1..8), or 0 for the status code
    double value;
    // Refers to one of the two strings above, which have to outlive the table.
    const std::string& what;
    const char* line;
  } cases[] = {
      {2, kX, nan, non_finite, "x = nan (particle 2)"},
      {5, kPz, -inf, non_finite, "pz = -inf (particle 5)"},
      {1, kCharge, inf, non_finite, "macro charge = inf (particle 1)"},
      {0, kClock, nan, non_finite, "clock = nan (reference particle)"},
      {3, 0, 12345, unknown, "status = 12345 (particle 3)"},
      {1, 0, -999, unknown, "status = -999 (particle 1)"},
      {0, 0, 38, unknown, "status = 38 (reference particle)"},
  };
  // The reference case also fixes the order of the check: a nan clock in slot 0 would spoil the
  // relative clocks of the other particles too, yet the message has to name the reference
  // particle.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    WorkDir dir;
    make_bunch(8);
    if (c.quantity == 0)
      vector.iparticles(kStatus, c.particle) = static_cast<int>(c.value);
    else
      vector.particles(c.quantity, c.particle) = c.value;
    // The log is opened before the dump, so an empty file afterwards shows that no line was
    // written, not that there was nowhere to write it.
    ASSERT_TRUE(open_unit(19, "vuzer.Log.001", OpenMode::replace));
    deck::contrl.PHASES = true;
    const test::Outcome o = test::run([] { save_phase_space("0010", false, 4); });
    EXPECT_TRUE(o.stopped);
    EXPECT_NE(o.status, 0);
    EXPECT_TRUE(o.prints("The particle dump vuzer.0010.001 would hold " + c.what + "\n          " + std::string(c.line) +
                         "\n          The dump is not written\n          Program stops\n"))
        << o.text;
    close_all_units();
    EXPECT_FALSE(std::filesystem::exists("vuzer.0010.001"));
    EXPECT_EQ(test::read_file("vuzer.Log.001"), "");
  }
}

// The run-log line of a dump follows the rule of every table line: a number that is not
// finite never reaches the file.  It is checked before the dump itself is written.
TEST(SavePhaseSpace, ADumpWhoseRunLogLineWouldHoldANonFiniteNumberIsNeitherWrittenNorListed) {
  WorkDir dir;
  make_bunch(4);
  ASSERT_TRUE(open_unit(19, "vuzer.Log.001", OpenMode::replace));
  // For a time dump the log line shows this clock in place of the position. The particles
  // themselves are finite, so only the log line can cause the stop.
  vector.t = -std::numeric_limits<double>::infinity();
  const test::Outcome o = test::run([] { save_phase_space("0001", true, 4); });
  EXPECT_TRUE(o.stopped);
  EXPECT_TRUE(o.prints("\n          The run log line of vuzer.0001.001 would hold a number that is not finite:\n"
                       "          clock = -inf ns\n          The line is not written\n          Program stops\n"))
      << o.text;
  close_all_units();
  EXPECT_FALSE(std::filesystem::exists("vuzer.0001.001"));
  EXPECT_EQ(test::read_file("vuzer.Log.001"), "");
}

// The run-log line of a z dump holds the axial solenoid field at the bunch, taken where
// the dump is written.  On the axis at the centre of a solenoid it is the peak field; with
// the solenoid set so far off the axis that its off-axis expansion overflows, the field is
// not finite there: the run stops naming Bz, and no dump is written or listed.
TEST(SavePhaseSpace, TheRunLogLineHoldsTheSolenoidFieldAtTheBunchAndRefusesOneThatIsNotFinite) {
  for (const double offset : {0.0, 1e160}) {
    SCOPED_TRACE(offset);
    WorkDir dir;
    make_bunch(4);
    // A peaked profile of 1 T at z = 0.5 m, where the bunch stands.
    test::write_file("sol.dat", "-0.1 0\n-0.05 0.5\n0 1\n0.05 0.5\n0.1 0\n");
    auto& sol = elements::sol;
    // The solenoid is set up by hand: its table must be allocated and the file name, peak field
    // and position filled in before readb(1) reads the profile. The indices start at 1.
    sol.n_solenoid = 1;
    sol.s_table.allocate(1, 100, 1, 5, 1, 1);
    sol.FILE_BFIELD(1) = "sol.dat";
    sol.MAXB(1) = 1.0;
    sol.S_POS(1) = 0.5;
    // 1e160 is itself a finite double, but its square, 1e320, is beyond the largest one, about
    // 1.8e308.
    sol.S_XOFF(1) = offset;
    CaptureStdout quiet;
    elements::readb(1);
    deck::contrl.LBFIELD = true;
    deck::contrl.PHASES = true;
    ASSERT_TRUE(open_unit(19, "vuzer.Log.001", OpenMode::replace));
    const test::Outcome o = test::run([] { save_phase_space("0005", false, 4); });
    // Closing comes before the checks, so that whatever was written to the log is on disk when it
    // is read.
    close_all_units();
    if (offset == 0.0) {
      EXPECT_FALSE(o.stopped) << o.text;
      EXPECT_TRUE(std::filesystem::exists("vuzer.0005.001"));
      EXPECT_EQ(test::read_file("vuzer.Log.001"),
                "vuzer.0005.001" + std::string(30 - 14, ' ') + "  5.0000D-01  1.0000D+00  F\n");
      continue;
    }
    EXPECT_TRUE(o.stopped);
    EXPECT_NE(o.status, 0);
    // The expansion gives an infinity or NaN, with a sign of its own.
    EXPECT_TRUE(o.prints("\n          The run log line of vuzer.0005.001 would hold a number that is not finite:\n"
                         "          Bz = "))
        << o.text;
    EXPECT_TRUE(o.prints(" T (the axial magnetic field at the bunch)\n"
                         "          The line is not written\n          Program stops\n"))
        << o.text;
    EXPECT_FALSE(std::filesystem::exists("vuzer.0005.001"));
    EXPECT_EQ(test::read_file("vuzer.Log.001"), "");
  }
}

// A z dump lists the position, 0.5 m, and a time dump lists vector.t, 2.25; the second number is
// the axial field, zero without a solenoid, and the last column is T for a time dump. Both dumps
// happen with the bunch in the same place, which stops only z dumps from repeating.
TEST(SavePhaseSpace, EveryDumpIsListedInTheRunLog) {
  WorkDir dir;
  make_bunch(4);
  ASSERT_TRUE(open_unit(19, "vuzer.Log.001", OpenMode::replace));
  deck::contrl.PHASES = true;
  save_phase_space("0010", false, 4);
  vector.t = 2.25;
  save_phase_space("0001", true, 4);
  close_unit(19);
  // The name in 30 columns, then 1PD12.4 twice and L3.
  const std::string pad(30 - 14, ' ');
  EXPECT_EQ(test::read_file("vuzer.Log.001"), "vuzer.0010.001" + pad + "  5.0000D-01  0.0000D+00  F\n" +
                                                "vuzer.0001.001" + pad + "  2.2500D+00  0.0000D+00  T\n");
}

// ---------------------------------------------------------------------------------------
// Names

TEST(DumpNames, ProjectTagAndRun) {
  deck::fnames.run_text = "007";
  // The project counts up to its first blank, so "my run" gives "my". An empty project, or one
  // that starts with a blank, leaves the tag alone as the name, without run number. The tag is cut
  // to len: "edited.dist" with 6 becomes "edited".
  struct Case {
    const char* project;
    const char* tag;
    int len;
    const char* name;
  } cases[] = {{"vuzer", "0010", 4, "vuzer.0010.007"},
               {"my run", "0250", 4, "my.0250.007"},
               {"", "edited.dist", 11, "edited.dist"},
               {" lead", "edited.dist", 6, "edited"}};
  for (const auto& c : cases) {
    deck::fnames.project = c.project;
    EXPECT_EQ(dump_file_name(c.tag, c.len), c.name) << c.project;
  }
  deck::fnames.project = std::string(150, 'p');  // no blank in the whole field
  EXPECT_EQ(dump_file_name("given.name", 10), "given.name");
}

// A dump name is never cut: cut to 80 characters, the dumps of every run (and of every
// position, for a longer project name) would go into one file.  A name given whole is
// taken whole.
TEST(DumpNames, ANameLongerThan80CharactersStopsTheRunAndIsNotCut) {
  WorkDir dir;
  make_bunch(4);
  deck::fnames.project = std::string(71, 'p');  // 71 + ".0010.001": 80 characters
  save_phase_space("0010", false, 4);
  EXPECT_TRUE(std::filesystem::exists(std::string(71, 'p') + ".0010.001"));
  // One character more gives 72 + 9 = 81. The bunch has not moved since the dump above, so the
  // stop also shows that the length is tested before a repeated position is skipped.
  deck::fnames.project = std::string(72, 'p');
  const std::string name = std::string(72, 'p') + ".0020.001";
  const test::Outcome o = test::run([] { save_phase_space("0020", false, 4); });
  EXPECT_TRUE(o.stopped);
  EXPECT_NE(o.status, 0);
  EXPECT_EQ(o.text, "\n     Output file name longer than 80 characters: " + name + "\n     Program stops\n\n");
  EXPECT_FALSE(std::filesystem::exists(name));
  // Looks for the shortened name too, since a cut name would create a file that the check above
  // does not see.
  EXPECT_FALSE(std::filesystem::exists(name.substr(0, 80)));

  deck::fnames.project.clear();  // the viewers' saved distributions: the name as given
  const std::string given = std::string(85, 'e') + ".ini";
  EXPECT_EQ(dump_file_name(given, static_cast<int>(given.size())), given);
}

// The width goes up in steps of 25 and leaves at least five blanks after the name: 25 characters
// fit in 30 columns, 26 need 55, 51 need 80. Trailing blanks do not count, so 25 letters and 3
// blanks still give 30.
TEST(DumpNames, RunLogFieldWidths) {
  EXPECT_EQ(log_name_width(std::string(25, 'a')), 30);
  EXPECT_EQ(log_name_width(std::string(26, 'a')), 55);
  EXPECT_EQ(log_name_width(std::string(50, 'a')), 55);
  EXPECT_EQ(log_name_width(std::string(51, 'a')), 80);
  EXPECT_EQ(log_name_width(std::string(25, 'a') + "   "), 30);
}

// ---------------------------------------------------------------------------------------
// Record counting

void write_text_records(const std::string& path, int n, bool blank_lines) {
  std::ofstream out(path);
  const Layout layout("(1P,8E12.4,2I4)");
  for (int i = 0; i < n; ++i) {
    layout.write(out, 1e-3 * i, 2e-3, 0.0, 1.0, 2.0, 3.0, 0.5, -1e-3, 1, 5);
    // Gaps follow records 0, 10, 20 up to the last, so with 1001 records the file also ends in
    // blank lines, which must not be counted as a record.
    if (blank_lines && i % 10 == 0) out << "\n   \n";
  }
}

// Each record takes 80 bytes on disk, a size the test of the cut file relies on.
void write_binary_records(const std::string& path, int n) {
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < n; ++i) {
    ParticleFileRecord r;
    r.x = 1e-3 * i;
    r.species = 1;
    r.status = 5;
    write_particle_record(out, r);
  }
}

TEST(GetSize, CountsTextAndUnformattedFilesAlike) {
  WorkDir dir;
  write_text_records("text.ini", 1001, false);
  write_text_records("gaps.ini", 1001, true);
  write_binary_records("binary.ini", 1001);
  { std::ofstream("empty.ini"); }
  struct Case {
    const char* name;
    int count;
  } cases[] = {{"text.ini", 1001}, {"gaps.ini", 1001}, {"binary.ini", 1001}, {"empty.ini", 0}};
  for (const auto& c : cases) {
    // Starts at -1 so that a count of 0 for the empty file proves that get_size stored a result.
    int n = -1;
    CaptureStdout out;
    // The name is only the first strlen(c.name) characters; the text behind it must be ignored.
    get_size(std::string(c.name) + "   trailing text beyond n", n, static_cast<int>(std::strlen(c.name)));
    EXPECT_EQ(n, c.count) << c.name;
    EXPECT_EQ(out.str(), "") << c.name;
  }
}

// One failing file and the start of the message expected for it. A null content means the file is
// not created, which is different from an empty one.
struct SizeError {
  const char* file;
  const char* content;   // nullptr: no file
  const char* message;
};

class GetSizeError : public ::testing::TestWithParam<SizeError> {};

TEST_P(GetSizeError, StopsWithAMessageNamingTheFile) {
  WorkDir dir;
  const SizeError& c = GetParam();
  if (c.content) {
    std::ofstream out(c.file, std::ios::binary);
    out << std::string(c.content, std::strlen(c.content));
  }
  int n = 0;
  CaptureStdout out;
  EXPECT_THROW(get_size(c.file, n, 80), ProgramStop);
  // Only the beginning is compared, so the reader's own reason after "record 1: " may change
  // without breaking the test.
  EXPECT_EQ(out.str().rfind(c.message, 0), 0u) << out.str();
  EXPECT_NE(out.str().find("          Program stops\n\n"), std::string::npos);
}

// The heading starts with 'H', the same byte that opens an unformatted dump, so such a file must
// be refused however its form is judged. The case name drops the extension because googletest does
// not accept a dot in it.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetSizeError,
    ::testing::Values(
        SizeError{"missing.ini", nullptr,
                  "\n          File missing.ini                    not found\n"
                  "          Program stops\n\n"},
        SizeError{"headed.ini", "HEAD x y z\n 1 2 3 4 5 6 7 8 1 5\n",
                  "\n          Error while reading file: headed.ini          \n"
                  "          headed.ini, record 1: "}),
    [](const auto& info) {
      const std::string file = info.param.file;
      return file.substr(0, file.find('.'));
    });

TEST(GetSize, ACutUnformattedFileNamesTheRecord) {
  WorkDir dir;
  write_binary_records("cut.ini", 3);
  // Leaves 230 bytes: two whole records of 80 and 70 bytes of the third.
  std::filesystem::resize_file("cut.ini", 3 * 80 - 10);
  int n = 0;
  CaptureStdout out;
  EXPECT_THROW(get_size("cut.ini", n, 80), ProgramStop);
  EXPECT_NE(out.str().find("Error while reading file: cut.ini"), std::string::npos);
  EXPECT_NE(out.str().find("cut.ini, record 3: "), std::string::npos) << out.str();
  // The count is stored even though the call throws, and it covers only the complete records.
  EXPECT_EQ(n, 2);
}

// ---------------------------------------------------------------------------------------
// Reading records

TEST(ParticleFileReader, SaysWhichRecordIsBadAndWhy) {
  WorkDir dir;
  // Messages are compared by their beginning. Two cases are easy to misread: "nan" is refused as a
  // value and not as bad text, and the two commas in "3,,5" leave the fourth value empty instead
  // of closing the gap.
  struct Case {
    const char* content;
    const char* message;
  } cases[] = {
      {"1 2 3 4 5 6 7 8 1 5\n1 2 3 4 5 6\n", "record 2: cut short, 6 of 10 values"},
      {"1 2 3 4 5 6 7 8 1 5\n1 2 abc 4 5 6 7 8 1 5\n", "record 2: bad real number"},
      {"1 2 3 4 5 6 7 8 1.5 5\n", "record 1: bad integer"},
      {"1 2 3 4 5 6 7 nan 1 5\n", "record 1: value 8 is missing or not a finite number"},
      {"1 2 3,,5 6 7 8 1 5\n", "record 1: value 4 is missing or not a finite number"},
  };
  for (const auto& c : cases) {
    { std::ofstream("bad.ini") << c.content; }
    ParticleFileReader f("bad.ini", false);
    ParticleFileRecord r;
    ParticleFileReader::Result res;
    // Passes over the good records, so the result and message checked below belong to the first
    // one refused.
    while ((res = f.next(r)) == ParticleFileReader::Result::ok) {
    }
    EXPECT_EQ(res, ParticleFileReader::Result::error) << c.content;
    EXPECT_EQ(f.message().rfind(c.message, 0), 0u) << f.message();
  }
}

// A record takes ten values wherever the lines break, and the rest of its last line is dropped:
// here 1 to 5, then 6 7 8 1 5, without the two 99s. If they were kept, the second record would
// start with x = 99 instead of 9. Blank lines between records are skipped, and commas separate
// values as blanks do.
TEST(ParticleFileReader, ARecordMayGoOnOverTheNextLine) {
  WorkDir dir;
  { std::ofstream("two.ini") << "1 2 3 4 5\n 6 7 8 1 5 99 99\n\n 9,8,7,6,5,4,3,2,2,-1\n"; }
  const auto recs = read_all("two.ini", false);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].charge, 8.0);
  EXPECT_EQ(recs[0].status, 5);
  EXPECT_EQ(recs[1].x, 9.0);
  EXPECT_EQ(recs[1].species, 2);
  EXPECT_EQ(recs[1].status, -1);
}

}  // namespace
}  // namespace kvora::core
