#include "tracking/core/input_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tracking/core/record_count.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/core/units.hpp"

namespace kvora::core {
namespace {

namespace fs = std::filesystem;

class InputFiles : public test::InWorkDir {
 protected:
  void SetUp() override {
    test::InWorkDir::SetUp();
    clear_input_files();
    test::write_file("beam.ini", "the bunch\n");
    note_input_file("beam.ini", "DISTRIBUTION");
  }
  void TearDown() override {
    clear_input_files();
    test::InWorkDir::TearDown();
  }
};

TEST_F(InputFiles, AnInputIsRecognisedUnderEveryNameOfTheFile) {
  fs::create_directory("sub");
  fs::create_symlink("../beam.ini", "sub/link.ini");
  fs::create_hard_link("beam.ini", "hard.ini");
  for (const std::string& name :
       {std::string("beam.ini"), std::string("./beam.ini"), std::string("sub/../beam.ini"),
        fs::absolute("beam.ini").string(), std::string("sub/link.ini"), std::string("hard.ini")})
    EXPECT_EQ(input_behind(name), "beam.ini (DISTRIBUTION)") << name;

  test::write_file("other.ini", "the bunch\n");  // the same text in another file
  EXPECT_EQ(input_behind("other.ini"), "");
  EXPECT_EQ(input_behind("new.Xemit.001"), "");  // an output that does not exist yet
}

// Outputs of one run that would write one file, whatever spelling names it, whether it
// exists yet or not: the second is stopped, naming both; one output noted again, or
// outputs of distinct files, pass.
TEST_F(InputFiles, TwoOutputsOfOneFileStopTheRunNamingBoth) {
  fs::create_directory("sub");
  fs::create_symlink("..", "sub/up");
  struct Case {
    std::string later;  // name of the second output
    bool clash;
  };
  const Case cases[] = {
      {"drift.Log.001", true},        {"./drift.Log.001", true},     {"sub/../drift.Log.001", true},
      {"sub/up/drift.Log.001", true}, {fs::absolute("drift.Log.001").string(), true},
      {"sub/drift.Log.001", false},   {"drift.Log.002", false},
  };
  for (const bool exists : {false, true}) {
    if (exists) test::write_file("drift.Log.001", "run log\n");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.later + (exists ? " (file exists)" : ""));
      clear_output_names();
      note_output_name("drift.Log.001", "run log");
      note_output_name("drift.Log.001", "run log");  // the same output again
      const test::Outcome o = test::run([&] { note_output_name(c.later, "WK_TESTFILE(1)"); });
      EXPECT_EQ(o.stopped, c.clash) << o.text;
      if (!c.clash) continue;
      EXPECT_TRUE(o.prints("Two outputs of this run would write one file:")) << o.text;
      EXPECT_TRUE(o.prints("drift.Log.001 (run log)")) << o.text;
      EXPECT_TRUE(o.prints(c.later + " (WK_TESTFILE(1))")) << o.text;
      // An output written later (a particle dump) is checked against them in the same way.
      clear_output_names();
      note_output_name(c.later, "WK_TESTFILE(1)");
      EXPECT_TRUE(test::run([] { guard_output_name("drift.Log.001", "particle dump"); }).stopped);
      EXPECT_FALSE(test::run([&] { guard_output_name(c.later, "WK_TESTFILE(1)"); }).stopped);
    }
  }
  clear_output_names();
}

