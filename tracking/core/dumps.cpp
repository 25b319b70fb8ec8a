#include "tracking/core/dumps.hpp"

#include <climits>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <span>
#include <sstream>
#include <stdexcept>

#include "tracking/core/input_files.hpp"
#include "tracking/core/output_tables.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/status.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/elements/solenoid.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {

namespace {

constexpr const char* default_dump_layout = "(1P,8E12.4,2I4)";
constexpr const char* high_res_dump_layout = "(1P,8E20.12,2I4)";
constexpr double c_si = 299792458.0;  // m/s: c*B (V/m) over this is B in T
constexpr int max_name = 80;          // characters of a dump name
constexpr int project_field = 150;    // characters of the project-name field

void line(const std::string& s) { std::cout << s << '\n'; }

// Stops the run after a dump or its run-log line could not be written, with the reason
// the system gave (a full disk ...) when there is one.
[[noreturn]] void write_error(const std::string& what, const std::string& name) {
  const std::string reason = take_failed_write();
  if (reason.empty()) fatal({"", "          " + what, "          " + name, "          Program stops", ""});
  fatal({"", "          " + what, "          " + name, "          " + reason, "          Program stops", ""});
}

// The quantities of a record, in the order of ParticleFileRecord::reals(), then its status.
constexpr const char* record_quantities[] = {"x", "y", "z", "px", "py", "pz", "clock", "macro charge", "status"};
constexpr int status_quantity = 8;

// The first value of `r` that a dump cannot hold (0-based): a real that is not finite, or
// (status_quantity) a status code that the distribution reader would refuse; -1 for none.
int unwritable_value(const ParticleFileRecord& r) {
  const std::array<double, 8> v = r.reals();
  for (int k = 0; k < 8; ++k)
    if (!std::isfinite(v[k])) return k;
  return defined_status(r.status) ? -1 : status_quantity;
}

double value_of(const ParticleFileRecord& r, int k) {
  return k == status_quantity ? static_cast<double>(r.status) : r.reals()[static_cast<std::size_t>(k)];
}

// A value of a stop message (nan, -inf, a status code).
std::string spelt(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// Turns (a, b) by the angle whose cosine and sine are given.
void turn(double& a, double& b, double c, double s) {
  const double a1 = a * c - b * s;
  b = a * s + b * c;
  a = a1;
}

ParticleFileRecord to_file_record(const FArray<double, 1, 10>& rec, const FArray<int, 1, 6>& irec) {
  ParticleFileRecord r;
  r.x = rec(kX);
  r.y = rec(kY);
  r.z = rec(kZ);
  r.px = rec(kPx);
  r.py = rec(kPy);
  r.pz = rec(kPz);
  r.clock = rec(kClock);
  r.charge = rec(kCharge);
  r.species = irec(kSpecies);
  r.status = irec(kStatus);
  return r;
}

double rest_energy_ev(int species) {
  return (species >= 1 && species <= n_species) ? konstanten(species, kRestEnergyEv) : 0.0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Records

ParticleFileWriter::ParticleFileWriter(bool binary) : binary_(binary) {
  if (binary_) return;
  const std::string_view fmt = trim_right(deck::fnames.fmt_dump);
  if (!fmt.empty())
    layout_.emplace(fmt);
  else
    layout_.emplace(deck::contrl.HIGH_RES ? high_res_dump_layout : default_dump_layout);
}

bool ParticleFileWriter::write(std::ostream& out, const ParticleFileRecord& r) const {
  if (binary_) return write_particle_record(out, r);
  return layout_->write(out, r.x, r.y, r.z, r.px, r.py, r.pz, r.clock, r.charge, r.species,
                        r.status);
}

void ParticleFileWriter::append(std::string& out, const ParticleFileRecord& r) const {
  if (binary_)
    append_particle_record(out, r);
  else
    layout_->append(out, r.x, r.y, r.z, r.px, r.py, r.pz, r.clock, r.charge, r.species, r.status);
}

ParticleFileReader::ParticleFileReader(const std::string& path, bool binary)
    : in_(path, binary ? std::ios::in | std::ios::binary : std::ios::in), binary_(binary) {
  if (!binary_ && in_.is_open()) {
    text_.emplace(in_);
    text_->limit_line_length(record_line_limit);
  }
}

ParticleFileReader::Result ParticleFileReader::fail(std::string what) {
  message_ = "record " + std::to_string(record_) + ": " + std::move(what);
  return Result::error;
}

ParticleFileReader::Result ParticleFileReader::next(ParticleFileRecord& r) {
  message_.clear();
  if (binary_) {
    const RecordStatus st = read_particle_record(in_, r);
    if (st == RecordStatus::end_of_file) return Result::end;
    ++record_;
    if (st != RecordStatus::ok) return fail(record_status_text(st));
  } else {
    if (!text_->next_record()) return Result::end;
    constexpr double unset = std::numeric_limits<double>::quiet_NaN();
    double v[8] = {unset, unset, unset, unset, unset, unset, unset, unset};
    int species = INT_MIN, status = INT_MIN;
    ReadStatus st = text_->read(v[0]);
    if (st == ReadStatus::end_of_file) return Result::end;  // only blank lines were left
    ++record_;
    int taken = st == ReadStatus::ok ? 1 : 0;
    for (int i = 1; i < 8 && st == ReadStatus::ok; ++i)
      if ((st = text_->read(v[i])) == ReadStatus::ok) ++taken;
    if (st == ReadStatus::ok && (st = text_->read(species)) == ReadStatus::ok) ++taken;
    if (st == ReadStatus::ok && (st = text_->read(status)) == ReadStatus::ok) ++taken;
    if (st == ReadStatus::end_of_file)
      return fail("cut short, " + std::to_string(taken) + " of 10 values");
    if (st == ReadStatus::error) return fail(text_->message());
    if (species == INT_MIN || status == INT_MIN) return fail("species or status missing");
    r.set_reals(v);
    r.species = species;
    r.status = status;
  }
  const std::array<double, 8> v = r.reals();
  for (int i = 0; i < 8; ++i)
    if (!std::isfinite(v[i]))
      return fail("value " + std::to_string(i + 1) + " is missing or not a finite number");
  return Result::ok;
}

// ---------------------------------------------------------------------------------------
// Names

std::string dump_file_name(std::string_view tag, int tag_len) {
  const std::string& project = deck::fnames.project;
  std::size_t blank = project.find(' ');
  if (blank == std::string::npos && project.size() < project_field) blank = project.size();
  if (blank == 0 || blank == std::string::npos) {
    // A name given whole (the viewers' saved distributions) is taken as it is.
    const std::size_t n = tag_len > 0 ? static_cast<std::size_t>(tag_len) : 0;
    return std::string(trim_right(tag.substr(0, std::min(n, tag.size()))));
  }
  const std::string name = project.substr(0, blank) + "." + to_width(tag, 4) + "." +
                           std::string(trim_right(deck::fnames.run_text));
  refuse_long_output_name(name);
  return name;
}

int log_name_width(std::string_view name) {
  const std::size_t n = trim_right(name).size();
  return n <= 25 ? 30 : n <= 50 ? 55 : 80;
}

bool same_file(std::string_view a, std::string_view b) {
  const std::string sa(trim_right(a)), sb(trim_right(b));
  if (sa.empty() || sb.empty()) return false;
  if (sa == sb) return true;
  std::error_code ec;
  const bool same = std::filesystem::equivalent(sa, sb, ec);
  return !ec && same;
}

void check_log_line(std::string_view name, double where, bool time_line, double b_tesla) {
  std::string shown;
  if (!std::isfinite(where))
    shown = std::string(time_line ? "clock = " : "z = ") + spelt(where) + (time_line ? " ns" : " m");
  else if (!std::isfinite(b_tesla))
    shown = "Bz = " + spelt(b_tesla) + " T (the axial magnetic field at the bunch)";
  else
    return;
  fatal({"", "          The run log line of " + std::string(name) + " would hold a number that is not finite:",
         "          " + shown, "          The line is not written", "          Program stops", ""});
}

// ---------------------------------------------------------------------------------------
// The dump writer

void save_phase_space(std::string_view tag, bool time_dump, int tag_len) {
  auto& contrl = deck::contrl;
  auto& input = deck::input;
  const auto& zd = deck::zdump;
  const auto& em = diagnostics::emitt;
  const std::string name = dump_file_name(tag, tag_len);
  const double zmean = em.cen_z;

  if (same_file(name, deck::fnames.DISTRIBUTION)) {
    line("");
    line("     WARNING: File name confilct");
    line(fline("(5X,A,1PG12.4,A)", to_width("Output position skipped at            z = ", 45), zmean,
               " m"));
    line("");
    return;
  }

  const Layout log_line("(A" + std::to_string(log_name_width(name)) + ",1P2D12.4,L3)");

  // With LOCAL_EMIT a z dump holds the particles at the output plane: a particle that has
  // not crossed it has no record, and a plane that no particle has crossed no dump.
  const bool local = !time_dump && contrl.LOCAL_EMIT;
  auto& procs = core::procs();
  const int n = input.n_particles;
  const Block block = procs.block(n);
  auto at_plane = [&](int i) { return !local || holds_capture(i); };
  if (local) {
    double captured = 0.0;
    for (int i = block.lo; i <= block.hi; ++i)
      if (holds_capture(i)) captured += 1.0;
    procs.sum_all(captured);
    if (captured == 0.0) return;
  }
  if (!time_dump) {
    if (zmean == input.z_last_dump) {
      ++input.n_warnings;
      line("");
      line(fline("(5X,A,1PG12.4,A)", "WARNING: Output position skipped at            z = ",
                 contrl.LOCAL_EMIT ? zd.z_target : zmean, " m"));
      return;
    }
    if (std::abs(zd.z_target - zd.z_target_step) > 1e-6) {
      ++input.n_warnings;
      line("");
      line(fline("(5X,A,1PG12.4,A)", "WARNING: Unable to generate output  at         z = ",
                 zd.z_target, " m"));
      line(fline("(5X,A,1PG12.4,A)", "generating instead output at                   z = ",
                 zd.z_target_step, " m "));
    }
  }

  // Noted among the outputs, so that no later output of the run (a table of a later scan
  // point or loop pass) writes over it.
  guard_output_file(name);
  note_output_name(name, "particle dump");

  // The run-log line of the dump: its position (z dump) or clock (time dump) and the
  // axial solenoid field at the bunch.  A line that would hold a number that is not finite
  // stops the run before the dump is written.
  double bz = 0.0;
  const double z_out = time_dump ? zmean : (contrl.LOCAL_EMIT ? zd.z_target_step : zmean);
  if (contrl.LBFIELD) {
    double bx = 0.0, by = 0.0;
    int j = 0;
    elements::getb(em.cen_x(1), em.cen_y(1), z_out, bx, by, bz, j);
  }
  const double b_tesla = contrl.LMAGNETIZED ? 0.0 : bz / c_si;
  const double where = time_dump ? vector.t : z_out;
  const bool logged = (time_dump || contrl.PHASES) && unit_is_open(19);  // no run log: no line
  if (logged) check_log_line(name, where, time_dump, b_tesla);

  const ParticleFileWriter writer(contrl.BINARY);

  // Larmor turn of the transverse plane (LSUB_LARMOR).
  const double cth = std::cos(em.larmor_mean), sth = std::sin(em.larmor_mean);

  // The reference record, first and absolute; its particle lies with process 0.
  auto& ref = vector.ref_part;
  auto& iref = vector.iref_part;
  const int ref_owner = procs.owner(0, n);
  if (procs.rank() == ref_owner) {
    get_data(0, ref, iref, !local);
    // A reference that has not crossed the plane is replaced as a lost one is.
    if (!at_plane(0)) iref(kStatus) = status::no_reference;
  }
  procs.broadcast(std::span<double>(ref.data(), 10), ref_owner);
  procs.broadcast(std::span<int>(iref.data(), 6), ref_owner);
  if (contrl.LSUB_LARMOR) {
    turn(ref(kX), ref(kY), cth, sth);
    turn(ref(kPx), ref(kPy), cth, sth);
  }
  int first = 1;
  if (iref(kStatus) < status::lost_last) {
    // The reference is lost: the charge-weighted centre of the bunch stands in for it.
    ref(kX) = em.cen_x(1);
    ref(kY) = em.cen_y(1);
    ref(kZ) = zmean;
    ref(kPx) = em.cen_px(1);
    ref(kPy) = em.cen_py(1);
    ref(kPz) = em.pz_mean;
    double sq = 0.0, sqt = 0.0;
    for (int i = block.lo; i <= block.hi; ++i) {
      if (vector.iparticles(kStatus, i) < 0 || !at_plane(i)) continue;
      const double w = std::abs(vector.particles(kCharge, i));
      sq += w;
      sqt += w * (local ? vector.cparticles(kClock, i) : vector.particles(kClock, i));
    }
    procs.sum_all(sq, sqt);
    if (sq != 0.0) ref(kClock) = sqt / sq;
    iref(kStatus) = status::no_reference;
    first = 0;
  }
  const double e0_ref = rest_energy_ev(iref(kSpecies));
  ref(kPx) *= e0_ref;
  ref(kPy) *= e0_ref;
  ref(kPz) *= e0_ref;

  // Every record has the length of the reference record; this process writes the records
  // of its block (from `first` on), process 0 the reference record before them.
  const int lo = std::max(block.lo, first);
  auto kept = [&](int i) { return at_plane(i) && !(contrl.LDISCARD && vector.iparticles(kStatus, i) < 0); };
  auto& rec = vector.act_part;
  auto& irec = vector.iact_part;
  // The record of particle i as the dump holds it.
  auto record_of = [&](int i) {
    get_data(i, rec, irec, !local);
    if (contrl.LSUB_LARMOR) {
      turn(rec(kX), rec(kY), cth, sth);
      turn(rec(kPx), rec(kPy), cth, sth);
    }
    const double e0 = rest_energy_ev(irec(kSpecies));
    rec(kPx) *= e0;
    rec(kPy) *= e0;
    rec(kPz) = rec(kPz) * e0 - ref(kPz);
    rec(kZ) -= ref(kZ);
    rec(kClock) -= ref(kClock);
    return to_file_record(rec, irec);
  };

  // A dump that the distribution reader could not read back (a number that is not finite,
  // a status code it refuses) is neither written nor listed: the records are checked
  // before the file is touched.  The first such value in particle order is reported (its
  // particle, quantity and value travel as numbers).
  struct Unwritable {
    double particle;  // 0: the reference record, else the particle's index + 1
    double quantity;  // index into record_quantities
    double value;
  } bad{0.0, -1.0, 0.0};
  const ParticleFileRecord ref_record = to_file_record(ref, iref);
  bool found = false;
  if (procs.speaks()) {
    const int k = unwritable_value(ref_record);
    if (k >= 0) {
      bad = {0.0, static_cast<double>(k), value_of(ref_record, k)};
      found = true;
    }
  }
  for (int i = lo; i <= block.hi && !found; ++i) {
    if (!kept(i)) continue;
    const ParticleFileRecord r = record_of(i);
    const int k = unwritable_value(r);
    if (k >= 0) {
      bad = {static_cast<double>(i + 1), static_cast<double>(k), value_of(r, k)};
      found = true;
    }
  }
  if (procs.first_found(found, bad)) {
    const int k = static_cast<int>(bad.quantity);
    const std::string which = bad.particle == 0.0 ? std::string("reference particle")
                                                  : "particle " + std::to_string(static_cast<long>(bad.particle) - 1);
    const std::string what = k == status_quantity ? "a status code the programs do not define:"
                                                  : "a number that is not finite:";
    fatal({"", "          The particle dump " + name + " would hold " + what,
           "          " + std::string(record_quantities[k]) + " = " + spelt(bad.value) + " (" + which + ")",
           "          The dump is not written", "          Program stops", ""});
  }

  std::string buffer;
  writer.append(buffer, ref_record);
  const std::size_t record_bytes = buffer.size();
  std::int64_t records = procs.speaks() ? 1 : 0;
  for (int i = lo; i <= block.hi; ++i)
    if (kept(i)) ++records;
  const auto file = procs.open_shared(name, records * static_cast<std::int64_t>(record_bytes));
  if (!file) write_error("Error writing particle data", name);
  if (!procs.speaks()) buffer.clear();

  // Records go out in buffers of 5000.
  constexpr std::size_t records_per_write = 5000;
  for (int i = lo; i <= block.hi; ++i) {
    if (!kept(i)) continue;
    const std::size_t before = buffer.size();
    writer.append(buffer, record_of(i));
    if (buffer.size() - before != record_bytes)
      throw std::logic_error("particle record of " + std::to_string(buffer.size() - before) + " bytes in a dump of " +
                             std::to_string(record_bytes) + "-byte records");
    if (buffer.size() >= records_per_write * record_bytes) {
      file->write(buffer);
      buffer.clear();
    }
  }
  if (!buffer.empty()) file->write(buffer);
  if (!file->close()) write_error("Error writing particle data", name);

  if (!time_dump) input.z_last_dump = zmean;
  if (!logged) return;
  std::ostream& run_log = unit(19);
  if (!log_line.write(run_log, to_width(name, max_name), where, b_tesla, time_dump) || !run_log.flush()) {
    stop_on_failed_write();
    fatal({"", "          Error writing Log file", "          Program stops", ""});
  }
}

}  // namespace kvora::core
