/*
 * Turns the outcome of a push into a status code and takes the charge of particles that drop out
 * off the space-charge bookkeeping. check_stat and check_debunch choose the new code and hand the
 * charge to remove_charge, which saves it in step_losses while a step is open and otherwise
 * rescales at once. A step therefore runs open_step_losses, the pushes with their check_stat
 * calls, the summing over processes through step_lost_charge, then settle_step_losses. statistics
 * and lost_ref change no code: the first counts particles over all processes, the second explains
 * a loss to the user.
 */
#include "tracking/core/status.hpp"

#include <array>
#include <cmath>
#include <iostream>
#include <span>
#include <string>

#include "tracking/core/particles.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/ring_grid.hpp"

namespace kvora::core {

const StatusCode status_codes[] = {
    {-99, -99, false, "no particle: first record of a file without a reference particle"},
    {-95, -95, false, "single-particle tracking started at or behind its end position"},
    {-94, -94, false, "single-particle tracking took more than MAX_STEP steps"},
    {-92, -92, false, "probe particle held back by the cathode field"},
    {-91, -91, false, "held back by the cathode field"},
    {-90, -90, false, "probe particle lost below Z_MIN"},
    {-89, -89, false, "lost below Z_MIN"},
    {-86, -86, false, "probe particle moving backwards (L_RM_BACK)"},
    {-85, -85, false, "moving backwards (L_RM_BACK)"},
    {-31, -30, false, "discarded by the user"},
    {-22, -22, false, "probe secondary electron lost on an aperture"},
    {-21, -12, false, "lost on an aperture"},
    {-6, -6, false, "passive probe particle waiting at the cathode, born as 0"},
    {-5, -5, false, "passive particle waiting at the cathode, born as 1"},
    {-4, -4, false, "secondary electron not yet started"},
    {-3, -3, false, "probe particle waiting at the cathode, born as 3"},
    {-2, -2, false, "waiting at the cathode, born as 4"},
    {-1, -1, false, "waiting at the cathode, born as 5"},
    {0, 0, true, "passive probe particle"},
    {1, 1, true, "passive particle (lost out of the bunch)"},
    {2, 2, true, "active particle"},
    {3, 3, true, "active probe particle"},
    {4, 4, true, "active particle marked as crossing over"},
    {5, 5, true, "active particle"},
    {6, 37, true, "secondary electron"},
};
const int n_status_codes = static_cast<int>(sizeof(status_codes) / sizeof(status_codes[0]));

// A linear search with both ends of a row included; a code in a gap, such as -10 between -12 and
// -6, is refused, and so is 38.
bool defined_status(int code) {
  for (int i = 0; i < n_status_codes; ++i)
    if (code >= status_codes[i].lo && code <= status_codes[i].hi) return true;
  return false;
}

namespace {

using deck::contrl;
using deck::input;

// The probe codes over the range of the steering table.
constexpr std::array<bool, 201> make_probe_table() {
  // The index is code + 100, so -100..100 maps to 0..200; code -92 sits at entry 8.
  std::array<bool, 201> t{};
  for (int c = 0; c <= 33; c += 3) t[c + 100] = true;
  for (int c : {-3, -6, -14, -17, -20, -22, -86, -90, -92}) t[c + 100] = true;
  return t;
}
constexpr std::array<bool, 201> probe_table = make_probe_table();

// A probe code among the tracked ones: 0, 3, 6, ..., 33.
bool tracked_probe(int s) { return s >= 0 && s <= 33 && s % 3 == 0; }

struct StepLosses {
  bool open = false;
  double charge = 0.0;  // nC
};
StepLosses step_losses;

// The particle leaves the bunch: its charge no longer counts for the space-charge field
// (from the end of the step, when one is being pushed).
void remove_charge(double q) {
  if (step_losses.open) {
    step_losses.charge += q;
  } else {
    // q_scale() takes no arguments, so the change must be in dq_pending first; it is negative
    // because the charge is leaving.
    diagnostics::emitt.dq_pending = -q;
    spacecharge::q_scale();
  }
  // Both flags are raised even when the rescaling is put off to settle_step_losses, which does not
  // set them.
  contrl.l_rescale = true;
  spacecharge::grid.l_bunch_changed = true;
}

void line(const std::string& s) { std::cout << s << '\n'; }

}  // namespace

void open_step_losses() { step_losses = {true, 0.0}; }

// Returned by reference so that the sum over the processes can replace the local part; this must
// happen before settle_step_losses, which resets it to 0.
double& step_lost_charge() { return step_losses.charge; }

void settle_step_losses() {
  const double q = step_losses.charge;
  // Cleared before the early return, so that the step is closed even when nothing was lost and
  // later losses rescale at once.
  step_losses = {};
  if (q == 0.0) return;
  diagnostics::emitt.dq_pending = -q;
  spacecharge::q_scale();
}

int probe_count(int code) {
  if (code < status::table_lo || code > status::table_hi) return 0;
  return probe_table[code + 100] ? 1 : 0;
}

// The chosen case changes the copy s, which is written back once, while p keeps the probe property
// of the old code. Cases that return early skip the charge removal, the reference warning and the
// capture.
void check_stat(int code) {
  auto& rec = vector.act_part;
  auto& irec = vector.iact_part;
  int s = irec(kStatus);
  const int p = probe_count(s);
  bool remove = false;

  // Tested before the push code, so it applies even after a successful push; a backward particle
  // that also hit an aperture gets -85 or -86 and is not added to the landf_lost sums.
  if (contrl.L_RM_BACK && s >= 0 && rec(kPz) < 0.0) {
    s = p == 1 ? status::backward_probe : status::backward;
    remove = true;
  } else {
    switch (code) {
      case push_code::ok:
      case push_code::end_reached:
        return;
      case push_code::aperture: {
        // Subtracting 20 keeps the kind readable in the lost code: 5 becomes -15 and probe 3
        // becomes -17. A secondary could land on a tracked code (35 - 20 = 15), so secondaries
        // share -21, or -22 for probes.
        if (s < status::first_secondary)
          s -= status::aperture_shift;
        else
          s = p == 1 ? status::lost_aperture_probe : status::lost_aperture_other;
        const int species = irec(kSpecies);
        const double e0_mev =
            (species >= 1 && species <= n_species) ? konstanten(species, kRestEnergyMev) : 0.0;
        deck::zdump.landf_lost += 1.0;
        // Kinetic energy times charge magnitude, in nC MeV = mJ: an electron record with gamma 3
        // and -0.001 nC adds 2 x 0.001 x 0.511003 = 0.001022. An index outside the species table
        // adds 0.
        deck::zdump.landf_lost_energy += (rec(kGamma) - 1.0) * std::abs(rec(kCharge)) * e0_mev;
        remove = true;
        break;
      }
      case push_code::below_zmin:
        s = tracked_probe(s) ? status::lost_zmin_probe : status::lost_zmin;
        remove = true;
        break;
      case push_code::behind_end:
        // The charge is kept and no warning is printed; lost_ref recognises this code and words
        // the failure.
        irec(kStatus) = status::behind_end;
        return;
      case push_code::max_steps:
        irec(kStatus) = status::too_many_steps;
        return;
      default:  // the stop flag: the status stays
        break;
    }
  }
  irec(kStatus) = s;
  if (remove) remove_charge(rec(kCharge));

  // The waiting codes -6..-1 lie above lost_last and do not count as a loss.
  if (irec(kNumber) == 0 && s < status::lost_last) {
    ++input.n_warnings;
    line("");
    line(fline("(5X,A,1PG12.4,A)", to_width("WARNING: Lost reference particle at  z =", 45),
               rec(kZ), " m"));
    line("");
  }

  // The capture at the output plane becomes the state at the start of the step.
  if (contrl.LOCAL_EMIT) capture_present_state(irec(kNumber));
}

// Reads the status that check_stat has stored, so it must run after it. It only prints, even the
// stop message, and returns normally.
void lost_ref() {
  const auto& rec = vector.act_part;
  const int s = vector.iact_part(kStatus);
  line("");
  line(fline("(5X,A,1PG12.4,A)", "particle position                 z = ", rec(kZ), " m"));
  if (s == status::behind_end) {
    line("     particle starts behind Zstop");
  } else if (s == status::too_many_steps) {
    line(fline("(5X,A,I8,A)", "more than ", input.MAX_STEP, " iterations"));
  } else if (s == status::lost_zmin || s == status::lost_zmin_probe) {
    line("     particle travels backwards");
  } else if (s >= -20 && s <= status::lost_first_cleaned) {
    line("     particle radius is larger than aperture");
  } else {
    line(fline("(5X,A,I3)", "particle status: ", s));
  }
  if (contrl.CHECK_REF_PART) {
    line("     Program stops");
    line("");
  }
}

void check_debunch() {
  if (contrl.l_emission) return;
  const double zc = diagnostics::emitt.cen_z0;
  const double dmax = deck::bunch.d_debunch;
  auto& procs = core::procs();
  const Block b = procs.block(input.n_particles);
  auto& em = diagnostics::emitt;
  auto& sp = spacecharge::spch;
  auto& grid = spacecharge::grid;
  // The processes take their turns in rank order: each removes the charge of its own
  // particles from the scaling state the one before it left, and hands it on.
  for (int turn = 0; turn < procs.size(); ++turn) {
    if (turn == procs.rank()) {
      for (int i = b.lo; i <= b.hi; ++i) {
        int& s = vector.iparticles(kStatus, i);
        // Passive, waiting and lost codes are skipped, so repeated calls do not take the charge of
        // a particle already made passive off again.
        if (s < status::active_plain) continue;
        // A particle at exactly d_debunch stays active. With a mean of 1.0 and a limit of 0.01,
        // one at 1.02 goes from code 5 to 1, or from 3 to 0.
        if (std::abs(vector.particles(kZ, i) - zc) <= dmax) continue;
        s = probe_count(s) == 1 ? status::passive_probe : status::passive;
        remove_charge(vector.particles(kCharge, i));
      }
    }
    // Every process must get here in each turn, even with an empty block, because all take part in
    // the broadcast; the next rank then rescales from these values.
    procs.broadcast_all(turn, sp.er_scale, sp.ez_scale, sp.cez, em.q_total(0), contrl.l_rescale,
                        grid.l_bunch_changed);
  }
}

// One particle can enter several counts: code 6 is active, a probe and a first-generation
// secondary. The printed numbers therefore need not add up to the number on the stack.
void statistics() {
  std::array<int, n_species + 1> by_species{};
  std::array<int, 11> generation{};
  int n_active = 0, n_backward = 0, n_sec_waiting = 0, n_sec_active = 0;
  int n_cathode = 0, n_passive = 0, n_probe = 0, n_lost_zmin = 0, n_lost_field = 0;
  int n_lost_aperture = 0, n_user = 0;

  const Block b = procs().block(input.n_particles);
  for (int i = b.lo; i <= b.hi; ++i) {
    const int species = vector.iparticles(kSpecies, i);
    const int s = vector.iparticles(kStatus, i);
    if (species >= 1 && species <= n_species) ++by_species[species];
    if (s > 1) ++n_active;
    if ((s >= 0 && vector.particles(kPz, i) < 0.0) || s == status::backward ||
        s == status::backward_probe)
      ++n_backward;
    if (s == status::secondary_waiting) ++n_sec_waiting;
    // Generations: 3g+3 (probe) and 3g+5 for g = 1..9, then 33 and 35.
    if (s >= 6 && s <= 35 && (s % 3 == 0 || s % 3 == 2)) {
      ++n_sec_active;
      // Integer division turns 6 and 8 into 1, 30 and 32 into 9, and 33 and 35 into 10.
      ++generation[std::min((s - 3) / 3, 10)];
    }
    if (s == -1 || s == -3 || s == -5 || s == -6) ++n_cathode;
    if (s == 0 || s == 1) ++n_passive;
    if (tracked_probe(s) || s == -3 || s == -6 || s == -86 || s == -92) ++n_probe;
    if (s == status::lost_zmin || s == status::lost_zmin_probe) ++n_lost_zmin;
    if (s == status::lost_cathode || s == status::lost_cathode_probe) ++n_lost_field;
    if (s >= -21 && s <= -12) ++n_lost_aperture;
    if (s == status::discarded_user || s == status::discarded_user2) ++n_user;
  }
  // The counts of the whole bunch, on every process.
  procs().sum(std::span<int>(by_species));
  procs().sum(std::span<int>(generation));
  procs().sum_all(n_active, n_backward, n_sec_waiting, n_sec_active, n_cathode, n_passive, n_probe,
                  n_lost_zmin, n_lost_field, n_lost_aperture, n_user);

  auto count_line = [](const std::string& label, int n) {
    line("     " + label + fmt_i(n, 10));
  };
  line("");
  line("     Particle Statistics: ");
  line("");
  line("");
  if (diagnostics::emitt.n_discarded != 0) {
    count_line("Total number of discarded particles    = ", diagnostics::emitt.n_discarded);
    line("");
  }
  count_line("Total number of particles on stack     = ", input.n_particles);
  static const char* const species_labels[4] = {
      "Electrons (total)                      = ", "Positrons                              = ",
      "Protons                                = ", "Hydrogen ions                          = "};
  for (int k = 1; k <= 4; ++k)
    if (by_species[k] != 0) count_line(species_labels[k - 1], by_species[k]);
  for (int type = 1; type <= 10; ++type)
    if (by_species[4 + type] != 0)
      count_line("Ions type " + fmt_i(type, 2) + std::string(27, ' ') + "= ", by_species[4 + type]);
  if (n_sec_waiting != 0) count_line("secondary electrons, not yet started   = ", n_sec_waiting);
  if (n_sec_active != 0) count_line("active, secondary electrons            = ", n_sec_active);
  for (int g = 1; g <= 10; ++g) {
    if (generation[g] == 0) continue;
    const std::string label =
        g < 10 ? std::to_string(g) + ". generation secondary electrons" : "10. or higher generation";
    // Two more leading spaces and a label two characters shorter keep the equals sign in the
    // column of the other lines: 7 + 37 = 5 + 39.
    line("       " + to_width(label, 37) + "= " + fmt_i(generation[g], 10));
  }
  count_line("particles at the cathode               = ", n_cathode);
  count_line("active particles                       = ", n_active);
  count_line("passive particles (lost out of bunch)  = ", n_passive);
  count_line("probe particles                        = ", n_probe);
  count_line("backward traveling particles           = ", n_backward);
  count_line("particles lost with z<Zmin             = ", n_lost_zmin);
  count_line("particles lost due to cathode field    = ", n_lost_field);
  count_line("particles lost on aperture             = ", n_lost_aperture);
  if (n_user != 0) count_line("particels discarded by user            = ", n_user);

  auto& sc = deck::scan;
  sc.n_active = n_active;
  sc.n_backward = n_backward;
  sc.n_electrons = by_species[kElectron];
  sc.n_sec_waiting = n_sec_waiting;
  sc.n_sec_active = n_sec_active;
  for (int g = 1; g <= 10; ++g) sc.n_generation(g) = generation[g];
  sc.n_lost_aperture = n_lost_aperture;
  sc.n_lost_zmin = n_lost_zmin;
}

}  // namespace kvora::core
