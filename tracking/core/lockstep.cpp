/*
 * Merges per-process step results into shared state, and compares that state bit for bit between
 * the processes. sync_after sums flags and lost charge and writes the merged values back to the
 * global records, from which lockstep_digest later builds an ordered list of named values.
 * compare_digests exchanges those values as integers and stops at the first mismatch. Both
 * exchanges are collective, so every process must reach them in the same order.
 */
#include "tracking/core/lockstep.hpp"

#include <cstdint>
#include <cstring>
#include <span>

#include "tracking/cavities/cavity.hpp"
#include "tracking/core/particle_messages.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/status.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/ring_grid.hpp"

namespace kvora::core {

namespace {

// A 64-bit checksum (FNV-1a) of values, carried in a double by its bits.
class Checksum {
 public:
  // Hashes the raw bytes, so order and type both count: the int 1 and the double 1.0 give
  // different sums. T must be trivially copyable and free of padding, whose bytes could differ
  // between equal values.
  template <class T>
  void add(const T& v) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    for (unsigned char c : b) h_ = (h_ ^ c) * 1099511628211ull;
  }
  // The result may be any bit pattern, even a NaN, so it is fit only for comparison by bits, not
  // for arithmetic.
  double value() const {
    double d;
    std::memcpy(&d, &h_, sizeof d);
    return d;
  }

 private:
  std::uint64_t h_ = 14695981039346656037ull;
};

std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// A range test: it relies on every status code between the two named ones also being a waiting
// state.
bool waiting(int s) { return s >= status::waiting_passive_probe && s <= status::waiting; }

}  // namespace

// A second call in the same step would sum charges that are already totals, multiplying the lost
// charge by the number of processes.
void sync_after() {
  auto& procs = core::procs();
  if (procs.size() == 1) {
    join_particle_messages(0);  // printed when met
    return;
  }
  auto& contrl = deck::contrl;
  auto& grid = spacecharge::grid;
  // One message: the flags as counts of the processes that raised them, the charge lost
  // on every process, and the number of messages every process keeps.
  double v[8] = {static_cast<double>(contrl.l_rescale),       static_cast<double>(contrl.l_emission),
                 static_cast<double>(contrl.l_sec_waiting),   static_cast<double>(grid.l_bunch_changed),
                 static_cast<double>(contrl.l_stop),          static_cast<double>(!contrl.l_all_crossed),
                 step_lost_charge(),                          static_cast<double>(kept_particle_messages())};
  procs.sum(std::span<double>(v, 8));
  // After the sum each flag is a count, so above zero means at least one process raised it. The
  // crossed flag was sent negated: if one of four processes still has particles short of the
  // plane, v[5] is 1 and the flag becomes false everywhere.
  contrl.l_rescale = v[0] > 0.0;
  contrl.l_emission = v[1] > 0.0;
  contrl.l_sec_waiting = v[2] > 0.0;
  grid.l_bunch_changed = v[3] > 0.0;
  contrl.l_stop = v[4] > 0.0;
  contrl.l_all_crossed = v[5] == 0.0;
  step_lost_charge() = v[6];
  join_particle_messages(static_cast<int>(v[7]));
}

