// The particle-distribution file and the particle dumps.
//
// One record per particle, no header and no trailer; the first record is the reference
// particle, every further record one macro particle.  Fields of a record:
//   x, y (m), z (m), px, py, pz (eV/c), clock (ns), macro charge (nC, signed),
//   species index (1..14), status code.
// The reference record holds absolute values; the other records hold z, pz and the
// clock relative to the reference record, x, y, px, py and the charge absolute.
//
// Text form: one line per record in the layout `fnames.fmt_dump`, "(1P,8E12.4,2I4)" or
// with HIGH_RES "(1P,8E20.12,2I4)"; readers take ten values free-form (blanks or commas,
// a record may go on over the next line, values after the tenth are ignored).
// Unformatted form (BINARY): one 80-byte record per particle, the length 72, eight
// little-endian doubles, two little-endian 4-byte integers and the length 72 again; the
// first byte of such a file is therefore the letter H.
//
// Inside the program the momenta are beta*gamma and z, pz and the clock are absolute;
// the conversion happens only on reading and writing.
#pragma once

#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "tracking/core/textio.hpp"

namespace kvora::core {

// Writes particle records in one of the two forms.
class ParticleFileWriter {
 public:
  // Text records take the layout `fnames.fmt_dump` (the HIGH_RES default when it is
  // not set yet).
  explicit ParticleFileWriter(bool binary);
  // Returns false when the stream has failed.
  bool write(std::ostream& out, const ParticleFileRecord& r) const;
  // Appends the record (a text line with its line end, or 80 bytes) to `out`.
  void append(std::string& out, const ParticleFileRecord& r) const;

 private:
  bool binary_;
  std::optional<Layout> layout_;
};

// Reads the records of a particle file in one of the two forms, one after the other,
// and says precisely what went wrong with a bad one.
class ParticleFileReader {
 public:
  enum class Result { ok, end, error };

  ParticleFileReader(const std::string& path, bool binary);
  ParticleFileReader(const ParticleFileReader&) = delete;  // the text reader refers to in_
  ParticleFileReader& operator=(const ParticleFileReader&) = delete;
  bool is_open() const { return in_.is_open(); }

  // The next record.  `end` when no record follows; `error` for a record that is cut
  // short, holds a value that is not a finite number (or an integer where one is due),
  // or lacks a value; message() then says which record and why.
  Result next(ParticleFileRecord& r);

  // Records read so far (the number of the record last read or failed).
  long record() const { return record_; }
  const std::string& message() const { return message_; }

 private:
  Result fail(std::string what);

  std::ifstream in_;
  bool binary_;
  std::optional<ListReader> text_;
  long record_ = 0;
  std::string message_;
};

// Name of a dump: the project name up to its first blank, a point, the first four
// characters of the tag, a point and `run_text`; a name longer than 80 characters stops
// the run (cut short, the dumps of two runs would share one file).  Without a project
// name before its first blank (or without any blank in the 150 characters of the project
// field) the first tag_len characters of the tag are the whole name.
std::string dump_file_name(std::string_view tag, int tag_len);

// Width of the name field of a run-log line: 30 for a name of at most 25 characters,
// 55 for one of at most 50, else 80.
int log_name_width(std::string_view name);

// Stops the run when the run-log line of the particle file `name` would hold a number
// that is not finite: its position `where` (m) or, for a time line, its clock (ns), or the
// axial field b_tesla (T).  As a line of a table, such a line never reaches its file.
void check_log_line(std::string_view name, double where, bool time_line, double b_tesla);

// True when `a` and `b` name the same file: the same text (trailing blanks aside), or,
// for existing files, the same file on disk.
bool same_file(std::string_view a, std::string_view b);

// Writes the particle tables into the dump named by the tag (see dump_file_name) and
// appends its line to the run log (unit 19): a z dump (time_dump false) at the mean z of
// the bunch, or a time dump.  The moments of `emitt` must be current.  A dump that would
// replace the input distribution is skipped with a warning, and so is a second z dump at
// an unchanged mean z.  A dump whose records would hold a number that is not finite stops
// the program before its file is touched; a dump that cannot be written stops it, with the
// reason the system gives, before the run log lists it.  Collective: every
// process writes the records of its own block into the one file, after the reference
// record that process 0 writes, so that the file is the same for any number of processes.
void save_phase_space(std::string_view tag, bool time_dump, int tag_len);

}  // namespace kvora::core
