// The run list of a project: the particle distributions that a tracking run saved, as its
// run log `<project>.Log.<run>` lists them after the echo of the input deck, one line per
// file: name, position (z in m, or time in ns), solenoid field there (T) and whether the
// position is a time (older logs have no time flag).  The beam viewer and the space-charge
// viewer step through this list.
#pragma once

#include <string>

namespace kvora::toolkit {

// Entries of a run list the viewers take; the positions go to deck::zdump.zpos(1..).  A
// longer list is cut there with a warning.
constexpr int run_list_capacity = 4550;

// The solenoid field (T) at the distribution chosen from the run list; 0 when none.  The
// beam viewer uses it as the field acting on the loaded distribution.
extern float bzlog;

// What the run-list reader reads and writes of the viewers' shared texts and flags.
struct ProjectFiles {
  std::string project;      // project name (up to its first blank)
  std::string run_suffix;   // such as ".001"
  std::string position;     // in: the position asked for (a dot and four digits, or
                            // ".end"); out: the chosen file's (a dot and its tag)
  std::string title2;       // out: second title line, "\fiz = 0.2000 \fim" or "\fit = ... \fins"
  std::string first_file;   // out: name of the first file of the list
  bool run_list = true;     // out: false when there is no log or no list in it
  bool time_positions = false;  // out: the chosen entry gives a time, not a z position
};

// Reads the run list of the log named by project + ".Log" + run suffix and chooses an
// entry:
//   * entry number `index` (1 = the first), or with index 0 the last one;
//   * with `position_flag` set, the first entry whose tag (the four digits after the
//     first "." of its name) is at or above the tag asked for in `files.position`, when it
//     comes before entry `index`; a position that is no tag (".end") asks for the last;
//   * a request beyond the end of the list comes round to the first entry.
// The chosen file becomes deck::fnames.DISTRIBUTION, its field `bzlog`, the run's head
// text deck::fnames.HEAD; on return `index` is the number of the chosen entry and
// `position_flag` is false.  No log: a message naming the file the viewer tries instead
// (run_list false).  No entry: the same kind of message and a warning that the solenoid
// field is unknown (index 0, run_list false).  A log that cannot be opened or an entry
// line that cannot be read stops the program.
void read_run_list(ProjectFiles& files, bool& position_flag, int& index);

}  // namespace kvora::toolkit
