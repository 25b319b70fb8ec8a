// The shared file of a particle dump: every process writes its own consecutive run of
// bytes, at the offset that the byte counts of the processes before it give, with
// independent writes at explicit offsets.  Opening and closing are collective, and so is
// the verdict: a failure on any process (open, write, a short part, close) is a failure
// on all of them, noted with its reason on every process (core::note_failed_write).
#include <mpi.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "parallel/parallel.hpp"
#include "parallel/collective_progress.hpp"
#include "tracking/core/units.hpp"

namespace kvora::parallel {

namespace {

// What went wrong on one process: the error class of the MPI call that failed and the
// system's error number right after it (the MPI-IO layer keeps the reason of a failed
// write(2) there, while it may report only a generic class).
struct Failure {
  int error_class = MPI_SUCCESS;
  int system_error = 0;
  bool failed() const { return error_class != MPI_SUCCESS; }
};

// A process that wrote fewer bytes than it declared (no error class of MPI says so).
constexpr int short_part = -1;
// A file that the system would not open for writing, with its error number.
constexpr int system_open = -2;

Failure failure_of(int rc) {
  Failure f;
  if (rc == MPI_SUCCESS) return f;
  f.system_error = errno;
  MPI_Error_class(rc, &f.error_class);
  if (f.error_class == MPI_SUCCESS) f.error_class = MPI_ERR_OTHER;
  return f;
}

// The reason of a failure in the words the system uses for it.
std::string reason_of(const Failure& f) {
  if (f.error_class == short_part)
    return f.system_error != 0 ? std::strerror(f.system_error) : "part of the data was not written";
  if (f.error_class == system_open) return std::strerror(f.system_error);
  switch (f.error_class) {
    case MPI_ERR_NO_SPACE:
      return std::strerror(ENOSPC);
    case MPI_ERR_QUOTA:
      return std::strerror(EDQUOT);
    case MPI_ERR_ACCESS:
      return std::strerror(EACCES);
    case MPI_ERR_READ_ONLY:
      return std::strerror(EROFS);
    case MPI_ERR_NO_SUCH_FILE:
      return std::strerror(ENOENT);
    default:
      break;
  }
  if (f.system_error != 0) return std::strerror(f.system_error);
  char text[MPI_MAX_ERROR_STRING];
  int length = 0;
  MPI_Error_string(f.error_class, text, &length);
  return std::string(text, static_cast<std::size_t>(length));
}

// The failure of the first process in rank order that failed, on every process; noted
// with the file's name when there is one.  True when any process failed.
bool any_failed(const Failure& mine, const std::string& path) {
  int size = 1, rank = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  int first = mine.failed() ? size - rank : 0;  // the largest is the lowest rank
  allreduce(MPI_MAX, std::span<int>(&first, 1));
  if (first == 0) return false;
  int f[2] = {mine.error_class, mine.system_error};
  enter_collective();
  MPI_Bcast(f, 2, MPI_INT, size - first, MPI_COMM_WORLD);
  core::note_failed_write(path, reason_of(Failure{f[0], f[1]}));
  return true;
}

class MpiSharedFile : public core::SharedFile {
 public:
  MpiSharedFile(MPI_File fh, std::string path, MPI_Offset start, std::int64_t bytes)
      : fh_(fh), path_(std::move(path)), start_(start), bytes_(bytes) {}
  bool write(std::string_view data) override {
    if (failure_.failed()) return false;
    std::size_t done = 0;
    while (done < data.size()) {
      const int n = static_cast<int>(std::min<std::size_t>(data.size() - done, INT_MAX / 2));
      MPI_Status st;
      errno = 0;
      const int rc = MPI_File_write_at(fh_, start_ + written_, data.data() + done, n, MPI_BYTE, &st);
      const int system_error = errno;  // a short write may carry its reason only here
      int count = 0;
      if (rc == MPI_SUCCESS) MPI_Get_count(&st, MPI_BYTE, &count);
      if (rc != MPI_SUCCESS || count != n) {
        failure_ = rc != MPI_SUCCESS ? failure_of(rc) : Failure{short_part, system_error};
        return false;
      }
      written_ += n;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool close() override {
    if (!failure_.failed() && written_ != bytes_) failure_ = Failure{short_part, 0};
    errno = 0;
    enter_collective();
    const int rc = MPI_File_close(&fh_);
    if (!failure_.failed()) failure_ = failure_of(rc);
    return !any_failed(failure_, path_);
  }

 private:
  MPI_File fh_;
  std::string path_;
  MPI_Offset start_;       // byte offset of this part
  std::int64_t bytes_;     // bytes this process declared
  std::int64_t written_ = 0;
  Failure failure_;
};

}  // namespace

std::unique_ptr<core::SharedFile> MpiProcesses::open_shared(const std::string& path, std::int64_t bytes) {
  // Offset of this part: the bytes of the processes before it.
  std::int64_t start = 0;
  enter_collective();
  MPI_Exscan(&bytes, &start, 1, MPI_INT64_T, MPI_SUM, MPI_COMM_WORLD);
  if (rank_ == 0) start = 0;

  // Process 0 opens the file first as the file of a single process is opened: created, or
  // an older one emptied in place (a longer one would keep its tail; a link leads the dump
  // where it points).  A file the system will not open for writing (a folder, a missing
  // folder, no permission) is thereby reported with the system's reason, as kvora reports
  // it, on every process; the MPI-IO layer may name only a reason of its own.
  Failure opened;
  if (rank_ == 0) {
    int fd;
    do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
      opened = Failure{system_open, errno};
    else
      ::close(fd);
  }
  // Every process waits for that before the file is opened.
  if (any_failed(opened, path)) return nullptr;

  MPI_File fh = MPI_FILE_NULL;
  errno = 0;
  enter_collective();
  const int rc = MPI_File_open(MPI_COMM_WORLD, path.c_str(), MPI_MODE_CREATE | MPI_MODE_WRONLY,
                               MPI_INFO_NULL, &fh);
  // A file that some processes could not open is not closed by the others (closing is
  // collective); the run ends in a fatal stop of all processes.
  if (any_failed(failure_of(rc), path)) return nullptr;
  return std::make_unique<MpiSharedFile>(fh, path, static_cast<MPI_Offset>(start), bytes);
}

}  // namespace kvora::parallel
