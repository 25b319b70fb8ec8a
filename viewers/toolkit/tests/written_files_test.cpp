// The writer of every file a viewer writes: a replacement that fails part way leaves the
// file there before whole and no file behind; a complete one keeps the replaced file's
// permissions; symbolic links are written through and stay links.
#include "viewers/toolkit/written_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "viewers/toolkit/tests/support/viewer_test_support.hpp"

namespace kvora::toolkit {
namespace {

namespace fs = std::filesystem;

// The names in the working directory and in "sub" (hidden ones too).
std::set<std::string> names_here() {
  std::set<std::string> names;
  for (const char* dir : {".", "sub"})
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().lexically_normal().string());
  return names;
}

class WrittenFiles : public test::InWorkDir {
 protected:
  void SetUp() override {
    InWorkDir::SetUp();
    fs::create_directory("sub");
    test::write_file("mine.dat", "the earlier content\n");
    test::write_file("sub/target.dat", "the target's earlier content\n");
    fs::create_symlink("sub/target.dat", "link.dat");
    fs::create_symlink("new.dat", "sub/dangling.dat");  // to sub/new.dat: read from the link's folder
    fs::create_symlink("nowhere/x.dat", "broken.dat");            // its folder does not exist
  }
};

struct WriteCase {
  const char* name;      // the name written
  const char* file;      // the file that holds the content afterwards
  const char* earlier;   // its content before ("" when it did not exist)
  const char* link;      // a link that must stay a link ("" none)
};

const WriteCase write_cases[] = {
    {"new.dat", "new.dat", "", ""},
    {"mine.dat", "mine.dat", "the earlier content\n", ""},
    {"link.dat", "sub/target.dat", "the target's earlier content\n", "link.dat"},
    {"sub/dangling.dat", "sub/new.dat", "", "sub/dangling.dat"},
};

// A write that the file system stops part way (a limit on the size of the files the
// process writes, as a full disc or a quota would): the reason is named, a file there
// before keeps every byte, a new name stays unused, links stay links, and nothing else
// (no temporary file) is left in either folder.
TEST_F(WrittenFiles, AReplaceThatFailsPartWayKeepsTheEarlierFile) {
  const std::string content(8000, 'x');
  for (const WriteCase& c : write_cases) {
    SCOPED_TRACE(c.name);
    const std::set<std::string> before = names_here();
    std::string failure;
    {
      test::FileSizeLimit limit(1000);
      failure = write_whole_file(c.name, content);
    }
    EXPECT_EQ(failure, "File too large");
    if (*c.earlier != '\0')
      EXPECT_EQ(test::read_file(c.file), c.earlier);
    else
      EXPECT_FALSE(fs::exists(c.file));
    if (*c.link != '\0') EXPECT_TRUE(fs::is_symlink(c.link));
    EXPECT_EQ(names_here(), before);
  }
}

// The file to be replaced turns into a folder that holds a file (here the earlier file
// itself, moved there) after the new content was written beside it: the final rename
// fails with the reason, the temporary file is removed, and the folder with the earlier
// file stays as it is; links stay links.
TEST_F(WrittenFiles, AReplacementWhoseRenameFailsLeavesNoTemporaryFile) {
  for (const WriteCase& c : write_cases) {
    SCOPED_TRACE(c.name);
    FileReplacement replacement;
    ASSERT_EQ(replacement.begin(c.name), "");
    test::write_file(replacement.path(), "the new content\n");
    const std::string folder = c.file;
    const std::string kept = folder + "/earlier";
    const std::string moved = folder + ".moved";
    if (*c.earlier != '\0') fs::rename(folder, moved);
    else test::write_file(moved, "something else\n");
    fs::create_directory(folder);
    fs::rename(moved, kept);
    const std::set<std::string> before = [&] {
      std::set<std::string> names = names_here();
      names.erase(fs::path(replacement.path()).lexically_normal().string());
      return names;
    }();
    EXPECT_EQ(replacement.commit(), "Is a directory");
    EXPECT_FALSE(replacement.active());
    EXPECT_EQ(names_here(), before);
    EXPECT_EQ(test::read_file(kept), *c.earlier != '\0' ? c.earlier : "something else\n");
    if (*c.link != '\0') EXPECT_TRUE(fs::is_symlink(c.link));
    fs::remove_all(folder);
    if (*c.earlier != '\0') test::write_file(c.file, c.earlier);
  }
}

// A complete write: the content in the file the name leads to, links still links, the
// replaced file's permission bits kept, a new file with the usual mode of the process;
// nothing else left behind.
TEST_F(WrittenFiles, AReplacementKeepsThePermissionsAndTheLinks) {
  ASSERT_EQ(::chmod("mine.dat", 0640), 0);
  ASSERT_EQ(::chmod("sub/target.dat", 0604), 0);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  for (const WriteCase& c : write_cases) {
    SCOPED_TRACE(c.name);
    const mode_t expected = std::string(c.name) == "mine.dat"   ? 0640
                            : std::string(c.name) == "link.dat" ? 0604
                                                                : (0666 & ~mask);
    ASSERT_EQ(write_whole_file(c.name, "new\n"), "");
    EXPECT_EQ(test::read_file(c.file), "new\n");
    EXPECT_EQ(test::file_mode(c.file), expected);
    if (*c.link != '\0') EXPECT_TRUE(fs::is_symlink(c.link));
  }
  const std::set<std::string> expected = {"mine.dat",       "new.dat",          "link.dat",   "broken.dat", "sub",
                                          "sub/target.dat", "sub/dangling.dat", "sub/new.dat"};
  EXPECT_EQ(names_here(), expected);
  // A link into a folder that does not exist names the reason; it stays as it was.
  EXPECT_EQ(write_whole_file("broken.dat", "new\n"), "No such file or directory");
  EXPECT_TRUE(fs::is_symlink("broken.dat"));
}

// The look before a write creates nothing and changes nothing: a dangling link stays a
// link to a file that still does not exist; a read-only file and a folder that takes no
// new file are refused with the reason.
TEST_F(WrittenFiles, TheLookBeforeAWriteLeavesEverythingAsItWas) {
  const std::set<std::string> before = names_here();
  std::string why;
  for (const char* name : {"new.dat", "mine.dat", "link.dat", "sub/dangling.dat"}) {
    EXPECT_TRUE(can_write_file(name, why)) << name << ": " << why;
  }
  EXPECT_EQ(names_here(), before);
  EXPECT_TRUE(fs::is_symlink("sub/dangling.dat"));
  EXPECT_FALSE(fs::exists("sub/new.dat"));
  EXPECT_EQ(test::read_file("mine.dat"), "the earlier content\n");
  EXPECT_FALSE(can_write_file("broken.dat", why));
  EXPECT_EQ(why, "No such file or directory");
  EXPECT_FALSE(can_write_file("sub", why));
  EXPECT_EQ(why, "Is a directory");
  fs::create_symlink("loop.dat", "loop.dat");
  EXPECT_FALSE(can_write_file("loop.dat", why));
  EXPECT_EQ(why, "Too many levels of symbolic links");
  if (::geteuid() != 0) {  // root writes whatever the permissions say
    ASSERT_EQ(::chmod("mine.dat", 0444), 0);
    EXPECT_FALSE(can_write_file("mine.dat", why));
    EXPECT_EQ(why, "Permission denied");
    ASSERT_EQ(::chmod("sub", 0555), 0);
    EXPECT_FALSE(can_write_file("sub/target.dat", why));
    EXPECT_EQ(why, "Permission denied");
    ASSERT_EQ(::chmod("sub", 0755), 0);
  }
}

}  // namespace
}  // namespace kvora::toolkit
