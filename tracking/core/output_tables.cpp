#include "tracking/core/output_tables.hpp"

#include <iostream>
#include <utility>
#include <vector>

#include "tracking/core/input_files.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/input/steering.hpp"

namespace kvora::core {

Filenames filenames;

namespace {

using deck::contrl;

// A cross-over window is given (the deck's l_cross; the flag itself is cleared once the
// bunch has passed the window).
bool cross_over_window() { return deck::input.CROSS_START != deck::input.CROSS_END; }

// What opening a table involves besides the file itself.
enum class Extra {
  none,
  scan,   // continued at its end when it exists and LEXTEND is set; opened once per pass
  landf,  // first line at every opening
  lost,   // unformatted records with BINARY
};

// One kind of output table.
struct TableKind {
  const char* kind;            // kind text between the project name and the run number
  int unit;
  std::string& (*name)();      // its name field in `filenames`
  bool (*wanted)();            // opened when this holds
  Extra extra;
  bool set_up_switch = false;  // its switch is decided by the set-up after the deck is read
};

// The tables in the order in which they are opened.
const TableKind table_kinds[] = {
    {".Xemit.", table_unit::xemit, [] () -> std::string& { return filenames.emit_names(1); },
     [] { return contrl.EMITS; }, Extra::none},
    {".Yemit.", table_unit::yemit, [] () -> std::string& { return filenames.emit_names(2); },
     [] { return contrl.EMITS; }, Extra::none},
    {".Zemit.", table_unit::zemit, [] () -> std::string& { return filenames.emit_names(3); },
     [] { return contrl.EMITS; }, Extra::none},
    {".ref.", table_unit::ref, [] () -> std::string& { return filenames.ref_name; },
     [] { return contrl.REFS; }, Extra::none},
    {".tcheck.", table_unit::tcheck, [] () -> std::string& { return filenames.tcheck_name; },
     [] { return contrl.TCHECKS; }, Extra::none},
    {".track.", table_unit::track, [] () -> std::string& { return filenames.track_name; },
     [] { return contrl.TRACKS; }, Extra::none},
    {".Scan.", table_unit::scan, [] () -> std::string& { return filenames.scan_name; },
     [] { return contrl.l_scan_table; }, Extra::scan, true},
    {".LandF.", table_unit::landf, [] () -> std::string& { return filenames.landf_name; },
     [] { return contrl.LANDFS; }, Extra::landf},
    {".PScan.", table_unit::pscan, [] () -> std::string& { return filenames.pscan_name; },
     [] { return contrl.PHASE_SCAN; }, Extra::none},
    {".Cathode.", table_unit::cathode, [] () -> std::string& { return filenames.cathode_name; },
     [] { return contrl.CATHODES; }, Extra::none},
    {".Cemit.", table_unit::cemit, [] () -> std::string& { return filenames.core_name; },
     [] { return contrl.C_EMITS && !contrl.C99_EMITS; }, Extra::none},
    {".C99emit.", table_unit::cemit, [] () -> std::string& { return filenames.core_name; },
     [] { return contrl.C_EMITS && contrl.C99_EMITS; }, Extra::none},
    {".Xemit2.", table_unit::xemit2, [] () -> std::string& { return filenames.emit2_names(1); },
     [] { return contrl.l_emit2; }, Extra::none, true},
    {".Yemit2.", table_unit::yemit2, [] () -> std::string& { return filenames.emit2_names(2); },
     [] { return contrl.l_emit2; }, Extra::none, true},
    {".Zemit2.", table_unit::zemit2, [] () -> std::string& { return filenames.emit2_names(3); },
     [] { return contrl.l_emit2; }, Extra::none, true},
    {".Larmor.", table_unit::larmor, [] () -> std::string& { return filenames.larmor_name; },
     [] { return contrl.LARMORS; }, Extra::none},
    {".Density.", table_unit::density, [] () -> std::string& { return filenames.density_name; },
     [] { return contrl.DENSITYS; }, Extra::none},
    {".TRemit.", table_unit::tremit, [] () -> std::string& { return filenames.tremit_name; },
     [] { return contrl.TR_EMITS; }, Extra::none},
    {".Sigma.", table_unit::sigma, [] () -> std::string& { return filenames.sigma_name; },
     [] { return contrl.SIGMAS; }, Extra::none},
    {".Fields.", table_unit::fields, [] () -> std::string& { return filenames.fields_name; },
     [] { return contrl.l_fields_table; }, Extra::none, true},
    {".Lost_Part.", table_unit::lost, [] () -> std::string& { return filenames.lost_name; },
     [] { return contrl.LCLEAN_STACK; }, Extra::lost},
    {".Cr_emit.", table_unit::subemit, [] () -> std::string& { return filenames.cross_name; },
     [] { return contrl.SUB_EMITS && cross_over_window(); }, Extra::none},
    {".Sub_emit.", table_unit::subemit, [] () -> std::string& { return filenames.sub_name; },
     [] { return contrl.SUB_EMITS && !cross_over_window(); }, Extra::none},
};

// Names of the columns of the tables whose lines a reader meets most, for the message
// that stops a run when a line would hold a number that is not finite.
const std::pair<int, std::vector<std::string>> column_names[] = {
    {table_unit::xemit, {"z", "t", "mean x", "rms x", "rms x'", "emittance x", "correlation x x'"}},
    {table_unit::yemit, {"z", "t", "mean y", "rms y", "rms y'", "emittance y", "correlation y y'"}},
    {table_unit::zemit, {"z", "t", "kinetic energy", "rms z", "energy spread", "emittance z", "correlation z E"}},
    {table_unit::ref, {"z", "t", "momentum", "dE/dz", "Larmor angle", "x", "y", "px", "py"}},
    {table_unit::landf,
     {"mean z", "particle count", "total charge", "lost charge", "lost energy", "gained energy"}},
    {table_unit::cathode,
     {"mean z", "t", "space-charge Ez at the cathode", "cavity Ez at the cathode", "total charge", "grid z min",
      "grid z max", "emission"}},
    {table_unit::larmor, {"z", "t", "mean Larmor angle", "rms Larmor angle"}},
    // The particle dumps (unit 18).
    {18, {"x", "y", "z", "px", "py", "pz", "clock", "macro charge", "species", "status"}},
};

// One entry of the closing list: the units it closes, the names it lists.
struct ClosingEntry {
  int n_units;  // 0: a line of the list that closes nothing
  int units[3];
  const char* text;
  bool (*closed)();  // the condition at closing time
  std::string& (*name)(int k);  // name of the k-th unit (0-based)
};

const ClosingEntry closing_list[] = {
    {3, {table_unit::xemit, table_unit::yemit, table_unit::zemit},
     "Emittance information saved to file    : ", [] { return contrl.EMITS; },
     [](int k) -> std::string& { return filenames.emit_names(k + 1); }},
    {1, {table_unit::landf}, "Lost & found saved to file             : ", [] { return contrl.LANDFS; },
     [](int) -> std::string& { return filenames.landf_name; }},
    {1, {table_unit::ref}, "Ref. part. information saved to file   : ", [] { return contrl.REFS; },
     [](int) -> std::string& { return filenames.ref_name; }},
    {1, {table_unit::tcheck}, "Time step information saved to file    : ",
     [] { return contrl.TCHECKS; }, [](int) -> std::string& { return filenames.tcheck_name; }},
    {1, {table_unit::track}, "Trajectories saved to file             : ",
     [] { return contrl.TRACKS; }, [](int) -> std::string& { return filenames.track_name; }},
    {1, {table_unit::scan}, "Scan data saved to file                : ",
     [] { return contrl.l_scan_done; }, [](int) -> std::string& { return filenames.scan_name; }},
    {0, {}, "Phase-space distributions logged in    : ",
     [] { return contrl.PHASES || contrl.T_PHASES; },
     [](int) -> std::string& { return deck::fnames.log_name; }},
    {1, {table_unit::pscan}, "Phase scan saved to file               : ",
     [] { return contrl.PHASE_SCAN; }, [](int) -> std::string& { return filenames.pscan_name; }},
    {1, {table_unit::cathode}, "Cathode sp. charge field saved to file : ",
     [] { return filenames.l_cathode_open; },
     [](int) -> std::string& { return filenames.cathode_name; }},
    {1, {table_unit::cemit}, "Core emittance data saved to file      : ",
     [] { return contrl.C_EMITS; }, [](int) -> std::string& { return filenames.core_name; }},
    {3, {table_unit::xemit2, table_unit::yemit2, table_unit::zemit2},
     "Correlation data saved to file         : ", [] { return contrl.l_emit2; },
     [](int k) -> std::string& { return filenames.emit2_names(k + 1); }},
    {1, {table_unit::larmor}, "Larmor angles saved to file            : ",
     [] { return contrl.LARMORS; }, [](int) -> std::string& { return filenames.larmor_name; }},
    {1, {table_unit::density}, "Beam density saved to file             : ",
     [] { return contrl.DENSITYS; }, [](int) -> std::string& { return filenames.density_name; }},
    {1, {table_unit::tremit}, "Trace space emittance saved to file    : ",
     [] { return contrl.TR_EMITS; }, [](int) -> std::string& { return filenames.tremit_name; }},
    {1, {table_unit::sigma}, "Sigma matrix saved to file             : ",
     [] { return contrl.SIGMAS; }, [](int) -> std::string& { return filenames.sigma_name; }},
    {1, {table_unit::fields}, "Cavity fields saved to file            : ",
     [] { return contrl.l_fields_table; },
     [](int) -> std::string& { return filenames.fields_name; }},
    {1, {table_unit::lost}, "Lost particles saved to file           : ",
     [] { return contrl.LCLEAN_STACK; }, [](int) -> std::string& { return filenames.lost_name; }},
};

const std::string& stars_line() {
  static const std::string line = "     " + std::string(70, '*');
  return line;
}

// The lost-and-found table starts with the state of the bunch at ZSTART.
void write_landf_first_line() {
  static const Layout layout("(1P,6E12.4)");
  const auto& em = diagnostics::emitt;
  const bool ok = layout.write(unit(table_unit::landf), deck::zdump.ZSTART,
                               static_cast<double>(em.n_emit), em.q_total(0), 0.0, 0.0, 0.0);
  if (!ok) {
    stop_on_failed_write();
    std::cout << "\n          Error writing Lost and Found in X_read\n"
              << "          Program stops\n\n";
    exit_prog();
  }
}

void open_table(const TableKind& t) {
  const std::string name = table_name(t.kind);
  refuse_long_output_name(name);
  t.name() = name;
  // A table opened again under its present name stays open where it stands.
  if (!(unit_is_open(t.unit) && unit_path(t.unit) == name)) {
    OpenMode mode = OpenMode::replace;
    if (t.extra == Extra::scan && contrl.LEXTEND && file_exists(name)) mode = OpenMode::append;
    const bool binary = t.extra == Extra::lost && contrl.BINARY;
    if (!open_unit(t.unit, name, mode, binary)) stop_unable_to_open(name);
  }
  if (t.extra == Extra::scan) contrl.l_scan_table = false;
  if (t.extra == Extra::landf) write_landf_first_line();
}

}  // namespace

void refuse_long_output_name(const std::string& name) {
  if (name.size() <= table_name_length) return;
  std::cout << "\n     Output file name longer than " << table_name_length << " characters: " << name
            << "\n     Program stops\n\n";
  exit_prog();
}

std::string table_name(const std::string& kind) {
  const std::string& project = deck::fnames.project;
  const std::string stem = project.substr(0, project.find(' '));
  return stem + kind + std::string(trim_right(deck::fnames.run_text));
}

void guard_table_names(bool before_set_up) {
  deck::write_run_text();
  for (const TableKind& t : table_kinds)
    if (t.wanted() || (before_set_up && t.set_up_switch)) {
      guard_output_file(table_name(t.kind));
      note_output_name(table_name(t.kind), std::string("table ") + t.kind);
    }
}

void open_sav_file() {
  // No table is touched when one of them would overwrite an input of the run.
  guard_table_names(false);
  for (const auto& [u, names] : column_names) name_unit_columns(u, names);
  filenames.l_cathode_open = contrl.CATHODES;
  for (const TableKind& t : table_kinds)
    if (t.wanted()) open_table(t);
}

void clos_sav_file() {
  bool nosave = true;
  std::cout << '\n' << stars_line() << "\n\n";
  auto list = [](const char* text, const std::string& name) {
    std::cout << "     " << text << to_width(name, 30) << '\n';
  };
  for (const ClosingEntry& e : closing_list) {
    if (!e.closed()) continue;
    if (e.n_units == 0) {  // a listing only: the run log, checked to hold what it was given
      if (unit_is_open(19)) unit(19).flush();
      stop_on_failed_write();
      list(e.text, e.name(0));
      continue;
    }
    // Each table is listed as saved only once it was closed with everything written.
    for (int k = 0; k < e.n_units; ++k) {
      close_unit(e.units[k]);
      list(e.text, e.name(k));
    }
    nosave = false;
  }
  if (contrl.SUB_EMITS) {
    close_unit(table_unit::subemit);
    nosave = false;
    if (cross_over_window())
      list("Emittance w.o. cross over particles    : ", filenames.cross_name);
    else
      list("Emittance of subensemble saved to file : ", filenames.sub_name);
  }
  if (nosave) std::cout << "     No files saved \n";
  std::cout << '\n' << stars_line() << "\n\n";
}

void reset_filenames() { filenames = Filenames{}; }

}  // namespace kvora::core
