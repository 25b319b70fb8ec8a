// The output tables of a run: `<project>.<kind>.<run>` text files in the working
// directory, each reached by its writer through a fixed unit number.  open_sav_file
// names and opens the tables the deck's output switches ask for (at every scan point);
// clos_sav_file closes them at the end of a loop pass and lists what was saved where.
#pragma once

#include <string>

#include "tracking/core/farray.hpp"

namespace kvora::core {

// Units of the output tables.
namespace table_unit {
constexpr int xemit = 10, yemit = 11, zemit = 12;  // emittance tables
constexpr int ref = 13;       // reference particle
constexpr int tcheck = 14;    // space-charge scaling check
constexpr int track = 15;     // probe-particle tracks
constexpr int scan = 16;      // scan results
constexpr int landf = 17;     // lost and found
constexpr int pscan = 20;     // phase scan
constexpr int cathode = 22;   // space-charge field at the cathode
constexpr int cemit = 23;     // core emittance
constexpr int xemit2 = 24, yemit2 = 25, zemit2 = 35;  // second emittance tables
constexpr int larmor = 26;    // Larmor angle
constexpr int density = 27;   // beam density
constexpr int tremit = 28;    // trace-space emittance
constexpr int sigma = 29;     // sigma matrix
constexpr int fields = 30;    // cavity fields
constexpr int lost = 32;      // lost particles
constexpr int subemit = 34;   // cross-over or sub-ensemble emittance
}  // namespace table_unit

// Longest table name: the name of a table must fit its 80 characters.
constexpr std::size_t table_name_length = 80;

// Stops the run when the name of an output (a table, a study file, a particle dump) is
// longer than table_name_length: cut short, it would name another file.
void refuse_long_output_name(const std::string& name);

// Record `filenames`: the name of every table of the last opening, and one flag.
struct Filenames {
  FArray<std::string, 1, 3> emit_names;   // x, y and z emittance tables
  std::string core_name;                  // core-emittance table
  std::string cross_name;                 // emittance table without cross-over particles
  std::string sub_name;                   // sub-ensemble emittance table
  std::string track_name;                 // probe-particle track table
  std::string scan_name;                  // scan table
  std::string ref_name;                   // reference table
  std::string tcheck_name;                // space-charge scaling table
  std::string landf_name;                 // lost-and-found table
  std::string pscan_name;                 // phase-scan table
  std::string cathode_name;               // cathode table
  FArray<std::string, 1, 3> emit2_names;  // second x, y and z emittance tables
  std::string larmor_name;                // Larmor-angle table
  std::string density_name;               // beam-density table
  std::string tremit_name;                // trace-space emittance table
  bool l_cathode_open = false;            // the cathode table was opened in this pass
  std::string sigma_name;                 // sigma-matrix table
  std::string fields_name;                // cavity-field table
  std::string lost_name;                  // lost-particle table
};
extern Filenames filenames;

// Name of a table: the project name up to its first blank, the kind text (".Xemit."),
// the run number in three digits (`fnames.run_text`).
std::string table_name(const std::string& kind);

// Writes `fnames.run_text` from RUN and stops the program (through guard_output_file)
// when a table that open_sav_file would open now is an input of the run.  Before the
// set-up (`before_set_up`), the tables whose switches the set-up decides (scan, second
// emittance and cavity-field tables) are checked whatever their switches hold.
void guard_table_names(bool before_set_up);

// Writes `fnames.run_text` from RUN and opens every table its switch asks for (see the
// table in output_tables.cpp); writes the first line of the lost-and-found table.  A
// table that is already open under the same name stays open where it stands; a unit
// that held another name is closed first.  A table that cannot be opened, or whose name
// does not fit 80 characters, stops the program; one that is an input of the run stops it
// before any table is touched.
void open_sav_file();

// Closes the tables selected by the switches as they stand now (the cathode table by
// l_cathode_open, the scan table by l_scan_done) and lists them on standard output.
void clos_sav_file();

void reset_filenames();

}  // namespace kvora::core
