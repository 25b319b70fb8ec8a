/*
 * Gathers stream output in a 65536-byte buffer and writes it to a file descriptor when the buffer
 * fills, on a flush and at closing. Every such write goes through drain(), and the first failure
 * is noted with its reason and blocks further output until the next open().
 */
#include "tracking/core/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvora::core {

namespace {

constexpr std::size_t buffer_bytes = 1 << 16;

}  // namespace

FileSink::FileSink() : buffer_(new char[buffer_bytes]) {}

FileSink::~FileSink() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileSink::open(const std::string& path, OpenMode mode) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  failed_ = false;
  path_ = path;
  // With no put area, every character goes to overflow(), which refuses it while no file is open.
  setp(nullptr, nullptr);
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == OpenMode::append ? O_APPEND : O_TRUNC);
  int fd;
  do fd = ::open(path.c_str(), flags, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  fd_ = fd;
  setp(buffer_.get(), buffer_.get() + buffer_bytes);
  return true;
}

void FileSink::fail(int err) {
  // Only the first failure is noted, so later ones cannot replace its reason.
  if (!failed_) note_failed_write(path_, err != 0 ? std::strerror(err) : "the file took no more data");
  failed_ = true;
  setp(nullptr, nullptr);  // nothing more goes in
}

bool FileSink::drain() {
  if (failed_ || fd_ < 0) return false;
  const char* p = pbase();
  std::size_t left = static_cast<std::size_t>(pptr() - pbase());
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail(n < 0 ? errno : 0);
      return false;
    }
    // A write may take only part: if 4096 of 65536 bytes go out, the loop continues with the
    // remaining 61440.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  setp(buffer_.get(), buffer_.get() + buffer_bytes);
  return true;
}

int FileSink::overflow(int c) {
  if (!drain()) return traits_type::eof();
  // An end-of-file argument asks only for the flush, and success must return some other value.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int FileSink::sync() { return drain() ? 0 : -1; }

bool FileSink::close() {
  if (fd_ < 0) return !failed_;
  // The result is not needed here: fail() records it in failed_, and the descriptor must be closed
  // either way.
  drain();
  const int fd = fd_;
  fd_ = -1;
  setp(nullptr, nullptr);
  // The file system may report a failed write only when the file is closed.
  if (::close(fd) != 0 && errno != EINTR) fail(errno);
  return !failed_;
}

// The base is constructed before sink_, so the buffer is attached afterwards; rdbuf() also clears
// the bad state left by the null buffer.
OutputFile::OutputFile() : std::ostream(nullptr) { rdbuf(&sink_); }

void OutputFile::close() {
  flush();
  sink_.close();
  stop_on_failed_write();
}

}  // namespace kvora::core
