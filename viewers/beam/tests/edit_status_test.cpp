#include "viewers/beam/edit_status.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <regex>

#include "tracking/core/particles.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/load.hpp"
#include "viewers/beam/tests/edit_fixture.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::beamview::testing {
namespace {

using diagnostics::emitt;

int status(int i) { return core::vector.iparticles(core::kStatus, i); }

// Five particles at x = 0..4 mm (the reference the first) with the given statuses.
std::vector<core::ParticleFileRecord> five(std::array<int, 5> s) {
  std::vector<core::ParticleFileRecord> r;
  for (int k = 0; k < 5; ++k) r.push_back(record(1e-3 * k, 0, k == 0 ? 1.0 : 1e-4 * k, 1e3 * k, 0, k == 0 ? 5e6 : 0, 0, 1e-3, s[k]));
  return r;
}

class CutBookkeeping : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    reset_edit_status();
    deck::steer.STAT(2, cut_status::pending) = true;  // as while the editing mode runs
  }
  void update() { printed = test::output_of([] { update_status(true); }); }
};

TEST_F(CutBookkeeping, FlaggedParticlesArePendingTheOthersKeepTheirAcceptedStatus) {
  ASSERT_TRUE(load(five({5, 5, 3, 1, 5})));
  cut_arrays.CUT(cut_row::emit_x, 1) = true;
  cut_arrays.CUT(cut_row::z_low, 2) = true;
  cut_arrays.CUT(cut_row::p_high, 2) = true;
  update();
  const int expect[] = {5, -30, -30, 1, 5};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(status(i), expect[i]) << i;
  EXPECT_NE(printed.find("particels discarded by user            = "), std::string::npos) << printed;
  EXPECT_NE(printed.find("\n " + std::string(74, '-') + "\n"), std::string::npos);
  // STAT(2, -30) stays on for the tools.
  EXPECT_TRUE(deck::steer.STAT(2, cut_status::pending));

  // A particle cut by two tools gets its status back only when both rows are clear.
  cut_arrays.CUT(cut_row::z_low, 2) = false;
  update();
  EXPECT_EQ(status(2), -30);
  cut_arrays.CUT(cut_row::p_high, 2) = false;
  cut_arrays.CUT(cut_row::emit_x, 1) = false;
  update();
  EXPECT_EQ(status(1), 5);
  EXPECT_EQ(status(2), 3);
}

// The moments describe the particles that survive the cuts.
TEST_F(CutBookkeeping, MomentsLeaveThePendingCutsOut) {
  GaussianBunch b;
  b.n = 400;
  ASSERT_TRUE(load(records(b)));
  double sq = 0, sx = 0;
  for (int i = 0; i < 400; ++i) {
    const double x = core::vector.particles(core::kX, i);
    if (x > 0.0) {
      cut_arrays.CUT(cut_row::emit_x, i) = true;
    } else {
      sq += 1.0;
      sx += x;
    }
  }
  update();
  EXPECT_NEAR(emitt.cen_x(1), sx / sq, 1e-15);
}

TEST_F(CutBookkeeping, AcceptMakesCutsPermanentRejectUndoesEverything) {
  ASSERT_TRUE(load(five({5, 5, 3, 1, 5})));
  cut_arrays.CUT(cut_row::emit_y, 1) = true;
  cut_arrays.CUT(cut_row::z_high, 3) = true;
  update();
  printed = test::output_of([] { accept_status(); });
  const int accepted[] = {5, -31, 3, -31, 5};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(status(i), accepted[i]) << i;
    EXPECT_EQ(cut_arrays.ACC(i), accepted[i]) << i;
    for (int k = 1; k <= n_cut_kinds; ++k) EXPECT_FALSE(cut_arrays.CUT(k, i));
  }
  EXPECT_NE(printed.find("particels discarded by user"), std::string::npos);
  // A later run that sets no flag leaves the accepted cuts as they are.
  update();
  EXPECT_EQ(status(1), -31);
  // Reject gives every particle its status from the file.
  cut_arrays.CUT(cut_row::emit_sum, 4) = true;
  update();
  test::output_of([] { reject_status(); });
  const int file[] = {5, 5, 3, 1, 5};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(status(i), file[i]) << i;
    EXPECT_EQ(cut_arrays.ACC(i), file[i]) << i;
    EXPECT_FALSE(cut_arrays.CUT(cut_row::emit_sum, i));
  }
}

