#include "viewers/beam/output_files.hpp"

#include <set>

#include "viewers/toolkit/reference_curves.hpp"

namespace kvora::beamview {

namespace {
std::set<std::string> written;
}  // namespace

std::string base_name(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool may_write(const std::string& name) {
  // The name is built by the viewer, so a refusal is final: no other name is asked for.
  if (written.count(name) > 0) toolkit::note_file_written(name);
  return toolkit::check_file_to_write(name, toolkit::AskAgain::no) == toolkit::FileToWrite::allowed;
}

void note_written(const std::string& name) { written.insert(name); }
bool written_by_this_run(const std::string& name) { return written.count(name) > 0; }
void reset_written_files() { written.clear(); }

}  // namespace kvora::beamview
