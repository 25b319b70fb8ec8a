#include "tracking/core/processes.hpp"

#include <fstream>

namespace kvora::core {

namespace {

// The file of a single process: an ordinary file written from its start.
class OneProcessFile : public SharedFile {
 public:
  explicit OneProcessFile(const std::string& path)
      : out_(path, std::ios::out | std::ios::trunc | std::ios::binary) {}
  bool is_open() const { return out_.is_open(); }
  bool write(std::string_view bytes) override {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out_);
  }
  bool close() override {
    out_.flush();
    const bool ok = static_cast<bool>(out_);
    out_.close();
    return ok && !out_.fail();
  }

 private:
  std::ofstream out_;
};

Processes& one_process() {
  static Processes single;
  return single;
}

Processes* installed = nullptr;

}  // namespace

Block block_of(int n, int parts, int part) {
  if (parts <= 1) return {0, n - 1};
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
  return r + (i - r * (q + 1)) / q;
}

std::unique_ptr<SharedFile> Processes::open_shared(const std::string& path, std::int64_t) {
  auto f = std::make_unique<OneProcessFile>(path);
  if (!f->is_open()) return nullptr;
  return f;
}

Processes& procs() { return installed ? *installed : one_process(); }

void set_procs(Processes* p) { installed = p; }

}  // namespace kvora::core
