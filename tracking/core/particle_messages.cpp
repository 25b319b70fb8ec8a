/*
 * Merges equal messages into one entry with a count. While keeping is on in a run of several
 * processes, particle_message stores into a static book, which join_particle_messages flattens to
 * integers, joins in rank order, merges again and prints. Otherwise a message is printed and
 * counted at once.
 */
#include "tracking/core/particle_messages.hpp"

#include <cstddef>
#include <iostream>
#include <span>
#include <vector>

#include "tracking/core/processes.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {

namespace {

struct Kept {
  std::string text;
  MessageKind kind;
  int count;
};

struct Book {
  bool keeping = false;
  std::vector<Kept> messages;  // distinct messages, in the order first met
};

Book& book() {
  static Book b;
  return b;
}

void count_warnings(MessageKind kind, int n) {
  if (kind != MessageKind::note) deck::input.n_warnings += n;
}

// Adds a message to a list of distinct messages.
void add(std::vector<Kept>& list, const std::string& text, MessageKind kind, int count) {
  // Kind and text must both match: the same text met as a note and as a warning stays two entries,
  // because only the warning is counted.
  for (Kept& k : list)
    if (k.kind == kind && k.text == text) {
      k.count += count;
      return;
    }
  list.push_back({text, kind, count});
}

// The messages as integers: kind, count, length, then the characters.
std::vector<int> encode(const std::vector<Kept>& list) {
  // A warning "ab\n" met twice becomes 1, 2, 3, 97, 98, 10.
  std::vector<int> v;
  for (const Kept& k : list) {
    v.push_back(static_cast<int>(k.kind));
    v.push_back(k.count);
    v.push_back(static_cast<int>(k.text.size()));
    for (char c : k.text) v.push_back(static_cast<unsigned char>(c));
  }
  return v;
}

std::vector<Kept> decode(const std::vector<int>& v) {
  std::vector<Kept> list;
  for (std::size_t at = 0; at + 3 <= v.size();) {
    const auto kind = static_cast<MessageKind>(v[at]);
    const int count = v[at + 1];
    const auto length = static_cast<std::size_t>(v[at + 2]);
    at += 3;
    std::string text;
    text.reserve(length);
    for (std::size_t i = 0; i < length && at < v.size(); ++i) text.push_back(static_cast<char>(v[at++]));
    // Merging again here turns a message met 2 times on one process and 3 times on another into
    // one entry of 5, placed where it first occurs in rank order.
    add(list, text, kind, count);
  }
  return list;
}

}  // namespace

void particle_message(const std::string& text, MessageKind kind) {
  Book& b = book();
  if (!b.keeping || procs().size() == 1) {
    std::cout << text;
    count_warnings(kind, 1);
    return;
  }
  add(b.messages, text, kind, 1);
}

void keep_particle_messages() { book().keeping = true; }

int kept_particle_messages() { return static_cast<int>(book().messages.size()); }

void join_particle_messages(int kept_anywhere) {
  Book& b = book();
  b.keeping = false;
  // The test uses the agreed total, not the local count: a process with nothing kept must still
  // enter the collective join, or the others would block.
  if (kept_anywhere == 0 || procs().size() == 1) {
    print_kept_particle_messages();  // none, unless a caller kept some alone
    return;
  }
  const std::vector<int> mine = encode(b.messages);
  b.messages.clear();
  // Every process decodes the whole, so that all count the same warnings.
  const std::vector<Kept> all = decode(procs().join(std::span<const int>(mine)));
  bool quiet = false;
  for (const Kept& k : all) {
    int shown = k.count;
    if (k.kind == MessageKind::quiet_warning) {
      if (quiet) continue;  // the run keeps quiet after the first
      quiet = true;
      shown = 1;
    }
    std::cout << k.text;
    if (shown > 1) std::cout << "     (the message above was met " << shown << " times)\n";
    count_warnings(k.kind, shown);
  }
  if (quiet) deck::contrl.l_phasing = true;
}

// Makes no collective call, so one process can print its messages alone; the warning count is left
// unchanged.
void print_kept_particle_messages() {
  Book& b = book();
  for (const Kept& k : b.messages) {
    std::cout << k.text;
    if (k.count > 1) std::cout << "     (the message above was met " << k.count << " times)\n";
  }
  b.messages.clear();
  b.keeping = false;
}

}  // namespace kvora::core
