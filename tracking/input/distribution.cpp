#include "tracking/input/distribution.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "tracking/core/beam_monitor.hpp"
#include "tracking/core/dumps.hpp"
#include "tracking/core/lockstep.hpp"
#include "tracking/core/numerics.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/random.hpp"
#include "tracking/core/record_count.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/status.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/core_emit.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/elements/solenoid.hpp"
#include "tracking/input/alloc.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/curved_cathode.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "tracking/studies/errors.hpp"
#include "tracking/wakes/wakefield.hpp"

namespace kvora::deck {

namespace {

using core::fline;
using core::kCharge;
using core::kClock;
using core::kGamma;
using core::kPx;
using core::kPy;
using core::kPz;
using core::kSpecies;
using core::kStatus;
using core::kX;
using core::kY;
using core::kZ;
using core::vector;
namespace status = core::status;

constexpr int log_name_length = 80;    // columns of the run log that list a distribution
constexpr double c_si = 299792458.0;   // m/s: c*B (V/m) over this is B in T
constexpr double cos45_single = 0.7071067690849304;  // cos 45 deg in single precision
constexpr const char* indent10 = "          ";

void line(const std::string& s) { std::cout << s << '\n'; }

// A fatal error of the reader: the message lines, indented by ten, then "Program stops".
[[noreturn]] void stop(std::initializer_list<std::string> lines, bool blank_after = true) {
  line("");
  for (const auto& l : lines) line(indent10 + l);
  line(std::string(indent10) + "Program stops");
  if (blank_after) line("");
  core::exit_prog();
}

void warning(std::initializer_list<std::string> lines) {
  ++input.n_warnings;
  line("");
  for (const auto& l : lines) line("     " + l);
}

// What the reader keeps between its steps: the clock sums, the slots and the clocks.
struct ReadState {
  double sumq = 0, sut = 0, sut2 = 0;  // sums of |q|, |q| t, |q| t^2 (nC, nC ns, nC ns^2)
  bool emit_window_set = false;        // t_emit and t_emit_first hold a particle's clock
  bool probe_seen = false;             // a particle with a probe code 0, 3, 6, -3 or -6
  int ipart = -1;                      // slot of the last particle stored
  int slots = 0;                       // particle slots of the tables
  int records = 0;                     // records of the file
  std::vector<double> em_time;         // ns, clock of slot k - 1 at entry k - 1
};

class Reader {
 public:
  explicit Reader(std::string name) : name_(std::move(name)) {}
  void run();

 private:
  bool read_file();                    // false: the text attempt failed, read as unformatted
  void hand_over();
  void store_reference(const core::ParticleFileRecord& r, long record);
  void store_particle(const core::ParticleFileRecord& r, long record);
  void check_species(int species, long record) const;
  void check_status(int s, long record) const;
  void check_finite(const core::FArray<double, 1, 10>& rec, long record) const;
  void check_slot(int slot) const;
  void check_waiting_secondary(int s, long record) const;
  void rescale();
  void place_on_curved_cathode();
  void write_log_line(double bz);