// Entries are matched by position and the first difference is reported, so the order must be alike
// on every process. Plain quantities come first so that a mismatch names one of them before a
// checksum.
std::vector<DigestEntry> lockstep_digest(bool whole_table) {
  const auto& input = deck::input;
  const auto& contrl = deck::contrl;
  const auto& em = diagnostics::emitt;
  const auto& sp = spacecharge::spch;
  const auto& sp3 = spacecharge::spch3d;
  std::vector<DigestEntry> d = {
      {"step number", static_cast<double>(input.n_iter)},
      {"time step", input.h_step},
      {"clock", vector.t},
      {"number of particles", static_cast<double>(input.n_particles)},
      {"bunch charge", em.q_total(0)},
      {"mean z of the bunch", em.cen_z0},
      {"mean x of the bunch", em.cen_x(0)},
      {"mean gamma of the bunch", em.gamma_sc},
      {"stop flag", static_cast<double>(contrl.l_stop)},
      {"emission flag", static_cast<double>(contrl.l_emission)},
      {"flag of waiting secondary electrons", static_cast<double>(contrl.l_sec_waiting)},
      {"space-charge recompute request", static_cast<double>(contrl.l_rescale)},
      {"no-field flag", static_cast<double>(contrl.l_no_field)},
      {"output-plane flag", static_cast<double>(contrl.l_all_crossed)},
      {"radial field scale factor", sp.er_scale},
      {"longitudinal field scale factor", sp.ez_scale},
      {"space-charge field at the cathode", sp.cez},
  };
  // Several values folded into one entry. On a mismatch the message shows the checksum's bits read
  // as a double, not a scale factor.
  Checksum scale3d;
  for (double f : {sp3.ex_scale, sp3.ey_scale, sp3.ez3_scale}) scale3d.add(f);
  d.push_back({"3D field scale factors", scale3d.value()});
  Checksum cav;
  const auto& c = cavities::cavity;
  for (int j = 1; j <= c.n_cavity; ++j) cav.add(c.c_amp(j));
  d.push_back({"cavity amplitudes", cav.value()});

  // The stack order and every particle still waiting for its emission (their clocks move
  // on alike on every process); with `whole_table` every particle.
  Checksum stack;
  const auto& P = vector.particles;
  const auto& I = vector.iparticles;
  for (int row = 0; row < input.n_particles; ++row) {
    // row is a place in the stack; k is the particle found there, and it selects the column of
    // both tables.
    const int k = I(kNumber, row);
    stack.add(k);
    // Particles already under way are left out, because each process advances only its own block
    // and the other copies may lag behind.
    if (waiting(I(kStatus, k))) {
      stack.add(I(kStatus, k));
      stack.add(P(kClock, k));
    }
  }
  d.push_back({"particle stack and waiting particles", stack.value()});
  if (whole_table) {
    Checksum table;
    for (int i = 0; i < input.n_particles; ++i) {
      // Components count from 1, particles from 0.
      for (int k = 1; k <= input.n_comp; ++k) table.add(P(k, i));
      for (int k = 1; k <= input.n_icomp; ++k) table.add(I(k, i));
    }
    d.push_back({"particle table", table.value()});
  }
  return d;
}

void compare_digests(const std::vector<DigestEntry>& digest, const std::string& after) {
  auto& procs = core::procs();
  // Every value as two 32-bit halves of its bits.
  std::vector<int> mine;
  // The low half goes first; the comparison and value_of below depend on this order.
  for (const auto& e : digest) {
    const std::uint64_t b = bits(e.value);
    mine.push_back(static_cast<int>(static_cast<std::uint32_t>(b)));
    mine.push_back(static_cast<int>(static_cast<std::uint32_t>(b >> 32)));
  }
  // Each process must bring the same number of entries, since the values of process r are looked
  // up from r * m on.
  const std::vector<int> all = procs.join(std::span<const int>(mine));
  const std::size_t m = mine.size();
  for (std::size_t k = 0; k < digest.size(); ++k) {
    for (int r = 1; r < procs.size(); ++r) {
      // With 3 entries m is 6; for entry 1 of process 2, a is 2 and b is 2 * 6 + 2 = 14.
      const std::size_t a = 2 * k, b = r * m + 2 * k;
      // Comparing bits lets identical NaNs pass and tells 0.0 from -0.0, which a comparison of
      // doubles would not do.
      if (all[a] == all[b] && all[a + 1] == all[b + 1]) continue;
      auto value_of = [&](std::size_t at) {
        // The low half goes through an unsigned 32-bit type before widening; a negative int would
        // otherwise spread its sign over the high half.
        const std::uint64_t u = static_cast<std::uint32_t>(all[at]) |
                                (static_cast<std::uint64_t>(static_cast<std::uint32_t>(all[at + 1])) << 32);
        double v;
        std::memcpy(&v, &u, sizeof v);
        return fmt_e(v, 24, 16, 1);
      };
      fatal({"", "          Lockstep check after " + after + ": the " + digest[k].name +
                     " differs between the processes",
             "          process 0: " + value_of(a) + ", process " + std::to_string(r) + ": " + value_of(b),
             "          Program stops", ""});
    }
  }
}

void check_lockstep(const std::string& after, bool whole_table) {
#ifdef KVORA_LOCKSTEP_CHECK
  // Returns before the digest is built, as a single process has nothing to compare with.
  if (procs().size() == 1) return;
  compare_digests(lockstep_digest(whole_table), after);
#else
  (void)after;
  (void)whole_table;
#endif
}

}  // namespace kvora::core
