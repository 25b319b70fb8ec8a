// What every particle plot of `beam_viewer` shares: one particle of the tracking
// program's table as the plots see it, the selection by row 1 of the steering table, the
// particle class that picks colour and marker, the number of histogram bins of a
// projection, and the arrival time of a particle.
#pragma once

#include <optional>
#include <string_view>

namespace kvora::beamview {

// Particle p (0-based, 0 the reference particle) of the tracking program's table.
struct Particle {
  double x, y, z;     // m, absolute
  double px, py, pz;  // beta*gamma of the particle's species
  double clock;       // ns, absolute
  double q;           // nC, macro charge signed with the species' charge
  double gamma;       // Lorentz factor
  int species;        // 1..14
  int status;         // status code
};
Particle particle(int p);

// Whether row 1 of the steering table selects the status (codes outside -100..100 never).
bool selected(int status);

// Status codes of a particle still waiting at the cathode: its clock is its emission time.
bool waiting_at_cathode(int status);

// Class of a selected particle for the plots that follow the species colours: its status
// code, or with custom colours its species + 4 (the colour index of the species); no
// class (the particle is left out) with custom colours for a species without a colour.
std::optional<int> plot_class(const Particle& p);
// Class of a particle for the plots that show every particle: the status code, or with
// custom colours the species + 4.
int any_class(const Particle& p);

// Calls f(particle, index, class) for every particle the particle plots show: selected by
// row 1 of the steering table and, with custom colours, of a species with a colour of its
// own; in table order.
template <class F>
void for_each_shown(F f);

// Number of histogram bins of a projection of n points: about n/130 to n/700 by size,
// at most 3199, always odd; 21 up to 2600 points and 15 up to 500.
int nbin(int n);

// Speed of light in m/ps.
constexpr double c_m_per_ps = 0.00029979247223937765;

// What the plots against time keep between their calls.
struct TimePlotState {
  float c_ps = 0.0f;         // m/ps, mean longitudinal velocity; 0 until a time plot needs it
  bool warned = false;       // "Time is not uniquley defind" was printed in this drawing
};
extern TimePlotState time_state;

// Marks the mean velocity as not yet computed (after every reading).
void reset_time_state();
// Starts one drawing: the mixed-times message may be printed once again.
void begin_time_plot();

// Arrival time of particle index p in ps (the time rule of every plot against time):
// a particle waiting at the cathode has its emission time relative to the reference
// particle's clock; any other is its distance from the mean z converted with its own
// longitudinal velocity, (z - <z>) gamma / (pz c).  The reference particle (index 0)
// sets `time_mode` (true when it waits at the cathode: the plot shows emission times).
// A particle of the other kind than the time mode prints "Time is not uniquley defind"
// once per drawing.  No time (std::nullopt) for an emitted particle with pz = 0.
std::optional<float> mytime(const Particle& p, int index, bool& time_mode);

// The message of particles left out because their pz is 0 (count above 0 only).
void report_ignored(int count, std::string_view why);
constexpr std::string_view ignored_divergence = " particle(s) ignored due to infinite divergence (pz = 0.0)";
constexpr std::string_view ignored_time = " particle(s) ignored due to infinite time (pz = 0.0)";

int particle_count();

template <class F>
void for_each_shown(F f) {
  const int n = particle_count();
  for (int idx = 0; idx < n; ++idx) {
    const Particle p = particle(idx);
    if (!selected(p.status)) continue;
    if (const std::optional<int> cls = plot_class(p)) f(p, idx, *cls);
  }
}

}  // namespace kvora::beamview
