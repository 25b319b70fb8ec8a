// The terminal seam of the viewers: every question a viewer asks goes through one reader,
// so tests hand it the answers (TextTerminal) and whole-program tests pipe them in.  At the
// end of the input nobody can answer: the question ends the program with a message and a
// non-zero exit status instead of asking for ever.
//
// Also the viewers' fatal stop: a blank line, the message lines and "Program stops", each
// indented by ten blanks, a blank line, then the program ends through core::exit_prog.
#pragma once

#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "tracking/core/textio.hpp"

namespace kvora::toolkit {

// Where the answers come from.
class TerminalInput {
 public:
  virtual ~TerminalInput() = default;
  // Reads one line without its line end; false at the end of the input.
  virtual bool read_line(std::string& line) = 0;
};

// Standard input (the default).
class StdinTerminal final : public TerminalInput {
 public:
  bool read_line(std::string& line) override;
};

// Answers from a text, one line each (tests).
class TextTerminal final : public TerminalInput {
 public:
  explicit TextTerminal(std::string text);
  bool read_line(std::string& line) override;
  // The lines not read yet.
  std::size_t lines_left() const { return lines_.size() - next_; }

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

TerminalInput& terminal();
// Installs `t` (nullptr: standard input again); returns the previous reader.
std::unique_ptr<TerminalInput> install_terminal(std::unique_ptr<TerminalInput> t);

// Installs a TextTerminal with `answers` for its lifetime.
class TerminalAnswers {
 public:
  explicit TerminalAnswers(std::string answers);
  ~TerminalAnswers();
  TerminalAnswers(const TerminalAnswers&) = delete;
  TerminalAnswers& operator=(const TerminalAnswers&) = delete;
  std::size_t lines_left() const { return text_->lines_left(); }

 private:
  TextTerminal* text_;
  std::unique_ptr<TerminalInput> previous_;
};

// The viewers' fatal stop (see above).
[[noreturn]] void stop_viewer(std::initializer_list<std::string_view> lines);

// Writes `prompt` on standard output without a line end and reads one line as the answer.
// At the end of the input: the fatal stop, naming the question.
std::string ask_line(std::string_view prompt);

// Writes `prompt` and reads values in free format (Fortran list-directed input: values
// separated by blanks or commas, over as many lines as needed, "/" ends the answer and
// leaves the rest unchanged).  True when every value was read; false when the answer was
// malformed (the caller asks again or gives up), the values then as they were before.  A
// real that is not a finite number (NaN, Inf) is refused here: "Not a finite number" and
// the question again, so no caller ever gets one.  A number beyond the range of its
// target (1e400, 1e39 for a single-precision real, 3e9 for an integer) is a malformed
// answer.  The end of the input stops the program.
template <class... T>
bool ask_values(std::string_view prompt, T&... values);

// Writes `prompt` and reads one line: true when its first non-blank character is "y" or
// "Y".  The end of the input stops the program.
bool ask_yes(std::string_view prompt);

// One word: a name up to the first blank or comma (a slash belongs to the name, so paths
// can be typed), or a quoted text; blank answers are passed over.  The end of the input
// stops the program.
std::string ask_word(std::string_view prompt);

// As ask_word, but a blank answer gives an empty word: the way to decline a question
// that has no other answer meaning "none".
std::string ask_optional_word(std::string_view prompt);

// ---------------------------------------------------------------------------------------

namespace detail {
// The line(s) of one answer, read until the values are complete; false: malformed.
bool read_answer(std::string_view prompt, const std::function<core::ReadStatus(core::ListReader&)>& read);
// Says that an answer held a real that is not finite (before the question again).
void say_not_finite();

template <class T>
bool finite_value(const T& v) {
  if constexpr (std::is_floating_point_v<T>) return std::isfinite(v);
  else return true;
}
}  // namespace detail

template <class... T>
bool ask_values(std::string_view prompt, T&... values) {
  const std::tuple<T...> before(values...);
  const auto restore = [&] { std::tie(values...) = before; };
  for (;;) {
    if (!detail::read_answer(prompt, [&](core::ListReader& r) { return r.read(values...); })) {
      restore();
      return false;
    }
    if ((detail::finite_value(values) && ...)) return true;
    restore();
    detail::say_not_finite();
  }
}

}  // namespace kvora::toolkit
