// kvora and kvora_mpi on the same decks: with one process every table, dump and run log
// is the serial one byte for byte (apart from the time lines).  With more processes the
// run takes the same number of steps, every number of the tables agrees to 1e-9 (values
// that are round-off noise in a column of larger values are compared against that
// column's scale), the text dumps are byte-identical and every dump reads back through
// the distribution reader with the serial number of records.  The step that lands on an
// output point is cut with the bunch centre, a sum over all particles whose last bits
// depend on the order of addition: unformatted dumps, which keep every bit, agree to
// round-off (1e-12), and so do the records of a dump whose reference particle is lost
// (the bunch centre stands in for it) and text dumps with every digit (HIGH_RES).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tracking/cavities/tests/map_files.hpp"
#include "tracking/core/dumps.hpp"
#include "tracking/core/tests/support/test_support.hpp"

namespace kvora::test {
namespace {

namespace fs = std::filesystem;

const std::string examples = std::string(KVORA_SOURCE_DIR) + "/examples/";

struct Deck {
  const char* name;               // the case
  const char* project;            // its project name
  std::vector<std::string> files; // copied from examples/
  // Changes of the deck: texts replaced, text put before the first closing line of NEWRUN,
  // groups appended; `newrun_copy` non-empty makes a LOOP deck of two passes.
  std::vector<std::pair<std::string, std::string>> edits;
  const char* newrun_extra;
  const char* groups;
  const char* newrun_copy;
  std::vector<int> processes;
  bool lost_reference = false;    // the reference particle starts outside an aperture
  bool probes = false;            // every tenth particle is a probe particle
  std::vector<std::pair<std::string, std::string>> written{};  // further files: name, text
  double tolerance = 1e-9;  // of the tables with several processes (see the wake deck)
  std::vector<std::string> parallel_lines{};  // lines of standard output only the parallel run has
  // A line of the particle statistics that must count lost particles in the serial run
  // (the deck is about losses).
  const char* lost_label = nullptr;
  // With several processes: the dumps agree to this, relative to the largest value of the
  // column, rather than byte for byte or to `tolerance` (0).
  double dump_tolerance = 0.0;
};

void PrintTo(const Deck& d, std::ostream* os) { *os << d.name; }

// Lines of a text without the lines that hold a time or a date, the process count of a
// parallel run, and empty lines.
std::vector<std::string> timeless_lines(const std::string& text) {
  static const std::regex date(R"(\d{1,2}\.\s?\d{1,2}\.\d{4})");
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (l.find("execution time") != std::string::npos || std::regex_search(l, date)) continue;
    if (l.find("working") != std::string::npos) continue;  // the process-count banner
    if (l.find_first_not_of(' ') == std::string::npos) continue;
    out.push_back(l);
  }
  return out;
}

// The lines of `lines` that hold `text`.
std::vector<std::string> lines_with(const std::vector<std::string>& lines, const std::string& text) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) out.push_back(l);
  return out;
}

bool is_number(const std::string& t, double& v) {
  char* end = nullptr;
  v = std::strtod(t.c_str(), &end);
  return end != t.c_str() && *end == '\0';
}

std::vector<std::string> tokens_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> t;
  for (std::string w; in >> w;) t.push_back(w);
  return t;
}

// Every token equal, numbers within `tol` of themselves or of their column's largest value.
void expect_close(const std::vector<std::string>& a, const std::vector<std::string>& b, const std::string& what,
                  double tol = 1e-9) {
  ASSERT_EQ(a.size(), b.size()) << what << ": line counts";
  std::vector<double> scale;
  for (const auto& l : a) {
    const auto t = tokens_of(l);
    if (scale.size() < t.size()) scale.resize(t.size(), 0.0);
    for (std::size_t k = 0; k < t.size(); ++k) {
      double v;
      if (is_number(t[k], v)) scale[k] = std::max(scale[k], std::fabs(v));
    }
  }
  int reported = 0;
  for (std::size_t i = 0; i < a.size() && reported < 5; ++i) {
    const auto ta = tokens_of(a[i]), tb = tokens_of(b[i]);
    bool same = ta.size() == tb.size();
    for (std::size_t k = 0; same && k < ta.size(); ++k) {
      double va, vb;
      if (is_number(ta[k], va) && is_number(tb[k], vb))
        same = std::fabs(va - vb) <= tol * std::max({std::fabs(va), std::fabs(vb), scale[k]});
      else
        same = ta[k] == tb[k];
    }
    if (!same) {
      ++reported;
      ADD_FAILURE() << what << ", line " << i + 1 << ":\n  serial:   " << a[i] << "\n  parallel: " << b[i];
    }
  }
}