  std::string name_;
  bool binary_ = false;
  std::string text_error_;  // why the text attempt failed
  ReadState st_;
  double thin_scale_ = 1.0;
  double ref_pz_ = 0.0;     // eV/c, pz of the reference record as read
};

void Reader::check_species(int species, long record) const {
  if (species < 1 || species > core::n_species)
    stop({"Error: Species index " + std::to_string(species) + " outside 1..14",
          "record " + std::to_string(record) + " of input distribution " + name_});
  if (core::konstanten(species, core::kRestEnergyEv) == 0.0)
    stop({fline("(A,I3)", "Error: No ion mass specified for ion type ", species - 4),
          "record " + std::to_string(record) + " of input distribution " + name_});
}

// A status code the programs do not define would be tracked as some kind of particle by
// the ranges its value falls in, and a dump would then hold a code that no column of four
// takes; the file is refused instead.
void Reader::check_status(int s, long record) const {
  if (core::defined_status(s)) return;
  stop({"Error: Status code " + std::to_string(s) + " is not a particle status",
        "record " + std::to_string(record) + " of input distribution " + name_});
}

void Reader::check_slot(int slot) const {
  if (slot < st_.slots) return;
  stop({"Error: Input distribution holds more particles than particle slots",
        name_ + ": " + std::to_string(st_.records) + " records, N_RED " +
            std::to_string(input.N_RED) + ", " + std::to_string(st_.slots) + " slots" +
            (contrl.l_secondary ? " (MAX_SECONDARY)" : "")});
}

// Charge of a kept particle: the macro charge grows by the thinning, its sign is that
// of the species.
double signed_charge(double q, double scale, int species) {
  const double a = std::abs(scale * q);
  return core::konstanten(species, core::kHalfChargeOverE0) < 0.0 ? -a : a;
}

void set_gamma(core::FArray<double, 1, 10>& rec) {
  rec(kGamma) = std::sqrt(1.0 + rec(kPx) * rec(kPx) + rec(kPy) * rec(kPy) + rec(kPz) * rec(kPz));
}

// The first of position, momentum, clock, charge and Lorentz factor of a particle record
// that is not a finite number (a momentum near the largest double has no finite Lorentz
// factor, a z far out none relative to the reference), or nullptr.
const char* non_finite_component(const core::FArray<double, 1, 10>& rec) {
  static constexpr std::pair<int, const char*> parts[] = {
      {core::kX, "x"},         {core::kY, "y"},         {core::kZ, "z"},           {core::kPx, "px"},
      {core::kPy, "py"},       {core::kPz, "pz"},       {core::kClock, "clock"},   {kCharge, "macro charge"},
      {kGamma, "Lorentz factor"},
  };
  for (const auto& [k, name] : parts)
    if (!std::isfinite(rec(k))) return name;
  return nullptr;
}

void Reader::check_finite(const core::FArray<double, 1, 10>& rec, long record) const {
  if (const char* part = non_finite_component(rec))
    stop({std::string("Error: the ") + part + " of record " + std::to_string(record) + " of input distribution " + name_,
          "is not a finite number in the units of the tracking"});
}

// A secondary electron waiting to start (status -4) takes, when it starts, the status kept
// for its slot by the secondary emission; that table exists only when an aperture of the
// deck emits.  Without it the record cannot be tracked.  The viewers (which read with
// l_tolerant_ref) only show the particles and take the file as it is.
void Reader::check_waiting_secondary(int s, long record) const {
  if (s != status::secondary_waiting || contrl.l_tolerant_ref) return;
  if (contrl.l_secondary && elements::c_aperture.sec_status.allocated()) return;
  stop({"Error: record " + std::to_string(record) + " of input distribution " + name_ +
            " holds a secondary electron waiting to start (status -4),",
        "but no aperture of the deck emits secondary electrons (SE_D0)"});
}

// Status a waiting secondary read from a file takes when it starts: the file does not say
// from which particle it came, so it starts as the first generation of an active particle.
constexpr int read_secondary_status = status::active + 3;

// Stores the current record of the reader into `slot` (flags 1 and 2 included).
void store(int slot, core::FArray<double, 1, 10>& rec, core::FArray<int, 1, 6>& irec) {
  vector.iparticles(core::kNumber, slot) = slot;
  vector.iparticles(kSpecies, slot) = irec(kSpecies);
  if (input.n_icomp == 6) irec(core::kCrossed) = 0;
  core::put_data(slot, rec, irec, 1.0);
}

void Reader::store_reference(const core::ParticleFileRecord& r, long record) {
  auto& ref = vector.ref_part;
  auto& iref = vector.iref_part;
  ref(kX) = r.x;
  ref(kY) = r.y;
  ref(kZ) = r.z;
  ref(kPx) = r.px;
  ref(kPy) = r.py;
  ref(kPz) = r.pz;
  ref(kClock) = r.clock;
  ref(kCharge) = r.charge;
  iref(kSpecies) = r.species;
  iref(kStatus) = r.status;

  const int s = r.status;
  check_status(s, record);
  check_waiting_secondary(s, record);
  if (s < status::lost_last && s != status::no_reference) {
    if (contrl.l_tolerant_ref) {
      ++input.n_warnings;
      line("");
      line(std::string(indent10) + "WARNING: Reference particle has no valid status");
    } else {
      stop({"Error: Reference particle has no valid status", "record 1 of input distribution " + name_});
    }
  }
  check_species(r.species, record);
  const double e0 = core::konstanten(r.species, core::kRestEnergyEv);
  ref(kCharge) = signed_charge(r.charge, thin_scale_, r.species);
  ref_pz_ = r.pz;
  ref(kPx) /= e0;
  ref(kPy) /= e0;
  ref(kPz) /= e0;
  set_gamma(ref);
  check_finite(ref, record);
  input.n_probe += core::probe_count(s);
  iref(core::kRadialCell) = spacecharge::grid.NRAD;
  iref(core::kLongCell) = 1;

  const double q = std::abs(ref(kCharge)), t = ref(kClock);
  st_.sumq = st_.sut = st_.sut2 = 0.0;
  st_.emit_window_set = false;
  // A secondary electron waiting at an aperture is no emission from the cathode: it
  // neither opens the emission window nor enters the clock sums of the bunch.
  contrl.l_sec_waiting = s == status::secondary_waiting;
  if (status::waiting_at_cathode(s)) {
    contrl.l_emission = true;
    st_.sumq = q;
    st_.sut = q * t;
    st_.sut2 = q * t * t;
    bunch.t_emit = t;
    st_.emit_window_set = true;
  } else if (s >= 0) {
    st_.sumq = q;
    st_.sut = q * t;
    bunch.t_emit = 0.0;
    st_.emit_window_set = true;
  }
  st_.em_time[0] = t;
  diagnostics::coreemit.i_arrx(1) = 1;

  bunch.z_tail = ref(kZ);
  if (s >= -11 && (s == 6 || s == 3 || s == 0 || s == -3 || s == -6)) st_.probe_seen = true;
  bunch.z_head = bunch.z_tail;
  bunch.t_emit_first = bunch.t_emit;

  if (s == status::no_reference) {
    st_.ipart = -1;
    contrl.CHECK_REF_PART = false;
    return;
  }
  store(0, ref, iref);
  st_.ipart = 0;
}

void Reader::store_particle(const core::ParticleFileRecord& r, long record) {
  const int slot = ++st_.ipart;
  check_slot(slot);
  check_status(r.status, record);
  check_species(r.species, record);
  auto& rec = vector.act_part;
  auto& irec = vector.iact_part;
  const auto& ref = vector.ref_part;
  const double e0 = core::konstanten(r.species, core::kRestEnergyEv);
  rec(kX) = r.x;
  rec(kY) = r.y;
  rec(kZ) = ref(kZ) + r.z;
  rec(kPx) = r.px / e0;
  rec(kPy) = r.py / e0;
  rec(kPz) = (ref_pz_ + r.pz) / e0;
  rec(kClock) = ref(kClock) + r.clock;
  rec(kCharge) = signed_charge(r.charge, thin_scale_, r.species);
  set_gamma(rec);
  check_finite(rec, record);
  irec(kSpecies) = r.species;
  irec(kStatus) = r.status;
  const int s = r.status;
  check_waiting_secondary(s, record);
  input.n_probe += core::probe_count(s);
  irec(core::kRadialCell) = spacecharge::grid.NRAD;
  irec(core::kLongCell) = 1;

  const double q = std::abs(rec(kCharge)), t = rec(kClock);
  if (s == status::secondary_waiting) contrl.l_sec_waiting = true;
  if (status::waiting_at_cathode(s)) {
    contrl.l_emission = true;
    if (st_.emit_window_set) {
      bunch.t_emit = std::max(bunch.t_emit, t);
      bunch.t_emit_first = std::min(bunch.t_emit_first, t);
    } else {  // the first particle that opens the emission window
      bunch.t_emit = bunch.t_emit_first = t;
      st_.emit_window_set = true;
    }
    st_.sumq += q;
    st_.sut += q * t;
    st_.sut2 += q * t * t;
  } else if (s >= 0) {
    st_.sumq += q;
    st_.sut += q * t;
  }
  st_.em_time[slot] = t;
  diagnostics::coreemit.i_arrx(slot + 1) = slot + 1;

  if (s >= 0) {
    bunch.t_emit = bunch.t_emit_first = 0.0;
    st_.emit_window_set = true;
  }
  if (s >= status::waiting_passive_probe) {
    bunch.z_head = std::max(bunch.z_head, rec(kZ));
    bunch.z_tail = std::min(bunch.z_tail, rec(kZ));
  }
  if (s >= -11 && (s == 6 || s == 3 || s == 0 || s == -3 || s == -6)) st_.probe_seen = true;
  store(slot, rec, irec);
}

// What the reading of the records left, from process 0 (which read them) to every other
// process: the particle tables, the reference records, the sums and bounds of the clocks
// and positions, the flags, the warnings counted, and the state of the random generator,
// which the thinning drew from on process 0 alone.  Afterwards all processes go on with
// the same bunch and draw the same numbers (the clock smear of TAU among them).
void Reader::hand_over() {
  auto& procs = core::procs();
  procs.broadcast_all(0, st_.ipart, st_.sumq, st_.sut, st_.sut2, st_.emit_window_set, st_.probe_seen,
                      bunch.z_head, bunch.z_tail, bunch.t_emit, bunch.t_emit_first, contrl.l_emission,
                      contrl.l_sec_waiting, contrl.CHECK_REF_PART, input.n_probe, input.n_warnings);
  const std::size_t n = static_cast<std::size_t>(st_.ipart + 1);
  procs.broadcast(std::span<double>(vector.particles.data(), n * input.n_comp), 0);
  procs.broadcast(std::span<int>(vector.iparticles.data(), n * input.n_icomp), 0);
  procs.broadcast(std::span<double>(st_.em_time.data(), n), 0);
  procs.broadcast(std::span<int>(diagnostics::coreemit.i_arrx.data(), n), 0);
  procs.broadcast(std::span<double>(vector.ref_part.data(), 10), 0);
  procs.broadcast(std::span<int>(vector.iref_part.data(), 6), 0);
  auto& g = core::c_r_unif;
  procs.broadcast_all(0, g.state1, g.state2, g.last);
  procs.broadcast(std::span<int>(g.table.data(), 32), 0);
}

// One pass over the file in the present form.  False when the text form failed and the
// file is to be read again as unformatted records.
bool Reader::read_file() {
  core::ParticleFileReader file(name_, binary_);
  if (!file.is_open())
    stop({"File " + core::to_width(name_, 30) + " not found"});
  input.n_probe = 0;
  st_.probe_seen = false;

  auto failed = [&]() -> bool {
    if (!binary_) {
      text_error_ = file.message();
      binary_ = true;
      return false;
    }
    // An unformatted attempt that fails at once means the file is not unformatted:
    // the text attempt says what is wrong with it.
    const std::string why = file.record() <= 1 && !text_error_.empty()
                                ? "read as text, " + text_error_
                                : "read as unformatted records, " + file.message();
    stop({"Error reading input distribution", name_ + ": " + why});
  };

  core::ParticleFileRecord r;
  auto res = file.next(r);
  if (res == core::ParticleFileReader::Result::error) return failed();
  if (res == core::ParticleFileReader::Result::end)
    stop({"Error: No particle records in input distribution", name_});
  store_reference(r, file.record());

  const float keep_share = 1.0f / static_cast<float>(input.N_RED);
  for (;;) {
    res = file.next(r);
    if (res == core::ParticleFileReader::Result::end) break;
    if (res == core::ParticleFileReader::Result::error) return failed();
    if (input.N_RED > 1) {
      double u = 0.0;
      core::r_unif(&u, 1);
      if (u > static_cast<double>(keep_share)) continue;
    }
    store_particle(r, file.record());
  }
  return true;
}

void Reader::rescale() {
  const auto& em = diagnostics::emitt;
  const double sx = em.rms_x(1), sy = em.rms_y(1);
  const double p = em.bg_mean;

  // Correlations (mrad per rms size), converted into a covariance of x and px; the deck
  // values stay as given so that every scan point converts the same numbers.
  double cor_px = 0.0, cor_py = 0.0;
  bool use_cor_px = input.COR_PX != 0.0, use_cor_py = input.COR_PY != 0.0;
  if (use_cor_px && !(sx > 0.0)) {
    warning({"WARNING: COR_PX is ignored: the rms x size of the distribution is zero"});
    use_cor_px = false;
  }
  if (use_cor_py && !(sy > 0.0)) {
    warning({"WARNING: COR_PY is ignored: the rms y size of the distribution is zero"});
    use_cor_py = false;
  }
  if (use_cor_px) cor_px = input.COR_PX * 0.001 * p * sx;
  if (use_cor_py) cor_py = input.COR_PY * 0.001 * p * sy;

  if (input.XYRMS > 0.0) {
    input.XRMS = input.XYRMS;
    input.YRMS = input.XYRMS;
  }
  double xscale = 1.0, yscale = 1.0, zscale = 1.0, tscale = 1.0, qscale = 1.0;
  if (input.XRMS > 0.0 && em.out_x_rms > 0.0) xscale = input.XRMS / em.out_x_rms;
  if (input.YRMS > 0.0 && em.out_y_rms > 0.0) yscale = input.YRMS / em.out_y_rms;
  if (input.ZRMS > 0.0 && em.out_z_rms > 0.0) zscale = input.ZRMS / em.out_z_rms;
  if (input.TRMS > 0.0 && bunch.t_rms > 0.0) tscale = input.TRMS / bunch.t_rms;
  if (input.QBUNCH != 0.0 && em.q_total(1) != 0.0) qscale = std::abs(input.QBUNCH / em.q_total(1));

  const double xadd = (1.0 - xscale) * em.cen_x(1) + input.XOFF * 0.001;
  const double yadd = (1.0 - yscale) * em.cen_y(1) + input.YOFF * 0.001;
  const double zadd = (1.0 - zscale) * em.cen_z + input.ZOFF;
  bunch.z_tail = zscale * bunch.z_tail + zadd;
  bunch.z_head = zscale * bunch.z_head + zadd;
  const double tadd = (1.0 - tscale) * bunch.t_bunch;
  bunch.t_emit = tscale * bunch.t_emit + tadd;
  double tshift = bunch.t_emit - bunch.t_bunch;

  // Cathode position.
  if (!contrl.l_no_cathode) {
    contrl.l_cathode = true;
  } else if (contrl.l_emission) {
    zdump.Z_CATHODE = bunch.z_tail;
    contrl.l_cathode = true;
  } else {
    contrl.l_cathode = false;
    contrl.LMIRROR = false;
    contrl.CATHODES = false;
  }
  if (contrl.l_zmin_default && bunch.z_tail <= input.Z_MIN) input.Z_MIN = bunch.z_tail;
  if (contrl.l_zmin_default && contrl.LMIRROR) input.Z_MIN = zdump.Z_CATHODE;
  if (!contrl.LMIRROR) contrl.l_cathode = false;

  // The step sums of the new bunch start empty, about the origin as at program start: a
  // reference point left where an earlier bunch ended would change the rounding of the
  // first moments, and with them the run.
  core::summing = core::Summing{};
  st_.sumq = st_.sut = st_.sut2 = 0.0;
  spacecharge::grid.l_bunch_changed = true;
  if (input.TAU != 0.0 && !contrl.l_seeded) core::ini_random();

  auto& rec = vector.act_part;
  auto& irec = vector.iact_part;
  for (int i = 0; i < input.n_particles; ++i) {
    core::get_data(i, rec, irec, true);
    if (use_cor_px) rec(kPx) += (cor_px - em.cov_xpx) * rec(kX) / (sx * sx);
    if (use_cor_py) rec(kPy) += (cor_py - em.cov_ypy) * rec(kY) / (sy * sy);
    rec(kX) = xscale * rec(kX) + xadd;
    rec(kY) = yscale * rec(kY) + yadd;
    rec(kZ) = zscale * rec(kZ) + zadd;
    rec(kPx) += input.XP * rec(kPz);
    rec(kPy) += input.YP * rec(kPz);
    set_gamma(rec);  // the correlations and angles changed the momenta
    if (contrl.l_emission) {
      rec(kClock) = tscale * rec(kClock) + tadd - tshift;
      if (input.TAU != 0.0) {
        double u = 0.0;
        do core::r_unif(&u, 1);
        while (u == 0.0);
        rec(kClock) += std::abs(input.TAU) * std::log(u);
        bunch.t_emit_first = std::min(bunch.t_emit_first, rec(kClock));
        const double q = std::abs(rec(kCharge)), t = rec(kClock);
        st_.sumq += q;
        st_.sut += q * t;
        st_.sut2 += q * t * t;
        st_.em_time[i] = t;
      }
    }
    rec(kCharge) *= qscale;
    if (const char* part = non_finite_component(rec))
      stop({"Error: the rescaling and offsets of NEWRUN (XRMS, YRMS, ZRMS, TRMS, QBUNCH, XOFF, YOFF,",
            "ZOFF, XP, YP, COR_PX, COR_PY, TOFF) leave particle " + std::to_string(i + 1) + " of " + name_,
            std::string("with a ") + part + " that is not a finite number"});
    core::put_data(i, rec, irec, 1.0);
  }

  if (input.TAU != 0.0) {
    bunch.t_rms = 0.0;
    if (st_.sumq > 0.0) {
      bunch.t_bunch = st_.sut / st_.sumq;
      bunch.t_rms = core::srt(st_.sut2 / st_.sumq - bunch.t_bunch * bunch.t_bunch, "emit_read 2");
    }
  } else {
    bunch.t_emit_first = tscale * bunch.t_emit_first + tadd;
    bunch.t_rms = tscale * bunch.t_rms;
  }
  tshift = bunch.t_emit - bunch.t_bunch;

  // Emission order: position j of the table names the slot with the (j+1)-th clock.
  if (contrl.l_emission) {
    auto& order = diagnostics::coreemit.i_arrx;
    const int n = input.n_particles;
    core::indexx(n, std::span<const double>(st_.em_time.data(), n),
                 std::span<int>(order.data(), n));
    for (int k = 1; k <= n; ++k) vector.iparticles(core::kNumber, k - 1) = order(k) - 1;
  }
  // Emission window and clock offset.
  if (contrl.l_emission) {
    bunch.t_emit_first -= tshift;
    bunch.t_bunch -= tshift;
    bunch.t_emit -= tshift;
  }
  for (int i = 0; i < input.n_particles; ++i) vector.particles(kClock, i) += input.TOFF;
  bunch.t_bunch += input.TOFF;
  bunch.t_emit += input.TOFF;
  bunch.t_emit_first += input.TOFF;
}

// Moves every particle waiting at the cathode onto the cathode contour: z follows the
// contour at the particle's radius.
void Reader::place_on_curved_cathode() {
  const auto& cc = spacecharge::curve_cath;
  const std::string& contour_file = spacecharge::grid.CATHODE_CONTOUR;
  const int np = cc.cath_con.allocated() ? cc.np_caco : 0;
  auto zc = [&](int j) { return cc.cath_con(1, j); };
  auto rc = [&](int j) { return cc.cath_con(2, j); };

  bunch.z_head = std::numeric_limits<double>::max();
  bunch.z_tail = -std::numeric_limits<double>::max();
  for (int j = 1; j <= np; ++j) {
    bunch.z_head = std::min(bunch.z_head, zc(j));
    bunch.z_tail = std::max(bunch.z_tail, zc(j));
  }
  bool contour_checked = false;
  auto& rec = vector.act_part;
  auto& irec = vector.iact_part;
  for (int i = 0; i < input.n_particles; ++i) {
    core::get_data(i, rec, irec, true);
    const int s = irec(kStatus);
    if (status::waiting_at_cathode(s)) {
      if (!contour_checked) {
        if (np < 2)
          stop({"Error: The cathode contour holds fewer than two points", contour_file});
        for (int j = 2; j <= np; ++j)
          if (!(rc(j) > rc(j - 1)))
            stop({"Error: The radii of the cathode contour do not increase",
                  contour_file + ": point " + std::to_string(j) + ", r = " +
                      core::fmt_g(rc(j), 12, 4, 1) + " m"});
        contour_checked = true;
      }
      const double r = std::sqrt(rec(kX) * rec(kX) + rec(kY) * rec(kY));
      if (r > rc(np))
        stop({"Error: Particle radius beyond the cathode contour",
              "particle " + std::to_string(i) + ", r = " + core::fmt_g(r, 12, 4, 1) +
                  " m, largest radius of " + contour_file + " " + core::fmt_g(rc(np), 12, 4, 1) +
                  " m"});
      int j = 1;
      while (j + 1 < np && rc(j + 1) <= r) ++j;
      rec(kZ) = zc(j) + 1e-13 + (zc(j + 1) - zc(j)) * (r - rc(j)) / (rc(j + 1) - rc(j));
      core::put_data(i, rec, irec, 1.0);
    }
    if (s >= status::waiting_passive_probe) {
      bunch.z_head = std::max(bunch.z_head, rec(kZ));
      bunch.z_tail = std::min(bunch.z_tail, rec(kZ));
    }
  }
  zdump.Z_CATHODE = bunch.z_tail;
}

// The distribution's line of the run log: its name, the mean z (PHASES) or the bunch
// clock (T_PHASES), and the axial field bz (c*B, V/m) at the bunch in T.
void Reader::write_log_line(double bz) {
  if (!contrl.PHASES && !contrl.T_PHASES) return;
  const auto& em = diagnostics::emitt;
  const double b_tesla = contrl.LMAGNETIZED ? 0.0 : bz / c_si;
  if (contrl.PHASES) input.z_last_dump = em.cen_z - 1.0;
  if (!core::unit_is_open(19)) return;  // no run log in this pass
  if (contrl.PHASES) core::check_log_line(name_, em.cen_z, false, b_tesla);
  if (contrl.T_PHASES) core::check_log_line(name_, bunch.t_bunch, true, b_tesla);
  const core::Layout layout("(A" + std::to_string(core::log_name_width(name_)) + ",2D12.4,L3)");
  const std::string padded = core::to_width(name_, log_name_length);
  bool ok = true;
  if (contrl.PHASES) ok = layout.write(core::unit(19), padded, em.cen_z, b_tesla, false) && ok;
  if (contrl.T_PHASES) ok = layout.write(core::unit(19), padded, bunch.t_bunch, b_tesla, true) && ok;
  core::unit(19).flush();
  if (!ok || !core::unit(19)) stop({"Error writing Log file in X_read"});
}

void Reader::run() {
  auto& em = diagnostics::emitt;

  // Sizes.
  input.n_comp = contrl.l_larmor ? 10 : 9;
  input.n_icomp = contrl.LOCAL_EMIT ? 6 : 5;
  core::get_size(name_, st_.records, static_cast<int>(name_.size()));
  alloc_values.n_points = st_.records;
  if (st_.records == 0) stop({"Error: No particle records in input distribution", name_});
  if (input.N_RED < 1) input.N_RED = 1;
  if (!contrl.l_seeded) {
    int seed = 12;
    core::r_unif_in(seed);
  }

  // Thinning: the share 1/N_RED is kept, its macro charge grows by the inverse share
  // (single precision, as the slot count).
  const int n = st_.records;
  const int k = n / input.N_RED;
  float scale = static_cast<float>(input.N_RED);
  if (static_cast<float>(n) / static_cast<float>(input.N_RED) > static_cast<float>(k))
    scale = static_cast<float>(n) / (static_cast<float>(k) + 1.0f);
  thin_scale_ = scale;
  st_.slots = n;
  if (input.N_RED >= 2) st_.slots = static_cast<int>(1.5f * static_cast<float>(k));
  if (contrl.l_secondary) st_.slots = elements::c_aperture.MAX_SECONDARY;
  alloc_values.n_points = st_.slots;
  check_slot(0);

  for (int cat = 19; cat <= 24; ++cat) alloc(cat);
  if (contrl.l_cross) core::crossover.lcross.fill(false);
  const bool core_emit = contrl.l_core_emit || contrl.C_EMITS;
  st_.em_time.assign(static_cast<std::size_t>(st_.slots), 0.0);
  if (!core_emit) diagnostics::coreemit.i_arrx.allocate(1, st_.slots);

  if (input.n_comp == 10) {
    vector.ref_part(core::kLarmor) = 0.0;
    vector.act_part(core::kLarmor) = 0.0;
  }
  zdump.z_target = zdump.ZSTOP;
  input.n_probe = 0;

  // Switches that must not act while the particles are stored and first reported.
  const bool local_emit = contrl.LOCAL_EMIT, c_emits = contrl.C_EMITS;
  const bool l_core_emit = contrl.l_core_emit, l_cross = contrl.l_cross;
  const bool lsub_cor = contrl.LSUB_COR, lmonitor = contrl.LMONITOR;
  contrl.LOCAL_EMIT = contrl.C_EMITS = contrl.l_core_emit = false;
  contrl.l_cross = contrl.LSUB_COR = contrl.LMONITOR = false;
  const auto secondary_switches = elements::c_aperture.ap_secondary;
  elements::c_aperture.ap_secondary.fill(false);
  if (input.n_icomp == 6)
    for (int i = 0; i < st_.slots; ++i) vector.iparticles(core::kCrossed, i) = 0;

  // Process 0 alone reads the records; every process takes over what it read.
  if (core::procs().speaks()) {
    while (!read_file()) {
    }
  }
  hand_over();
  input.n_particles = st_.ipart + 1;
  if (input.n_particles == 0) stop({"Error: No particle records in input distribution", name_});
  if (contrl.l_secondary && elements::c_aperture.sec_status.allocated())
    for (int i = 0; i < input.n_particles; ++i)
      if (vector.iparticles(kStatus, i) == status::secondary_waiting)
        elements::c_aperture.sec_status(i) = read_secondary_status;
  line(" " + std::string(74, '-'));
  line(fline("(I8,A,A)", input.n_particles, " particles from file ", core::to_width(name_, 50)));
  line("");

  // First moments.
  diagnostics::emittance_monitor(false, contrl.l_emission ? 1 : 2);
  bunch.t_rms = 0.0;
  if (st_.sumq > 0.0) {
    bunch.t_bunch = st_.sut / st_.sumq;
    bunch.t_rms = core::srt(st_.sut2 / st_.sumq - bunch.t_bunch * bunch.t_bunch, "emit_read 1");
  }
  if (contrl.LERROR) studies::set_bunch_errors();

  rescale();

  if (local_emit) {
    if (zdump.zpos(1) <= bunch.z_head) zdump.zpos(1) = bunch.z_head + 1e-15;
    // No particle has crossed an output plane yet; one lost already is recorded where it
    // stands.
    for (int i = 0; i < input.n_particles; ++i) {
      if (vector.iparticles(core::kStatus, i) < core::status::lost_last)
        core::capture_present_state(i);
      else
        core::empty_capture(i);
    }
  }

  contrl.C_EMITS = c_emits;
  contrl.l_core_emit = l_core_emit;
  contrl.LSUB_COR = lsub_cor;
  if (contrl.LMIRROR) alloc(11);

  // Cathode surface.
  if (!contrl.L_CURVED_CATHODE) {
    if (contrl.l_cathode) {
      line("");
      line(fline("(5X,A,1PG12.4,A)", "Cathode located at:               z =   ", zdump.Z_CATHODE,
                 " m"));
    }
  } else {
    line("");
    line("     Correcting long. particle position for cathode contour");
    place_on_curved_cathode();
  }

  // Start conditions and the first beam report.
  if (contrl.LMIRROR && zdump.Z_CATHODE > bunch.z_tail)
    stop({"Error: Cathode is located in front of the bunch"}, false);
  if (!contrl.l_emission) {
    diagnostics::emittance_monitor(false, 2);
    diagnostics::output_emit(false);
  } else {
    if (zdump.Z_CATHODE > bunch.z_tail)
      stop({"Error: Cathode is located in front of the bunch"}, false);
    if (bunch.z_tail != zdump.Z_CATHODE)
      warning({"WARNING: Cathode position doesn't coincide with minimal particle position"});
    diagnostics::emittance_monitor(false, 1);
    diagnostics::output_emit(true);
  }

  if (contrl.l_emission) em.cen_z0 = em.cen_z;
  contrl.l_space_charge = contrl.LSPCH || wakes::csr.LCSR;
  // Every process changed the whole bunch above; each sums its own block for the monitor.
  core::restart_step_sums();
  core::beam_monitor();
  contrl.l_space_charge = false;

  contrl.LMONITOR = lmonitor;
  contrl.LOCAL_EMIT = local_emit;
  zdump.z_target_step = em.cen_z0;

  // Particles that start outside an aperture; secondary emission stays off for the test,
  // so that no particle is created before the tracking starts.
  if (contrl.LAPERT) {
    int inside = 0;
    auto& rec = vector.act_part;
    auto& irec = vector.iact_part;
    for (int i = 0; i < input.n_particles; ++i) {
      if (vector.iparticles(kStatus, i) < status::lost_last) continue;
      core::get_data(i, rec, irec, true);
      double x = rec(kX), y = rec(kY), z = rec(kZ);
      int code = 0;
      elements::aperture(x, y, z, code);
      if (code == 2) ++inside;
    }
    if (inside > 0)
      warning({fline("(A,I7,A)", "WARNING: ", inside, " Particle(s) start(s) inside aperture")});
  }
  elements::c_aperture.ap_secondary = secondary_switches;

  contrl.l_cross = l_cross;
  if (contrl.l_cross) {
    const double xm = em.cen_x(0), ym = em.cen_y(0);
    for (int i = 0; i < input.n_particles; ++i) {
      const double x = vector.particles(kX, i), y = vector.particles(kY, i);
      core::crossover.quadrant(i) = 1 + 2 * (x < xm ? 1 : 0) + (y >= ym ? 1 : 0);
      core::crossover.quadrant2(i) =
          1 + 2 * ((x + y) * cos45_single < xm ? 1 : 0) + ((y - x) * cos45_single >= ym ? 1 : 0);
    }
  }

  // Solenoid field at the cathode: its contribution to the emittance.
  double bz = 0.0;
  if (contrl.LBFIELD) {
    double bx = 0.0, by = 0.0;
    int j = 0;
    elements::getb(em.cen_x(0), em.cen_y(0), em.cen_z0, bx, by, bz, j);
  }
  if (!contrl.LMAGNETIZED && bz != 0.0 && contrl.l_emission) {
    const double f =
        core::konstanten(vector.iparticles(kSpecies, 0), core::kHalfChargeOverE0);
    const double sx = em.rms_x(1), sy = em.rms_y(1);
    warning({"WARNING: Bz is not zero at the cathode,", "estimated emittance contribution: ",
             fline("(A,1PG12.4,A)", "eps x = ", sx * sx * 1e6 * std::abs(bz * f), " pi mrad mm"),
             fline("(A,1PG12.4,A)", "eps y = ", sy * sy * 1e6 * std::abs(bz * f), " pi mrad mm")});
    line("");
  }

  // Schottky coefficients per particle (given per MV/m and per sqrt(MV/m), used in V/m).
  if (input.Q_SCHOTTKY != 0.0 || input.SRT_Q_SCHOTTKY != 0.0) {
    const double sign =
        core::konstanten(vector.iref_part(kSpecies), core::kHalfChargeOverE0) < 0.0 ? -1.0 : 1.0;
    input.q_schottky_pp = sign * std::abs(input.Q_SCHOTTKY * 1e-6) / input.n_particles;
    input.srt_schottky_pp = sign * std::abs(input.SRT_Q_SCHOTTKY * 0.001) / input.n_particles;
    contrl.l_schottky = true;
  } else {
    contrl.l_schottky = false;
  }

  write_log_line(bz);

  if (!st_.probe_seen) contrl.TRACKS = false;
  // Every process holds the same bunch now (a parallel run checks it in its test build).
  core::check_lockstep("the reading of the distribution", true);
  st_.em_time.clear();
  if (!(contrl.l_core_emit || contrl.C_EMITS)) diagnostics::coreemit.i_arrx.deallocate();
}

}  // namespace

void read_phase_space(std::string_view distribution) {
  Reader(std::string(core::trim_right(distribution))).run();
}

}  // namespace kvora::deck
