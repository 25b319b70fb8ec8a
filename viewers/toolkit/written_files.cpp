#include "viewers/toolkit/written_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

namespace kvora::toolkit {

namespace {

// Links followed before a chain counts as a loop (the system's own limit on Linux).
constexpr int max_links = 40;
// Characters of the target's name kept in the temporary name, so that the temporary
// name stays within the system's limit on the length of a name.
constexpr std::size_t kept_name_length = 40;
// Temporary names tried before giving up when every one is taken.
constexpr int name_attempts = 100;

std::string reason(int error) { return std::strerror(error != 0 ? error : EIO); }

// Six characters that make a temporary name unique among the files of a folder.
std::string random_tag() {
  static std::mt19937 engine{std::random_device{}() ^ static_cast<unsigned>(::getpid())};
  static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(alphabet) - 2);
  std::string tag(6, 'x');
  for (char& c : tag) c = alphabet[pick(engine)];
  return tag;
}

}  // namespace

std::string write_target(const std::string& name, std::string& why) {
  namespace fs = std::filesystem;
  fs::path p(name);
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p.string();
    if (links == max_links) {
      why = reason(ELOOP);
      return {};
    }
    std::error_code ec;
    const fs::path to = fs::read_symlink(p, ec);
    if (ec) {
      why = ec.message();
      return {};
    }
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
}

std::string FileReplacement::begin(const std::string& name, std::string_view suffix) {
  abandon();
  std::string why;
  const std::string target = write_target(name, why);
  if (target.empty()) return why;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) return reason(EISDIR);
    // A device (or a pipe) holds no content to keep and cannot be renamed over.
    target_ = target;
    path_ = target;
    direct_ = true;
    return {};
  }
  const std::filesystem::path t(target);
  const std::string base = t.filename().string();
  if (base.empty() || base == "." || base == "..") return reason(EISDIR);
  const std::string folder = t.parent_path().string();
  const std::string head = (folder.empty() ? std::string() : folder + "/") + "." + base.substr(0, kept_name_length) + ".";
  for (int attempt = 0; attempt < name_attempts; ++attempt) {
    const std::string candidate = head + random_tag() + std::string(suffix);
    // A name of its own (O_EXCL): never a file of somebody else; the usual mode of a new
    // file (0666 less the umask).
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      ::close(fd);
      target_ = target;
      path_ = candidate;
      direct_ = false;
      return {};
    }
    if (errno != EEXIST) return reason(errno);
  }
  return reason(EEXIST);
}

std::string FileReplacement::commit() {
  if (path_.empty()) return reason(EINVAL);
  if (direct_) {
    path_.clear();
    direct_ = false;
    return {};
  }
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // The replaced file's owner (where the viewer may give it, as root) and mode.
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
      if (::chown(path_.c_str(), st.st_uid, st.st_gid) != 0) {
        // Not permitted to an ordinary user: the new file stays the user's.
      }
    }
    if (::chmod(path_.c_str(), st.st_mode & 07777) != 0) {
      const std::string why = reason(errno);
      abandon();
      return why;
    }
  }
  if (::rename(path_.c_str(), target_.c_str()) != 0) {
    const std::string why = reason(errno);
    abandon();
    return why;
  }
  path_.clear();
  return {};
}

void FileReplacement::abandon() {
  if (!path_.empty() && !direct_) ::unlink(path_.c_str());
  path_.clear();
  direct_ = false;
}

std::string write_whole_file(const std::string& name, std::string_view bytes) {
  FileReplacement replacement;
  if (std::string why = replacement.begin(name); !why.empty()) return why;
  const int fd = ::open(replacement.path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return reason(errno);  // the replacement removes its temporary file
  int error = 0;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // On the disc before the rename, so that a crash in between never leaves the target
  // replaced by a file whose content has not reached the disc yet.
  if (error == 0 && !replacement.direct() && ::fsync(fd) != 0) error = errno != 0 ? errno : EIO;
  if (::close(fd) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (error != 0) return reason(error);
  return replacement.commit();
}

bool can_write_file(const std::string& name, std::string& why) {
  const std::string target = write_target(name, why);
  if (target.empty()) return false;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      why = reason(EISDIR);
      return false;
    }
    // Opened without truncation: the file keeps its content; a pipe without a reader
    // is not waited for.
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      why = reason(errno);
      return false;
    }
    ::close(fd);
  }
  FileReplacement probe;
  why = probe.begin(name);
  return why.empty();
}

}  // namespace kvora::toolkit