// A particle dump of a run: <project>.<four digits>.<run>.
bool is_dump(const std::string& name) {
  static const std::regex dump(R"(.*\.\d{4}\.\d{3})");
  return std::regex_match(name, dump);
}

// The records of a dump as the distribution reader reads them.
std::vector<core::ParticleFileRecord> read_back(const std::string& path, bool binary) {
  core::ParticleFileReader reader(path, binary);
  std::vector<core::ParticleFileRecord> records;
  for (core::ParticleFileRecord r;;) {
    const auto res = reader.next(r);
    if (res == core::ParticleFileReader::Result::end) return records;
    if (res == core::ParticleFileReader::Result::error) {
      ADD_FAILURE() << path << ": " << reader.message();
      return records;
    }
    records.push_back(r);
  }
}

// The same particles, each value within `tol` of its serial value or of the largest of
// its column.
void expect_close_records(const std::vector<core::ParticleFileRecord>& a,
                          const std::vector<core::ParticleFileRecord>& b, const std::string& what, double tol) {
  ASSERT_EQ(a.size(), b.size()) << what;
  std::array<double, 8> scale{};
  for (const auto& r : a)
    for (int c = 0; c < 8; ++c) scale[c] = std::max(scale[c], std::fabs(r.reals()[c]));
  int reported = 0;
  for (std::size_t i = 0; i < a.size() && reported < 5; ++i) {
    const auto u = a[i].reals(), v = b[i].reals();
    bool same = a[i].species == b[i].species && a[i].status == b[i].status;
    for (int c = 0; c < 8; ++c) same = same && std::fabs(u[c] - v[c]) <= tol * std::max(std::fabs(u[c]), scale[c]);
    if (!same) {
      ++reported;
      ADD_FAILURE() << what << ", record " << i + 1 << " differs beyond " << tol;
    }
  }
}

// Prepares the run folder `dir` for the deck.
void prepare(const Deck& d, const std::string& dir) {
  fs::create_directories(dir);
  for (const auto& f : d.files) fs::copy_file(examples + f, dir + "/" + fs::path(f).filename().string());
  for (const auto& [name, text] : d.written) write_file(dir + "/" + name, text);
  const std::string deck_path = dir + "/" + d.project + ".in";
  std::string deck = read_file(deck_path);
  for (const auto& [from, to] : d.edits) {
    const auto at = deck.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    deck.replace(at, from.size(), to);
  }
  const auto end = deck.find("\n/");
  const std::string newrun_end = "\n  " + std::string(d.newrun_extra);
  deck.insert(end, newrun_end);
  if (*d.newrun_copy) deck += std::string("&NEWRUN\n  ") + d.newrun_copy + "\n/\n";
  write_file(deck_path, deck + d.groups);
  const std::string bunch = dir + "/" + d.project + ".ini";
  if (d.lost_reference || d.probes) {
    std::vector<std::string> lines = read_lines(bunch);
    if (d.lost_reference) lines[0].replace(0, 12, "  5.0000E-03");
    if (d.probes)
      for (std::size_t i = 10; i < lines.size(); i += 10) lines[i].replace(lines[i].size() - 4, 4, "   3");
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    write_file(bunch, text);
  }
}

// Runs `program` (with `args` before the project name) in the folder `dir`.
ProgramRun run_in(const Deck& d, const std::string& dir, const std::string& program, const std::string& args = "") {
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  const ProgramRun r = run_program(program, args + " " + d.project);
  fs::current_path(here);
  return r;
}

// kvora_mpi on `np` processes.
ProgramRun run_parallel(const Deck& d, const std::string& dir, int np) {
  return run_in(d, dir, KVORA_MPIEXEC,
                std::string(KVORA_MPIEXEC_FLAGS) + " -np " + std::to_string(np) + " '" + KVORA_MPI_PROGRAM + "'");
}

class SameAsSerial : public ::testing::TestWithParam<Deck> {};

