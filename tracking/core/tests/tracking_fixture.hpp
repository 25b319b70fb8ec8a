// Helpers of the tracking tests: a Gaussian bunch written as a distribution file, a
// deck, and runs of the real program in a scratch directory.
#pragma once

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kvora::test {

// One particle of a distribution file, absolute values (momenta in eV/c).
struct FileParticle {
  double x = 0, y = 0, z = 0;     // m
  double px = 0, py = 0, pz = 0;  // eV/c
  double t = 0;                   // ns
  double q = 0;                   // nC
  int species = 1;
  int status = 5;
};

struct BunchShape {
  int n = 100;
  double p_ref = 5.0e6;   // eV/c
  double sig_x = 1e-3;    // m (x and y)
  double sig_px = 5e3;    // eV/c (px and py)
  double sig_z = 1e-3;    // m
  double sig_pz = 0.0;    // eV/c
  double z0 = 0.0;        // m, centre
  double q_total = -1.0;  // nC
  unsigned seed = 7;
};

// A Gaussian bunch; particle 0 is the reference on the axis at z0.
inline std::vector<FileParticle> gaussian_bunch(const BunchShape& b) {
  std::mt19937 gen(b.seed);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<FileParticle> ps(b.n);
  for (int i = 0; i < b.n; ++i) {
    FileParticle& p = ps[i];
    p.q = b.q_total / b.n;
    p.z = b.z0;
    p.pz = b.p_ref;
    if (i == 0) continue;
    p.x = b.sig_x * g(gen);
    p.y = b.sig_x * g(gen);
    p.z += b.sig_z * g(gen);
    p.px = b.sig_px * g(gen);
    p.py = b.sig_px * g(gen);
    p.pz += b.sig_pz * g(gen);
  }
  return ps;
}

// Writes the particles as a text distribution: the first record absolute, the others
// relative to it in z, pz and the clock; 16 significant digits.
inline void write_distribution(const std::string& name, const std::vector<FileParticle>& ps) {
  std::FILE* f = std::fopen(name.c_str(), "w");
  for (std::size_t i = 0; i < ps.size(); ++i) {
    FileParticle p = ps[i];
    if (i > 0) {
      p.z -= ps[0].z;
      p.pz -= ps[0].pz;
      p.t -= ps[0].t;
    }
    std::fprintf(f, "%.15E %.15E %.15E %.15E %.15E %.15E %.15E %.15E %d %d\n", p.x, p.y, p.z,
                 p.px, p.py, p.pz, p.t, p.q, p.species, p.status);
  }
  std::fclose(f);
}

inline void write_text(const std::string& name, const std::string& text) {
  std::ofstream out(name, std::ios::binary);
  out << text;
}

inline std::string read_text(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The table lines of a text file as numbers.
inline std::vector<std::vector<double>> read_rows(const std::string& name) {
  std::ifstream in(name);
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::vector<double> row;
    double v;
    while (s >> v) row.push_back(v);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

struct ProgramRun {
  int status = -1;  // exit status
  std::string out;  // standard output and error
};

// Runs the tracking program in the current directory with the given arguments and
// standard input.
inline ProgramRun run_program(const std::string& args, const std::string& input = "") {
  write_text("stdin.txt", input);
  const std::string cmd =
      std::string("'") + KVORA_PROGRAM + "' " + args + " < stdin.txt > stdout.txt 2>&1";
  const int raw = std::system(cmd.c_str());
  ProgramRun r;
  r.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
  r.out = read_text("stdout.txt");
  return r;
}

}  // namespace kvora::test
