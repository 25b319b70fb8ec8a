/*
 * Puts the viewers' questions to the user and takes the answers from one replaceable line reader.
 * The asking functions write and flush their prompt, then pull lines through terminal(), which
 * falls back to standard input when no reader is installed. A reader that returns false ends the
 * program through stop_viewer, so callers handle only real answers. The installed reader is shared
 * state of the whole program, and swapping it redirects later questions.
 */
#include "viewers/toolkit/terminal.hpp"

#include <iostream>
#include <utility>

#include "tracking/core/stop.hpp"

namespace kvora::toolkit {

namespace {

// Holds the one owning slot for the reader. It starts empty, and null means that terminal() has
// yet to create the standard input reader.
std::unique_ptr<TerminalInput>& installed() {
  static std::unique_ptr<TerminalInput> t;
  return t;
}

constexpr std::string_view stop_indent = "          ";

// A question left without an answer at the end of the input.
[[noreturn]] void stop_at_end_of_input(std::string_view prompt) {
  std::string question(core::trim_right(prompt));
  while (!question.empty() && question.front() == ' ') question.erase(question.begin());
  stop_viewer({"End of input while waiting for an answer to: " + question});
}

}  // namespace

bool StdinTerminal::read_line(std::string& line) {
  if (!std::getline(std::cin, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

TextTerminal::TextTerminal(std::string text) {
  std::size_t start = 0;
  // Stopping at start == size means a final line end adds no empty answer, while blank lines
  // inside the text are kept: "a\n\nb\n" gives "a", "" and "b".
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines_.push_back(text.substr(start));
      break;
    }
    lines_.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

bool TextTerminal::read_line(std::string& line) {
  if (next_ >= lines_.size()) return false;
  line = lines_[next_++];
  return true;
}

TerminalInput& terminal() {
  auto& t = installed();
  if (!t) t = std::make_unique<StdinTerminal>();
  return *t;
}

std::unique_ptr<TerminalInput> install_terminal(std::unique_ptr<TerminalInput> t) {
  auto& slot = installed();
  std::unique_ptr<TerminalInput> previous = std::move(slot);
  slot = std::move(t);
  return previous;
}

TerminalAnswers::TerminalAnswers(std::string answers) {
  auto t = std::make_unique<TextTerminal>(std::move(answers));
  // The plain pointer must be taken before ownership moves into the slot; it stays valid only
  // while that reader is alive.
  text_ = t.get();
  previous_ = install_terminal(std::move(t));
}

// Putting the previous reader back destroys the one replaced, so nested instances must end in
// reverse order of their creation.
TerminalAnswers::~TerminalAnswers() { install_terminal(std::move(previous_)); }

void stop_viewer(std::initializer_list<std::string_view> lines) {
  std::cout << '\n';
  for (auto l : lines) std::cout << stop_indent << l << '\n';
  std::cout << stop_indent << "Program stops\n\n";
  core::exit_prog();
}

std::string ask_line(std::string_view prompt) {
  std::cout << prompt << std::flush;
  std::string line;
  if (!terminal().read_line(line)) stop_at_end_of_input(prompt);
  return line;
}

namespace detail {

bool read_answer(std::string_view prompt,
                 const std::function<core::ReadStatus(core::ListReader&)>& read) {
  std::cout << prompt << std::flush;
  std::string answer;
  std::string line;
  bool first = true;
  for (;;) {
    if (!terminal().read_line(line)) stop_at_end_of_input(prompt);
    if (!first) answer += '\n';
    answer += line;
    first = false;
    // Each pass parses the whole answer from its start, so `read` may run several times. For two
    // numbers, "1" gives end_of_file, then "1\n2" is complete.
    core::ListReader reader(answer);
    switch (read(reader)) {
      case core::ReadStatus::ok: return true;
      case core::ReadStatus::error: return false;
      case core::ReadStatus::end_of_file: break;  // the values go on on the next line
    }
  }
}

void say_not_finite() { std::cout << "     Not a finite number\n"; }

}  // namespace detail

bool ask_yes(std::string_view prompt) {
  const std::string answer = ask_line(prompt);
  const std::size_t first = answer.find_first_not_of(" \t");
  return first != std::string::npos && (answer[first] == 'y' || answer[first] == 'Y');
}

namespace {

// The word of an answer line: a quoted text, or up to the first blank or comma; empty for
// a blank line.
std::string word_of(const std::string& line) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos) return {};
  const char q = line[start];
  if (q == '\'' || q == '"') {
    std::string word;
    // Doubled quotes are taken as a pair, so 'it''s' gives it's. Without a closing quote the word
    // runs to the end of the line.
    for (std::size_t k = start + 1; k < line.size(); ++k) {
      if (line[k] != q) {
        word += line[k];
      } else if (k + 1 < line.size() && line[k + 1] == q) {
        word += q;  // a doubled quote stands for one
        ++k;
      } else {
        break;
      }
    }
    return word;
  }
  const std::size_t end = line.find_first_of(" \t,", start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool blank_line(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

std::string ask_word(std::string_view prompt) {
  std::cout << prompt << std::flush;
  std::string line;
  for (;;) {
    if (!terminal().read_line(line)) stop_at_end_of_input(prompt);
    // The test is on the line, not the word: a quoted empty text ends the wait and returns an
    // empty word.
    if (!blank_line(line)) return word_of(line);  // a blank answer: the word comes on a later line
  }
}

std::string ask_optional_word(std::string_view prompt) {
  std::cout << prompt << std::flush;
  std::string line;
  if (!terminal().read_line(line)) stop_at_end_of_input(prompt);
  return word_of(line);
}

}  // namespace kvora::toolkit
