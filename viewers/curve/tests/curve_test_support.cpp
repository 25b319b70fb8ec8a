/*
 * Gives the curve viewer's tests their data in two ways: small tables written for run 001 of
 * project "t", and the results of real kvora runs. copy_real_run picks a recipe by its enum value,
 * locks the store and calls ensure_run, which writes the input files and starts the program in the
 * recipe's folder unless a marker shows a finished run; the results are then copied into the
 * current directory. The viewer keeps its state in globals, so the fixture sets the run's names
 * before a test and closes the tables after it.
 */
#include "viewers/curve/tests/curve_test_support.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "viewers/curve/tables.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"

namespace kvora::test {

namespace fs = std::filesystem;

// The base class goes first, so the values assigned here are the ones a test starts with.
void CurveTest::SetUp() {
  ViewerTest::SetUp();
  toolkit::chara.project = "t";
  // The run carries its leading dot because file names are joined as project, extension, run: "t"
  // + ".track" + ".001".
  toolkit::chara.run = ".001";
  toolkit::chara.title = "t 001  01.01  00:00";
  toolkit::logo(toolkit::logo_word::colour) = true;
  toolkit::window.page = 1;
  toolkit::graph.nbin = 10;
}

void CurveTest::TearDown() {
  curveview::close_all();
  ViewerTest::TearDown();
}

// The items of a row must follow the layout's fields in order and type: "(2I5,1P,6E12.4)" takes
// two integers, then six reals.
void CurveTest::write_table(const std::string& extension, const std::string& layout,
                            const std::vector<std::vector<core::Item>>& rows) {
  const core::Layout l(layout);
  std::string text;
  for (const auto& r : rows) l.append(text, std::span<const core::Item>(r.data(), r.size()));
  write_file("t" + extension + ".001", text);
}

// An empty text is useful too: it makes a table that exists but holds no rows.
void CurveTest::write_text(const std::string& extension, const std::string& text) {
  write_file("t" + extension + ".001", text);
}

bool CurveTest::open() { return curveview::open_tables(); }

int CurveTest::open_device(const std::string& devspec) {
  const int id = toolkit::pg::open(devspec);
  toolkit::pg::slct(id);
  return id;
}

std::vector<std::vector<double>> table_rows(const std::string& file) { return read_rows(file); }

// ---------------------------------------------------------------------------------------
// Real runs

namespace {

// A working directory for the duration of the object.
class Chdir {
 public:
  // The initialiser saves the old directory before the body changes it. The destructor goes back
  // there even when an exception leaves the block.
  explicit Chdir(const fs::path& to) : previous_(fs::current_path()) { fs::current_path(to); }
  ~Chdir() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

// Exclusive use of the run store while the object lives (tests run in parallel).
class StoreLock {
 public:
  // flock waits here until another holder lets go. The lock file stays in the store afterwards;
  // only the lock on it counts, not its existence.
  explicit StoreLock(const fs::path& file) : fd_(::open(file.c_str(), O_CREAT | O_RDWR, 0644)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~StoreLock() {
    if (fd_ >= 0) {
      ::flock(fd_, LOCK_UN);
      ::close(fd_);
    }
  }

 private:
  int fd_;
};

// Replaces the first occurrence only. Throwing when the text is absent keeps a changed example
// deck from running with the wrong settings unnoticed.
std::string replaced(std::string text, const std::string& what, const std::string& with) {
  const std::size_t at = text.find(what);
  if (at == std::string::npos) throw std::runtime_error("the example deck no longer holds \"" + what + "\"");
  return text.replace(at, what.size(), with);
}

const fs::path examples = fs::path(KVORA_SOURCE_DIR) / "examples";

// The example's bunch with every 20th particle a probe (waiting at the cathode as one).
std::string bunch_with_probes() {
  std::istringstream in(read_file((examples / "photoinjector" / "photoinjector.ini").string()));
  std::ostringstream out;
  int k = 0;
  for (std::string line; std::getline(in, line); ++k) {
    if (k > 0 && k % 20 == 0 && line.size() > 3 && line.substr(line.size() - 3) == " -1") line.back() = '3';
    out << line << '\n';
  }
  return out.str();
}

// The decks name these files without a folder, so they must lie in the directory the program runs
// in.
void copy_gun_files(const fs::path& dir) {
  for (const char* f : {"gun_1p6cell.dat", "gun_solenoid.dat"})
    fs::copy_file(examples / f, dir / f, fs::copy_options::overwrite_existing);
}

// The photo-injector to z = 0.3 m (every fifth particle), with probes, a pipe of 3 mm
// radius from 0.2 m on that takes particles, and every table of the emittance family.
void make_photoinjector(const fs::path& dir) {
  copy_gun_files(dir);
  write_file((dir / "photoinjector.ini").string(), bunch_with_probes());
  std::string deck = read_file((examples / "photoinjector" / "photoinjector.in").string());
  deck = replaced(deck, "ZSTOP=1.5", "ZSTOP=0.3");
  // Cut by the same factor of five as ZSTOP, so the ratio of the two stays at 100.
  deck = replaced(deck, "Zemit=150", "Zemit=30");
  deck = replaced(deck, "RUN=1", "RUN=1, N_red=5");
  deck = replaced(deck, "LandFS=T",
                  "LandFS=T, TrackS=T, C_EmitS=T, Tr_EmitS=T, Sub_EmitS=T, SigmaS=T, LSub_Cor=T");
  // The radius is 3.0 in mm here and 0.003 in m in Geometry.dat below, over the same stretch from
  // 0.2 to 0.3. Change both together, or the drawn outline no longer fits the losses.
  deck += "&APERTURE\n  LApert=T, File_Aperture(1)='rad', AP_Z1(1)=0.2, AP_Z2(1)=0.3, AP_R(1)=3.0\n/\n";
  write_file((dir / "photoinjector.in").string(), deck);
  // The pipe as the outline the viewer draws over its plots (z and r in m).
  write_file((dir / "Geometry.dat").string(), "0.2 0.003\n0.3 0.003\n");
}

// The gun's phase scan: the reference particle alone, 360 phases.
void make_phase_scan(const fs::path& dir) {
  copy_gun_files(dir);
  write_file((dir / "phasescan.ini").string(),
             "0 0 0 0 0 749.73 0 -1e-3 1 5\n");
  write_file((dir / "phasescan.in").string(),
             "&NEWRUN RUN=1 Distribution='phasescan.ini' Auto_Phase=T Phase_Scan=T H_max=0.002 ZSTART=0.0 "
             "ZSTOP=0.3 Track_All=F /\n"
             "&CAVITY LEField=T File_Efield(1)='gun_1p6cell.dat', Nue(1)=1.3, MaxE(1)=60.0, Phi(1)=0.0, "
             "C_pos(1)=0.0 /\n");
}

// A round 5 MeV/c beam of sixteen electrons on two rings through a short solenoid of
// Gaussian profile to a screen at 1.2 m.
void write_solenoid_line(const fs::path& dir, const std::string& project, const std::string& newrun,
                         const std::string& study) {
  std::ostringstream sol;
  sol.precision(12);
  for (int i = 0; i <= 80; ++i) {
    // z runs from -0.08 to 0.08 in steps of 0.002. The Gaussian has a sigma of 0.01, so it is 1 at
    // i = 40 and about 1e-14 at both ends.
    const double z = -0.08 + 0.002 * i;
    sol << z << ' ' << std::exp(-0.5 * z * z / 1e-4) << '\n';
  }
  write_file((dir / "sol.dat").string(), sol.str());
  std::ostringstream beam;
  beam.precision(12);
  beam << "0 0 0 0 0 5.0e6 0 -1e-4 1 5\n";
  for (int k = 0; k < 16; ++k) {
    // k = 0 to 7 lie on the outer ring, 8 to 15 on the inner one, 45 degrees apart. At k = 8 the
    // angle has gone full circle, so the inner ring starts at 0 again and both are evenly filled.
    const double r = k < 8 ? 1.0e-3 : 0.5e-3, a = k * M_PI / 4.0;
    beam << r * std::cos(a) << ' ' << r * std::sin(a) << " 0 0 0 0 0 -1e-4 1 5\n";
  }
  write_file((dir / (project + ".ini")).string(), beam.str());
  // study is placed between two namelist groups, so it must be a complete group ending in a
  // newline.
  write_file((dir / (project + ".in")).string(),
             "&NEWRUN " + newrun + " Distribution='" + project +
                 ".ini' Auto_Phase=F H_max=0.005 ZSTART=0.0 ZSTOP=1.2 Track_All=T /\n" + study +
                 "&SOLENOID LBfield=T File_Bfield(1)='sol.dat' MaxB(1)=0.2 S_pos(1)=0.2 /\n");
}

// make receives a freshly emptied folder and must write the deck there as name + ".in". The number
// in argument has to equal RUN in that deck, as in "solscan,4" with RUN=4. As make is a plain
// function pointer, a lambda used for it cannot capture.
struct RunRecipe {
  const char* name;      // folder of the store and project name
  const char* argument;  // the viewer's argument
  void (*make)(const fs::path&);
};

// copy_real_run indexes this array with the RealRun value, so the order must be that of the
// enumerators.
const RunRecipe recipes[] = {
    {"photoinjector", "photoinjector,1", make_photoinjector},
    {"phasescan", "phasescan,1", make_phase_scan},
    {"solscan", "solscan,4",
     [](const fs::path& d) {
       write_solenoid_line(d, "solscan", "RUN=4",
                           "&SCAN LScan=T Scan_para='MAXB(1)' S_min=0.12 S_max=0.32 S_numb=6\n"
                           "  FOM(1)='hor spot' FOM(2)='mean energy' /\n");
     }},
    {"errstudy", "errstudy,1",
     [](const fs::path& d) {
       write_file((d / "NORRAN").string(), "4321\n");
       write_solenoid_line(d, "errstudy", "RUN=1 NLoop=4",
                           "&ERROR LError=T Loop=T Errors=T FOM(1)='hor spot' FOM(2)='mean energy' "
                           "ERR_MAXB(1)=0.02 ERR_XOFF=0.1 ERR_CUTOFF=2.0 /\n");
     }},
};

// Makes the run in the store unless it is there; false when kvora failed.
void ensure_run(const RunRecipe& r, const fs::path& store) {
  // The caller must hold the StoreLock. Only the marker is tested, so an edited recipe takes
  // effect once the stored folder or its marker has been deleted.
  const fs::path dir = store / r.name;
  if (fs::exists(dir / "done")) return;
  fs::remove_all(dir);
  fs::create_directories(dir);
  r.make(dir);
  ProgramRun run;
  {
    // kvora runs inside its folder; the block ends before the status is looked at, so the old
    // directory is back by then.
    Chdir in(dir);
    run = run_program(KVORA_PROGRAM, r.name);
  }
  if (run.status != 0) throw std::runtime_error(std::string("kvora ") + r.name + " failed:\n" + run.out);
  // Written last: a run that failed or was interrupted has no marker, and the next call clears its
  // folder and starts again.
  write_file((dir / "done").string(), "");
}

}  // namespace

std::string copy_real_run(RealRun run) {
  const RunRecipe& r = recipes[static_cast<int>(run)];
  const fs::path store = KVORA_CURVE_RUNS;
  fs::create_directories(store);
  {
    // The lock covers only the making. Copying can go on in parallel, since ensure_run leaves a
    // finished run untouched.
    StoreLock lock(store / "lock");
    ensure_run(r, store);
  }
  for (const auto& e : fs::directory_iterator(store / r.name)) {
    const std::string name = e.path().filename().string();
    if (name == "done" || name == "stdin.txt" || name == "stdout.txt") continue;
    fs::copy_file(e.path(), fs::current_path() / name, fs::copy_options::overwrite_existing);
  }
  return r.argument;
}

}  // namespace kvora::test
