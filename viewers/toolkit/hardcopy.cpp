#include "viewers/toolkit/hardcopy.hpp"

#include <iostream>

#include "tracking/core/textio.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/terminal.hpp"
#include "viewers/toolkit/windows.hpp"
#include "viewers/toolkit/written_files.hpp"

namespace kvora::toolkit {

namespace {

struct ExtensionRule {
  std::string_view extension;
  std::string_view device;
  bool colour;
};

constexpr ExtensionRule extension_rules[] = {
    {".ps", ".ps/PS", false},    {".vps", ".ps/VPS", false},   {".cps", ".ps/CPS", true},
    {".vcps", ".ps/VCPS", true}, {".cvps", ".ps/VCPS", true},
};

// The file of the copy being made ("" when none is open), and whether it existed before
// its device opened (a file this copy created is removed again when the copy cannot be
// written).
std::string copy_file;
bool copy_existed = false;

// Aspect ratio (height / width) of the hard-copy page; width 0: the largest page.
constexpr float hardcopy_aspect = 0.707f;
constexpr int roman_font = 2;

void print_help() {
  std::cout << "     extensions: .ps   = landscape\n"
            << "                 .vps  = portrait\n"
            << "                 .cps  = color, landscape\n"
            << "                 .cvps = colour, portrait\n";
}

// The name built while automatic naming is on: project, menu page (one digit place), the
// four characters of the run suffix.
std::string automatic_name() {
  const std::string run = core::to_width(chara.run, 4);
  return std::string(core::trim_right(chara.project)) + core::fmt_i(window.page, 1) + run + ".ps/PS";
}

}  // namespace

HardcopyName hardcopy_device(std::string_view input) {
  HardcopyName h;
  if (input.find('.') == std::string_view::npos) {
    h.accepted = true;
    h.devspec = std::string(core::trim_right(input)) + ".ps/PS";
    return h;
  }
  for (const ExtensionRule& r : extension_rules) {
    const std::size_t at = input.find(r.extension);
    if (at == std::string_view::npos) continue;
    h.accepted = true;
    h.devspec = std::string(input.substr(0, at)) + std::string(r.device);
    h.colour = r.colour;
    return h;
  }
  return h;
}

std::string hardcopy_file(std::string_view devspec) {
  const std::size_t slash = devspec.rfind('/');
  return std::string(slash == std::string_view::npos ? devspec : devspec.substr(0, slash));
}

bool open_file() {
  bool automatic = logo(logo_word::auto_name);
  const int selected_before = pg::qid();
  int id = 0;
  while (id <= 0) {
    std::string devspec;
    if (automatic) {
      devspec = automatic_name();
    } else {
      print_help();
      const std::string word = ask_optional_word("     Enter file name : ");
      logo(logo_word::colour) = false;
      if (word.empty()) {
        // No name: no hard copy; the device drawn into before stays selected.
        std::cout << "     No hard copy made\n";
        if (selected_before > 0) pg::slct(selected_before);
        return false;
      }
      const HardcopyName h = hardcopy_device(word);
      if (!h.accepted) {
        std::cout << " Invalid extension\n";
        continue;
      }
      if (h.devspec.size() > max_device_spec) {
        std::cout << " File name too long\n";
        continue;
      }
      devspec = h.devspec;
      logo(logo_word::colour) = h.colour;
    }
    chara.device = devspec;
    const std::string file = hardcopy_file(devspec);
    copy_existed = name_exists(file);
    id = pg::open(devspec);
    if (id <= 0) {
      // Never draw into a device that did not open: ask for another name, or none.
      discard_failed_output(file, copy_existed);
      std::cout << " Unable to open " << file << ": " << pg::open_failure()
                << "; another name, or an empty answer for no hard copy\n";
      automatic = false;
    }
  }
  window.hardcopy_id = id;
  copy_file = hardcopy_file(chara.device);
  pg::pap(0.0f, hardcopy_aspect);
  set_colours(hardcopy_colours());
  pg::scf(roman_font);
  pg::sch(win_config.CHARACTER_HEIGHT);
  pg::slw(win_config.LINE_WIDTH);
  return true;
}

void close_file() {
  const std::string file = hardcopy_file(chara.device);
  const std::string failure = pg::clos();
  logo(logo_word::hardcopy) = false;
  copy_file.clear();
  if (!failure.empty()) {
    // The drawing is lost (a full disc, a name that is a device ...): say so, leave no
    // partial file of this copy behind, and go on.
    discard_failed_output(file, copy_existed);
    std::cout << "     NOT saved to file " << file << ": " << failure << '\n';
    return;
  }
  // A30 of the name itself: a shorter name stands right-aligned in the 30 places, a longer
  // one shows its first 30 characters.
  std::cout << core::fline("(5X,'saved to file:   ',A30)", file) << '\n';
}

void abandon_copy() {
  if (copy_file.empty() || !logo(logo_word::hardcopy)) return;
  discard_failed_output(copy_file, copy_existed);
  copy_file.clear();
}

}  // namespace kvora::toolkit