TEST_P(SameAsSerial, TablesAndDumps) {
  const Deck& d = GetParam();
  WorkDir work;
  prepare(d, "serial");
  const ProgramRun serial = run_in(d, "serial", KVORA_PROGRAM);
  ASSERT_EQ(serial.status, 0) << serial.out;
  const auto serial_out = timeless_lines(serial.out);
  if (d.lost_label) {
    const auto counted = lines_with(serial_out, d.lost_label);
    ASSERT_EQ(counted.size(), 1u) << serial.out;
    EXPECT_GT(std::stoi(counted[0].substr(counted[0].find('=') + 1)), 0) << counted[0];
  }
  std::vector<std::string> outputs;
  for (const auto& e : fs::directory_iterator("serial")) {
    const std::string f = e.path().filename().string();
    if (f.ends_with(".in") || f.ends_with(".ini") || f.ends_with(".dat") || f.ends_with(".txt")) continue;
    outputs.push_back(f);
  }
  std::sort(outputs.begin(), outputs.end());
  ASSERT_GE(outputs.size(), 5u);

  for (int np : d.processes) {
    const std::string dir = "np" + std::to_string(np);
    SCOPED_TRACE(dir);
    prepare(d, dir);
    const ProgramRun par = run_parallel(d, dir, np);
    ASSERT_EQ(par.status, 0) << par.out;
    auto par_out = timeless_lines(par.out);
    auto serial_compared = serial_out;
    for (const auto& text : d.parallel_lines)
      for (auto* lines : {&par_out, &serial_compared})
        std::erase_if(*lines, [&](const std::string& l) { return l.find(text) != std::string::npos; });
    if (np == 1)
      EXPECT_EQ(par_out, serial_compared) << par.out;
    else
      expect_close(serial_compared, par_out, "standard output", d.tolerance);
    // The same time steps, whatever the order of the sums.
    const auto steps = lines_with(serial_compared, "total number of iteration steps");
    EXPECT_FALSE(steps.empty());
    EXPECT_EQ(lines_with(par_out, "total number of iteration steps"), steps);
    for (const auto& f : outputs) {
      const std::string a = read_file("serial/" + f), b = read_file(dir + "/" + f);
      ASSERT_TRUE(fs::exists(dir + "/" + f)) << f;
      if (is_dump(f)) {
        const bool binary = !a.empty() && a[0] == 'H';
        const auto serial_records = read_back("serial/" + f, binary);
        const auto records = read_back(dir + "/" + f, binary);
        EXPECT_EQ(records.size(), serial_records.size()) << f;
        if (np == 1 || (!binary && !d.lost_reference && d.tolerance <= 1e-9 && d.dump_tolerance == 0.0))
          EXPECT_TRUE(a == b) << f << " differs from the serial dump";
        else
          expect_close_records(serial_records, records, f,
                               std::max(1e-12, d.dump_tolerance > 0.0 ? d.dump_tolerance : d.tolerance));
      } else if (np == 1) {
        EXPECT_EQ(timeless_lines(a), timeless_lines(b)) << f;
      } else {
        expect_close(timeless_lines(a), timeless_lines(b), f, d.tolerance);
      }
    }
  }
}

const std::vector<std::string> drift_files{"drift/drift.in", "drift/drift.ini"};

// A distribution file of n electrons filling an ellipsoid of semi-axes 1, 1 and 2 mm
// uniformly, 1 nC in all, at 5 MeV/c with a momentum spread of 0.1 %; the first record is
// the reference particle.  The same n gives the same file on every machine.
std::string ellipsoid_bunch(int n) {
  std::mt19937 gen(20260317u);
  auto u = [&] { return 2.0 * (gen() + 0.5) / 4294967296.0 - 1.0; };
  std::ostringstream os;
  os.precision(10);
  const double q = -1.0 / n;
  os << "0 0 0 0 0 5.0e6 0 " << q << " 1 5\n";
  for (int i = 1; i < n; ++i) {
    double x, y, z;
    do x = u(), y = u(), z = u();
    while (x * x + y * y + z * z > 1.0);
    os << 1e-3 * x << ' ' << 1e-3 * y << ' ' << 2e-3 * z << ' ' << 5e3 * u() << ' ' << 5e3 * u() << ' '
       << 5e3 * u() << " 0 " << q << " 1 5\n";
  }
  return os.str();
}

// The drift of such an ellipsoid of 2000 electrons over 0.3 m with its space-charge field
// on the 3D grid of `charge` (deck group CHARGE).
std::vector<std::pair<std::string, std::string>> ellipsoid_edits{{"Distribution='drift.ini'", "Distribution='ellipsoid.ini'"},
                                                                 {"H_max=0.002", "H_max=0.005"},
                                                                 {"ZSTOP=1.0", "ZSTOP=0.3"},
                                                                 {"Zemit=50", "Zemit=15"}};
const std::vector<std::string> gun_files{"photoinjector/photoinjector.in", "photoinjector/photoinjector.ini",
                                         "gun_1p6cell.dat", "gun_solenoid.dat"};

