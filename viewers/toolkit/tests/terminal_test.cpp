#include <gtest/gtest.h>

#include "tracking/core/tests/support/test_support.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::toolkit {
namespace {

using test::run;

TEST(Terminal, AskLineWritesThePromptAndReadsOneLine) {
  TerminalAnswers answers("first answer\nsecond\n");
  std::string a, b;
  const auto out = run([&] {
    a = ask_line("     Title: ");
    b = ask_line("     Label: ");
  });
  EXPECT_EQ(out.text, "     Title:      Label: ");
  EXPECT_EQ(a, "first answer");
  EXPECT_EQ(b, "second");
  EXPECT_EQ(answers.lines_left(), 0u);
}

// Nobody answers at the end of the input: the question ends the program with a message
// and a non-zero status instead of asking for ever.
TEST(Terminal, EndOfInputStopsTheProgramNamingTheQuestion) {
  TerminalAnswers answers("");
  const auto out = run([] { ask_line("     Enter file name : "); });
  EXPECT_TRUE(out.stopped);
  EXPECT_NE(out.status, 0);
  EXPECT_TRUE(out.prints("          End of input while waiting for an answer to: Enter file name :\n"));
  EXPECT_TRUE(out.prints("          Program stops\n"));
}

TEST(Terminal, ValuesAreReadInFreeFormatOverSeveralLines) {
  TerminalAnswers answers("\n 1.5,\n  7 /\n");
  double x = 0;
  int n = 0;
  float untouched = 3.0f;
  bool ok = false;
  run([&] { ok = ask_values("bounds: ", x, n, untouched); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(untouched, 3.0f);  // "/" ends the answer
}

TEST(Terminal, MalformedValuesAreReportedToTheCallerWhichMayAskAgain) {
  TerminalAnswers answers("abc\n2\n");
  int n = 0;
  int asked = 0;
  run([&] {
    while (!ask_values("n: ", n)) ++asked;
  });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(n, 2);
}

// A real that is no finite number never reaches the caller: the question is asked again
// (the values as before it), and the end of the input still ends the program cleanly.
TEST(Terminal, RealsThatAreNotFiniteAreAskedForAgain) {
  struct Case {
    const char* answers;
    int refused;  // "Not a finite number" lines
    double x, y;  // the values handed back
  };
  const Case cases[] = {
      {"nan 1\n2 3\n", 1, 2, 3},
      {"1 -Inf\n4 5\n", 1, 4, 5},
      {"infinity 2\nNaN(7) 3\n6 /\n", 2, 6, -1},  // "/" keeps y: as before the refused answers
      {"7 8\n", 0, 7, 8},
  };
  for (const Case& c : cases) {
    TerminalAnswers answers(c.answers);
    double x = -1, y = -1;
    bool ok = false;
    const auto out = run([&] { ok = ask_values("x, y: ", x, y); });
    EXPECT_TRUE(ok) << c.answers;
    EXPECT_EQ(x, c.x) << c.answers;
    EXPECT_EQ(y, c.y) << c.answers;
    const auto count = [&](const std::string& what) {
      std::size_t n = 0;
      for (std::size_t p = out.text.find(what); p != std::string::npos; p = out.text.find(what, p + 1)) ++n;
      return n;
    };
    const std::size_t refused = count("Not a finite number\n"), asked = count("x, y: ");
    EXPECT_EQ(refused, static_cast<std::size_t>(c.refused)) << out.text;
    EXPECT_EQ(asked, refused + 1) << out.text;
    EXPECT_EQ(answers.lines_left(), 0u);
  }

  TerminalAnswers answers("inf\n");
  float f = 0;
  const auto out = run([&] { ask_values("f: ", f); });
  EXPECT_TRUE(out.stopped);
  EXPECT_NE(out.status, 0);
  EXPECT_TRUE(out.prints("End of input while waiting for an answer to: f:")) << out.text;
}

// Numbers beyond the range of their target are malformed answers, and the targets keep
// what they held.
TEST(Terminal, NumbersBeyondTheRangeOfTheirTargetAreMalformed) {
  {
    TerminalAnswers answers("1e400\n");
    double x = 2;
    bool ok = true;
    run([&] { ok = ask_values("x: ", x); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(x, 2);
  }
  {
    TerminalAnswers answers("1 1e39\n");
    float a = 3, b = 4;
    bool ok = true;
    run([&] { ok = ask_values("a, b: ", a, b); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(a, 3);  // the value read before the bad one is not kept either
    EXPECT_EQ(b, 4);
  }
  {
    TerminalAnswers answers("3000000000\n");
    int n = 5;
    bool ok = true;
    run([&] { ok = ask_values("n: ", n); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(n, 5);
  }
}

TEST(Terminal, AYesIsAnAnswerBeginningWithY) {
  TerminalAnswers answers(" y\nYes\nn\n\nx y\n");
  std::vector<bool> got;
  run([&] {
    for (int i = 0; i < 5; ++i) got.push_back(ask_yes("? "));
  });
  EXPECT_EQ(got, (std::vector<bool>{true, true, false, false, false}));
}

TEST(Terminal, AWordIsTheFirstNameOfTheFirstNonBlankLine) {
  TerminalAnswers answers("\n   plots/beam.cvps  rest\n'my file.ps'\nx,y\n");
  std::string a, b, c;
  run([&] {
    a = ask_word("name: ");
    b = ask_word("name: ");
    c = ask_word("name: ");
  });
  EXPECT_EQ(a, "plots/beam.cvps");
  EXPECT_EQ(b, "my file.ps");
  EXPECT_EQ(c, "x");

  // The optional word takes a blank answer as no word, and reads words alike.
  TerminalAnswers optional("   \n  plots/beam.cvps  rest\n");
  run([&] {
    a = ask_optional_word("name: ");
    b = ask_optional_word("name: ");
  });
  EXPECT_EQ(a, "");
  EXPECT_EQ(b, "plots/beam.cvps");
  EXPECT_TRUE(run([] { ask_optional_word("name: "); }).stopped);  // the end of the input
}

TEST(Terminal, ViewerStopPrintsTheFrameOfAFatalMessage) {
  const auto out = run([] { stop_viewer({"Error reading win_config.dat"}); });
  EXPECT_TRUE(out.stopped);
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.text, "\n          Error reading win_config.dat\n          Program stops\n\n");
}

}  // namespace
}  // namespace kvora::toolkit
