/*
 * Checks how push results and losses change a particle's status, the bunch charge and the printed
 * reports. Most tests fill the global tables with make_tables and set_slot, call one function and
 * read the global state it leaves. check_stat and lost_ref work on one particle, so get_data must
 * first load its slot into act_part and iact_part; check_debunch and statistics go through the
 * tables themselves. Slot 0 is the reference particle, whose loss is reported, so tests of
 * ordinary particles use slot 1 or higher.
 */
#include "tracking/core/status.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/tests/particle_tables.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/ring_grid.hpp"

namespace kvora::core {
namespace {

using test::CaptureStdout;
using test::make_tables;
using test::set_slot;

TEST(ProbeCount, AnswersOneForExactlyTheProbeCodes) {
  // The loop also visits numbers outside this set, which must answer 0. A multiple of three is not
  // enough: 36 is left out although 33 is a probe.
  const std::set<int> probes = {0,  3,  6,  9,   12,  15,  18,  21,  24, 27,
                                30, 33, -3, -6, -14, -17, -20, -22, -86, -90, -92};
  for (int c = -120; c <= 120; ++c) EXPECT_EQ(probe_count(c), probes.count(c) ? 1 : 0) << c;
}

TEST(StatusTable, CoversEveryCodeOnceInAscendingOrder) {
  // Each entry must start above the end of the one before it, so no code can fall into two
  // entries. Gaps between entries are allowed.
  for (int i = 1; i < n_status_codes; ++i) EXPECT_GT(status_codes[i].lo, status_codes[i - 1].hi);
  // The sign alone decides: an entry is tracked exactly when its lowest code is zero or above.
  for (int i = 0; i < n_status_codes; ++i)
    EXPECT_EQ(status_codes[i].tracked, status_codes[i].lo >= 0) << status_codes[i].meaning;
}

// ---------------------------------------------------------------------------------------
// check_stat

struct StatCase {
  int status;
  // Push result handed to check_stat, written as a bare number.
  int code;
  bool rm_back;
  // Only the sign matters to these cases: a negative value marks a particle running backwards.
  double pz;
  int expected;
  // True where the call must hand over the slot's charge and raise both change flags; where false,
  // dq_pending must stay zero and both flags down.
  bool charge_removed;
};

class CheckStat : public ::testing::TestWithParam<StatCase> {
 protected:
  void SetUp() override {
    set_constants();
    make_tables(3);
  }
};

// Runs one table row on slot 1 and checks the status in the working copy iact_part, which
// check_stat changes, rather than the slot in the table.
TEST_P(CheckStat, TurnsThePushResultIntoTheStatus) {
  const StatCase c = GetParam();
  deck::contrl.L_RM_BACK = c.rm_back;
  set_slot(1, 0.0, 0.0, 0.7, 0.0, 0.0, c.pz, 1.0, -0.25, kElectron, c.status);
  get_data(1, vector.act_part, vector.iact_part, true);
  // Cleared first because a row that removes no charge expects exactly zero afterwards.
  diagnostics::emitt.dq_pending = 0.0;
  CaptureStdout out;
  check_stat(c.code);
  EXPECT_EQ(vector.iact_part(kStatus), c.expected);
  // The charge arrives with its sign turned: taking away -0.25 leaves +0.25 pending.
  EXPECT_EQ(diagnostics::emitt.dq_pending, c.charge_removed ? 0.25 : 0.0);
  EXPECT_EQ(deck::contrl.l_rescale, c.charge_removed);
  EXPECT_EQ(spacecharge::grid.l_bunch_changed, c.charge_removed);
  EXPECT_EQ(out.str(), "");  // no reference warning for slot 1
}

// Result 2 takes 20 off statuses 5, 3 and 0, giving -15, -17 and -20, but turns 8 and 9 into -21
// and -22. Result 3 gives -90 for the probes 3 and 33, and -89 for 5 and 8. Results 4 and 5 end
// the particle yet leave its charge in the bunch. The last row shows that a negative pz changes
// nothing while L_RM_BACK is off.
INSTANTIATE_TEST_SUITE_P(
    Codes, CheckStat,
    ::testing::Values(
        StatCase{5, 0, false, 1.0, 5, false}, StatCase{5, 1, false, 1.0, 5, false},
        StatCase{5, 2, false, 1.0, -15, true}, StatCase{3, 2, false, 1.0, -17, true},
        StatCase{0, 2, false, 1.0, -20, true}, StatCase{8, 2, false, 1.0, -21, true},
        StatCase{9, 2, false, 1.0, -22, true}, StatCase{5, 3, false, 1.0, -89, true},
        StatCase{3, 3, false, 1.0, -90, true}, StatCase{33, 3, false, 1.0, -90, true},
        StatCase{8, 3, false, 1.0, -89, true}, StatCase{5, 4, false, 1.0, -95, false},
        StatCase{5, 5, false, 1.0, -94, false}, StatCase{5, 6, false, 1.0, 5, false},
        // Backwards with L_RM_BACK, whatever the push said, also after an aperture hit.
        StatCase{5, 2, true, -1.0, -85, true}, StatCase{3, 0, true, -1.0, -86, true},
        StatCase{5, 2, true, 1.0, -15, true}, StatCase{5, 0, false, -1.0, 5, false}),
    [](const auto& info) {
      // Test names must be unique and may not hold a minus sign. The two suffixes keep apart the
      // three rows with status 5 and result 2; a row with a negative status would need its sign
      // spelled out.
      const StatCase& c = info.param;
      return "status_" + std::to_string(c.status) + "_result_" + std::to_string(c.code) +
             (c.rm_back ? "_removing_backward" : "") + (c.pz < 0.0 ? "_moving_backward" : "");
    });

// Within a time step the field stays that of the charge the step started with, whatever
// is lost; after the step the bunch charge drops by the lost charge and the field scales
// follow the charge ratio, once.  Outside a step a loss rescales at once.
TEST(StepLosses, TheFieldOfAStepIsRescaledOnceAfterIt) {
  set_constants();
  make_tables(3);
  auto& em = diagnostics::emitt;
  auto& sp = spacecharge::spch;
  // Space charge and L_QSCALE are both switched on here, so that the lost charge reaches the field
  // scales checked below.
  deck::contrl.l_space_charge = true;
  spacecharge::grid.L_QSCALE = true;
  em.q_total(0) = -1.0;
  sp.er_scale = sp.ez_scale = 2.0;
  sp.cez = 1.0e6;
  // Sends one active electron of charge q through an aperture hit, with the same load and check
  // sequence for each loss.
  auto lose = [](int slot, double q) {
    set_slot(slot, 0, 0, 0.7, 0, 0, 1.0, 0, q, kElectron, 5);
    get_data(slot, vector.act_part, vector.iact_part, true);
    check_stat(push_code::aperture);
  };
  // From here until settle_step_losses, losses only add up in step_lost_charge; q_total and the
  // scales keep their values from the start of the step.
  open_step_losses();
  lose(1, -0.25);
  EXPECT_EQ(sp.er_scale, 2.0);  // the second particle of the step sees the same field
  lose(2, -0.125);
  EXPECT_EQ(sp.er_scale, 2.0);
  EXPECT_EQ(em.q_total(0), -1.0);
  // The sum keeps the sign of the charges: -0.25 and -0.125 make -0.375.
  EXPECT_EQ(step_lost_charge(), -0.375);
  EXPECT_TRUE(deck::contrl.l_rescale);
  // The total becomes -1.0 + 0.375 = -0.625, a ratio of 0.625 to the old charge, so er_scale goes
  // from 2.0 to 1.25.
  settle_step_losses();
  EXPECT_DOUBLE_EQ(em.q_total(0), -0.625);
  EXPECT_DOUBLE_EQ(sp.er_scale, 2.0 * 0.625);
  EXPECT_DOUBLE_EQ(sp.ez_scale, 2.0 * 0.625);
  EXPECT_DOUBLE_EQ(sp.cez, 1.0e6 * 0.625);
  settle_step_losses();  // nothing left to take off
  EXPECT_DOUBLE_EQ(em.q_total(0), -0.625);
  // The total goes from -0.625 to -0.5, a ratio of 0.8, which takes er_scale from 1.25 to 1.0.
  lose(1, -0.125);  // no step open: at once
  EXPECT_DOUBLE_EQ(em.q_total(0), -0.5);
  EXPECT_DOUBLE_EQ(sp.er_scale, 1.0);
  // The aperture hits above also count in these sums, so they are put back to zero to keep them
  // out of later tests.
  deck::zdump.landf_lost = deck::zdump.landf_lost_energy = 0.0;
  deck::contrl.l_space_charge = false;
}

TEST(CheckStatAperture, BooksTheLostParticleAndItsKineticEnergy) {
  set_constants();
  make_tables(2);
  // A proton of 1 GeV kinetic energy and 0.5 nC: (gamma - 1) |q| E0 = 1000 MeV * 0.5.
  const double e0 = 938.28;
  const double gamma = 1.0 + 1000.0 / e0;
  // Momentum is in units of rest mass times c, so with no transverse part it is sqrt(gamma^2 - 1).
  // Here gamma is about 2.0658 and pz about 1.8076.
  set_slot(1, 0, 0, 1.0, 0, 0, std::sqrt(gamma * gamma - 1.0), 0, 0.5, kProton, 5);
  get_data(1, vector.act_part, vector.iact_part, true);
  check_stat(push_code::aperture);
  // Counts particles, not charge: one loss adds 1.0 although the particle carries 0.5 nC.
  EXPECT_EQ(deck::zdump.landf_lost, 1.0);
  EXPECT_NEAR(deck::zdump.landf_lost_energy, 500.0, 1e-9);
}

TEST(CheckStatReference, WarnsEveryTimeTheReferenceIsSeenLost) {
  set_constants();
  make_tables(1);
  // The reference sits in slot 0 at z = 0.375, the position the warning prints with four decimals.
  set_slot(0, 0, 0, 0.375, 0, 0, 1, 0, -1, kElectron, 5);
  get_data(0, vector.act_part, vector.iact_part, true);
  CaptureStdout out;
  check_stat(push_code::below_zmin);
  check_stat(push_code::ok);          // returns at once, no warning
  check_stat(push_code::stopped);     // still lost: warned again
  const std::string warn =
      "\n     WARNING: Lost reference particle at  z =       0.3750     m\n\n";
  // Three calls give two warnings, and n_warnings counts both, not just the first sighting.
  EXPECT_EQ(out.str(), warn + warn);
  EXPECT_EQ(deck::input.n_warnings, 2);
}

// These two results stay silent even for slot 0, and they leave the warning counter alone too.
TEST(CheckStatReference, NoWarningForTheSingleParticleFailures) {
  set_constants();
  make_tables(1);
  set_slot(0, 0, 0, 0.375, 0, 0, 1, 0, -1, kElectron, 5);
  get_data(0, vector.act_part, vector.iact_part, true);
  CaptureStdout out;
  check_stat(push_code::behind_end);
  check_stat(push_code::max_steps);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(deck::input.n_warnings, 0);
}

TEST(CheckStatLocalEmit, TheCaptureFallsBackToTheStateAtTheStartOfTheStep) {
  set_constants();
  make_tables(2, 9, 6);
  // The capture table needs its eight rows before check_stat runs, because with LOCAL_EMIT on the
  // loss is written there.
  vector.cparticles.allocate(1, 8, 0, 1);
  deck::contrl.LOCAL_EMIT = true;
  set_slot(1, 1e-3, 2e-3, 0.5, 0.1, 0.2, 3.0, 7.0, -1, kElectron, 5);
  get_data(1, vector.act_part, vector.iact_part, true);
  check_stat(push_code::aperture);
  // The reference values come from the particle table, which still holds the state from before the
  // step, and not from act_part.
  for (int k = 1; k <= 7; ++k) EXPECT_EQ(vector.cparticles(k, 1), vector.particles(k, 1));
  // Row 8 of the capture holds gamma, which the particle table keeps in its own row kGamma.
  EXPECT_EQ(vector.cparticles(8, 1), vector.particles(kGamma, 1));
}

// ---------------------------------------------------------------------------------------
// lost_ref

struct LostRefCase {
  int status;
  // Message text without the five leading blanks and the line end, which the test adds.
  const char* second_line;
};

class LostRef : public ::testing::TestWithParam<LostRefCase> {};

TEST_P(LostRef, ExplainsTheLoss) {
  make_tables(1);
  deck::input.MAX_STEP = 1000;
  deck::contrl.CHECK_REF_PART = true;
  set_slot(0, 0, 0, 2.5, 0, 0, 1, 0, -1, kElectron, GetParam().status);
  get_data(0, vector.act_part, vector.iact_part, true);
  CaptureStdout out;
  // Although it prints "Program stops", the call must return here: an exception would fail the
  // test.
  lost_ref();
  EXPECT_EQ(out.str(), std::string("\n     particle position                 z =    2.500     m\n") +
                           "     " + GetParam().second_line + "\n     Program stops\n\n");
}

// Codes without a text of their own fall back to the bare number. So -15 is explained as an
// aperture hit, while -21, which check_stat gives for the same push result, only shows its code.
INSTANTIATE_TEST_SUITE_P(
    Codes, LostRef,
    ::testing::Values(LostRefCase{-95, "particle starts behind Zstop"},
                      LostRefCase{-94, "more than     1000 iterations"},
                      LostRefCase{-89, "particle travels backwards"},
                      LostRefCase{-90, "particle travels backwards"},
                      LostRefCase{-15, "particle radius is larger than aperture"},
                      LostRefCase{-21, "particle status: -21"},
                      LostRefCase{-85, "particle status: -85"}),
    [](const auto& info) { return "status_minus_" + std::to_string(-info.param.status); });

// ---------------------------------------------------------------------------------------
// check_debunch

TEST(CheckDebunch, MakesFarActiveParticlesPassiveAndRemovesTheirCharge) {
  make_tables(5);
  diagnostics::emitt.cen_z0 = 1.0;
  // Largest distance from cen_z0 on either side: slot 0 is 0.005 away and stays, slots 1 and 2 are
  // 0.02 away, ahead and behind, and go.
  deck::bunch.d_debunch = 0.01;
  set_slot(0, 0, 0, 1.005, 0, 0, 1, 0, -0.1, kElectron, 5);  // inside: stays
  set_slot(1, 0, 0, 1.020, 0, 0, 1, 0, -0.2, kElectron, 5);  // outside: passive
  set_slot(2, 0, 0, 0.980, 0, 0, 1, 0, -0.3, kElectron, 3);  // outside probe: 0
  set_slot(3, 0, 0, 1.500, 0, 0, 1, 0, -0.4, kElectron, 1);  // already passive
  set_slot(4, 0, 0, 1.500, 0, 0, 1, 0, -0.5, kElectron, 0);  // passive probe
  check_debunch();
  const int expected[5] = {5, 1, 0, 1, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(vector.iparticles(kStatus, i), expected[i]) << i;
  // Each removal overwrites the value, so it ends at 0.3 from slot 2, not at the sum 0.5. It also
  // proves that the passive slots 3 and 4 handed over nothing.
  EXPECT_EQ(diagnostics::emitt.dq_pending, 0.3);  // the last charge handed to q_scale
  EXPECT_TRUE(spacecharge::grid.l_bunch_changed);
}

TEST(CheckDebunch, DoesNothingWhileParticlesWaitAtTheCathode) {
  make_tables(1);
  // With this flag up, even a particle 8 m from the centre keeps its status.
  deck::contrl.l_emission = true;
  diagnostics::emitt.cen_z0 = 1.0;
  set_slot(0, 0, 0, 9.0, 0, 0, 1, 0, -0.1, kElectron, 5);
  check_debunch();
  EXPECT_EQ(vector.iparticles(kStatus, 0), 5);
}

// ---------------------------------------------------------------------------------------
// statistics

TEST(Statistics, CountsEverySlotOnceAndPrintsTheReport) {
  // The 13 active particles of the report are the statuses of 2 and above; 1 and 0 are the two
  // passive ones. Groups overlap, so only the species lines add up to 28.
  const int statuses[] = {5, 5, 4, 3, 2, 1, 0, -1, -3, -4, 6, 8, 9, 33, 35, 36, 7,
                          -15, -21, -22, -89, -90, -85, -86, -91, -92, -30, 5};
  const int n = static_cast<int>(sizeof(statuses) / sizeof(statuses[0]));
  make_tables(n);
  for (int i = 0; i < n; ++i) {
    const int species = i == 3 ? kProton : i == 4 ? 7 : kElectron;  // 7: ion type 3
    // The last slot has status 5 and counts as active and as backward; with -85 and -86 it makes
    // the three backward particles.
    const double pz = i == n - 1 ? -1.0 : 1.0;                       // one backward runner
    set_slot(i, 0, 0, 0, 0, 0, pz, 0, -1, species, statuses[i]);
  }
  // This counter is printed on a line of its own, apart from the particles discarded by the user,
  // which are counted from the statuses.
  diagnostics::emitt.n_discarded = 4;
  CaptureStdout out;
  statistics();
  const std::string expected =
      "\n"
      "     Particle Statistics: \n"
      "\n"
      "\n"
      "     Total number of discarded particles    =          4\n"
      "\n"
      "     Total number of particles on stack     =         28\n"
      "     Electrons (total)                      =         26\n"
      "     Protons                                =          1\n"
      "     Ions type  3                           =          1\n"
      "     secondary electrons, not yet started   =          1\n"
      "     active, secondary electrons            =          5\n"
      "       1. generation secondary electrons    =          2\n"
      "       2. generation secondary electrons    =          1\n"
      "       10. or higher generation             =          2\n"
      "     particles at the cathode               =          2\n"
      "     active particles                       =         13\n"
      "     passive particles (lost out of bunch)  =          2\n"
      "     probe particles                        =          8\n"
      "     backward traveling particles           =          3\n"
      "     particles lost with z<Zmin             =          2\n"
      "     particles lost due to cathode field    =          2\n"
      "     particles lost on aperture             =          2\n"
      "     particels discarded by user            =          1\n";
  EXPECT_EQ(out.str(), expected);
  // The counts are also left in deck::scan for other code. In n_generation, index 10 collects
  // generation 10 and everything above.
  const auto& sc = deck::scan;
  EXPECT_EQ(sc.n_active, 13);
  EXPECT_EQ(sc.n_backward, 3);
  EXPECT_EQ(sc.n_electrons, 26);
  EXPECT_EQ(sc.n_sec_waiting, 1);
  EXPECT_EQ(sc.n_sec_active, 5);
  EXPECT_EQ(sc.n_generation(1), 2);
  EXPECT_EQ(sc.n_generation(10), 2);
  EXPECT_EQ(sc.n_lost_aperture, 2);
  EXPECT_EQ(sc.n_lost_zmin, 2);
}

TEST(Statistics, ABunchStillAtTheCathode) {
  make_tables(4);
  for (int i = 0; i < 4; ++i) set_slot(i, 0, 0, 0, 0, 0, 0, 0, -1, kElectron, -1);
  CaptureStdout out;
  statistics();
  const std::string s = out.str();
  EXPECT_NE(s.find("     particles at the cathode               =          4\n"), std::string::npos);
  EXPECT_NE(s.find("     active particles                       =          0\n"), std::string::npos);
  // Lines about discarded particles are left out when there are none, whereas the active line is
  // printed even with a zero.
  EXPECT_EQ(s.find("discarded"), std::string::npos);
}

}  // namespace
}  // namespace kvora::core