// One case per deck and process count, so that the runs spread over the test jobs.
std::vector<Deck> one_case_per_process_count(std::initializer_list<Deck> decks) {
  std::vector<Deck> cases;
  for (const Deck& d : decks)
    for (int np : d.processes) {
      Deck c = d;
      c.processes = {np};
      cases.push_back(c);
    }
  return cases;
}

const std::vector<int> every_count{1, 2, 3, 4, 7};

INSTANTIATE_TEST_SUITE_P(
    Decks, SameAsSerial,
    ::testing::ValuesIn(one_case_per_process_count({
        Deck{"drift", "drift", drift_files, {}, "", "", "", every_count},
        // Emission from the cathode through the RF gun and the solenoid, the bunch thinned
        // (process 0 draws alone) and its emission clocks smeared (every process draws); the
        // cathode field adds to the charge of every particle at its birth (Schottky), which
        // the owner of the particle hands to the other processes.
        Deck{"gun", "photoinjector", gun_files,
             {{"LSPCH=T", "LSPCH=F"}, {"ZSTOP=1.5", "ZSTOP=0.3"}, {"Zemit=150", "Zemit=30"}},
             "N_red=3, TAU=0.002, Q_Schottky=0.005", "", "", every_count},
        // Particles lost on an aperture, the lost-and-found table, unformatted dumps.
        Deck{"apertures", "drift", drift_files, {}, "Binary=T",
             "&APERTURE LAPERT=T, FILE_APERTURE(1)='rad', AP_Z1(1)=0.0, AP_Z2(1)=0.1, AP_R(1)=2.0,\n"
             "  A_POS(1)=0.3 /\n",
             "", every_count, false, false, {}, 1e-9, {}, nullptr, 1e-12},
        // The reference particle is lost on the aperture: the bunch centre stands in for it.
        Deck{"lost_reference", "drift", drift_files, {}, "Check_Ref_Part=F",
             "&APERTURE LAPERT=T, FILE_APERTURE(1)='rad', AP_Z1(1)=0.0, AP_Z2(1)=0.1, AP_R(1)=2.0,\n"
             "  A_POS(1)=0.3 /\n",
             "", {1, 3}, true, false, {}, 1e-9, {}, nullptr, 1e-12},
        // Two passes with their own thinning and rescaling.
        Deck{"loop", "drift", drift_files, {}, "LOOP=T, NLOOP=2, N_red=2", "",
             "RUN=2, LOOP=T, NLOOP=2, N_red=3, XYRMS=0.5, Distribution='drift.ini', Track_All=T,\n"
             "  ZSTART=0.0, ZSTOP=1.0, Zemit=50, Zphase=5, RefS=T, EmitS=T, PhaseS=T, LandFS=T",
             every_count},
        // A resistive wake kicks the bunch behind an aperture that removed some particles;
        // the bunch is dumped after the kick, and the wake routine writes its test file.
        // The binning of the wake takes its grid from the particles at the ends of the
        // bunch: positions that differ by round-off move a bin edge and change the kick by
        // about 1e-6, and a printed digit may follow.
        Deck{"wake", "drift", drift_files, {}, "",
             "&APERTURE LAPERT=T, FILE_APERTURE(1)='rad', AP_Z1(1)=0.0, AP_Z2(1)=0.1, AP_R(1)=2.0,\n"
             "  A_POS(1)=0.3 /\n"
             "&WAKE LWAKE=T, WK_TYPE(1)='Monopole_Method_F', WK_FILENAME(1)='resistive.dat', WK_Z(1)=0.55,\n"
             "  WK_SCREEN(1)=T, WK_N_BIN(1)=20, WK_TESTFILE(1)='drift.wake' /\n",
             "", {1, 3}, false, false, {{"resistive.dat", "0 0\n1.0E+03 0.0\n0.0 0.0\n"}}, 3e-4},
        // A CSR wake behind the photo-injector's gun, with two wake elements at one place: bins
        // of equal length put the first and the last particle on grid points of the wake grid
        // (up to rounding), and the test files list the same grid points in both programs.
        Deck{"csr_wakes", "photoinjector", gun_files, {{"ZSTOP=1.5", "ZSTOP=0.2"}, {"Zemit=150", "Zemit=20"}},
             "N_red=5",
             "&WAKE LWAKE=T, WK_TYPE(1)='Monopole_Method_CSR', WK_FILENAME(1)='resistive.dat', WK_Z(1)=0.15,\n"
             "  WK_N_BIN(1)=50, WK_SUB(1)=3, WK_TESTFILE(1)='photoinjector.wake1',\n"
             "  WK_TYPE(2)='Monopole_Method_CSR', WK_FILENAME(2)='resistive.dat', WK_Z(2)=0.15,\n"
             "  WK_N_BIN(2)=40, WK_SUB(2)=2, WK_TESTFILE(2)='photoinjector.wake2' /\n",
             "", {2, 3, 4}, false, false, {{"resistive.dat", "0 0\n1.0E+03 0.0\n0.0 0.0\n"}}, 3e-4},
        // Tables and dumps at the output planes themselves: every particle taken where it
        // crosses the plane, and moved to the common time of the bunch.
        Deck{"output_plane", "drift", drift_files, {}, "LOCAL_EMIT=T", "", "", {1, 4}},
        // Dumps every hundred steps, numbered.
        Deck{"time_dumps", "drift", drift_files, {}, "T_PhaseS=T, Step_width=100, Step_max=1000", "", "", {1, 3}},
        // Particles that drift out of the bunch become passive (one process after the
        // other); the parallel program warns that this is untested and counts the warning.
        Deck{"debunch", "drift", drift_files, {}, "DEBUNCH=2.0", "", "", {1, 3}, false, false, {}, 1e-9,
             {"debunch is untested in parallel mode", "warning(s)"}},
        // Probe particles and their track table.
        Deck{"probes", "drift", drift_files, {}, "TrackS=T", "", "", every_count, false, true},
        // The photo-injector example: emission, RF gun and the space-charge field of the
        // ring grid with the mirror charge at the cathode, switched off on the way, over
        // the first 0.3 m.
        Deck{"photoinjector_ring", "photoinjector", gun_files, {{"ZSTOP=1.5", "ZSTOP=0.3"}, {"Zemit=150", "Zemit=30"}},
             "", "", "", {1, 2, 4, 7}},
        // The ring grid hands the bunch over to the FFT grid at Z_TRANS, both computing
        // the field while the bunch straddles the plane.
        Deck{"photoinjector_transition", "photoinjector", gun_files,
             {{"ZSTOP=1.5", "ZSTOP=0.15"}, {"Zemit=150", "Zemit=15"},
              {"LSPCH=T", "LSPCH=T, L2D_3D=T, Z_TRANS=0.1, NXF=8, NYF=8, NZF=8"}},
             "N_red=5", "", "", {1, 3}},
        // The same hand-over to the box grid, which lays a node plane on Z_TRANS: that plane
        // takes the ring field whatever the last bits of the bunch centre.
        Deck{"photoinjector_box_transition", "photoinjector", gun_files,
             {{"ZSTOP=1.5", "ZSTOP=0.15"}, {"Zemit=150", "Zemit=15"},
              {"LSPCH=T", "LSPCH=T, L2D_3DMG=T, Z_TRANS=0.1, NXF=8, NYF=8, NZF=8"}},
             "N_red=5", "", "", {2, 3, 4}},
        // The drift bunch straddles Z_TRANS from the start; its tail crosses the plane on
        // the way, while the ring grid still holds the part behind it: that part shrinks
        // to nothing, and the field stays that of the whole bunch in both programs.
        Deck{"straddling_box_transition", "drift", drift_files,
             {{"ZSTOP=1.0", "ZSTOP=0.6"}, {"Zemit=50, Zphase=5", "Zemit=30, Zphase=3"}},
             "N_red=3, XYRMS=0.3, QBUNCH=3", "&CHARGE LSPCH=T, L2D_3DMG=T, Z_TRANS=0.001, LMirror=F /\n", "",
             {2, 3}},
        // Tables at the output planes with Z_TRANS on one of them: the bunch taken to the
        // plane leaves a sliver of it behind Z_TRANS for a calculation of the hand-over to
        // the FFT grid.
        Deck{"output_plane_transition", "drift", drift_files,
             {{"H_max=0.002", "H_max=0.01"}, {"Zemit=50, Zphase=5", "Zemit=30, Zphase=1"}}, "LOCAL_EMIT=T, N_red=2",
             "&CHARGE LSPCH=T, L2D_3D=T, Z_TRANS=0.1, LMirror=F /\n", "", {2, 3}},
        // A uniformly filled ellipsoid drifting with the field of the box solver
        // (multigrid, open faces).
        Deck{"ellipsoid_multigrid", "drift", drift_files, ellipsoid_edits, "",
             "&CHARGE LSPCH=T, LSPCH3DMG=T, NXF=16, NYF=16, NZF=16 /\n", "", {1, 2, 4, 7}, false, false,
             {{"ellipsoid.ini", ellipsoid_bunch(2000)}}},
        // The same drift with the field of the FFT solver on the doubled grid.
        Deck{"ellipsoid_fft", "drift", drift_files, ellipsoid_edits, "",
             "&CHARGE LSPCH=T, LSPCH3D=T, NXF=16, NYF=16, NZF=16 /\n", "", {1, 2, 4, 7}, false, false,
             {{"ellipsoid.ini", ellipsoid_bunch(2000)}}},
        // A bunch 10 um long with the field of the box solver, whose multigrid levels are
        // chosen from mesh spacings that the programs lay from bunch centres differing in
        // their last bits: both take the same levels and cycles (warnings and steps
        // included).  Also after the hand-over from the ring grid, to a tight tolerance.
        Deck{"short_box_bunch", "drift", drift_files,
             {{"ZSTOP=1.0", "ZSTOP=0.15"}, {"Zemit=50, Zphase=5", "Zemit=30, Zphase=1"}}, "ZRMS=0.01",
             "&CHARGE LSPCH=T, LSPCH3DMG=T, NXF=16, NYF=8, NZF=32 /\n", "", {2, 3}},
        Deck{"short_box_transition", "drift", drift_files,
             {{"ZSTOP=1.0", "ZSTOP=0.15"}, {"Zemit=50, Zphase=5", "Zemit=30, Zphase=1"}}, "ZRMS=0.03",
             "&CHARGE LSPCH=T, L2D_3DMG=T, Z_TRANS=0.02, MG_ERROR=1e-6, NXF=8, NYF=8, NZF=32 /\n", "", {2, 3}},
        // Bunches 0.1 um and 5.5 nm long (ZRMS in mm) with the field of the ring grid: the
        // bunch moves thousands of its rms lengths in a step, and the step follows the
        // change of its rms sizes from one step to the next, a small difference of large
        // sums; the check table records every decision of the field scaling.  The dumps
        // print z to 1e-11 m in this short bunch, where the order of the field sums may
        // change a last digit: they agree to 1e-9 of their columns.
        Deck{"short_bunch", "drift", drift_files, {}, "ZRMS=1e-4, TcheckS=T", "&CHARGE LSPCH=T /\n", "", {2, 3, 4},
             false, false, {}, 1e-9, {}, nullptr, 1e-9},
        Deck{"shorter_bunch", "drift", drift_files, {}, "ZRMS=5.47e-6, TcheckS=T", "&CHARGE LSPCH=T /\n", "",
             {2, 3, 4}, false, false, {}, 1e-9, {}, nullptr, 1e-9},
        // Dumps with all the digits of a double (HIGH_RES) and the sigma-matrix table, with
        // the space-charge field of the ring grid: the last bits of a particle depend on
        // the order of the sums of the moments and the field (measured 5e-13 of the
        // largest value of a column in the dumps, 4e-10 in the sigma table).
        Deck{"high_res_sigma", "drift", drift_files, {}, "HIGH_RES=T, SigmaS=T",
             "&CHARGE LSPCH=T, Nrad=10, Nlong_in=20 /\n", "", {1, 3}, false, false, {}, 1e-9, {}, nullptr, 1e-12},
        // Tables and dumps at the output planes while the photo-injector's bunch leaves the
        // cathode, with the field of the ring grid; the dumps hold every digit (HIGH_RES) or
        // every bit (unformatted).  The steps that bring the slow tail of the bunch onto a
        // plane shrink to about 1e-9 ns, and the step after them follows the rescale law, a
        // change of the field over such a step: its length takes the round-off of the sums
        // of the rms sizes up to about 1e-8, the dumps agree to 2e-10 of their columns, and
        // a value of the check table may print its last digit one unit apart.
        Deck{"emission_output_planes", "photoinjector", gun_files,
             {{"ZSTOP=1.5", "ZSTOP=0.006"}, {"Zemit=150, Zphase=3", "Zemit=6, Zphase=6"}},
             "HIGH_RES=T, N_red=5, LOCAL_EMIT=T", "", "", {2, 3}, false, false, {}, 2e-7, {}, nullptr, 1e-9},
        Deck{"emission_output_planes_binary", "photoinjector", gun_files,
             {{"ZSTOP=1.5", "ZSTOP=0.006"}, {"Zemit=150, Zphase=3", "Zemit=6, Zphase=6"}},
             "Binary=T, N_red=5, LOCAL_EMIT=T", "", "", {3}, false, false, {}, 2e-7, {}, nullptr, 1e-9},
        // Losses with space charge.  The charge of the particles lost in a step leaves the
        // field after the step, on every process alike, whichever process pushed them:
        // the photo-injector's bunch cut by a round aperture of 1.2 mm behind the gun (ring
        // grid, most of the bunch lost) ...
        Deck{"ring_aperture", "photoinjector", gun_files, {{"ZSTOP=1.5", "ZSTOP=0.3"}, {"Zemit=150", "Zemit=30"}},
             "", "&APERTURE LAPERT=T, FILE_APERTURE(1)='rad', AP_Z1(1)=0.15, AP_Z2(1)=0.2, AP_R(1)=1.2 /\n", "",
             {2, 3, 4}, false, false, {}, 1e-9, {}, "particles lost on aperture"},
        // ... the ellipsoid's rim cut by a round aperture of 0.8 mm (FFT grid) ...
        Deck{"fft_aperture", "drift", drift_files, ellipsoid_edits, "",
             "&CHARGE LSPCH=T, LSPCH3D=T, NXF=16, NYF=16, NZF=16 /\n"
             "&APERTURE LAPERT=T, FILE_APERTURE(1)='rad', AP_Z1(1)=0.05, AP_Z2(1)=0.1, AP_R(1)=0.8 /\n",
             "", {2, 3, 4}, false, false, {{"ellipsoid.ini", ellipsoid_bunch(2000)}}, 1e-9, {},
             "particles lost on aperture"},
        // ... and a gun field of 30 MV/m that cannot pull the whole 1 nC off the cathode:
        // the space charge drives a third of the bunch back behind it (Z_MIN = 0), the
        // reference particle among them.
        Deck{"cathode_losses", "photoinjector", gun_files,
             {{"ZSTOP=1.5", "ZSTOP=0.1"}, {"Zemit=150", "Zemit=10"}, {"MaxE(1)=60.0", "MaxE(1)=30.0"}},
             "Z_MIN=0.0", "", "", {2, 3, 4}, false, false, {}, 1e-9, {}, "particles lost with z<Zmin"}})),
    [](const auto& info) { return std::string(info.param.name) + "_np" + std::to_string(info.param.processes.at(0)); });

