// Writes drift.ini: a Gaussian bunch of electrons for the field-free example line.
//   make_drift_bunch [file] [particles]
// The first record is the reference particle (absolute values); every other record
// holds z, pz and the clock relative to it, x, y, px, py absolute; all particles
// active (status 5).  Columns: x, y, z (m), px, py, pz (eV/c), clock (ns), macro
// charge (nC), species (1: electron), status.  The same seed gives the same file.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// Normal deviates by the polar method, so that the file does not depend on how a
// standard library draws them.
class Normal {
 public:
  explicit Normal(unsigned seed) : gen_(seed) {}
  double operator()() {
    if (have_spare_) {
      have_spare_ = false;
      return spare_;
    }
    double u, v, s;
    do {
      u = 2.0 * uniform() - 1.0;
      v = 2.0 * uniform() - 1.0;
      s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double f = std::sqrt(-2.0 * std::log(s) / s);
    spare_ = v * f;
    have_spare_ = true;
    return u * f;
  }

 private:
  double uniform() { return (gen_() + 0.5) / 4294967296.0; }
  std::mt19937 gen_;
  double spare_ = 0.0;
  bool have_spare_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "drift.ini";
  const int n = argc > 2 ? std::atoi(argv[2]) : 400;
  if (n < 2) {
    std::fprintf(stderr, "make_drift_bunch: at least 2 particles\n");
    return 2;
  }
  const double p_ref = 5.0e6;     // eV/c, reference momentum (about 4.5 MeV kinetic)
  const double sig_x = 1.0e-3;    // m, rms size in x and y
  const double sig_px = 5.0e3;    // eV/c, rms transverse momentum (1 mrad)
  const double sig_z = 1.0e-3;    // m, rms bunch length
  const double sig_pz = 10.0e3;   // eV/c, rms momentum spread
  const double q_total = -1.0;    // nC
  const double q = q_total / n;

  std::FILE* f = std::fopen(name, "w");
  if (!f) {
    std::perror(name);
    return 1;
  }
  Normal g(20260101u);
  std::fprintf(f, "%12.4E%12.4E%12.4E%12.4E%12.4E%12.4E%12.4E%12.4E%4d%4d\n", 0.0, 0.0, 0.0, 0.0,
               0.0, p_ref, 0.0, q, 1, 5);
  for (int i = 1; i < n; ++i) {
    const double x = sig_x * g(), y = sig_x * g(), z = sig_z * g();
    const double px = sig_px * g(), py = sig_px * g(), pz = sig_pz * g();
    std::fprintf(f, "%12.4E%12.4E%12.4E%12.4E%12.4E%12.4E%12.4E%12.4E%4d%4d\n", x, y, z, px, py,
                 pz, 0.0, q, 1, 5);
  }
  return std::fclose(f) == 0 ? 0 : 1;
}
