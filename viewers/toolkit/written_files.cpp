#include "viewers/toolkit/written_files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kvora::toolkit {

bool name_exists(const std::string& name) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(name, ec));
}

void discard_failed_output(const std::string& name, bool existed) {
  if (existed) return;
  std::error_code ec;
  std::filesystem::remove(name, ec);
}

std::string write_whole_file(const std::string& name, std::string_view bytes) {
  const bool existed = name_exists(name);
  errno = 0;
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return std::strerror(errno != 0 ? errno : EIO);
  int error = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fflush(f) != 0) error = errno != 0 ? errno : EIO;
  if (std::fclose(f) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (error == 0) return {};
  discard_failed_output(name, existed);
  return std::strerror(error);
}

}  // namespace kvora::toolkit
