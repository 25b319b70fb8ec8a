/*
 * Counts the records of a data file in at most two passes. The path is checked first, then the
 * file is walked as text; a failure there does not stop the run but is kept as a reason. The file
 * is then opened again in binary and walked record by record, and if that fails too, the closing
 * message gives both reasons.
 */
#include "tracking/core/record_count.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "tracking/core/input_files.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"

namespace kvora::core {

namespace {

constexpr const char* indent = "          ";

[[noreturn]] void missing_file(const std::string& name) {
  fatal({"", std::string(indent) + "File " + to_width(name, 30) + " not found",
         std::string(indent) + "Program stops", ""});
}

// Counts the lines of a text file by their first value; false when the file is not text
// (`why` then says where the text reading failed).
bool count_text(std::istream& in, int& count, std::string& why) {
  ListReader reader(in);
  reader.limit_line_length(record_line_limit);
  while (reader.next_record()) {
    std::string first;
    const ReadStatus st = reader.read(first);
    if (st == ReadStatus::end_of_file) break;  // only blank lines were left
    if (st == ReadStatus::error) {
      why = reader.message();
      return false;
    }
    // Only the first four characters are tested, and only for a capital H: "1.0H" fails the text
    // reading, "12345H" still counts as a line.
    if (std::string_view(first).substr(0, 4).find('H') != std::string_view::npos) {
      why = "an H in the first value on line " + std::to_string(reader.line_number());
      return false;
    }
    ++count;
  }
  return true;
}

}  // namespace

void get_size(std::string_view name_arg, int& count, int n) {
  const std::size_t len = n > 0 ? static_cast<std::size_t>(n) : 0;
  // The clamp keeps a length n beyond the view harmless: "dist.dat  " with n = 10 gives
  // "dist.dat". A zero or negative n gives an empty name.
  const std::string name(trim_right(name_arg.substr(0, std::min(len, name_arg.size()))));

  std::error_code ec;
  const bool exists = std::filesystem::exists(name, ec);
  if (ec) {
    std::cout << '\n' << indent << "File " << to_width(name, 30) << "doesn't exist\n";
    missing_file(name);
  }
  if (!exists || std::filesystem::is_directory(name, ec)) missing_file(name);
  refuse_stream_input(name, "");

  // Text first.
  std::string text_failure;
  {
    std::ifstream in(name);
    if (!in.is_open()) missing_file(name);
    count = 0;
    if (count_text(in, count, text_failure)) return;
  }

  // Unformatted particle records.
  std::ifstream in(name, std::ios::in | std::ios::binary);
  if (!in.is_open()) missing_file(name);
  count = 0;
  ParticleFileRecord rec;
  for (;;) {
    const RecordStatus st = read_particle_record(in, rec);
    if (st == RecordStatus::end_of_file) return;
    if (st != RecordStatus::ok)
      fatal({"", std::string(indent) + "Error while reading file: " + to_width(name, 20),
             std::string(indent) + name + ", record " + std::to_string(count + 1) + ": " +
                 record_status_text(st),
             std::string(indent) + "(read as text: " + text_failure + ")",
             std::string(indent) + "Program stops", ""});
    ++count;
  }
}

}  // namespace kvora::core