// A symbolic link is followed to its target whether the target exists yet or not, so that
// an output reached through a link to a file the run writes later (a dump, a table) is
// that file: in either order of the two outputs, through a chain of links, a relative link
// in another folder (its target taken from the link's folder) or a link on the way.  A
// hard link to an existing output is that output by its identity on disk.  A loop of
// links stops the run naming the output.
TEST_F(InputFiles, AnOutputThroughALinkIsTheFileTheLinkLeadsTo) {
  fs::create_directory("sub");
  fs::create_symlink("drift.0020.001", "dangling");
  fs::create_symlink("../drift.0020.001", "sub/up");
  fs::create_symlink("sub/up", "chain");
  fs::create_symlink(fs::absolute("drift.0020.001"), "absolute");
  fs::create_symlink("sub", "folder");
  fs::create_symlink("drift.0020.001", "sub/beside");  // sub/drift.0020.001
  test::write_file("drift.Log.001", "the log of an earlier run\n");
  fs::create_hard_link("drift.Log.001", "hard");
  struct Case {
    std::string link;  // output named through links
    std::string file;  // output named as it is
    bool clash;
  };
  const Case cases[] = {
      {"dangling", "drift.0020.001", true},       {"sub/up", "drift.0020.001", true},
      {"chain", "drift.0020.001", true},          {"absolute", "drift.0020.001", true},
      {"folder/up", "drift.0020.001", true},      {"sub/beside", "sub/drift.0020.001", true},
      {"hard", "drift.Log.001", true},            {"sub/beside", "drift.0020.001", false},
      {"dangling", "drift.0040.001", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link + " and " + c.file);
    clear_output_names();
    note_output_name(c.link, "WK_TESTFILE(1)");
    const test::Outcome later = test::run([&] { guard_output_name(c.file, "particle dump"); });
    EXPECT_EQ(later.stopped, c.clash) << later.text;
    if (c.clash) {
      EXPECT_TRUE(later.prints(c.link + " (WK_TESTFILE(1))")) << later.text;
      EXPECT_TRUE(later.prints(c.file + " (particle dump)")) << later.text;
    }
    clear_output_names();
    note_output_name(c.file, "table .Xemit.");
    EXPECT_EQ(test::run([&] { note_output_name(c.link, "WK_TESTFILE(1)"); }).stopped, c.clash);
  }
  EXPECT_FALSE(fs::exists("drift.0020.001"));  // the checks wrote nothing

  fs::create_symlink("loop.b", "loop.a");
  fs::create_symlink("loop.a", "loop.b");
  clear_output_names();
  const test::Outcome loop = test::run([] { note_output_name("loop.a", "WK_TESTFILE(1)"); });
  EXPECT_TRUE(loop.stopped);
  EXPECT_TRUE(loop.prints("          The output file loop.a (WK_TESTFILE(1))\n"
                          "          leads into a loop of symbolic links\n"
                          "          Program stops\n"))
      << loop.text;
  clear_output_names();
}

// The files of the earlier loop passes of a run stay noted: a later pass writes over no
// file an earlier pass read, and over no output an earlier pass wrote unless it is the same
// output again (the same role and name: a pass that repeats a run number of a scan).
// Within one pass an output of one role writes the files it is given, as before.  A new
// run (pass 1) forgets them all.
TEST_F(InputFiles, ALaterLoopPassWritesOverNoFileOfAnEarlierPass) {
  start_loop_pass(1);
  note_input_file("beam.ini", "DISTRIBUTION");
  note_output_name("p.Xemit.001", "table .Xemit.");
  note_output_name("p.0005.001", "particle dump");

  start_loop_pass(2);
  fs::create_symlink("p.Xemit.001", "p.Yemit.002");
  fs::create_symlink("p.Xemit.001", "p.Xemit.002");
  fs::create_symlink("beam.ini", "p.Zemit.002");
  const struct {
    const char* name;
    const char* role;
    std::string message;  // empty: written
  } cases[] = {
      {"p.Xemit.001", "table .Xemit.", ""},
      {"./p.0005.001", "particle dump", ""},
      {"p.Yemit.002", "table .Yemit.",
       "          Two outputs of this run would write one file:\n"
       "          p.Xemit.001 (table .Xemit., loop pass 1)\n"
       "          p.Yemit.002 (table .Yemit., loop pass 2)\n"},
      {"p.Xemit.002", "table .Xemit.",
       "          p.Xemit.001 (table .Xemit., loop pass 1)\n          p.Xemit.002 (table .Xemit., loop pass 2)\n"},
      {"p.0005.001", "table .Sigma.", "          p.0005.001 (particle dump, loop pass 1)\n"},
      {"p.Zemit.002", "table .Zemit.",
       "          The output file p.Zemit.002 would overwrite an input of this run:\n"
       "          beam.ini (DISTRIBUTION, loop pass 1)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Outcome o = test::run([&] {
      guard_output_file(c.name);
      note_output_name(c.name, c.role);
    });
    EXPECT_EQ(o.stopped, !c.message.empty()) << o.text;
    if (!c.message.empty()) EXPECT_TRUE(o.prints(c.message)) << o.text;
  }
  start_loop_pass(1);
  EXPECT_EQ(input_behind("beam.ini"), "");
  EXPECT_FALSE(test::run([] {
                 note_output_name("p.Xemit.001", "table .Xemit.");
                 note_output_name("p.Xemit.002", "table .Xemit.");  // one role in one pass
               }).stopped);
  start_loop_pass(0);
}

