// Parameter scans and the phasing of the RF cavities.
//
// Record `scanning`: the parameter scan of deck group SCAN (the figures of merit FOM are
// shared with group ERROR) and the two modes the deck reader derives from it.
// Record `scan_mod`: the scan in progress: the one deck value it overwrites, the present
// scan value and step, the element family concerned, and the ten figures of merit.
// Record `updatescan`: the running optimum of the z-window mode and the scan flags.
// Record `save_log`: the two space-charge switches every scan run starts from.
//
//   ini_scan      once per loop pass with LSCAN: finds SCAN_PARA, sets the first value
//   set_scan      after every run: table line, optimum search, next value or end
//   update_scan   at every output point of the z window (L_MIN, L_MAX)
//   scan_rescale  sets the scanned element family up again from its deck values
//   phas_scan     auto-phasing and phase scans of the cavities before each run
#pragma once

#include <string>

#include "tracking/core/farray.hpp"

namespace kvora::studies {

namespace core = ::kvora::core;

struct Scanning {
  std::string SCAN_PARA;       // 40 characters: NAME, NAME(n) or NAME(k,n) of the scanned value
  double S_MIN{};              // first set value, in the deck unit of the scanned value
  double S_MAX{};              // last set value
  int S_NUMB{};                // number of set values (during a scan: values left in the pass)
  double S_ZMIN{};             // m, start of the z window (L_MIN, L_MAX)
  double S_ZMAX{};             // m, end of the z window; end of tracking in the window mode
  int S_DZ{};                  // output points in the z window
  bool O_MIN{};                // search the set value of the smallest FOM(1)
  bool O_MAX{};                // search the set value of the largest FOM(1)
  bool O_MATCH{};              // search the set value where FOM(1) comes closest to MATCH_VALUE
  bool L_MIN{};                // per set value, the smallest FOM(1) inside the z window
  bool L_MAX{};                // per set value, the largest FOM(1) inside the z window
  double MATCH_VALUE{};        // target of O_MATCH, in the unit of FOM(1)
  int O_DEPTH{};               // rounds of the optimum search (during a scan: rounds left)
  core::FArray<std::string, 1, 10> FOM;  // 40 characters each, figure-of-merit phrases; "?" unused
  bool z_window{};             // window mode: L_MIN or L_MAX
  bool optimum_search{};       // one of O_MIN, O_MAX, O_MATCH is on
};

// Element family of a scanned value.
enum ScanFamily : int {
  fam_run = 0,       // beam or run parameter: no element set-up
  fam_cavity = 1,    // cavities and plasma elements
  fam_solenoid = 2,
  fam_quadrupole = 3,
  fam_aperture = 4,
  fam_dipole = 5,
  fam_group = 6,     // element groups: every family but the lasers is set up again
  fam_laser = 7,
};

struct ScanMod {
  double* set_point{};  // the deck value the scan overwrites with norm * set_value
  double set_value{};   // present scan value, deck unit of the value (deg for PHI)
  double norm{1.0};     // stored value per scan value: 1, or deg -> rad for PHI
  double d_set{};       // step between two scan values (deck unit)
  int elem{};           // ScanFamily of the scanned value
  int jj{1};            // element number of the index (1 without an index)
  int j1{};             // coefficient number of P_TAPER_U(k, n) and P_TAPER_D(k, n)
  // The ten figures of merit: each points at a value the diagnostics or the end-of-run
  // statistics keep up to date (a zero for an unused "?").
  const double* fom_1{};
  const double* fom_2{};
  const double* fom_3{};
  const double* fom_4{};
  const double* fom_5{};
  const double* fom_6{};
  const double* fom_7{};
  const double* fom_8{};
  const double* fom_9{};
  const double* fom_10{};
};

struct UpdateScan {
  double z_opt{};                          // m, z of the output point kept in the z window
  core::FArray<double, 1, 10> fom_opt;     // FOM(1..10) at that point
  int n_points{};                          // S_NUMB as the deck gave it: values of one pass
  bool first_step{};                       // the next update_scan is the first of its run
  bool first_run{};                        // the next set_scan follows the first run of the scan
  bool refining{};                         // a refinement pass of the optimum search is running
};

struct SaveLog {
  bool LMIRROR{};           // mirror charges at the cathode, as when the scan was set up
  bool L_CURVED_CATHODE{};  // curved cathode, as when the scan was set up
};

extern Scanning scanning;
extern ScanMod scan_mod;
extern UpdateScan updatescan;
extern SaveLog save_log;

// Figure of merit k (1..10) of `scan_mod`: the reference itself, so that it can be set.
const double*& fom_ref(int k);
// Its present value (0 when it was never set).
double fom_value(int k);

// Program-start state of `scanning`, `scan_mod`, `updatescan`, `save_log` and of the
// state the scan and phasing routines keep between calls.
void reset_scanning();

// Phases (mode 1), scans (2) or scans after phasing (3) every cavity between phi_lo and
// phi_hi (rad) with npts points (at least 2).
void phas_scan(double phi_lo, double phi_hi, int npts, int mode);

// Sets the scan up from deck group SCAN: finds the value SCAN_PARA names (the index
// checked against the family's capacity), the figures of merit and the label file, the
// first value, the output switches and the output points.  Bad input stops the program.
void ini_scan();
// After each run of a scan: writes the line of the scan table, keeps the optimum, and
// starts the next value or ends the scan (LSCAN off).
void set_scan();
// At an output point of the z window: keeps the point where FOM(1) is smallest (L_MIN)
// or largest (L_MAX) so far in the run.
void update_scan();
// Sets the element family of the scanned value up again from the values in its record,
// and gives the space-charge switches and Z_MIN back the state the run starts from.
void scan_rescale();

// Unit of the scan table `<project>.Scan.<run>` (opened by the output tables).
constexpr int scan_table_unit = 16;
// Unit of the phase-scan table `<project>.PScan.<run>` (opened by the output tables).
constexpr int phase_scan_unit = 20;

}  // namespace kvora::studies
