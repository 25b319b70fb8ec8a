#include "viewers/beam/output_files.hpp"

#include <filesystem>
#include <set>
#include <system_error>

#include "tracking/core/numerics.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::beamview {

namespace {
std::set<std::string> written;
}  // namespace

std::string base_name(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool may_write(const std::string& name) {
  std::error_code ec;
  if (!std::filesystem::exists(name, ec) || written.count(name) > 0) return true;
  const std::string answer =
      toolkit::ask_line("\n     File " + name + " exists already; overwrite it? (Y/N): ");
  const std::size_t first = answer.find_first_not_of(' ');
  return first != std::string::npos && core::upp(answer.substr(first, 1)) == "Y";
}

void note_written(const std::string& name) { written.insert(name); }
bool written_by_this_run(const std::string& name) { return written.count(name) > 0; }
void reset_written_files() { written.clear(); }

}  // namespace kvora::beamview