// ---------------------------------------------------------------------------------------
// Saving

TEST(SaveName, FromTheLoadedFilesBaseName) {
  const struct {
    const char* loaded;
    int k;
    const char* saved;
  } cases[] = {{"run.0150.001", 1, "run_n.0150.001"},   {"run.0150.001", 2, "run_n2.0150.001"},
               {"start.ini", 1, "start_n.ini"},         {"start.ini", 3, "start_n3.ini"},
               {"a.b.001", 1, "a_n.b.001"},             {"vuzer.Lost_Part.001", 1, "vuzer_n.Lost.001"},
               {"beam", 1, "beam_n.ini"},               {"../runs/run.0150.001", 1, "run_n.0150.001"},
               {"x_n.ini", 1, "x_n_n.ini"},             {"dump.0100.002.old", 1, "dump_n.0100.002."}};
  for (const auto& c : cases) EXPECT_EQ(save_name(c.loaded, c.k), c.saved) << c.loaded << " " << c.k;
}

class Save : public CutBookkeeping {
 protected:
  // The particle table as it stands.
  struct Snapshot {
    std::vector<std::array<double, 9>> reals;
    std::vector<int> statuses;
  };
  static Snapshot snapshot() {
    Snapshot s;
    for (int i = 0; i < deck::input.n_particles; ++i) {
      std::array<double, 9> r{};
      for (int c = 1; c <= 9; ++c) r[c - 1] = core::vector.particles(c, i);
      s.reals.push_back(r);
      s.statuses.push_back(status(i));
    }
    return s;
  }
  static void expect_same(const Snapshot& a, const Snapshot& b) {
    ASSERT_EQ(a.reals.size(), b.reals.size());
    for (std::size_t i = 0; i < a.reals.size(); ++i) {
      EXPECT_EQ(a.statuses[i], b.statuses[i]) << i;
      for (int c = 0; c < 9; ++c)
        EXPECT_NEAR(a.reals[i][c], b.reals[i][c], 1e-11 * std::max(1.0, std::fabs(a.reals[i][c]))) << i << " " << c;
    }
  }
  bool save() {
    bool saved = false;
    printed = test::output_of([&] { saved = save_file(); });
    return saved;
  }
};

