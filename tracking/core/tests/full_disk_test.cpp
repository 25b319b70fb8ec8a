// Whole runs of the photo-injector with one output at a time on a full disk (a symbolic
// link to /dev/full in place of the file): each run stops with a fatal status, names the
// file and the reason, and never reports that file as saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tracking/core/stop.hpp"
#include "tracking/core/tests/support/test_support.hpp"

namespace kvora::core {
namespace {

namespace fs = std::filesystem;

struct FullOutput {
  const char* name;  // test name
  const char* file;  // the output in place of which the link stands
};

void PrintTo(const FullOutput& c, std::ostream* os) { *os << c.name; }

// The photo-injector, cut short to 0.3 m with one dump at its end (photoinjector.0030.001).
void copy_short_photoinjector() {
  const std::string examples = std::string(KVORA_SOURCE_DIR) + "/examples/";
  fs::copy_file(examples + "photoinjector/photoinjector.ini", "photoinjector.ini");
  fs::copy_file(examples + "gun_1p6cell.dat", "gun_1p6cell.dat");
  fs::copy_file(examples + "gun_solenoid.dat", "gun_solenoid.dat");
  std::string deck = test::read_file(examples + "photoinjector/photoinjector.in");
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"ZSTOP=1.5", "ZSTOP=0.3"},
                                 {"Zemit=150, Zphase=3", "Zemit=30, Zphase=1"}}) {
    const auto at = deck.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    deck.replace(at, from.size(), to);
  }
  test::write_file("photoinjector.in", deck);
}

// The lines of `text` that hold `word`.
std::vector<std::string> lines_with(const std::string& text, const std::string& word) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(word) != std::string::npos) found.push_back(line);
  return found;
}

class FullDiskRun : public ::testing::TestWithParam<FullOutput> {
 protected:
  test::WorkDir dir_;
};

TEST_P(FullDiskRun, StopsNamingTheFileAndTheReasonAndNeverCallsItSaved) {
  const FullOutput& c = GetParam();
  copy_short_photoinjector();
  fs::create_symlink("/dev/full", c.file);
  const test::ProgramRun r = test::run_program("timeout", "300 '" KVORA_PROGRAM "' photoinjector");
  EXPECT_EQ(r.status, exit_status::fatal) << r.out;
  EXPECT_NE(r.out.find(std::string(c.file) + "\n          No space left on device\n          Program stops\n"),
            std::string::npos)
      << r.out;
  // Neither the closing list nor the run log calls the file saved or logged.
  for (const std::string& line : lines_with(r.out, c.file))
    EXPECT_TRUE(line.find("saved") == std::string::npos && line.find("logged") == std::string::npos) << line;
  if (std::string(c.file) != "photoinjector.Log.001") {
    EXPECT_EQ(test::read_file("photoinjector.Log.001").find(c.file), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Photoinjector, FullDiskRun,
                         ::testing::Values(FullOutput{"Xemit", "photoinjector.Xemit.001"},
                                           FullOutput{"Zemit", "photoinjector.Zemit.001"},
                                           FullOutput{"ref", "photoinjector.ref.001"},
                                           FullOutput{"tcheck", "photoinjector.tcheck.001"},
                                           FullOutput{"LandF", "photoinjector.LandF.001"},
                                           FullOutput{"Cathode", "photoinjector.Cathode.001"},
                                           FullOutput{"Dump", "photoinjector.0030.001"},
                                           FullOutput{"RunLog", "photoinjector.Log.001"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvora::core
