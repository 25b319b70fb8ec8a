// Numbers typed at the field viewer's prompts.  An answer is used only once it is one
// number, finite and inside the range the quantity can take; otherwise the viewer says why
// and asks again (the end of the input stops the program, as every terminal question does).
#pragma once

#include <iostream>
#include <string>

#include "viewers/toolkit/terminal.hpp"

namespace kvora::fieldview {

// Largest distance from the origin (m) that a position typed at a prompt may have: far
// beyond any beam line, and small enough that the profiles' sample spacing and the cells of
// their point count stay ordinary numbers.
constexpr double max_typed_position = 1e6;

// Asks `prompt` until the answer is one value ("Not a number" before each repetition).
template <class T>
T ask_value(const std::string& prompt) {
  T v{};
  while (!toolkit::ask_values(prompt, v)) std::cout << "     Not a number\n";
  return v;
}

// Asks `prompt` until the answer is one value in lo..hi (which a NaN or an infinity beyond
// the range never is); `refusal` says, after five blanks, why an answer was refused.
template <class T>
T ask_in_range(const std::string& prompt, T lo, T hi, const std::string& refusal) {
  for (;;) {
    const T v = ask_value<T>(prompt);
    if (v >= lo && v <= hi) return v;
    std::cout << "     " << refusal << '\n';
  }
}

// As above, with one reason for an answer below lo and another for one above hi (a NaN is
// neither and gets both).
template <class T>
T ask_in_range(const std::string& prompt, T lo, T hi, const std::string& below, const std::string& above) {
  for (;;) {
    const T v = ask_value<T>(prompt);
    if (v >= lo && v <= hi) return v;
    if (!(v >= lo)) std::cout << "     " << below << '\n';
    if (!(v <= hi)) std::cout << "     " << above << '\n';
  }
}

// A position along the beam line or across it (m), finite and within max_typed_position.
inline double ask_position(const std::string& prompt) {
  return ask_in_range(prompt, -max_typed_position, max_typed_position,
                      "a position of at most 1e6 m from the origin, please");
}

}  // namespace kvora::fieldview
