// Sequential unformatted records and blank-padded text helpers.
#include "tracking/core/textio.hpp"

#include <bit>
#include <cstring>
#include <istream>
#include <ostream>

namespace kvora::core {

// ---------------------------------------------------------------------------------------
// Unformatted records: every number is stored little-endian, whatever the host.

namespace {

// Moves binary records between streams and memory, with every number passing through put_le or
// get_le so the byte layout is the same on any host. The readers go strictly forward: leading
// marker, payload, then the trailer, which must repeat the marker; the first status other than ok
// ends the read. Both particle writers fill their bytes through pack_particle_record, so stream
// and string output are identical. The blank-padding helpers at the end share nothing with the
// record code. No state is kept here besides the stream's own position and error flags.
template <class T>
void put_le(unsigned char* p, T v) {
  static_assert(sizeof(T) == 4 || sizeof(T) == 8);
  std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t> u;
  // Copying the bits gives a double an integer image that can be shifted; the shifts then fix the
  // byte order. The 4-byte value 72 becomes 48 00 00 00 in hex.
  std::memcpy(&u, &v, sizeof u);
  for (std::size_t i = 0; i < sizeof u; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}

template <class T>
T get_le(const unsigned char* p) {
  static_assert(sizeof(T) == 4 || sizeof(T) == 8);
  std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t> u = 0;
  // The cast must come before the shift: an unsigned char would be promoted to int, too narrow for
  // the shifts of 32 and more that an 8-byte value needs.
  for (std::size_t i = 0; i < sizeof u; ++i) u |= static_cast<decltype(u)>(p[i]) << (8 * i);
  T v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

// Reads up to n bytes; returns how many arrived.
std::size_t read_bytes(std::istream& in, void* p, std::size_t n) {
  in.read(static_cast<char*>(p), static_cast<std::streamsize>(n));
  // A short read also sets the stream's fail flag, so later reads on it deliver 0 bytes until the
  // flag is cleared.
  return static_cast<std::size_t>(in.gcount());
}

// Reads the leading length marker.  ok: `len` holds it.
RecordStatus read_marker(std::istream& in, std::int32_t& len) {
  unsigned char m[4];
  const std::size_t got = read_bytes(in, m, 4);
  // No byte at all is the normal end between records; one to three bytes mean the file was cut
  // within a marker.
  if (got == 0) return RecordStatus::end_of_file;
  if (got < 4) return RecordStatus::truncated;
  len = get_le<std::int32_t>(m);
  return len < 0 ? RecordStatus::bad_marker : RecordStatus::ok;
}

RecordStatus read_trailer(std::istream& in, std::int32_t len) {
  unsigned char m[4];
  if (read_bytes(in, m, 4) < 4) return RecordStatus::truncated;
  return get_le<std::int32_t>(m) == len ? RecordStatus::ok : RecordStatus::bad_marker;
}

}  // namespace

const char* record_status_text(RecordStatus s) {
  switch (s) {
    case RecordStatus::ok: return "ok";
    case RecordStatus::end_of_file: return "end of file";
    case RecordStatus::truncated: return "file ends inside a record";
    case RecordStatus::bad_marker: return "record length markers do not match the record";
  }
  return "unknown record status";
}

bool write_record(std::ostream& out, std::span<const std::byte> payload) {
  // The marker is a signed 4-byte integer, so 2147483647 bytes is the limit. A larger payload is
  // refused before anything is written.
  if (payload.size() > 0x7fffffffu) return false;
  unsigned char m[4];
  put_le(m, static_cast<std::int32_t>(payload.size()));
  out.write(reinterpret_cast<const char*>(m), 4);
  out.write(reinterpret_cast<const char*>(payload.data()),
            static_cast<std::streamsize>(payload.size()));
  out.write(reinterpret_cast<const char*>(m), 4);
  // One test at the end suffices because a failed stream stays failed. Part of the record may
  // already be out by then.
  return static_cast<bool>(out);
}

RecordStatus read_record(std::istream& in, std::vector<std::byte>& payload) {
  // After end_of_file or a bad leading marker the payload is therefore empty; after a trailer
  // mismatch it holds the full payload.
  payload.clear();
  std::int32_t len = 0;
  if (const RecordStatus st = read_marker(in, len); st != RecordStatus::ok) return st;
  // Grow the buffer as the bytes arrive: a damaged marker must not allocate gigabytes.
  constexpr std::size_t chunk = 1 << 16;
  std::size_t have = 0;
  const auto want = static_cast<std::size_t>(len);
  while (have < want) {
    // A length of 150000 is read as 65536, 65536 and 18928 bytes. A length of 0 skips the loop and
    // goes straight to the trailer.
    const std::size_t n = std::min(chunk, want - have);
    payload.resize(have + n);
    const std::size_t got = read_bytes(in, payload.data() + have, n);
    have += got;
    if (got < n) {
      // Drops the unfilled tail, leaving just the bytes that arrived.
      payload.resize(have);
      return RecordStatus::truncated;
    }
  }
  return read_trailer(in, len);
}

namespace {

// The 80 bytes of one unformatted particle record: length, payload, length.
void pack_particle_record(const ParticleFileRecord& p, unsigned char (&b)[particle_record_bytes + 8]) {
  // The constant's type, a 4-byte integer, selects the width put_le stores, and the offsets below
  // rely on it: marker at 0, reals from 4 to 67, integers at 68 and 72, marker at 76.
  put_le(b, particle_record_bytes);
  const std::array<double, 8> r = p.reals();
  for (int i = 0; i < 8; ++i) put_le(b + 4 + 8 * i, r[i]);
  put_le(b + 68, p.species);
  put_le(b + 72, p.status);
  put_le(b + 76, particle_record_bytes);
}

}  // namespace

bool write_particle_record(std::ostream& out, const ParticleFileRecord& p) {
  unsigned char b[particle_record_bytes + 8];
  pack_particle_record(p, b);
  out.write(reinterpret_cast<const char*>(b), sizeof b);
  return static_cast<bool>(out);
}

void append_particle_record(std::string& out, const ParticleFileRecord& p) {
  unsigned char b[particle_record_bytes + 8];
  pack_particle_record(p, b);
  out.append(reinterpret_cast<const char*>(b), sizeof b);
}

RecordStatus read_particle_record(std::istream& in, ParticleFileRecord& p) {
  std::int32_t len = 0;
  if (const RecordStatus st = read_marker(in, len); st != RecordStatus::ok) return st;
  if (len < particle_record_bytes) return RecordStatus::bad_marker;
  unsigned char b[particle_record_bytes];
  if (read_bytes(in, b, sizeof b) < sizeof b) return RecordStatus::truncated;
  // A longer record: the particle is its first 72 bytes, the rest is passed over.
  for (std::int32_t rest = len - particle_record_bytes; rest > 0;) {
    unsigned char skip[256];
    const std::size_t n = std::min<std::size_t>(sizeof skip, static_cast<std::size_t>(rest));
    if (read_bytes(in, skip, n) < n) return RecordStatus::truncated;
    rest -= static_cast<std::int32_t>(n);
  }
  // The trailer is compared with the full length, not with 72. The target is assigned only after
  // this check, so a failed read leaves it unchanged.
  if (const RecordStatus st = read_trailer(in, len); st != RecordStatus::ok) return st;
  double r[8];
  for (int i = 0; i < 8; ++i) r[i] = get_le<double>(b + 8 * i);
  p.set_reals(r);
  // Offsets are 4 less than in pack_particle_record because this buffer starts after the leading
  // marker.
  p.species = get_le<std::int32_t>(b + 64);
  p.status = get_le<std::int32_t>(b + 68);
  return RecordStatus::ok;
}

// ---------------------------------------------------------------------------------------
// Blank-padded texts

std::string_view trim_right(std::string_view s) {
  // Only blanks count, not tabs. A text of nothing but blanks finds no position and gives an empty
  // view; otherwise the result refers to the caller's characters.
  const std::size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

std::string to_width(std::string_view s, std::size_t width) {
  // The cut comes first, then the padding: at width 4, "abcdef" gives "abcd" and "ab" gains two
  // blanks.
  std::string r(s.substr(0, width));
  r.resize(width, ' ');
  return r;
}

std::string upper_copy(std::string_view s) {
  std::string r(s);
  // Comparing character ranges keeps the result independent of the locale and leaves bytes outside
  // a to z as they are.
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

}  // namespace kvora::core
