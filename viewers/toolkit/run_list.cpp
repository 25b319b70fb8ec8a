#include "viewers/toolkit/run_list.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <string_view>

#include "tracking/core/textio.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::toolkit {

float bzlog = 0.0f;

namespace {

static_assert(run_list_capacity <= decltype(deck::zdump.zpos)::hi,
              "the run list keeps its positions in zdump.zpos");

constexpr std::size_t head_line_length = 80;    // the first line of a log without echo
constexpr std::size_t echo_line_length = 100;   // an echoed deck line
constexpr std::size_t entry_line_length = 150;  // an entry of the run list

std::string_view first_word(std::string_view s) {
  const std::size_t start = s.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  s.remove_prefix(start);
  return s.substr(0, s.find(' '));
}

std::string cut(std::string_view s, std::size_t n) { return std::string(s.substr(0, n)); }

bool is_blank(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

// The next line of the log without its line end; nothing at the end of the file.
std::optional<std::string> next_line(std::istream& in) {
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The head text of an echoed deck line that sets HEAD: what follows the "=" after
// "HEAD", without the blanks before it and without the quotes around it, within the line.
std::optional<std::string> head_text(std::string_view line) {
  const std::string upper = core::upper_copy(line);
  const std::size_t key = upper.find("HEAD");
  if (key == std::string::npos) return std::nullopt;
  const std::size_t equals = line.find('=', key + 4);
  if (equals == std::string_view::npos) return std::nullopt;
  std::string_view text = line.substr(equals + 1);
  text.remove_prefix(std::min(text.size(), text.find_first_not_of(' ')));
  if (!text.empty() && (text.front() == '\'' || text.front() == '"')) {
    const char quote = text.front();
    text.remove_prefix(1);
    text = text.substr(0, text.find(quote));
  }
  return cut(core::trim_right(text), head_line_length);
}

// The tag of a run-list file: the four digits after the first "." of its name, unless the
// name is that of the initial distribution ("ini").
std::optional<long> file_tag(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view after = name.substr(dot + 1);
  if (after.substr(0, 3) == "ini" || after.empty() || !std::isdigit(static_cast<unsigned char>(after[0])))
    return std::nullopt;
  long tag = 0;
  if (!core::parse_int(core::trim_right(after.substr(0, 4)), tag)) return std::nullopt;
  return tag;
}

// The tag asked for: the four characters after the "." of the position suffix.
std::optional<long> requested_tag(std::string_view position) {
  const std::size_t dot = position.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  long tag = 0;
  const std::string_view digits = position.substr(dot + 1, 4);
  if (digits.size() != 4 || !std::all_of(digits.begin(), digits.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
      }))
    return std::nullopt;
  if (!core::parse_int(digits, tag)) return std::nullopt;
  return tag;
}

// One entry line of the list.
struct Entry {
  std::string name;
  double position = 0.0;  // m, or ns for a time
  float bz = 0.0f;        // T
  bool time = false;
};

}  // namespace

void open_project(bool& position_flag, int& index) {
  logo(logo_word::time_list) = false;
  bzlog = 0.0f;
  const std::string requested = chara.zpos;
  const std::string project(first_word(chara.project));
  const std::string run_suffix(core::trim_right(chara.run));
  const std::string log_name = project + ".Log" + run_suffix;
  deck::fnames.log_name = log_name;
  auto tried_file = [&] {
    return project + cut(chara.zpos, 5) + run_suffix;
  };

  std::error_code ec;
  const bool exists = std::filesystem::exists(log_name, ec);
  if (ec) {
    stop_viewer({"Error while inquire file name " + log_name});
  }
  if (!exists) {
    logo(logo_word::run_list) = false;
    std::cout << " \n";
    if (chara.zpos.starts_with(".end")) chara.zpos = ".0000";
    std::cout << "     " << cut("Project: " + log_name + "  not found", 75) << '\n';
    std::cout << "     Try to find file: " << tried_file() << '\n';
    return;
  }
  std::ifstream log(log_name);
  if (!log) {
    stop_viewer({"Unable to open Log file " + log_name});
  }

  const std::optional<long> asked = position_flag ? requested_tag(requested) : std::nullopt;
  bool by_tag = asked.has_value();
  const long wanted = asked.value_or(0);
  // Index 0 asks for the last entry, and so does a position that cannot be read as a tag
  // (".end"); a tag beyond the list, like an index beyond it, comes round to the first.
  const bool want_last = !by_tag && (index == 0 || position_flag);
  int limit = index == 0 || want_last ? std::numeric_limits<int>::max() : index;
  if (want_last) chara.zpos = ".end";

  bool four_items = true;
  int count = 0;
  Entry last;
  std::string head;
  bool chosen = false;
  for (bool pass = true; pass;) {
    pass = false;
    log.clear();
    log.seekg(0);
    count = 0;

    // The head text: the first line, or the HEAD line of the echoed deck.
    std::optional<std::string> line = next_line(log);
    head = cut(line.value_or(""), head_line_length);
    if (line && line->substr(0, 16) == " Echo Input deck") {
      while ((line = next_line(log))) {
        const std::string echoed = cut(*line, echo_line_length);
        if (echoed.substr(0, 18) == " End of Input deck") break;
        if (auto text = head_text(echoed)) head = *text;
      }
    }
    if (limit < 1) break;

    while ((line = next_line(log))) {
      const std::string text = cut(*line, entry_line_length);
      if (text.find("Random Seed =") != std::string::npos) continue;
      if (is_blank(text)) break;
      Entry e;
      const core::ReadStatus st = four_items ? core::read_list(text, e.name, e.position, e.bz, e.time)
                                             : core::read_list(text, e.name, e.position, e.bz);
      if (st != core::ReadStatus::ok) {
        if (!four_items) stop_viewer({"Error reading Log file", log_name + ": " + cut(text, 60)});
        // A log written before the time flag existed: read it again, three items a line.
        four_items = false;
        pass = true;
        break;
      }
      // A position or a field that is no finite number (NaN) is refused as one too large
      // for its field is: it would corrupt the emittances of the loaded distribution.
      if (!std::isfinite(e.position) || !std::isfinite(e.bz))
        stop_viewer({"Error reading Log file", log_name + ": " + cut(text, 60),
                     "its position or solenoid field is not a finite number"});
      if (count == run_list_capacity) {
        ++deck::input.n_warnings;
        std::cout << "\n     WARNING: " << log_name << " lists more than " << run_list_capacity
                  << " files; the rest of the list is left out\n";
        break;
      }
      ++count;
      deck::zdump.zpos(count) = e.position;
      if (count == 1) chara.first_file = fit_text(e.name);
      last = e;
      if (by_tag) {
        const std::optional<long> tag = file_tag(e.name);
        if (tag && wanted <= *tag) {
          chosen = true;
          break;
        }
      }
      if (count == limit) {
        chosen = true;
        break;
      }
    }
    if (pass || chosen) continue;
    // The end of the list: a request beyond it wraps to the first entry.
    if (!want_last && count >= 1) {
      limit = 1;
      by_tag = false;
      pass = true;
    }
  }
  index = count;

  if (count == 0) {
    chara.zpos = requested;
    logo(logo_word::run_list) = false;
    std::cout << "\n     No Files in Log file, try to find file: " << tried_file() << '\n';
    std::cout << "\n\n     WARNING: Unknown solenoid field might corrupt emittance calculation\n";
    ++deck::input.n_warnings;
    return;
  }

  bzlog = last.bz;
  logo(logo_word::time_list) = last.time;
  deck::fnames.DISTRIBUTION = last.name;
  deck::fnames.HEAD = head;
  std::cout << "\n     " << core::trim_right(head) << '\n';
  const std::size_t dot = last.name.find('.');
  chara.zpos = dot == std::string::npos ? std::string() : last.name.substr(dot, 5);
  // The position (or time) in scientific form, one digit before the point: (1P,E12.4).
  std::string number = core::fmt_e(last.position, 12, 4, 1);
  number.erase(0, number.find_first_not_of(' '));
  number = std::string(core::trim_right(number));
  chara.title2 = last.time ? "\\fit = " + number + " \\fins" : "\\fiz = " + number + " \\fim";
  position_flag = false;
}

}  // namespace kvora::toolkit
