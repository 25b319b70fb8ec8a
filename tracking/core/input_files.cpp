#include "tracking/core/input_files.hpp"

#include <sys/stat.h>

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

}  // namespace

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
