/*
 * Writes a byte string through C stdio and reports the first error as text.
 */
#include "viewers/toolkit/output_files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kvora::toolkit {

std::string write_whole_file(const std::string& name, std::string_view bytes) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as existing and is not removed
  // after a failure.
  const bool existed = std::filesystem::exists(std::filesystem::symlink_status(name, ec));
  errno = 0;
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return std::strerror(errno != 0 ? errno : EIO);
  int error = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fflush(f) != 0) error = errno != 0 ? errno : EIO;
  // The close runs even after a failed write, but keeps the earlier error.
  if (std::fclose(f) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (error == 0) return {};
  if (!existed) std::filesystem::remove(name, ec);
  return std::strerror(error);
}

}  // namespace kvora::toolkit
