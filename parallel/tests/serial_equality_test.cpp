// kvora and kvora_mpi on the same decks: with one process every table, dump and run log
// is the serial one byte for byte (apart from the time lines); with more processes the
// particle dumps, text and unformatted, stay byte-identical and read back through the
// distribution reader, the run takes the same number of steps, and every number of the
// tables agrees to 1e-9 (values that are round-off noise in a column of larger values
// are compared against that column's scale).  A dump whose reference particle is lost
// takes the bunch means for it, sums whose last bits depend on the order of addition:
// its records agree to round-off, none is lost or doubled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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
};

void PrintTo(const Deck& d, std::ostream* os) { *os << d.name; }

// Lines of a text without the lines that hold a time or a date.
std::vector<std::string> timeless_lines(const std::string& text) {
  static const std::regex date(R"(\d{1,2}\.\s?\d{1,2}\.\d{4})");
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (l.find("execution time") != std::string::npos || std::regex_search(l, date)) continue;
    if (l.find("working") != std::string::npos) continue;  // the process-count banner
    out.push_back(l);
  }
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

// Every token equal, numbers within 1e-9 of themselves or of their column's largest value.
void expect_close(const std::vector<std::string>& a, const std::vector<std::string>& b, const std::string& what) {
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
        same = std::fabs(va - vb) <= 1e-9 * std::max({std::fabs(va), std::fabs(vb), scale[k]});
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
long records_read_back(const std::string& path, bool binary) {
  core::ParticleFileReader reader(path, binary);
  core::ParticleFileRecord r;
  long n = 0;
  for (;;) {
    const auto res = reader.next(r);
    if (res == core::ParticleFileReader::Result::end) return n;
    if (res == core::ParticleFileReader::Result::error) {
      ADD_FAILURE() << path << ": " << reader.message();
      return -1;
    }
    ++n;
  }
}

class SameAsSerial : public ::testing::TestWithParam<Deck> {
 protected:
  // Prepares the run folder `dir` for the deck.
  void prepare(const std::string& dir) {
    const Deck& d = GetParam();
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

  ProgramRun run_in(const std::string& dir, const std::string& program, const std::string& args = "") {
    const fs::path here = fs::current_path();
    fs::current_path(dir);
    const ProgramRun r = run_program(program, args + " " + GetParam().project);
    fs::current_path(here);
    return r;
  }
};

TEST_P(SameAsSerial, TablesAndDumps) {
  const Deck& d = GetParam();
  WorkDir work;
  prepare("serial");
  const ProgramRun serial = run_in("serial", KVORA_PROGRAM);
  ASSERT_EQ(serial.status, 0) << serial.out;
  const auto serial_out = timeless_lines(serial.out);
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
    prepare(dir);
    const ProgramRun par = run_in(dir, KVORA_MPIEXEC, std::string(KVORA_MPIEXEC_FLAGS) + " -np " +
                                                          std::to_string(np) + " '" + KVORA_MPI_PROGRAM + "'");
    ASSERT_EQ(par.status, 0) << par.out;
    const auto par_out = timeless_lines(par.out);
    if (np == 1)
      EXPECT_EQ(par_out, serial_out) << par.out;
    else
      expect_close(serial_out, par_out, "standard output");
    for (const auto& f : outputs) {
      const std::string a = read_file("serial/" + f), b = read_file(dir + "/" + f);
      ASSERT_TRUE(fs::exists(dir + "/" + f)) << f;
      if (is_dump(f)) {
        const bool binary = !a.empty() && a[0] == 'H';
        const long records = records_read_back(dir + "/" + f, binary);
        EXPECT_EQ(records, records_read_back("serial/" + f, binary)) << f;
        if (np == 1 || !d.lost_reference)
          EXPECT_TRUE(a == b) << f << " differs from the serial dump";
        else
          expect_close(read_lines("serial/" + f), read_lines(dir + "/" + f), f);
      } else if (np == 1) {
        EXPECT_EQ(timeless_lines(a), timeless_lines(b)) << f;
      } else {
        expect_close(timeless_lines(a), timeless_lines(b), f);
      }
    }
  }
}

const std::vector<std::string> drift_files{"drift/drift.in", "drift/drift.ini"};
const std::vector<std::string> gun_files{"photoinjector/photoinjector.in", "photoinjector/photoinjector.ini",
                                         "gun_1p6cell.dat", "gun_solenoid.dat"};

INSTANTIATE_TEST_SUITE_P(
    Decks, SameAsSerial,
    ::testing::Values(
        Deck{"drift", "drift", drift_files, {}, "", "", "", {1, 2, 3, 4, 7}},
        // Emission from the cathode through the RF gun and the solenoid, the bunch thinned
        // (process 0 draws alone) and its emission clocks smeared (every process draws).
        Deck{"gun", "photoinjector", gun_files,
             {{"LSPCH=T", "LSPCH=F"}, {"ZSTOP=1.5", "ZSTOP=0.3"}, {"Zemit=150", "Zemit=30"}},
             "N_red=3, TAU=0.002", "", "", {1, 2, 4}},
        // Particles lost on an aperture, the lost-and-found table, unformatted dumps.
        Deck{"apertures", "drift", drift_files, {}, "Binary=T",
             "&APERTURE LAPERT=T, FILE_APERTURE(1)='rad', AP_Z1(1)=0.0, AP_Z2(1)=0.1, AP_R(1)=2.0,\n"
             "  A_POS(1)=0.3 /\n",
             "", {1, 3}},
        // The reference particle is lost on the aperture: the bunch centre stands in for it.
        Deck{"lost_reference", "drift", drift_files, {}, "Check_Ref_Part=F",
             "&APERTURE LAPERT=T, FILE_APERTURE(1)='rad', AP_Z1(1)=0.0, AP_Z2(1)=0.1, AP_R(1)=2.0,\n"
             "  A_POS(1)=0.3 /\n",
             "", {1, 3}, true},
        // Two passes with their own thinning and rescaling.
        Deck{"loop", "drift", drift_files, {}, "LOOP=T, NLOOP=2, N_red=2", "",
             "RUN=2, LOOP=T, NLOOP=2, N_red=3, XYRMS=0.5, Distribution='drift.ini', Track_All=T,\n"
             "  ZSTART=0.0, ZSTOP=1.0, Zemit=50, Zphase=5, RefS=T, EmitS=T, PhaseS=T, LandFS=T",
             {1, 2}},
        // A resistive wake kicks the bunch behind an aperture that removed some particles;
        // the bunch is dumped after the kick.
        Deck{"wake", "drift", drift_files, {}, "",
             "&APERTURE LAPERT=T, FILE_APERTURE(1)='rad', AP_Z1(1)=0.0, AP_Z2(1)=0.1, AP_R(1)=2.0,\n"
             "  A_POS(1)=0.3 /\n"
             "&WAKE LWAKE=T, WK_TYPE(1)='Monopole_Method_F', WK_FILENAME(1)='resistive.dat', WK_Z(1)=0.55,\n"
             "  WK_SCREEN(1)=T, WK_N_BIN(1)=20 /\n",
             "", {1, 3}, false, false, {{"resistive.dat", "0 0\n1.0E+03 0.0\n0.0 0.0\n"}}},
        // Probe particles and their track table.
        Deck{"probes", "drift", drift_files, {}, "TrackS=T", "", "", {1, 3}, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvora::test