TEST_F(InputFiles, OnlyExistingFilesAreNotedAndAClearForgetsThem) {
  note_input_file("missing.dat", "FILE_EFIELD(1)");
  test::write_file("missing.dat", "now there\n");
  EXPECT_EQ(input_behind("missing.dat"), "");
  note_input_file("./beam.ini", "FILE_BFIELD(2)");  // a second role keeps the first
  EXPECT_EQ(input_behind("beam.ini"), "beam.ini (DISTRIBUTION)");
  clear_input_files();
  EXPECT_EQ(input_behind("beam.ini"), "");
}

TEST_F(InputFiles, OpeningAnInputForWritingStopsBeforeTheFileIsTouched) {
  const test::Outcome o = test::run([] { open_unit(10, "./beam.ini", OpenMode::replace); });
  EXPECT_TRUE(o.stopped);
  EXPECT_EQ(o.status, exit_status::fatal);
  EXPECT_TRUE(o.prints("          The output file ./beam.ini would overwrite an input of this run:\n"
                       "          beam.ini (DISTRIBUTION)\n"
                       "          Program stops\n"))
      << o.text;
  EXPECT_EQ(test::read_file("beam.ini"), "the bunch\n");
  EXPECT_FALSE(unit_is_open(10));

  const test::Outcome append = test::run([] { open_unit(16, "beam.ini", OpenMode::append); });
  EXPECT_TRUE(append.stopped);
  EXPECT_EQ(test::read_file("beam.ini"), "the bunch\n");

  EXPECT_TRUE(open_unit(10, "beam.Xemit.001", OpenMode::replace));
  close_unit(10);
}

TEST_F(InputFiles, DevicesAndPipesAreRefusedAsInputs) {
  ASSERT_EQ(::mkfifo("pipe.ini", 0600), 0);
  for (const char* path : {"/dev/zero", "/dev/null", "pipe.ini"}) {
    const test::Outcome o = test::run([&] { note_input_file(path, "DISTRIBUTION"); });
    EXPECT_TRUE(o.stopped) << path;
    EXPECT_TRUE(o.prints(std::string("          ") + path + " (DISTRIBUTION) is not a regular file:\n")) << o.text;
  }
  // The record count of a file refuses them too, whoever asks for it.
  int n = -1;
  const test::Outcome count = test::run([&] { get_size("/dev/zero", n, 80); });
  EXPECT_TRUE(count.stopped);
  EXPECT_TRUE(count.prints("          /dev/zero is not a regular file:\n")) << count.text;
  // Regular files and directories pass (a directory is refused by its reader).
  fs::create_directory("maps");
  for (const char* path : {"beam.ini", "maps", "missing.ini"})
    EXPECT_FALSE(test::run([&] { refuse_stream_input(path, "FILE_EFIELD(1)"); }).stopped) << path;
}

}  // namespace
}  // namespace kvora::core
