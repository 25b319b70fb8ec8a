// The shared file of a particle dump: every process writes its own consecutive run of
// bytes, at the offset that the byte counts of the processes before it give, with
// independent writes at explicit offsets.  Opening and closing are collective, and so is
// the verdict: a failure on any process (open, write, a short part, close) is a failure
// on all of them.
#include <mpi.h>

#include <climits>

#include "parallel/parallel.hpp"
#include "parallel/process_output.hpp"

namespace kvora::parallel {

namespace {

// True on every process when `failed` holds on any.
bool any_failed(bool failed) {
  int f = failed ? 1 : 0;
  allreduce(MPI_MAX, std::span<int>(&f, 1));
  return f != 0;
}

class MpiSharedFile : public core::SharedFile {
 public:
  MpiSharedFile(MPI_File fh, MPI_Offset start, std::int64_t bytes)
      : fh_(fh), start_(start), bytes_(bytes) {}
  bool write(std::string_view data) override {
    std::size_t done = 0;
    while (done < data.size()) {
      const int n = static_cast<int>(std::min<std::size_t>(data.size() - done, INT_MAX / 2));
      MPI_Status st;
      const int rc = MPI_File_write_at(fh_, start_ + written_, data.data() + done, n, MPI_BYTE, &st);
      int count = 0;
      if (rc == MPI_SUCCESS) MPI_Get_count(&st, MPI_BYTE, &count);
      if (rc != MPI_SUCCESS || count != n) {
        failed_ = true;
        return false;
      }
      written_ += n;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool close() override {
    const bool short_part = written_ != bytes_;
    const int rc = MPI_File_close(&fh_);
    return !any_failed(failed_ || short_part || rc != MPI_SUCCESS);
  }

 private:
  MPI_File fh_;
  MPI_Offset start_;       // byte offset of this process's part
  std::int64_t bytes_;     // bytes this process declared
  std::int64_t written_ = 0;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<core::SharedFile> MpiProcesses::open_shared(const std::string& path, std::int64_t bytes) {
  forget_process_output();
  // Offset of this part: the bytes of the processes before it.
  std::int64_t start = 0;
  MPI_Exscan(&bytes, &start, 1, MPI_INT64_T, MPI_SUM, MPI_COMM_WORLD);
  if (rank_ == 0) start = 0;

  // An older file of that name goes first (a longer one would keep its tail); every
  // process waits for the removal before the file is created.
  if (rank_ == 0) MPI_File_delete(path.c_str(), MPI_INFO_NULL);
  MPI_Barrier(MPI_COMM_WORLD);

  MPI_File fh = MPI_FILE_NULL;
  const int rc = MPI_File_open(MPI_COMM_WORLD, path.c_str(), MPI_MODE_CREATE | MPI_MODE_WRONLY,
                               MPI_INFO_NULL, &fh);
  // A file that some processes could not open is not closed by the others (closing is
  // collective); the run ends in a fatal stop of all processes.
  if (any_failed(rc != MPI_SUCCESS)) return nullptr;
  return std::make_unique<MpiSharedFile>(fh, static_cast<MPI_Offset>(start), bytes);
}

}  // namespace kvora::parallel
