/*
 * Splits the particle table into consecutive blocks and supplies the single-process form of the
 * exchange and of the shared file. Callers reach the layer through procs(), which falls back to a
 * static single process while none is installed.
 */
#include "tracking/core/processes.hpp"

#include <cerrno>
#include <cstring>

#include "tracking/core/output_file.hpp"

namespace kvora::core {

namespace {

// The file of a single process: an ordinary file written from its start.  A failed write
// is noted with its reason (note_failed_write).
class OneProcessFile : public SharedFile {
 public:
  explicit OneProcessFile(const std::string& path) { out_.open(path, OpenMode::replace); }
  bool is_open() const { return out_.is_open(); }
  bool write(std::string_view bytes) override {
    const auto n = static_cast<std::streamsize>(bytes.size());
    return out_.sputn(bytes.data(), n) == n;
  }
  bool close() override { return out_.close(); }

 private:
  FileSink out_;
};

Processes& one_process() {
  static Processes single;
  return single;
}

Processes* installed = nullptr;

}  // namespace

Block block_of(int n, int parts, int part) {
  if (parts <= 1) return {0, n - 1};
  // Ten items over four parts give q = 2 and r = 2, hence the blocks 0-2, 3-5, 6-7 and 8-9.
  const int q = n / parts, r = n % parts;
  const int count = part < r ? q + 1 : q;
  if (count == 0) return {0, -1};
  const int lo = part * q + (part < r ? part : r);
  return {lo, lo + count - 1};
}

int Processes::owner(int i, int n) const {
  if (size_ <= 1) return 0;
  const int q = n / size_, r = n % size_;
  // The first r processes hold q + 1 particles each, the others q.
  if (i < r * (q + 1)) return i / (q + 1);
  // Inverse of block_of for 0 <= i < n: with ten items on four processes, i = 7 gives 2 + (7 - 6)
  // / 2 = 2. When q is 0, each valid i is below r and has returned above, so nothing is divided by
  // zero.
  return r + (i - r * (q + 1)) / q;
}

void Processes::exchange(std::span<const int> send_counts, std::span<const int>, const Pack& pack,
                         const Unpack& unpack) {
  if (send_counts.empty() || send_counts[0] == 0) return;
  std::vector<double> values(static_cast<std::size_t>(send_counts[0]));
  pack(0, values.data());
  unpack(0, values.data());
}

std::unique_ptr<SharedFile> Processes::open_shared(const std::string& path, std::int64_t) {
  auto f = std::make_unique<OneProcessFile>(path);
  if (!f->is_open()) {
    note_failed_write(path, std::strerror(errno));
    return nullptr;
  }
  return f;
}

Processes& procs() { return installed ? *installed : one_process(); }

// Only the pointer is kept, so the caller's object must outlive its use through procs().
void set_procs(Processes* p) { installed = p; }

}  // namespace kvora::core
