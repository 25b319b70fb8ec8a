/*
 * Turns a typed distribution name into a request and stores it in the viewer's records.
 * parse_distribution_name only splits the text; find_project calls it first and touches the shared
 * records only when it succeeds. composed_distribution_name later joins those records back into a
 * file name, so it depends on the suffix forms written here.
 */
#include "viewers/field/sc_names.hpp"

#include <algorithm>
#include <cctype>
#include <iostream>

#include "tracking/core/textio.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/toolkit/records.hpp"

namespace kvora::fieldview {

namespace {

namespace lw = toolkit::logo_word;

constexpr std::size_t name_length = 80;  // characters of a typed name that are looked at

// The number written in `field` (blanks around it allowed, nothing but digits in it).
std::optional<int> digits_value(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  // Blanks are stripped on both sides because columns() pads short fields: "2  " reads as 2. A
  // sign or an inner blank fails the digit test, and the callers' fields of at most four
  // characters keep the value well within an int.
  field = core::trim_right(field);
  if (field.empty() || !std::all_of(field.begin(), field.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  long v = 0;
  if (!core::parse_int(field, v)) return std::nullopt;
  return static_cast<int>(v);
}

// Characters first..last (1-based, inclusive) of `s`, blanks beyond its end.
std::string columns(std::string_view s, std::size_t first, std::size_t last) {
  std::string out;
  for (std::size_t k = first; k <= last; ++k) out += k <= s.size() ? s[k - 1] : ' ';
  return out;
}

// Run 7 gives ".007".
std::string run_suffix_of(int run) { return "." + core::fmt_i(run, 3, 3); }

}  // namespace

std::optional<DistributionRequest> parse_distribution_name(std::string_view typed) {
  const std::string name(core::trim_right(typed.substr(0, std::min(typed.size(), name_length))));
  DistributionRequest r;
  // The point is looked for before the comma, so a name holding both is read by the rules for a
  // point.
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) {
    const std::size_t i = dot + 1;  // 1-based position of the point
    r.project = name.substr(0, dot);
    // Just the three characters after the first point count. "beam.ini" gives project "beam" and
    // file "beam.ini", while "a.b.ini" goes on to the position test and fails there.
    if (columns(name, i + 1, i + 3) == "ini") {
      r.direct = true;
      r.file = name.substr(0, name.find(' '));
      return r;
    }
    r.position_given = true;
    // The position field is four columns wide. In "vuzer.0150.001" i is 6, columns 7 to 10 give
    // 150 and the suffix ".0150". "vuzer.150" is padded and gives the same, but "vuzer.150.001"
    // fails because "150." is not a number.
    const std::optional<int> zpos = digits_value(columns(name, i + 1, i + 4));
    if (!zpos) return std::nullopt;
    r.zpos = "." + core::fmt_i(*zpos, 4, 4);
    if (columns(name, i + 5, i + 5) == " ") {
      r.run = 1;
    } else {
      const std::optional<int> run = digits_value(columns(name, i + 6, i + 8));
      // The run occupies columns i + 6 to i + 8, so a longer name has text after a three-digit run
      // and is refused.
      if (!run || name.size() > i + 8) return std::nullopt;
      r.run = *run;
    }
    r.run_suffix = run_suffix_of(r.run);
    return r;
  }
  const std::size_t comma = name.find(',');
  if (comma != std::string::npos) {
    r.project = name.substr(0, comma);
    r.zpos = ".end";
    // Here comma is a 0-based index and columns() counts from 1, hence the + 2. For "vuzer,2"
    // comma is 5, and columns 7 to 9 hold "2  ", giving run 2.
    const std::optional<int> run = digits_value(columns(name, comma + 2, comma + 4));
    if (!run || name.size() > comma + 4) return std::nullopt;
    r.run = *run;
    r.run_suffix = run_suffix_of(r.run);
    return r;
  }
  r.project = name.substr(0, name.find(' '));
  r.zpos = ".end";
  r.run = 1;
  r.run_suffix = ".001";
  return r;
}

std::optional<DistributionRequest> find_project(std::string_view name) {
  const std::optional<DistributionRequest> r = parse_distribution_name(name);
  if (!r) {
    std::cout << "     a dump of a run is named project.zpos.run, with the position in four digits\n"
              << "     and the run in up to three: cannot read \""
              << core::trim_right(name.substr(0, std::min(name.size(), name_length))) << "\"\n";
    return r;
  }
  toolkit::Chara& c = toolkit::chara;
  c.project = r->project.substr(0, toolkit::chara_text_length);
  if (r->direct) {
    std::cout << "\n\n     WARNING: Unknown solenoid field might corrupt emittance calculation\n";
    // Clearing the suffixes and the run-list word together keeps an earlier run's position and
    // number from being combined with this file.
    deck::fnames.DISTRIBUTION = r->file;
    c.run.clear();
    c.zpos.clear();
    c.title2.clear();
    deck::input.RUN = 0;
    toolkit::logo(lw::run_list) = false;
    return r;
  }
  c.run = r->run_suffix;
  c.zpos = r->zpos;
  deck::input.RUN = r->run;
  toolkit::logo(lw::run_list) = true;
  // substr(1) drops the leading point of the suffixes; the parser has set both by this point, so
  // neither is empty.
  std::cout << "\n     Project name is: " << core::trim_right(core::to_width(c.project, 50)) << '\n'
            << "     position is:   " << core::to_width(c.zpos.substr(1), 4) << '\n'
            << "     Run number is:   " << c.run.substr(1, 3) << '\n';
  return r;
}

std::string composed_distribution_name() {
  const toolkit::Chara& c = toolkit::chara;
  // A project without blanks is taken whole, since find then returns npos.
  const std::string project = c.project.substr(0, c.project.find(' '));
  return project + c.zpos.substr(0, std::min<std::size_t>(c.zpos.size(), 5)) +
         std::string(core::trim_right(c.run));
}

}  // namespace kvora::fieldview