// Occurrences of `what` in `text`.
int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// A 3D field map of 4 mm by 4 mm across, from z = 0.1 to 0.3 m, holding a uniform
// longitudinal electric field: equidistant (one file, sine part only) ...
std::vector<std::pair<std::string, std::string>> equidistant_map(const std::string& name) {
  std::ostringstream os;
  os << "-0.002 0.002 2\n-0.002 0.002 2\n0.1 0.3 4\n1 0 0\n0 0 0\n";
  for (int node = 0; node < 3 * 3 * 5; ++node) os << "0 0 1\n";
  return {{name, os.str()}};
}

// ... or on a free grid (one file per component).
std::vector<std::pair<std::string, std::string>> free_grid_map(const std::string& name) {
  using cavities::test::component_text;
  const std::vector<double> xy{-0.002, 0.0, 0.002}, z{0.1, 0.15, 0.2, 0.25, 0.3};
  std::vector<std::pair<std::string, std::string>> files;
  for (const char* c : {".ex", ".ey", ".ez", ".bx", ".by", ".bz"}) {
    const double value = std::string(c) == ".ez" ? 1.0 : 0.0;
    files.push_back({name + c, component_text(xy, xy, z, [=](double, double, double) { return value; })});
  }
  return files;
}

// 30 electrons at 5 MeV/c within 0.5 mm of the axis, but two of them 3 mm off it,
// outside the map: the last particle (in the block of the last process) and particle 19.
std::string bunch_with_outliers() {
  std::ostringstream os;
  os << "0 0 0 0 0 5.0e6 0 -0.01 1 5\n";
  for (int i = 1; i < 30; ++i) {
    const double x = i == 19 || i == 29 ? 3e-3 : 1e-5 * i, y = 1.5e-5 * (i % 7), z = 1e-5 * (i - 15);
    os << x << ' ' << y << ' ' << z << " 0 0 0 0 -0.01 1 5\n";
  }
  return os.str();
}

