#include "tracking/core/input_files.hpp"

#include <sys/stat.h>

#include <deque>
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
  int pass;  // loop pass that read it (0: a program without passes)
};

// The loop pass that notes files now (0: a program without passes, such as a viewer).
int current_pass = 0;

// How a noted file is shown: its path and role, with the loop pass that noted it once a
// run has gone beyond its first pass.
std::string described(const std::string& path, std::string_view role, int pass) {
  std::string text = path + " (" + std::string(role);
  if (current_pass > 1 && pass > 0) text += ", loop pass " + std::to_string(pass);
  return text + ")";
}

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
  std::string key;   // the path made absolute, its links followed (path_key)
  std::string name;  // the path made absolute, its links kept (the name the run builds)
  std::string path;  // as the run names it
  std::string role;
  int pass;          // loop pass that noted it
  // Its identity on disk, kept once the file exists (outputs are written in place, so it
  // stays); a hard link to it is recognised by it.
  mutable bool known = false;
  mutable dev_t device{};
  mutable ino_t inode{};
};

std::vector<OutputName>& outputs() {
  static std::vector<OutputName> list;
  return list;
}

// Symbolic links followed along one path before the path counts as a loop of links (the
// limit the system itself applies when it opens a file).
constexpr int max_links = 40;

// One spelling for every path of a file: absolute, with "." and ".." resolved and every
// symbolic link on its way followed to its target, whether that target exists yet or not:
// a link is read as the text it holds, a relative target taken from the link's folder.
// An output through a link that points to a file the run has not written yet is thereby
// known as that file.  Empty for a path that leads through more links than the system
// follows (a loop of links).
std::string path_key(std::string_view path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path whole = fs::absolute(fs::path(path), ec);
  if (ec) whole = fs::path(path);
  const fs::path parts = whole.relative_path();
  std::deque<fs::path> rest(parts.begin(), parts.end());
  fs::path done = whole.root_path();
  int links = 0;
  while (!rest.empty()) {
    const fs::path part = std::move(rest.front());
    rest.pop_front();
    if (part.empty() || part == ".") continue;
    // The folder reached so far has its links resolved: ".." is its parent on disk.
    if (part == "..") {
      done = done.parent_path();
      continue;
    }
    fs::path next = done / part;
    struct stat st {};
    if (::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      const fs::path target = fs::read_symlink(next, ec);
      if (!ec) {
        if (++links > max_links) return {};
        if (target.is_absolute()) done = target.root_path();
        const fs::path relative = target.relative_path();
        rest.insert(rest.begin(), relative.begin(), relative.end());
        continue;
      }
    }
    done = std::move(next);
  }
  return done.string();
}

// The key of an output; stops the run when its links form a loop.
std::string output_key(std::string_view path, std::string_view role) {
  std::string key = path_key(path);
  if (key.empty())
    fatal({"", "          The output file " + std::string(path) + " (" + std::string(role) + ")",
           "          leads into a loop of symbolic links", "          Program stops", ""});
  return key;
}

// The name of an output as the run builds it: absolute, "." and ".." resolved by the text
// alone, links kept.
std::string name_key(std::string_view path) {
  std::error_code ec;
  std::filesystem::path whole = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) whole = std::filesystem::path(path);
  return whole.lexically_normal().string();
}

// An output about to be noted or written: its keys and, when the file exists, its identity.
struct Candidate {
  std::string_view path;
  std::string_view role;
  std::string key;
  std::string name;
  bool exists = false;
  dev_t device{};
  ino_t inode{};
};

bool same_file(const OutputName& o, const Candidate& c) {
  if (o.key == c.key) return true;
  if (!c.exists) return false;
  if (!o.known) o.known = identity(o.path, o.device, o.inode);
  return o.known && o.device == c.device && o.inode == c.inode;
}

// Whether writing `c` would destroy the noted output `o` of the same file.  In one pass an
// output of the same role writes the file it was given for (a table of each scan point,
// the dumps); an output of an earlier loop pass is written again only by the same output
// (the same role under the same name: a later pass that repeats a run number rewrites its
// own table), never by another one.
bool destroys(const OutputName& o, const Candidate& c) {
  if (o.role != c.role) return true;
  return o.pass != current_pass && o.name != c.name;
}

// The noted output that `c` would write over, or none.
const OutputName* clash(const Candidate& c) {
  for (const OutputName& o : outputs())
    if (same_file(o, c) && destroys(o, c)) return &o;
  return nullptr;
}

[[noreturn]] void stop_on_clash(const OutputName& earlier, std::string_view path, std::string_view role) {
  fatal({"", "          Two outputs of this run would write one file:",
         "          " + described(earlier.path, earlier.role, earlier.pass),
         "          " + described(std::string(path), role, current_pass), "          Program stops", ""});
}

Candidate candidate(std::string_view path, std::string_view role) {
  Candidate c{path, role, output_key(path, role), name_key(path)};
  c.exists = identity(path, c.device, c.inode);
  return c;
}

}  // namespace

void clear_output_names() { outputs().clear(); }

void start_loop_pass(int pass) {
  if (pass <= 1) {
    inputs().clear();
    outputs().clear();
  }
  current_pass = pass;
}

void note_output_name(std::string_view path, std::string_view role) {
  if (path.empty()) return;
  const Candidate c = candidate(path, role);
  if (const OutputName* o = clash(c)) stop_on_clash(*o, path, role);
  for (const OutputName& o : outputs())
    if (o.role == role && o.key == c.key && o.name == c.name && o.pass == current_pass) return;
  OutputName o{c.key, c.name, std::string(path), std::string(role), current_pass};
  o.known = c.exists;
  o.device = c.device;
  o.inode = c.inode;
  outputs().push_back(std::move(o));
}

void guard_output_name(std::string_view path, std::string_view role) {
  if (path.empty()) return;
  if (const OutputName* o = clash(candidate(path, role))) stop_on_clash(*o, path, role);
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
  inputs().push_back({device, inode, std::string(path), std::string(role), current_pass});
}

std::string input_behind(std::string_view path) {
  dev_t device{};
  ino_t inode{};
  if (!identity(path, device, inode)) return {};
  for (const InputFile& f : inputs())
    if (f.device == device && f.inode == inode) return described(f.path, f.role, f.pass);
  return {};
}

void guard_output_file(std::string_view path) {
  const std::string input = input_behind(path);
  if (input.empty()) return;
  fatal({"", "          The output file " + std::string(path) + " would overwrite an input of this run:",
         "          " + input, "          Program stops", ""});
}

}  // namespace kvora::core
