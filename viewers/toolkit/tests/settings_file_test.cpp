// The window settings file at the end of whole runs of the three viewers (EXIT at once):
// it is rewritten without a question, but never over a file the viewer reads or shows
// (through a link named win_config.dat) nor over a file the user may not write; a link to
// an ordinary settings file, shared between run folders, is written through and stays a
// link.  The files come from a real run of kvora on the drift example and from the field
// viewer's example deck.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "viewers/beam/main_loop.hpp"
#include "viewers/curve/pages.hpp"
#include "viewers/toolkit/tests/support/viewer_test_support.hpp"

namespace kvora::toolkit {
namespace {

namespace fs = std::filesystem;

constexpr int field_menu_rows = 16, field_exit_row = 16;

// A run folder ("run"): the tables, dumps and log of kvora's run of the drift example, and
// the field viewer's example deck with its field files; beside it "shared", a folder of
// settings that several run folders use.
class SettingsFileAtTheEnd : public test::InWorkDir {
 protected:
  void SetUp() override {
    InWorkDir::SetUp();
    const fs::path examples = fs::path(KVORA_SOURCE_DIR) / "examples";
    fs::create_directory("run");
    fs::create_directory("shared");
    fs::current_path("run");
    for (const char* f : {"drift/drift.in", "drift/drift.ini"}) fs::copy_file(examples / f, fs::path(f).filename());
    const test::ProgramRun run = test::run_program(KVORA_PROGRAM, "drift");
    ASSERT_EQ(run.status, 0) << run.out;
    for (const auto& f : fs::directory_iterator(examples / "fields")) fs::copy(f.path(), f.path().filename());
    fs::current_path("..");
  }
};

TEST_F(SettingsFileAtTheEnd, NeverReplacesAFileReadOrOnShowNorAFileTheUserMayNotWrite) {
  enum class Kind {
    link_to,    // win_config.dat is a link to `target`, which must keep its content
    read_only,  // win_config.dat is a file of mode 0444, which must keep its content
    shared,     // win_config.dat is a link to `target`, which takes the settings
  };
  struct Case {
    const char* what;
    const char* program;
    const char* args;
    CursorEvent exit;
    Kind kind;
    const char* target;  // the file win_config.dat leads to
    const char* said;    // after "unable to write the window settings to win_config.dat: " ("" nothing)
  };
  const CursorEvent curve_exit = test::menu_click(curveview::row::exit, curveview::NBOX);
  const CursorEvent beam_exit = test::menu_click(beamview::row::exit, beamview::menu_rows);
  const CursorEvent field_exit = test::menu_click(field_exit_row, field_menu_rows);
  const std::string refused = "     WARNING: unable to write the window settings to win_config.dat: ";
  const Case cases[] = {
      {"curve_viewer, the table on show", CURVE_VIEWER, "drift,1", curve_exit, Kind::link_to, "drift.Xemit.001",
       "it would replace ./drift.Xemit.001 (table) of the run on show"},
      {"curve_viewer, the run log", CURVE_VIEWER, "drift,1", curve_exit, Kind::link_to, "drift.Log.001",
       "it would replace ./drift.Log.001 (run log)"},
      {"beam_viewer, the distribution on show", BEAM_VIEWER, "drift.0100.001", beam_exit, Kind::link_to,
       "drift.0100.001", "it would replace drift.0100.001 (particle distribution) of the run on show"},
      {"field_viewer, the deck", FIELD_VIEWER, "drift", field_exit, Kind::link_to, "drift.in",
       "it would replace drift.in (input deck)"},
      {"field_viewer, a field file", FIELD_VIEWER, "fields", field_exit, Kind::link_to, "tm_cell.dat",
       "it would replace tm_cell.dat (FILE_EFIELD(1))"},
      {"field_viewer, a finite-element mesh", FIELD_VIEWER, "fields", field_exit, Kind::link_to, "FEMOUT.pill",
       "it would replace FEMOUT.pill"},
      {"curve_viewer, read-only", CURVE_VIEWER, "drift,1", curve_exit, Kind::read_only, "win_config.dat",
       "Permission denied"},
      {"beam_viewer, read-only", BEAM_VIEWER, "drift.0100.001", beam_exit, Kind::read_only, "win_config.dat",
       "Permission denied"},
      {"field_viewer, read-only", FIELD_VIEWER, "drift", field_exit, Kind::read_only, "win_config.dat",
       "Permission denied"},
      {"curve_viewer, shared settings", CURVE_VIEWER, "drift,1", curve_exit, Kind::shared,
       "../shared/win_config.dat", ""},
      {"beam_viewer, shared settings", BEAM_VIEWER, "drift.0100.001", beam_exit, Kind::shared,
       "../shared/win_config.dat", ""},
      {"field_viewer, shared settings", FIELD_VIEWER, "fields", field_exit, Kind::shared,
       "../shared/win_config.dat", ""},
  };
  // Settings the viewers take (a line width of 3), and that a rewrite would change.
  const std::string settings = "! my settings\n&WIN_CONFIG LINE_WIDTH = 3 /\n";
  const fs::path top = fs::current_path();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case in a fresh copy of the run folder.
    const std::string folder = "case" + std::to_string(++n);
    fs::copy("run", folder, fs::copy_options::recursive);
    test::write_file("shared/win_config.dat", settings);
    fs::current_path(folder);
    if (c.kind == Kind::read_only) {
      test::write_file("win_config.dat", settings);
      ASSERT_EQ(::chmod("win_config.dat", 0444), 0);
    } else {
      fs::create_symlink(c.target, "win_config.dat");
    }
    const std::string before = test::read_file(c.target);
    const test::ProgramRun r =
        test::run_viewer_program(c.program, c.args, "", {c.exit}, "/null", test::permission_bits_hold());
    EXPECT_EQ(r.status, 0) << r.out;
    if (*c.said != '\0') {
      EXPECT_NE(r.out.find(refused + c.said), std::string::npos) << r.out;
      EXPECT_TRUE(test::read_file(c.target) == before) << c.target << " was changed";
    } else {
      EXPECT_EQ(r.out.find(refused), std::string::npos) << r.out;
      const std::string written = test::read_file(c.target);
      EXPECT_EQ(written.rfind("&WIN_CONFIG\n", 0), 0u) << written;
      EXPECT_NE(written.find(" LINE_WIDTH = 3\n"), std::string::npos) << written;
    }
    if (c.kind == Kind::read_only) {
      EXPECT_EQ(test::file_mode("win_config.dat"), 0444);
    } else {
      ASSERT_TRUE(fs::is_symlink("win_config.dat"));
      EXPECT_EQ(fs::read_symlink("win_config.dat"), c.target);
    }
    fs::current_path(top);
  }
}

}  // namespace
}  // namespace kvora::toolkit