struct OutsideMap {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // the map
  const char* message;  // what the serial run prints for the first particle outside
  int serial_count;     // how often the serial run prints it
};

// Particles that leave the transverse mesh of a 3D field map: the equidistant map ends
// the tracking after the step, the free-grid map warns once and the run goes on.  Those
// particles are pushed by processes other than 0, which alone meet the cause: its
// message is printed once (with the number of times it was met), the run ends with the
// status of kvora, and the warning count is kvora's.
TEST(ParticleMessages, WhatAnotherProcessMeetsIsPrintedOnceAndCounted) {
  const OutsideMap cases[] = {
      {"equidistant", equidistant_map("E3D_box"), "Error: Particle outside mesh of cavity number:", 2},
      {"free grid", free_grid_map("3D_box"), "WARNING: Particles outside mesh of cavity number:", 1},
  };
  for (const OutsideMap& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir work;
    Deck d{"mesh", "drift", drift_files, {{"ZSTOP=1.0", "ZSTOP=0.4"}, {"Zemit=50", "Zemit=8"}}, "", "", "", {}};
    d.groups = c.files.size() == 1
                   ? "&CAVITY LEFIELD=T, FILE_EFIELD(1)='E3D_box', NUE(1)=1.3, MAXE(1)=0.1, C_POS(1)=0.0 /\n"
                   : "&CAVITY LEFIELD=T, FILE_EFIELD(1)='3D_box', NUE(1)=1.3, MAXE(1)=0.1, C_POS(1)=0.0 /\n";
    d.written = c.files;
    d.written.push_back({"drift.ini", bunch_with_outliers()});
    prepare(d, "serial");
    const ProgramRun serial = run_in(d, "serial", KVORA_PROGRAM);
    ASSERT_EQ(count_of(serial.out, c.message), c.serial_count) << serial.out;
    const auto warnings = lines_with(timeless_lines(serial.out), "warning(s)");
    for (int np : {2, 3, 4}) {
      const std::string dir = "np" + std::to_string(np);
      SCOPED_TRACE(dir);
      prepare(d, dir);
      const ProgramRun par = run_parallel(d, dir, np);
      EXPECT_EQ(par.status, serial.status) << par.out;
      EXPECT_EQ(count_of(par.out, c.message), 1) << par.out;
      EXPECT_EQ(count_of(par.out, "Direction: transverse x"), 1) << par.out;
      if (c.serial_count > 1)
        EXPECT_EQ(count_of(par.out, "(the message above was met " + std::to_string(c.serial_count) + " times)"), 1)
            << par.out;
      EXPECT_EQ(count_of(par.out, "Interrupt"), count_of(serial.out, "Interrupt")) << par.out;
      EXPECT_EQ(lines_with(timeless_lines(par.out), "warning(s)"), warnings) << par.out;
    }
  }
}