TEST_F(Save, ReadBackWithTheSameParticlesAndStatuses) {
  GaussianBunch b;
  b.n = 300;
  ASSERT_TRUE(load(records(b), "run.0150.001"));
  for (int i = 10; i < 20; ++i) cut_arrays.CUT(cut_row::z_low, i) = true;
  update();
  for (int i = 30; i < 35; ++i) cut_arrays.CUT(cut_row::p_low, i) = true;
  update();
  test::output_of([] { accept_status(); });
  for (int i = 40; i < 42; ++i) cut_arrays.CUT(cut_row::emit_x, i) = true;
  update();
  const Snapshot before = snapshot();
  ASSERT_TRUE(save()) << printed;
  EXPECT_NE(printed.find("\n     Old file name is : run.0150.001"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\n     New distribution saved as : run_n.0150.001"), std::string::npos) << printed;
  // High-resolution text records.
  const std::vector<std::string> lines = test::read_lines("run_n.0150.001");
  ASSERT_EQ(lines.size(), 300u);
  const std::regex high_res("( [ -]\\d\\.\\d{12}E[-+]\\d\\d){8}( +-?\\d+){2}");
  EXPECT_TRUE(std::regex_match(lines[1], high_res)) << lines[1];
  // The loaded name stays for the slice report and the next save.
  EXPECT_EQ(deck::fnames.project, "run.0150.001");

  ASSERT_TRUE(load_file("run_n.0150.001"));
  const Snapshot after = snapshot();
  expect_same(before, after);
  EXPECT_EQ(after.statuses[15], -31);
  EXPECT_EQ(after.statuses[31], -31);
  EXPECT_EQ(after.statuses[41], -30);
}

TEST_F(Save, SecondSaveOfTheRunGivesASecondFile) {
  GaussianBunch b;
  b.n = 50;
  ASSERT_TRUE(load(records(b), "start.ini"));
  ASSERT_TRUE(save());
  cut_arrays.CUT(cut_row::emit_x, 5) = true;
  update();
  ASSERT_TRUE(save());
  EXPECT_NE(printed.find("New distribution saved as : start_n2.ini"), std::string::npos) << printed;
  EXPECT_TRUE(std::filesystem::exists("start_n.ini"));
  EXPECT_TRUE(std::filesystem::exists("start_n2.ini"));
  EXPECT_NE(test::read_file("start_n.ini"), test::read_file("start_n2.ini"));
}

TEST_F(Save, FileOfAnEarlierRunIsReplacedOnlyWhenTheUserSaysSo) {
  GaussianBunch b;
  b.n = 50;
  ASSERT_TRUE(load(records(b), "start.ini"));
  test::write_file("start_n.ini", "kept\n");
  {
    toolkit::TerminalAnswers answers("N\n");
    EXPECT_FALSE(save());
  }
  EXPECT_NE(printed.find("start_n.ini exists already; overwrite it? (Y/N): "), std::string::npos) << printed;
  EXPECT_NE(printed.find("Distribution not saved"), std::string::npos) << printed;
  EXPECT_EQ(test::read_file("start_n.ini"), "kept\n");
  {
    toolkit::TerminalAnswers answers("Y\n");
    EXPECT_TRUE(save());
  }
  EXPECT_EQ(test::read_lines("start_n.ini").size(), 50u);
}

// The new distribution's name is built by the viewer: a link of that name to the
// distribution on show, or a folder of that name, is refused without a question and
// leaves the file, the link and the folder as they were.
TEST_F(Save, NoSaveReplacesTheDistributionOnShowThroughALink) {
  GaussianBunch b;
  b.n = 50;
  ASSERT_TRUE(load(records(b), "start.ini"));
  const std::string on_show = test::read_file("start.ini");
  std::filesystem::create_symlink("start.ini", "start_n.ini");
  EXPECT_FALSE(save());
  EXPECT_NE(printed.find("Refused: start_n.ini would replace start.ini"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("overwrite"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("choose another name"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Distribution not saved"), std::string::npos) << printed;
  EXPECT_EQ(test::read_file("start.ini"), on_show);
  EXPECT_TRUE(std::filesystem::is_symlink("start_n.ini"));

  std::filesystem::remove("start_n.ini");
  std::filesystem::create_directory("start_n.ini");
  EXPECT_FALSE(save());
  EXPECT_NE(printed.find("Unable to write the file start_n.ini: it is a directory"), std::string::npos) << printed;
  EXPECT_TRUE(std::filesystem::is_directory("start_n.ini"));
}

// A cut reference particle: the writer puts the bunch centre first as a record that is
// no particle; reading the file gives every particle back, the reference cut as it was.
TEST_F(Save, CutReferenceParticleIsStoredBehindTheBunchCentre) {
  GaussianBunch b;
  b.n = 100;
  ASSERT_TRUE(load(records(b), "beam.ini"));
  cut_arrays.CUT(cut_row::emit_x, 0) = true;
  update();
  const Snapshot before = snapshot();
  ASSERT_TRUE(save());
  const std::vector<std::string> lines = test::read_lines("beam_n.ini");
  ASSERT_EQ(lines.size(), 101u);
  EXPECT_EQ(lines[0].substr(lines[0].size() - 4), " -99");
  ASSERT_TRUE(load_file("beam_n.ini"));
  expect_same(before, snapshot());
  EXPECT_EQ(status(0), -30);
}

// The writer refuses to replace the distribution it was given.
TEST_F(Save, RefusedSaveIsReportedAsNotSaved) {
  GaussianBunch b;
  b.n = 50;
  ASSERT_TRUE(load(records(b), "start.ini"));
  deck::fnames.DISTRIBUTION = "start_n.ini";
  EXPECT_FALSE(save());
  EXPECT_NE(printed.find("WARNING: File name confilct"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Distribution not saved"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("New distribution saved as"), std::string::npos) << printed;
}

// Without a distribution (the file named at the start was not found) nothing is saved.
TEST_F(Save, NothingLoadedNothingSaved) {
  EXPECT_FALSE(load_file("missing.ini"));
  EXPECT_FALSE(save());
  EXPECT_NE(printed.find("No particles on stack!"), std::string::npos) << printed;
  EXPECT_FALSE(std::filesystem::exists("missing_n.ini"));
}

// A save into a full disk (the name a symbolic link to /dev/full) is reported as not
// saved, with the file and the reason; the link stays, and the viewer goes on: the next
// save under another name is written in full.
TEST_F(Save, FailedWriteIsReportedAndNothingIsRemoved) {
  GaussianBunch b;
  b.n = 50;
  ASSERT_TRUE(load(records(b), "start.ini"));
  std::filesystem::create_symlink("/dev/full", "start_n.ini");
  {
    toolkit::TerminalAnswers answers("Y\n");
    EXPECT_FALSE(save());
  }
  EXPECT_NE(printed.find("\n     Distribution not saved: start_n.ini: No space left on device\n"), std::string::npos)
      << printed;
  EXPECT_EQ(printed.find("saved as"), std::string::npos) << printed;
  EXPECT_TRUE(std::filesystem::is_symlink("start_n.ini"));
  EXPECT_EQ(std::filesystem::read_symlink("start_n.ini"), "/dev/full");

  std::filesystem::remove("start_n.ini");
  EXPECT_TRUE(save()) << printed;
  EXPECT_EQ(test::read_lines("start_n.ini").size(), 50u);
}

// A particle table holding a value that is not a finite number is not written at all.
TEST_F(Save, NonFiniteValueIsNotWritten) {
  for (const int column : {core::kX, core::kPz, core::kCharge}) {
    SCOPED_TRACE(column);
    GaussianBunch b;
    b.n = 50;
    ASSERT_TRUE(load(records(b), "start.ini"));
    core::vector.particles(column, 7) = column == core::kPz ? INFINITY : NAN;
    EXPECT_FALSE(save());
    EXPECT_NE(printed.find("Distribution not saved: particle 7 holds a value that is not a finite number"),
              std::string::npos)
        << printed;
    EXPECT_FALSE(std::filesystem::exists("start_n.ini"));
  }
}

// kvora tracks a saved distribution: its cut particles stay behind.
TEST_F(Save, KvoraTracksTheSavedDistribution) {
  GaussianBunch b;
  b.n = 60;
  ASSERT_TRUE(load(records(b), "beam.ini"));
  for (int i = 1; i <= 10; ++i) cut_arrays.CUT(cut_row::z_high, i) = true;
  update();
  test::output_of([] { accept_status(); });
  ASSERT_TRUE(save());
  test::write_file("edited.in",
                   "&NEWRUN Distribution='beam_n.ini' Auto_Phase=F H_max=0.003\n"
                   "  ZSTART=0.9 ZSTOP=1.2 Zemit=3 Zphase=1 PhaseS=T /\n");
  const test::ProgramRun run = test::run_program(KVORA_PROGRAM, "edited");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("particels discarded by user            =         10"), std::string::npos) << run.out;
  // The dump at the end holds every particle, the cut ones where they were left.
  const std::vector<std::string> end = test::read_lines("edited.0120.001");
  ASSERT_EQ(end.size(), 60u) << run.out;
  int cut = 0;
  for (const std::string& l : end) cut += l.ends_with(" -31") ? 1 : 0;
  EXPECT_EQ(cut, 10);
}

}  // namespace
}  // namespace kvora::beamview::testing
