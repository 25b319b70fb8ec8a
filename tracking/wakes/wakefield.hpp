// Records of the wake elements (at most 500) of deck groups WAKE and CSR:
//   `wakefield` per element its position, axes, wake file, kind and binning settings
//   `csr`       the settings that only group CSR lists, and the vertical flag of each
//               dipole
// Lengths in m.
#pragma once

#include <string>

#include "tracking/core/farray.hpp"

namespace kvora::wakes {

namespace core = ::kvora::core;

constexpr int max_wakes = 500;

template <class T>
using PerWake = core::FArray<T, 1, max_wakes>;

struct Wakefield {
  PerWake<std::string> WK_TYPE;      // 40 characters, wake kind keyword
  PerWake<std::string> WK_FILENAME;  // 150 characters, wake-function file; blank ends the list
  PerWake<double> WK_SCALING;        // factor applied to the kick
  PerWake<std::string> WK_TESTFILE;  // 150 characters, file of the sampled wake; "undefined": none
  PerWake<double> WK_X;              // m, transverse position of the element's origin, x
  PerWake<double> WK_Y;              // m, y
  PerWake<double> WK_Z;              // m, position on the beam line and of its output point
  PerWake<double> WK_EX;             // longitudinal axis direction, x component (any length)
  PerWake<double> WK_EY;             // y component
  PerWake<double> WK_EZ;             // z component
  PerWake<double> WK_HX;             // direction fixing the element's x axis, x component
  PerWake<double> WK_HY;             // y component
  PerWake<double> WK_HZ;             // z component
  PerWake<double> WK_EQUI_GRID;      // bin grid: 1 equidistant, 0 equal charge, mixed in between
  core::FArray<bool, 0, max_wakes> WK_SCREEN;  // particle dump at the wake point; entry 0: no element
  PerWake<int> WK_N_BIN;             // bins of the projected bunch
  PerWake<int> WK_IP_METHOD;         // 0 nearest bin, 1 triangular, 2 Gaussian smoothing
  PerWake<double> WK_SMOOTH;         // smoothing parameter of the line density
  PerWake<double> WK_SIGMA_MIN;      // m, lower limit of the smoothing width
  PerWake<int> WK_SUB;               // sub-bins per bin
  int n_wake{};                      // number of wake elements
};

struct Csr {
  bool LCSR{};                       // the first beam report of the distribution runs with space charge
  bool LCSROUT{};                    // accepted, not used
  double CSRSIGMA{};                 // accepted, not used
  int CSRFILTERTYPE{};               // accepted, not used
  int CSRFILTERN{};                  // accepted, not used
  core::FArray2<double, 1, 2, 1, max_wakes> ZRANGE;  // m, accepted, not used
  PerWake<bool> SPCH_ON;             // accepted, not used
  int CSRFILTERMEANN{};              // accepted, not used
  int CSRPASSN{};                    // accepted, not used
  int POSSMOOTHN{};                  // accepted, not used
  bool LCSRPOSSMOOTH{};              // accepted, not used
  core::FArray<bool, 1, 500> d_vertical;  // per dipole: vertical dipole (set by the dipole set-up)
};

extern Wakefield wakefield;
extern Csr csr;

// Back to the program-start state.
void reset_wakes();

// Applies the kick of the wake element at the present output point to all particles;
// iwake := its index, 0 when none matches.
void wake_kick(int& iwake);

}  // namespace kvora::wakes
