// The run list of a project: the particle distributions that a tracking run saved, as its
// run log `<project>.Log.<run>` lists them after the echo of the input deck, one line per
// file: name, position (z in m, or time in ns), solenoid field there (T) and whether the
// position is a time (older logs have no time flag).  The beam viewer and the space-charge
// viewer step through this list.
#pragma once

namespace kvora::toolkit {

// Entries of a run list the viewers take; the positions go to deck::zdump.zpos(1..).  A
// longer list is cut there with a warning.
constexpr int run_list_capacity = 4550;

// The solenoid field (T) at the distribution chosen from the run list; 0 when none.  The
// beam viewer uses it as the field acting on the loaded distribution.
extern float bzlog;

// Reads the run list of the log named by the project (chara.project up to its first
// blank) + ".Log" + the run suffix (chara.run) and chooses an entry:
//   * entry number `index` (1 = the first), or with index 0 the last one;
//   * with `position_flag` set, the first entry whose tag (the four digits after the
//     first "." of its name) is at or above the tag asked for in chara.zpos, when it
//     comes before entry `index`; a position that is no tag (".end") asks for the last;
//   * a request beyond the end of the list comes round to the first entry.
// The chosen file becomes deck::fnames.DISTRIBUTION, its field `bzlog`, the run's head
// text deck::fnames.HEAD, its tag chara.zpos (a dot and four digits), its position the
// second title line chara.title2 ("\fiz = 2.0000E-01 \fim", or "\fit = ... \fins" with logo
// word 14 set for a time); chara.first_file names the first file of the list.  On return
// `index` is the number of the chosen entry and `position_flag` is false.  No log: a
// message naming the file the viewer tries instead (logo word 1 cleared).  No entry: the
// same kind of message and a warning that the solenoid field is unknown (index 0, logo
// word 1 cleared).  A log that cannot be opened, an entry line that cannot be read, or
// one whose position or field is not a finite number stops the program.
void open_project(bool& position_flag, int& index);

}  // namespace kvora::toolkit
