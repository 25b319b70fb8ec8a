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
}

TEST(Terminal, ViewerStopPrintsTheFrameOfAFatalMessage) {
  const auto out = run([] { stop_viewer({"Error reading win_config.dat"}); });
  EXPECT_TRUE(out.stopped);
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.text, "\n          Error reading win_config.dat\n          Program stops\n\n");
}

}  // namespace
}  // namespace kvora::toolkit
