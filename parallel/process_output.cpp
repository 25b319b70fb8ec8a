/*
 * Swaps std::cout's stream buffer for one in memory and back; a flag makes restoring and
 * forgetting do nothing where no swap is in force.
 */
#include "parallel/process_output.hpp"

#include <iostream>
#include <streambuf>

namespace kvora::parallel {

namespace {

// Keeps the text written to it; at most `limit` characters (the last ones).
class KeepingBuffer : public std::streambuf {
 public:
  std::string text;

 protected:
  // No put area is ever set, so single characters arrive here one by one.
  int overflow(int c) override {
    if (c != traits_type::eof()) add(static_cast<char>(c));
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i) add(s[i]);
    return n;
  }

 private:
  static constexpr std::size_t limit = 20000;
  void add(char c) {
    // At 20000 characters the oldest 10000 go at once, so trimming does not recur with every
    // character.
    if (text.size() >= limit) text.erase(0, limit / 2);
    text.push_back(c);
  }
};

KeepingBuffer& keeping() {
  static KeepingBuffer buffer;
  return buffer;
}

bool silenced = false;
std::streambuf* own_buffer = nullptr;  // std::cout's buffer before the silence

}  // namespace

void silence_process_output() {
  std::cout.flush();
  own_buffer = std::cout.rdbuf(&keeping());
  silenced = true;
}

void restore_process_output() {
  if (!silenced) return;
  // The kept text is not passed on to std::cout; kept_process_output still returns it.
  std::cout.rdbuf(own_buffer);
  silenced = false;
}

void forget_process_output() {
  if (silenced) keeping().text.clear();
}

std::string kept_process_output() { return keeping().text; }

}  // namespace kvora::parallel
