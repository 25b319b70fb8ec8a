// Checks of the fixed-width lines the viewer prints on the terminal: a line is its text
// head, a number of numeric fields of one width each, and its text tail, nothing more and
// nothing less, so a field that grows or shrinks moves every column behind it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kvora::beamview::testing {

// The first line of `text` that begins with `head` (its line end not included); empty
// when there is none.
inline std::string line_beginning(const std::string& text, const std::string& head) {
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (text.compare(at, head.size(), head) == 0) return text.substr(at, end - at);
    at = end + 1;
  }
  return {};
}

// The line of `text` that begins with `head` holds `count` numbers of `width` places each
// and then exactly `tail`; the numbers are returned in `values`.
inline ::testing::AssertionResult fixed_width_line(const std::string& text, const std::string& head, int count,
                                                   int width, const std::string& tail,
                                                   std::vector<double>* values = nullptr) {
  const std::string line = line_beginning(text, head);
  if (line.empty()) return ::testing::AssertionFailure() << "no line begins with [" << head << "] in\n" << text;
  const std::size_t expected = head.size() + static_cast<std::size_t>(count * width) + tail.size();
  if (line.size() != expected)
    return ::testing::AssertionFailure() << "[" << line << "] has " << line.size() << " places, not " << expected;
  if (line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
    return ::testing::AssertionFailure() << "[" << line << "] does not end with [" << tail << "]";
  std::vector<double> read;
  for (int k = 0; k < count; ++k) {
    const std::string field = line.substr(head.size() + static_cast<std::size_t>(k * width), width);
    const std::size_t first = field.find_first_not_of(' ');
    const std::size_t last = field.find_last_not_of(' ');
    if (first == std::string::npos) return ::testing::AssertionFailure() << "blank field " << k + 1 << " in [" << line << "]";
    const std::string number = field.substr(first, last - first + 1);
    char* stop = nullptr;
    const double v = std::strtod(number.c_str(), &stop);
    if (*stop != '\0' || number.find(' ') != std::string::npos)
      return ::testing::AssertionFailure() << "field " << k + 1 << " [" << field << "] of [" << line << "] is no number";
    read.push_back(v);
  }
  if (values) *values = read;
  return ::testing::AssertionSuccess();
}

}  // namespace kvora::beamview::testing
