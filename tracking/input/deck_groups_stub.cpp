// Stand-ins for the group tables and their presets until the tables are written; the
// real definitions replace these weak ones.
#include <span>
#include <string_view>

#include "tracking/input/deck_table.hpp"

namespace kvora::deck {

__attribute__((weak)) std::span<const DeckGroup> deck_groups() { return {}; }

__attribute__((weak)) const DeckGroup* find_deck_group(std::string_view name) {
  for (const DeckGroup& g : deck_groups())
    if (g.name == name) return &g;
  return nullptr;
}

__attribute__((weak)) void set_defaults() {}

__attribute__((weak)) ReaderState reader;

}  // namespace kvora::deck
