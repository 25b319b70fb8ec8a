// Output files written through a buffer of their own, straight to the file descriptor, so
// that a write the file does not take is seen with the reason the system gives for it (a
// full disk, an exceeded quota, a device that takes no data).  Such a failure is noted as
// the run's failed write (units.hpp: note_failed_write) and the file takes nothing after
// it; the run stops at the next use of a unit or where the writer checks its stream.
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "tracking/core/units.hpp"

namespace kvora::core {

class FileSink : public std::streambuf {
 public:
  FileSink();
  ~FileSink() override;  // closes without a check (after a stop)
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  // Creates (replace: or empties) the file, or opens it for appending.  False when it
  // cannot; errno then says why.
  bool open(const std::string& path, OpenMode mode);
  bool is_open() const { return fd_ >= 0; }
  // A write or the closing failed (the failure is noted).
  bool failed() const { return failed_; }
  const std::string& path() const { return path_; }
  // Writes out the buffer and closes the file; false when any write or the closing failed.
  bool close();

 protected:
  int overflow(int c) override;
  int sync() override;

 private:
  bool drain();  // writes out the buffer; false after a failure
  void fail(int err);

  int fd_ = -1;
  bool failed_ = false;
  std::string path_;
  std::unique_ptr<char[]> buffer_;
};

// A text or binary output file on a FileSink.  close() checks that everything reached the
// file and stops the program, naming the file and the reason, when it did not.
class OutputFile : public std::ostream {
 public:
  OutputFile();
  bool open(const std::string& path, OpenMode mode = OpenMode::replace) { return sink_.open(path, mode); }
  bool is_open() const { return sink_.is_open(); }
  // Closes the file; a failed write stops the program (stop_on_failed_write).
  void close();

 private:
  FileSink sink_;
};

}  // namespace kvora::core
