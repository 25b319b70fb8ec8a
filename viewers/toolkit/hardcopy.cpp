#include "viewers/toolkit/hardcopy.hpp"

#include <iostream>

#include "tracking/core/textio.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/reference_curves.hpp"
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

// The copy being made: drawn into a new file beside the file it is named for, which takes
// that file's place only when the copy is complete.
FileReplacement copy_write;
// Marks drawn before the hard copy's page was opened: a page that adds none is empty.
long marks_at_open = 0;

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
    // The file written is the one the device name gives ("old.cps" writes old.ps): it is
    // protected as every file a viewer writes under a typed name.
    const std::string file = hardcopy_file(devspec);
    const FileToWrite check = check_file_to_write(file);
    if (check == FileToWrite::refused) {
      automatic = false;
      continue;
    }
    if (check == FileToWrite::declined) {
      std::cout << "     No hard copy made: " << file << " is kept\n";
      if (selected_before > 0) pg::slct(selected_before);
      return false;
    }
    chara.device = devspec;
    std::string why = copy_write.begin(file, ".ps");
    if (why.empty()) {
      id = pg::open(devspec, copy_write.path());
      if (id <= 0) why = pg::open_failure();
    }
    if (id <= 0) {
      // Never draw into a device that did not open: ask for another name, or none.
      copy_write.abandon();
      std::cout << " Unable to open " << file << ": " << why << "; another name, or an empty answer for no hard copy\n";
      automatic = false;
    }
  }
  window.hardcopy_id = id;
  marks_at_open = pg::marks_drawn();
  pg::pap(0.0f, hardcopy_aspect);
  set_colours(hardcopy_colours());
  pg::scf(roman_font);
  pg::sch(win_config.CHARACTER_HEIGHT);
  pg::slw(win_config.LINE_WIDTH);
  return true;
}

void close_file() {
  const std::string file = hardcopy_file(chara.device);
  std::string failure = pg::clos();
  logo(logo_word::hardcopy) = false;
  // A complete copy takes the place of the file it is named for; an incomplete one (a
  // full disc, a name that is a device ...) is dropped and that file stays as it was.
  // A page on which the plot drew nothing (it found nothing to show) is no copy of it.
  if (failure.empty() && pg::marks_drawn() == marks_at_open) failure = "nothing was drawn on the page";
  if (failure.empty()) failure = copy_write.commit();
  if (!failure.empty()) {
    copy_write.abandon();
    std::cout << "     NOT saved to file " << file << ": " << failure << '\n';
    return;
  }
  note_file_written(file);
  // A30 of the name itself: a shorter name stands right-aligned in the 30 places, a longer
  // one shows its first 30 characters.
  std::cout << core::fline("(5X,'saved to file:   ',A30)", file) << '\n';
}

void abandon_copy() { copy_write.abandon(); }

}  // namespace kvora::toolkit
