#include "viewers/beam/edit_status.hpp"

#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "tracking/core/dumps.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/status.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/edit_particles.hpp"
#include "viewers/beam/edit_plot.hpp"
#include "viewers/beam/load.hpp"
#include "viewers/beam/output_files.hpp"

namespace kvora::beamview {

LocReduce loc_reduce;

namespace {

using diagnostics::emitt;

// Record form of a saved distribution: twelve decimals.
constexpr const char* high_res_format = "(1P,8E20.12,2I4)";

int& status_of(int i) { return core::vector.iparticles(core::kStatus, i); }

bool any_cut(int i) {
  for (int k = 1; k <= n_cut_kinds; ++k)
    if (cut_arrays.CUT(k, i)) return true;
  return false;
}

void clear_cuts() { cut_arrays.CUT.fill(false); }

// Index of the first particle with a coordinate, momentum, time or charge that is not a
// finite number; -1 when there is none.
int first_non_finite_particle() {
  const auto& t = core::vector.particles;
  for (int i = 0; i < deck::input.n_particles; ++i)
    for (int c = core::kX; c <= core::kCharge; ++c)
      if (!std::isfinite(t(c, i))) return i;
  return -1;
}

// The records of a saved distribution held in memory: the one process of the viewer, whose
// shared file of the writer is a text in memory.
class RecordCapture final : public core::Processes {
 public:
  std::string bytes;
  bool opened = false;

  std::unique_ptr<core::SharedFile> open_shared(const std::string&, std::int64_t) override {
    opened = true;
    bytes.clear();
    return std::make_unique<Memory>(bytes);
  }

 private:
  class Memory final : public core::SharedFile {
   public:
    explicit Memory(std::string& to) : to_(to) {}
    bool write(std::string_view b) override {
      to_.append(b);
      return true;
    }
    bool close() override { return true; }

   private:
    std::string& to_;
  };
};

// Installs the capture as the process layer for its lifetime.
class CaptureInstalled {
 public:
  explicit CaptureInstalled(core::Processes& p) : previous_(&core::procs()) { core::set_procs(&p); }
  ~CaptureInstalled() { core::set_procs(previous_); }
  CaptureInstalled(const CaptureInstalled&) = delete;
  CaptureInstalled& operator=(const CaptureInstalled&) = delete;

 private:
  core::Processes* previous_;
};

void report() {
  diagnostics::output_emit(false);
  core::statistics();
  std::cout << core::fline("(/,1x,74('-'))") << '\n';
}

}  // namespace

bool repeating() { return loc_reduce.hardcopy || loc_reduce.after_accept; }

void end_of_tool() { loc_reduce.hardcopy = loc_reduce.after_accept = false; }

void update_status(bool print) {
  for (int i = 0; i < deck::input.n_particles; ++i) status_of(i) = any_cut(i) ? cut_status::pending : cut_arrays.ACC(i);
  bool& pending = deck::steer.STAT(2, cut_status::pending);
  pending = false;
  tool_moments();
  pending = true;
  if (print) report();
}

void accept_status() {
  for (int i = 0; i < deck::input.n_particles; ++i)
    if (status_of(i) == cut_status::pending) status_of(i) = cut_arrays.ACC(i) = cut_status::accepted;
  clear_cuts();
  tool_moments();
  report();
}

void reject_status() {
  for (int i = 0; i < deck::input.n_particles; ++i) status_of(i) = cut_arrays.ACC(i) = cut_arrays.ORIG(i);
  clear_cuts();
  tool_moments();
  report();
}

std::string save_name(const std::string& loaded, int k) {
  const std::string base = base_name(core::trim_right(loaded));
  const std::string mark = k > 1 ? "_n" + std::to_string(k) : "_n";
  const std::size_t p = base.find('.');
  if (p == std::string::npos) return base + mark + ".ini";
  const std::size_t q = base.find('.', p + 1);
  if (q == std::string::npos) return base.substr(0, p) + mark + ".ini";
  // base.tag.run: the tag (at most its first four characters) and the run (the four
  // characters after the second point) are kept.
  const std::string tag = base.substr(p + 1, std::min<std::size_t>(q - p - 1, 4));
  const std::string run(core::trim_right(base.substr(q + 1, 4)));
  return base.substr(0, p) + mark + "." + tag + "." + run;
}

bool save_file() {
  if (deck::input.n_particles == 0) {
    no_particles();
    std::cout << "     Distribution not saved\n";
    return false;
  }
  // Nothing is written of a table that holds a number that is not finite.
  if (const int bad = first_non_finite_particle(); bad >= 0) {
    std::cout << "\n     Distribution not saved: particle " << bad << " holds a value that is not a finite number\n";
    return false;
  }
  auto& fnames = deck::fnames;
  const std::string loaded(core::trim_right(fnames.project));

  // The writer's guard against a second dump at the same position must not stop this
  // save, and its note on a missed output position does not apply.
  deck::input.z_last_dump = emitt.cen_z - 1.0;
  deck::zdump.z_target = deck::zdump.z_target_step;
  deck::contrl.HIGH_RES = true;
  fnames.fmt_dump = high_res_format;

  std::cout << core::fline("(/,5x,'Old file name is : ',A80)", core::to_width(loaded, 80)) << '\n';
  int k = 1;
  while (written_by_this_run(save_name(loaded, k))) ++k;
  const std::string name = save_name(loaded, k);
  if (!may_write(name)) {
    std::cout << "\n     Distribution not saved: " << name << " is kept\n";
    return false;
  }

  // The tracking program's writer forms the records; they reach the file here, so that a
  // write that fails is reported and the viewer goes on.  Without a project name the
  // writer takes the name as it is; the loaded file's name is kept for the slice report
  // and the next save.
  RecordCapture capture;
  fnames.project.clear();
  {
    const CaptureInstalled installed(capture);
    core::save_phase_space(name, false, static_cast<int>(name.size()));
  }
  fnames.project = loaded;
  if (!capture.opened || deck::input.z_last_dump != emitt.cen_z) {
    std::cout << "\n     Distribution not saved\n";
    return false;
  }
  const std::string failure = write_whole_file(name, capture.bytes);
  if (!failure.empty()) {
    std::cout << "\n     Distribution not saved: " << name << ": " << failure << '\n';
    return false;
  }
  note_written(name);
  std::cout << core::fline("(/,5x,'New distribution saved as : ',A80)", core::to_width(name, 80)) << '\n';
  return true;
}

void reset_edit_status() { loc_reduce = LocReduce{}; }

}  // namespace kvora::beamview
