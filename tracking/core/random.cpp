#include "tracking/core/random.hpp"

#include <cmath>
#include <fstream>
#include <iostream>

#include "tracking/core/input_files.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {

CRUnif c_r_unif;

namespace {

// First generator: multiplier, modulus, Schrage quotient (m div a) and remainder (m mod a).
constexpr int a1 = 40014, m1 = 2147483563, q1 = 53668, r1 = 12211;
// Second generator.
constexpr int a2 = 40692, m2 = 2147483399, q2 = 52774, r2 = 3791;
constexpr int m1_minus_1 = 2147483562;     // wrap of the combined output
constexpr int table_divisor = 67108862;    // 1 + (m1 - 1) div 32: output -> table entry
constexpr double output_scale = 4.656613057391769e-10;   // 1 / m1
constexpr double output_scale2 = 9.313226114783538e-10;  // 2 / m1, for 2 U - 1
constexpr int default_seed = 12;
constexpr int unit_run_log = 19;

// Spare deviates of the polar method, one per routine.
struct Spare {
  double value = 0.0;
  bool available = false;
};
Spare spare_r_gaus;
Spare spare_gaus;

// a s mod m without overflow of 32-bit integers, also for a negative start value.
inline int schrage(int s, int a, int m, int q, int r) {
  const int k = s / q;  // truncates toward zero
  s = a * (s - k * q) - k * r;
  if (s < 0) s += m;
  return s;
}

// One step of the combined generator; returns the new output integer in 1..m1-1.
inline int next_output() {
  CRUnif& g = c_r_unif;
  g.state1 = schrage(g.state1, a1, m1, q1, r1);
  g.state2 = schrage(g.state2, a2, m2, q2, r2);
  const int j = 1 + g.last / table_divisor;
  g.last = g.table(j) - g.state2;
  g.table(j) = g.state1;
  if (g.last < 1) g.last += m1_minus_1;
  return g.last;
}

inline double next_uniform() { return next_output() * output_scale; }

// Seeds the generator; `seed` must not be 0.
void seed_generator(int seed) {
  CRUnif& g = c_r_unif;
  // The negative of the seed (two's complement, so the most negative integer maps to
  // itself instead of overflowing); the first Schrage step maps it into range.
  g.state2 = static_cast<int>(0u - static_cast<unsigned>(seed));
  g.state1 = seed;
  // 40 warm-up steps; the last 32 fill the table from entry 32 down to entry 1.
  for (int step = 1; step <= 40; ++step) {
    g.state1 = schrage(g.state1, a1, m1, q1, r1);
    if (step >= 9) g.table(41 - step) = g.state1;
  }
  g.last = g.table(1);
}

// One standard normal deviate by the polar method; pairs are drawn from the shared
// stream, the second of a pair is kept in `spare`.  With ln(1 - s) in place of ln(s):
// 1 - s is as uniform on (0, 1) as s, so the deviates stay exactly normal.
inline double polar_deviate(Spare& spare) {
  if (spare.available) {
    spare.available = false;
    return spare.value;
  }
  double w1, w2, s;
  do {
    w1 = next_output() * output_scale2 - 1.0;
    w2 = next_output() * output_scale2 - 1.0;
    s = w1 * w1 + w2 * w2;
  } while (s >= 1.0 || s == 0.0);
  const double f = std::sqrt(-2.0 * std::log(1.0 - s) / s);
  spare.value = w1 * f;
  spare.available = true;
  return w2 * f;
}

}  // namespace