// Beam loading: every particle takes the energy it gains out of the energy stored in the
// gun, so that later particles see a weaker field.  Within a step each process sees only
// the energy its own particles took (the serial program takes them in stack order); after
// every step all processes lower the stored energy by what all particles took.  The
// energy the bunch loses to the loading is then that of the serial run; a process that
// saw its own particles' loading alone would lose a third of it on three processes.
TEST(BeamLoading, TheBunchLosesTheEnergyOfTheSerialRun) {
  WorkDir work;
  const std::vector<std::pair<std::string, std::string>> gun = {
      {"LSPCH=T", "LSPCH=F"}, {"ZSTOP=1.5", "ZSTOP=0.3"}, {"Zemit=150", "Zemit=30"}};
  Deck plain{"plain", "photoinjector", gun_files, gun, "", "", "", {}};
  Deck loaded = plain;
  loaded.edits.push_back({"Phi(1)=0.0,", "Phi(1)=0.0, E_stored(1)=1.0E-04,"});
  // Mean kinetic energy (MeV) at the end of a run in `dir`.
  auto final_energy = [](const std::string& dir) {
    const auto rows = read_rows(dir + "/photoinjector.Zemit.001");
    return rows.empty() ? 0.0 : rows.back().at(2);
  };
  prepare(plain, "plain");
  prepare(loaded, "serial");
  prepare(loaded, "np3");
  ASSERT_EQ(run_in(plain, "plain", KVORA_PROGRAM).status, 0);
  ASSERT_EQ(run_in(loaded, "serial", KVORA_PROGRAM).status, 0);
  const ProgramRun par = run_parallel(loaded, "np3", 3);
  ASSERT_EQ(par.status, 0) << par.out;
  const double lost_serial = final_energy("plain") - final_energy("serial");
  const double lost_parallel = final_energy("plain") - final_energy("np3");
  EXPECT_GT(lost_serial, 5e-3);  // MeV: the loading is felt
  EXPECT_NEAR(lost_parallel, lost_serial, 0.05 * lost_serial);
}

}  // namespace
}  // namespace kvora::test
