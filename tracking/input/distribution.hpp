// The distribution reader: turns the particle-distribution file named by DISTRIBUTION
// (text or unformatted records, see tracking/core/dumps.hpp) into the particle tables of
// the run.
//
// It sizes and allocates the tables, reads the file (text first, unformatted when the
// text attempt fails), keeps a random share 1/N_RED of the particles (the macro charges
// grow by the inverse share), converts every particle to internal units (momenta as
// beta*gamma, z, pz and clock absolute), applies the beam changes of group NEWRUN:
//   COR_PX, COR_PY   linear x-px (y-py) correlation, mrad per rms size, replacing the
//                    one of the file
//   XRMS, YRMS, XYRMS, ZRMS (mm), TRMS (ns)   rms sizes, scaled about the mean
//   XOFF, YOFF (mm), ZOFF (m)                 offsets of the bunch centre
//   XP, YP (rad)     angles: px += XP pz, py += YP pz
//   QBUNCH (nC)      total charge      TAU (ns)  exponential emission tail
//   TOFF (ns)        clock offset of every particle and of the emission window
// places the cathode (at the bunch tail, or along the curved-cathode contour), orders the
// particles waiting at the cathode by their emission clocks, checks the start conditions,
// gives the first beam report and appends the distribution's line to the run log.
//
// A missing file, a file without particle records, a record that is cut short or holds
// no number where one is due, a species index outside 1..14, a status code the programs
// do not define, a species without rest energy, more particles than particle slots and a
// cathode in front of the bunch each stop the program with a message naming the file and,
// where it applies, the record.
#pragma once

#include <string_view>

namespace kvora::deck {

// Reads the distribution named by `distribution` (trailing blanks aside), the whole name:
// a name cut short would name another file.  The deck refuses a DISTRIBUTION longer than
// the 80 columns in which the run log lists it.
void read_phase_space(std::string_view distribution);

}  // namespace kvora::deck
