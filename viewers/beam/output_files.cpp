#include "viewers/beam/output_files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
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

std::string write_whole_file(const std::string& name, std::string_view bytes) {
  std::error_code ec;
  const bool existed = std::filesystem::exists(std::filesystem::symlink_status(name, ec));
  errno = 0;
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return std::strerror(errno != 0 ? errno : EIO);
  int error = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fflush(f) != 0) error = errno != 0 ? errno : EIO;
  if (std::fclose(f) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (error == 0) return {};
  if (!existed) std::filesystem::remove(name, ec);
  return std::strerror(error);
}

void note_written(const std::string& name) { written.insert(name); }
bool written_by_this_run(const std::string& name) { return written.count(name) > 0; }
void reset_written_files() { written.clear(); }

}  // namespace kvora::beamview
