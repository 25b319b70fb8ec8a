// Scan bookkeeping: the line of the scan table after each run, the optimum search with
// its refinement passes and end extensions, the next scan value, and the running optimum
// of the z-window mode.
#include <cmath>
#include <iostream>
#include <ostream>

#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/studies/scan_state.hpp"
#include "tracking/studies/scanning.hpp"

namespace kvora::studies {

namespace {

using deck::contrl;

// Two scan values closer than this are the same value (a refinement pass skips the value
// of the best run it is centred on).
constexpr double same_value = 1.0e-14;
// Extensions beyond the ends of the scan range, at most, in one scan.
constexpr int max_extensions = 10;

// State of the optimum search.
struct Search {
  double I_OPTI = 0.0;  // scan value of the best run so far (the mean of a plateau)
  double V_OPTI = 0.0;  // its figure: FOM(1), or its distance from MATCH_VALUE
  int LAST = 0;         // consecutive runs on the present plateau; 0 after a worse run
  int BOU_COU = 0;      // extensions beyond the ends so far
  double SET_OLD = 0.0; // best value when the present refinement pass began
};
Search search;

void write_scan_line() {
  static const core::Layout line("(1P,12E17.8)");
  const Scanning& s = scanning;
  const UpdateScan& u = updatescan;
  auto f = [&](int k) { return s.z_window ? u.fom_opt(k) : fom_value(k); };
  std::ostream& os = core::unit(scan_table_unit);
  const double z = s.z_window ? u.z_opt : diagnostics::emitt.cen_z;
  const bool ok = line.write(os, scan_mod.set_value, z, f(1), f(2), f(3), f(4), f(5), f(6), f(7), f(8), f(9),
                             f(10)) &&
                  static_cast<bool>(os.flush());
  if (!ok) core::stop_on_failed_write();
  if (!ok) core::fatal({"", "          Error writing scanning data", "          Program stops", ""});
}

void keep_optimum() {
  const Scanning& s = scanning;
  UpdateScan& u = updatescan;
  double v = s.z_window ? u.fom_opt(1) : fom_value(1);
  if (s.O_MATCH) v = std::fabs(v - s.MATCH_VALUE);
  Search& o = search;
  if (u.first_run) {
    o.I_OPTI = scan_mod.set_value;
    o.V_OPTI = v;
    o.LAST = 1;
    o.BOU_COU = 0;
    u.first_run = false;
    return;
  }
  const bool better = s.O_MAX ? v > o.V_OPTI : v < o.V_OPTI;
  if (better) {
    o.I_OPTI = scan_mod.set_value;
    o.V_OPTI = v;
    o.LAST = 1;
  } else if (v == o.V_OPTI && o.LAST > 0) {
    // A plateau of consecutive equal runs: its best value is the mean of their values.
    o.I_OPTI = (o.I_OPTI * o.LAST + scan_mod.set_value) / (o.LAST + 1);
    ++o.LAST;
  } else {
    o.LAST = 0;
  }
}

void start_next_run() {
  ScanMod& m = scan_mod;
  *m.set_point = m.norm * m.set_value;
  std::cout << core::fline("(1x,74('-'))", {}) << '\n'
            << '\n'
            << core::fline("(5x,'Scanning set point:               ',1PG14.6)", m.set_value) << '\n'
            << '\n';
  updatescan.first_step = true;
  contrl.l_space_charge = false;
  contrl.l_stop = false;
  contrl.LMIRROR = save_log.LMIRROR;
  contrl.L_CURVED_CATHODE = save_log.L_CURVED_CATHODE;
  scan_rescale();
}

void end_scan() {
  scanning.S_NUMB = 0;
  contrl.LSCAN = false;
  contrl.l_scan_done = true;
}

// The next value of a scan with an optimum search (r values left in the pass).
void next_with_search() {
  Scanning& s = scanning;
  ScanMod& m = scan_mod;
  UpdateScan& u = updatescan;
  Search& o = search;
  const int n = u.n_points;
  double d = m.d_set;
  int r = s.S_NUMB - 1;
  for (;;) {
    if (r == 0) {
      // The pass is complete.
      s.S_MAX = m.set_value;
      const int depth = s.O_DEPTH;
      s.O_DEPTH = depth - 1;
      if (depth <= 1) return end_scan();
      if (o.I_OPTI == s.S_MIN || o.I_OPTI == m.set_value) {
        // The best value lies on an end: one run a step beyond it; the extension does not
        // use up a pass.
        if (o.I_OPTI == s.S_MIN) {
          m.set_value = o.I_OPTI - 2.0 * d;
          s.S_MIN = o.I_OPTI - d;
        } else {
          m.set_value = o.I_OPTI;
          s.S_MAX = o.I_OPTI + d;
        }
        ++o.BOU_COU;
        s.O_DEPTH = depth;
        r = 1;
        if (o.BOU_COU > max_extensions) return end_scan();
      } else {
        // Refinement: the n values that cut [best - d, best + d] into n + 1 parts.
        o.SET_OLD = o.I_OPTI;
        u.refining = true;
        s.S_MIN = o.I_OPTI - d;
        s.S_MAX = o.I_OPTI + d;
        m.set_value = o.I_OPTI - d;
        m.d_set = d * 2.0 / (n + 1);
        d = m.d_set;
        r = n;
      }
    }
    // Advance.
    if (r == 0) return end_scan();
    ++deck::input.RUN;
    m.set_value += d;
    if (u.refining && std::fabs(m.set_value - o.SET_OLD) < same_value) {
      // The best value of the previous pass has been run already.
      --r;
      continue;
    }
    s.S_NUMB = r;
    return start_next_run();
  }
}

}  // namespace

void reset_scan_search() { search = Search{}; }

void set_scan() {
  Scanning& s = scanning;
  write_scan_line();
  if (s.optimum_search) keep_optimum();
  deck::Zdump& zd = deck::zdump;
  zd.landf_lost = zd.landf_lost_energy = zd.landf_gain = 0.0;

  if (s.optimum_search) return next_with_search();
  --s.S_NUMB;
  if (s.S_NUMB <= 0) return end_scan();
  ++deck::input.RUN;
  scan_mod.set_value += scan_mod.d_set;
  start_next_run();
}

void update_scan() {
  const Scanning& s = scanning;
  UpdateScan& u = updatescan;
  const double f1 = fom_value(1);
  const bool take = u.first_step || (s.L_MIN && f1 < u.fom_opt(1)) || (s.L_MAX && f1 > u.fom_opt(1));
  if (!take) return;
  u.z_opt = diagnostics::emitt.cen_z;
  for (int k = 1; k <= 10; ++k) u.fom_opt(k) = fom_value(k);
  u.first_step = false;
}

}  // namespace kvora::studies
