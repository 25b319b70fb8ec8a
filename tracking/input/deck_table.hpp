// The deck groups as data.  Each of the fifteen namelist groups is an ordered list of
// variables; one entry says the variable's name, element type, shape, storage place in a
// record, default and whether the defaults routine presets it.  The same tables drive
// the reading, the presets, the echo into the run log and the group display of a read
// error, so no variable is handled by code of its own.
#pragma once

#include <complex>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace kvora::deck {

enum class VarKind {
  logical,  // bool
  integer,  // int (4 bytes)
  real,     // double
  complex,  // std::complex<double>
  text,     // std::string, blank padding not stored
};

// Default of every element of a variable (scalars: of the variable).
using DefaultValue = std::variant<std::monostate, bool, int, double, std::complex<double>, std::string>;

struct DeckVar {
  std::string_view name;      // upper-case deck name
  VarKind kind;
  void* storage;              // the element with the lowest indices; column-major array
  int rank = 0;               // 0 scalar, 1 or 2 dimensions
  int lo1 = 1, hi1 = 1;       // bounds of the first dimension (rank >= 1)
  int lo2 = 1, hi2 = 1;       // bounds of the second dimension (rank 2)
  int text_len = 0;           // declared length of a text variable (8, 10, 40, 150 ...)
  // A name (file names, 150 characters) longer than its field, trailing blanks aside, is
  // refused: cut, it would name another file.  Two marks change that:
  int used_len = 0;           // a file name the programs take through its first used_len
                              // characters only (the run log lists the distribution in
                              // 80 columns): longer is refused; 0: text_len
  bool free_text = false;     // a title or a keyword (the short fields, 8 to 40 characters,
                              // whose programs look at their first characters): a longer
                              // text is cut to text_len, as decks have always been read
  bool preset = true;         // false: not preset, keeps the value of the previous pass
  DefaultValue def{};         // preset value of every element (monostate: none)
  bool echo = true;           // written in the run-log echo of the group
  // Irregular presets (element-dependent defaults): called instead of `def` when set.
  void (*preset_fn)() = nullptr;

  long elements() const {
    return rank == 0 ? 1 : rank == 1 ? (hi1 - lo1 + 1) : long(hi1 - lo1 + 1) * (hi2 - lo2 + 1);
  }
};

struct DeckGroup {
  std::string_view name;         // "NEWRUN", "OUTPUT", ...
  std::span<const DeckVar> vars; // in the group's list order
};

// The fifteen groups in their fixed reading order: NEWRUN, OUTPUT, SCAN, MODULES, ERROR,
// CHARGE, CSR, WAKE, APERTURE, FEM, CAVITY, SOLENOID, QUADRUPOLE, DIPOLE, LASER.
std::span<const DeckGroup> deck_groups();
// One group by name (upper case); nullptr when there is none.
const DeckGroup* find_deck_group(std::string_view name);

// The reader's own variables that belong to no record.
struct ReaderState {
  int NLOOP = 0;  // number of loop passes asked for in the first NEWRUN copy; not preset
};
extern ReaderState reader;

}  // namespace kvora::deck
