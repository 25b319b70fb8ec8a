#include "tracking/core/input_files.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "tracking/core/stop.hpp"

namespace kvora::core {

namespace {

struct InputFile {
  dev_t device;
  ino_t inode;
  std::string path;
  std::string role;
};

std::vector<InputFile>& inputs() {
  static std::vector<InputFile> list;
  return list;
}

// The identity of an existing file (links followed); false when there is none.
bool identity(std::string_view path, dev_t& device, ino_t& inode) {
  if (path.empty()) return false;
  struct stat st {};
  if (::stat(std::string(path).c_str(), &st) != 0) return false;
  device = st.st_dev;
  inode = st.st_ino;
  return true;
}

struct OutputName {
  std::string key;   // the path made absolute, links of its existing part resolved
  std::string path;  // as the run names it
  std::string role;
};

std::vector<OutputName>& outputs() {
  static std::vector<OutputName> list;
  return list;
}

// One spelling for every path of a file: absolute, with "." and ".." and the links of the
// part that exists resolved.
std::string path_key(std::string_view path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) return std::filesystem::path(path).lexically_normal().string();
  std::filesystem::path key = std::filesystem::weakly_canonical(p, ec);
  if (ec) key = p.lexically_normal();
  return key.string();
}

bool same_file(const OutputName& o, const std::string& key, std::string_view path) {
  if (o.key == key) return true;
  dev_t d1{}, d2{};
  ino_t i1{}, i2{};
  return identity(o.path, d1, i1) && identity(path, d2, i2) && d1 == d2 && i1 == i2;
}

// The noted output of another role that `path` would write over, or none.
const OutputName* clash(std::string_view path, std::string_view role, const std::string& key) {
  for (const OutputName& o : outputs())
    if (o.role != role && same_file(o, key, path)) return &o;
  return nullptr;
}

[[noreturn]] void stop_on_clash(const OutputName& earlier, std::string_view path, std::string_view role) {
  fatal({"", "          Two outputs of this run would write one file:",
         "          " + earlier.path + " (" + earlier.role + ")",
         "          " + std::string(path) + " (" + std::string(role) + ")", "          Program stops", ""});
}

}  // namespace

void clear_output_names() { outputs().clear(); }

void note_output_name(std::string_view path, std::string_view role) {
  if (path.empty()) return;
  const std::string key = path_key(path);
  if (const OutputName* o = clash(path, role, key)) stop_on_clash(*o, path, role);
  for (const OutputName& o : outputs())
    if (o.role == role && o.key == key) return;
  outputs().push_back({key, std::string(path), std::string(role)});
}

void guard_output_name(std::string_view path, std::string_view role) {
  if (path.empty()) return;
  if (const OutputName* o = clash(path, role, path_key(path))) stop_on_clash(*o, path, role);
}

void refuse_stream_input(std::string_view path, std::string_view role) {
  if (path.empty()) return;
  struct stat st {};
  if (::stat(std::string(path).c_str(), &st) != 0) return;
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return;
  const std::string named = role.empty() ? std::string(path) : std::string(path) + " (" + std::string(role) + ")";
  fatal({"", "          " + named + " is not a regular file:",
         "          a device, pipe or socket cannot be read as an input of the run", "          Program stops", ""});
}

void clear_input_files() { inputs().clear(); }

void note_input_file(std::string_view path, std::string_view role) {
  refuse_stream_input(path, role);
  dev_t device{};
  ino_t inode{};
  if (!identity(path, device, inode)) return;
  for (const InputFile& f : inputs())
    if (f.device == device && f.inode == inode) return;  // the first role that names it stays
  inputs().push_back({device, inode, std::string(path), std::string(role)});
}

std::string input_behind(std::string_view path) {
  dev_t device{};
  ino_t inode{};
  if (!identity(path, device, inode)) return {};
  for (const InputFile& f : inputs())
    if (f.device == device && f.inode == inode) return f.path + " (" + f.role + ")";
  return {};
}

void guard_output_file(std::string_view path) {
  const std::string input = input_behind(path);
  if (input.empty()) return;
  fatal({"", "          The output file " + std::string(path) + " would overwrite an input of this run:",
         "          " + input, "          Program stops", ""});
}

}  // namespace kvora::core