namespace {

// The seed in the seed file: its first integer, or the default seed when the file is
// missing, empty or holds no readable integer first.  The seed file is an input like any
// other: a device or a pipe is refused before it is opened (it would never end, or never
// start).  A seed needs a few characters: no more of the file is read than its first
// lines up to record_line_limit characters; a first line longer than that holds no seed,
// and the run stops naming the file rather than overwrite it with one at its end.
int seed_in_file() {
  refuse_stream_input(seed_file, seed_file_role);
  std::ifstream in(seed_file, std::ios::binary);
  if (!in) return default_seed;
  std::string head(record_line_limit + 1, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  if (head.size() > record_line_limit) {
    // Only whole lines are read: a number cut at the end of the head would be another seed.
    const std::size_t end = head.rfind('\n');
    if (end == std::string::npos)
      fatal({"", std::string("          The seed file ") + seed_file + " holds no seed:",
             "          its first line is longer than " + std::to_string(record_line_limit) + " characters",
             "          Program stops", ""});
    head.resize(end + 1);
  }
  int value = default_seed;
  ListReader reader{std::string_view(head)};
  return reader.read(value) == ReadStatus::ok ? value : default_seed;
}

}  // namespace

void ini_random() {
  int seed = seed_in_file();
  if (deck::contrl.l_log) write_list(unit(unit_run_log), {"Random Seed = ", seed});
  r_unif_in(seed);
  deck::contrl.l_seeded = true;
}

void r_unif_in(int& seed) {
  if (seed == 0) seed = 1;
  seed_generator(seed);
}

void r_unif(double* values, int n) {
  for (int i = 0; i < n; ++i) values[i] = next_uniform();
}

void r_unif_out(int& seed) { seed = c_r_unif.state1; }

void r_gaus(double* values, int n) {
  for (int i = 0; i < n; ++i) values[i] = polar_deviate(spare_r_gaus);
}

double gaus(double cut) {
  double x = polar_deviate(spare_gaus);
  if (!(cut > 0.0)) return x;
  while (std::fabs(x) > cut) x = polar_deviate(spare_gaus);
  return x;
}

namespace {

[[noreturn]] void poisson_mean_out_of_range(float xm) {
  std::cout << '\n'
            << fline("(10X,'Error: Mean of Poisson deviate out of range:',1PE13.5)", xm) << '\n'
            << "          Program stops" << '\n'
            << '\n';
  exit_prog();
}

}  // namespace

float poidev(float xm) {
  // Single-precision values throughout; the uniforms are 8-byte reals, and expressions
  // that mix them with single-precision values are evaluated in double precision.
  if (!std::isfinite(xm)) poisson_mean_out_of_range(xm);
  if (xm < 12.0f) {
    const float g = std::exp(-xm);
    float t = static_cast<float>(next_uniform());
    int k = 0;
    while (t > g) {
      t = static_cast<float>(t * next_uniform());
      ++k;
    }
    return static_cast<float>(k);
  }
  constexpr float pi_single = 3.1415927410125732f;
  const float sq = std::sqrt(2.0f * xm);
  const float alxm = std::log(xm);
  const float g = xm * alxm - gammln(xm + 1.0f);
  // Beyond about 4e36 the single-precision g overflows and no deviate is ever accepted.
  if (!std::isfinite(g)) poisson_mean_out_of_range(xm);
  double u = next_uniform();        // position on the Lorentzian
  double u_accept = next_uniform(); // acceptance test
  for (;;) {
    float y = static_cast<float>(std::tan(pi_single * u));
    float em = sq * y + xm;
    while (em < 0.0f) {
      u = next_uniform();
      y = static_cast<float>(std::tan(pi_single * u));
      em = sq * y + xm;
    }
    em = std::trunc(em);
    const float t = 0.9f * (1.0f + y * y) * std::exp(em * alxm - gammln(em + 1.0f) - g);
    if (u_accept <= t) return em;
    u = next_uniform();
    u_accept = next_uniform();
  }
}

float gammln(float xx) {
  static constexpr double cof[6] = {76.18009172947146,     -86.50532032941678,
                                    24.01409824083091,     -1.231739572450155,
                                    0.001208650973866179,  -5.395239384953e-6};
  const double x = xx;
  const double tmp = (x + 0.5) * std::log(x + 5.5) - (x + 5.5);
  double ser = 1.0;
  for (int j = 0; j < 6; ++j) ser += cof[j] / (x + (j + 1));
  return static_cast<float>(tmp + std::log(2.5066282746310007 * ser / x));
}

void reset_random() {
  c_r_unif = CRUnif{};
  spare_r_gaus = Spare{};
  spare_gaus = Spare{};
}

}  // namespace kvora::core
