#include "tracking/core/units.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>

#include "tracking/core/input_files.hpp"

namespace kvora::core {
namespace {

struct Channel {
  std::unique_ptr<std::ofstream> stream;
  std::string path;
};

std::map<int, Channel>& channels() {
  static std::map<int, Channel> table;
  return table;
}

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

std::ostream& null_stream() {
  static NullBuffer buffer;
  static std::ostream stream(&buffer);
  return stream;
}

}  // namespace

bool open_unit(int u, const std::string& path, OpenMode mode, bool binary) {
  guard_output_file(path);
  close_unit(u);
  std::ios::openmode m = std::ios::out;
  m |= (mode == OpenMode::append) ? std::ios::app : std::ios::trunc;
  if (binary) m |= std::ios::binary;
  auto s = std::make_unique<std::ofstream>(path, m);
  if (!s->is_open()) return false;
  channels()[u] = Channel{std::move(s), path};
  return true;
}

bool unit_is_open(int u) {
  if (u == 6) return true;
  auto it = channels().find(u);
  return it != channels().end() && it->second.stream && it->second.stream->is_open();
}

std::ostream& unit(int u) {
  if (u == 6) return std::cout;
  auto it = channels().find(u);
  if (it == channels().end() || !it->second.stream) return null_stream();
  return *it->second.stream;
}

const std::string& unit_path(int u) {
  static const std::string none;
  auto it = channels().find(u);
  return it == channels().end() ? none : it->second.path;
}

void close_unit(int u) {
  auto it = channels().find(u);
  if (it == channels().end()) return;
  if (it->second.stream) it->second.stream->close();
  channels().erase(it);
}

void close_all_units() {
  for (auto& [u, c] : channels())
    if (c.stream) c.stream->close();
  channels().clear();
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace kvora::core
