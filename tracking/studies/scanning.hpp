// Record `scanning`: the parameter scan of deck group SCAN (the figures of merit FOM are
// shared with group ERROR) and the two modes the deck reader derives from it.
#pragma once

#include <string>

#include "tracking/core/farray.hpp"

namespace kvora::studies {

namespace core = ::kvora::core;

struct Scanning {
  std::string SCAN_PARA;       // 40 characters: NAME, NAME(n) or NAME(k,n) of the scanned value
  double S_MIN{};              // first set value, in the deck unit of the scanned value
  double S_MAX{};              // last set value
  int S_NUMB{};                // number of set values
  double S_ZMIN{};             // m, start of the z window (L_MIN, L_MAX)
  double S_ZMAX{};             // m, end of the z window; end of tracking in the window mode
  int S_DZ{};                  // output points in the z window
  bool O_MIN{};                // search the set value of the smallest FOM(1)
  bool O_MAX{};                // search the set value of the largest FOM(1)
  bool O_MATCH{};              // search the set value where FOM(1) comes closest to MATCH_VALUE
  bool L_MIN{};                // per set value, the smallest FOM(1) inside the z window
  bool L_MAX{};                // per set value, the largest FOM(1) inside the z window
  double MATCH_VALUE{};        // target of O_MATCH, in the unit of FOM(1)
  int O_DEPTH{};               // rounds of the optimum search
  core::FArray<std::string, 1, 10> FOM;  // 40 characters each, figure-of-merit phrases; "?" unused
  bool z_window{};             // window mode: L_MIN or L_MAX
  bool optimum_search{};       // one of O_MIN, O_MAX, O_MATCH is on
};

extern Scanning scanning;

void reset_scanning();

// Phases (mode 1), scans (2) or phases then scans (3) every cavity between phi_lo and
// phi_hi (rad) with npts points.
void phas_scan(double phi_lo, double phi_hi, int npts, int mode);
void ini_scan();
void set_scan();
void update_scan();

}  // namespace kvora::studies
