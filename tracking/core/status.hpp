// Particle status codes.  The third integer flag of every particle says whether it waits
// at the cathode, is tracked (active, probe or passive), is a secondary electron of some
// generation, or is lost and why.  Codes 0 and above are pushed in every step; -6..-1 wait
// for their emission; every other negative code is never pushed again.  Codes 2 and
// above are active: they enter the step sums and count as active in the statistics.
//
//   -1 waits at the cathode, born as 5         -2 waits, born as 4 (cross-over marked)
//   -3 probe waiting, born as 3                -4 secondary not yet started
//   -5 passive waiting, born as 1              -6 passive probe waiting, born as 0
//    0 passive probe   1 passive (lost out of the bunch)   2 active   3 active probe
//    4 active, marked as crossing over         5 active (the usual code)
//    6..37 secondary electrons: generation g = 1..9 is 3g+3 (probe) and 3g+5 (other),
//          3g+4 descends from crossing-over particles; 33 / 35 generation 10 or higher
//   -12..-21 lost on an aperture (code below 6 minus 20, other non-probe particles -21)
//   -22 probe secondary lost on an aperture    -30, -31 discarded by the user
//   -85 / -86 moving backwards (probe)         -89 / -90 lost below Z_MIN (probe)
//   -91 / -92 held back by the cathode field   -94 more than MAX_STEP single steps
//   -95 single-particle tracking started at or behind its end
//   -99 only in a file, first record: the record is no particle (no reference)
#pragma once

#include "tracking/core/farray.hpp"

namespace kvora::core {

namespace status {
constexpr int waiting = -1;
constexpr int waiting_cross = -2;
constexpr int waiting_probe = -3;
constexpr int secondary_waiting = -4;
constexpr int waiting_passive = -5;
constexpr int waiting_passive_probe = -6;
constexpr int passive_probe = 0;
constexpr int passive = 1;
constexpr int active_plain = 2;
constexpr int active_probe = 3;
constexpr int crossing = 4;
constexpr int active = 5;
constexpr int first_secondary = 6;
constexpr int secondary_cap = 35;       // a parent at or above this passes its own code on
constexpr int aperture_shift = 20;      // a particle below code 6 hit an aperture: code - 20
constexpr int lost_aperture_other = -21;
constexpr int lost_aperture_probe = -22;
constexpr int lost_last = -7;           // every code below counts as lost for the reference
constexpr int lost_first_cleaned = -12; // this and every lower code is removed by the cleaning
constexpr int discarded_user = -30;
constexpr int discarded_user2 = -31;
constexpr int backward = -85;
constexpr int backward_probe = -86;
constexpr int lost_zmin = -89;
constexpr int lost_zmin_probe = -90;
constexpr int lost_cathode = -91;
constexpr int lost_cathode_probe = -92;
constexpr int too_many_steps = -94;
constexpr int behind_end = -95;
constexpr int no_reference = -99;
constexpr int table_lo = -100;          // range of the steering table STAT
constexpr int table_hi = 100;

// Waiting to be born: at the cathode (-6 .. -1 but -4), or a secondary electron waiting at
// the aperture wall that released it (-4).  Only the particles at the cathode make a
// cathode emission (its flag, the cathode position, the mirror charges).
constexpr bool waiting_to_start(int code) { return code >= waiting_passive_probe && code <= waiting; }
constexpr bool waiting_at_cathode(int code) { return waiting_to_start(code) && code != secondary_waiting; }
}  // namespace status

// Return codes of a push (single-particle tracker and time-step loop).
namespace push_code {
constexpr int ok = 0;
constexpr int end_reached = 1;
constexpr int aperture = 2;
constexpr int below_zmin = 3;
constexpr int behind_end = 4;
constexpr int max_steps = 5;
constexpr int stopped = 6;
}  // namespace push_code

// One line of the status table: a code, or a range of codes of one kind, and its meaning.
struct StatusCode {
  int lo, hi;    // the codes lo..hi
  bool tracked;  // pushed in every step
  const char* meaning;
};

// The status codes in ascending order; a code not listed is not used.
extern const StatusCode status_codes[];
extern const int n_status_codes;

// True for a code of the table above.  The distribution reader refuses every other code,
// so that a particle file only ever holds codes the programs know (and a dump, written in
// four columns, reads back).
bool defined_status(int code);

// 1 for a probe code (0, 3, 6, ..., 33 and -3, -6, -14, -17, -20, -22, -86, -90, -92),
// else 0.
int probe_count(int code);

// Turns the return code of a push of the current particle (vector.act_part / iact_part)
// into its status: losses on an aperture, below Z_MIN, backwards motion with L_RM_BACK,
// the single-particle failures; removes the charge of a lost particle from the
// space-charge bookkeeping and warns when the reference particle (number 0) is lost.
void check_stat(int code);

// The charge of the particles lost while the particles of a time step are pushed.  Every
// particle of a step sees the space-charge field of the charge the step started with;
// the step's losses rescale the bunch charge and the field once, after the last push
// (settle_step_losses), so that the field does not depend on the order in which the
// particles are pushed nor on how they are split over the processes.  Outside a step a
// loss rescales at once.
void open_step_losses();
// This process's part of the charge lost in the step (nC); sync_after makes it the sum
// over all processes.
double& step_lost_charge();
// Rescales the bunch charge and the space-charge field by the charge lost in the step
// and ends the step's bookkeeping.
void settle_step_losses();

// Explains on standard output why the current particle (the reference) was lost.
void lost_ref();

// Makes every active particle farther than d_debunch from the mean z of the last step
// passive (probe codes 0, others 1) and removes its charge; nothing while particles
// still wait at the cathode.  Collective: each process looks at its own block, in rank
// order, and all end with the same space-charge scaling state.
void check_debunch();

// Counts all slots by species and status, prints the particle statistics and stores the
// counts in deck::scan.
void statistics();

}  // namespace kvora::core
