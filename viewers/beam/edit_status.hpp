// The bookkeeping of the editing mode ("phase space manipulations").  A cut never removes
// a particle: each cutting tool writes its verdict into its rows of the cut flags of
// `cut_arrays` (load.hpp), and the status update gives every particle with any flag set
// the status -30 (cut, not yet accepted) and every other particle its last accepted
// status back.  Accepting turns -30 into -31 for good; rejecting gives every particle the
// status it had in the file.  The moments follow every change.
//
// Rows of the cut flags and the tools that write them (a tool writes its rows true or
// false for every particle it selects; the last tool to write a row decides it):
//   1 emittance cut (eps_x level), circular and divergence collimators
//   2 emittance cut (eps_y level)        3 emittance cut (eps_x + eps_y level)
//   4, 5 lower and upper z limit: longitudinal cuts, optimised bunch length, slice cut
//   6, 7 lower and upper momentum limit: longitudinal cuts, optimised momentum cut
//
// The result is saved as a new distribution through the tracking program's writer, in
// its high-resolution text records, every particle with its status: a file base.tag.run
// as base_n.tag.run, any other base.rest as base_n.ini, in the working directory; a
// further save in the same run takes the next free name (base_n2..., base_n3...), and an
// existing file of an earlier run is replaced only when the user says so.
#pragma once

#include <string>

namespace kvora::beamview {

namespace cut_row {
constexpr int emit_x = 1, emit_y = 2, emit_sum = 3, z_low = 4, z_high = 5, p_low = 6, p_high = 7;
}

// Status codes of the editing mode.
namespace cut_status {
constexpr int pending = -30;   // marked by a cut, not yet accepted
constexpr int accepted = -31;  // cut and accepted
}  // namespace cut_status

// Record `loc_reduce`: the flags between the editing mode and its tools.  Every tool
// clears words 1 and 3 when it ends.
struct LocReduce {
  bool hardcopy = false;      // word 1: draw the last result again into the hard copy, no questions
  bool show_menu = true;      // word 2: show the editing menu before the next action
  bool after_accept = false;  // word 3: repeat the last tool after an accept, no questions
};
extern LocReduce loc_reduce;

// A tool's repeat: the hard-copy pass or the pass after an accept.
bool repeating();
// Clears words 1 and 3 (every tool on every exit).
void end_of_tool();

// Status -30 for every particle with a cut flag, its accepted status for every other;
// then the moments of the particles left (the pending cuts left out of them).  With
// `print` the beam summary, the particle statistics and a line of hyphens follow.
void update_status(bool print);

// Accept: -30 becomes -31 in the status and the accepted status, every flag is cleared;
// the moments, summary, statistics and hyphens follow.
void accept_status();

// Reject: every particle gets its status from the file back, every flag is cleared; the
// moments, summary, statistics and hyphens follow.  Rotations and the removal of the
// correlation are not undone.
void reject_status();

// The name of save number `k` (1 for the first of this run) of the loaded file `loaded`.
std::string save_name(const std::string& loaded, int k);

// Saves the distribution (row "save distribution"): every particle with its current
// coordinates and status.  Returns false, having said why, when nothing was written.
bool save_file();

// Program-start state of the records of the editing mode (tests).
void reset_edit_status();

}  // namespace kvora::beamview
