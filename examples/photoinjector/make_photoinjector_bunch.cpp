// Writes photoinjector.ini: the electrons of a 1 nC bunch waiting at a flat cathode at
// z = 0 for the laser pulse that frees them.
//   make_photoinjector_bunch [file] [particles]
// The laser spot is a uniform disk of radius 1 mm and the pulse a flat top of 20 ps: the
// emission times are spread evenly over -10 .. +10 ps and the positions evenly over the
// disk.  Every electron leaves with the kinetic energy 0.55 eV (momentum about 750 eV/c)
// in a direction spread evenly over the forward hemisphere.  The points come from Halton
// sequences, so the file needs no random generator and is the same on every machine.
// The first record is the reference particle (emitted at t = 0 from the centre, straight
// forward, absolute values); every other record holds z, pz and the clock relative to it.
// All particles wait at the cathode (status -1).  Columns: x, y, z (m), px, py, pz (eV/c),
// clock (ns), macro charge (nC, negative for electrons), species (1: electron), status.
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double charge_nc = -1.0;       // nC, bunch charge
constexpr double spot_radius = 1.0e-3;   // m
constexpr double pulse_length = 0.020;   // ns, flat top
constexpr double electron_mass_ev = 510998.95;
constexpr double kinetic_ev = 0.55;      // eV, initial kinetic energy of every electron

// Radical inverse of i in the given base: the i-th point of the Halton sequence in 0..1.
double halton(int i, int base) {
  double f = 1.0, value = 0.0;
  for (int k = i; k > 0; k /= base) {
    f /= base;
    value += f * (k % base);
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "photoinjector.ini";
  const int n = argc > 2 ? std::atoi(argv[2]) : 1000;
  if (n < 2) {
    std::fprintf(stderr, "make_photoinjector_bunch: need at least 2 particles\n");
    return 1;
  }
  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) {
    std::fprintf(stderr, "make_photoinjector_bunch: cannot write %s\n", path);
    return 1;
  }
  const double p0 = std::sqrt(kinetic_ev * kinetic_ev + 2.0 * kinetic_ev * electron_mass_ev);  // eV/c
  const double q = charge_nc / n;
  auto record = [&](double x, double y, double z, double px, double py, double pz, double t) {
    std::fprintf(out, "%12.4E%12.4E%12.4E%12.4E%12.4E%12.4E%12.4E%12.4E%4d%4d\n", x, y, z, px, py, pz, t, q, 1, -1);
  };
  record(0.0, 0.0, 0.0, 0.0, 0.0, p0, 0.0);
  for (int i = 1; i < n; ++i) {
    const double t = pulse_length * (halton(i, 2) - 0.5);
    const double r = spot_radius * std::sqrt(halton(i, 3)), phi = 2.0 * pi * halton(i, 5);
    const double cos_theta = halton(i, 7), sin_theta = std::sqrt(1.0 - cos_theta * cos_theta);
    const double psi = 2.0 * pi * halton(i, 11);
    const double pz = p0 * cos_theta;
    record(r * std::cos(phi), r * std::sin(phi), 0.0, p0 * sin_theta * std::cos(psi), p0 * sin_theta * std::sin(psi),
           pz - p0, t);
  }
  std::fclose(out);
  return 0;
}
