// The log box's word breaker, as a pure function of the text it is handed.

#include "frontend/word_break.h"

#include <gtest/gtest.h>

#include <string>

namespace veltrane {
namespace {

int Ask(std::wstring text, int index, int code, int count = -1) {
  return BreakAtBlanks(text.data(), index, count < 0 ? static_cast<int>(text.size()) : count, code);
}

TEST(BreakAtBlanks, LeftIsTheLastWordBeginningBeforeTheIndex) {
  struct Case {
    const wchar_t* text;
    int index;
    int expected;
  };
  const Case cases[] = {
      {L"Error in copy: x", 16, 15},  // inside the last word
      {L"Error in copy: x", 15, 9},   // at a word's beginning: the one before
      {L"Error in copy: x", 14, 9},   // on the blank after a word
      {L"Error in copy: x", 9, 6},
      {L"Error in copy: x", 6, 0},
      {L"Error in copy: x", 3, 0},
      {L"Error in copy: x", 1, 0},
      {L"Error in copy: x", 0, 0},
      {L"Error in copy: x", -1, 0},  // asked when one character is too wide
      {L"Error in copy: x", 99, 15},
      // Only blanks break: not a hyphen, a slash, a separator or a colon.
      {L"to Z:\\tmp\\copies-2\\labz/d0\\f0.c", 30, 3},
      {L"a-b-c/d\\e:f", 10, 0},
      {L"a\tb", 3, 2},   // a tab is a blank
      {L"a   b", 5, 4},  // after the last of several blanks
      {L"a   b", 4, 0},
      {L"   word", 7, 3},  // blanks first: the word after them
      {L"   word", 3, 0},
      {L"\u00e9t\u00e9 \u4e2d\u6587", 5, 4},  // any character but a blank is a word's
      // A line end is a word of its own, CR LF and CR CR LF alike.
      {L"ab\r\ncd", 6, 4},
      {L"ab\r\ncd", 4, 2},
      {L"ab\r\ncd", 3, 2},
      {L"ab\r\r\ncd", 5, 2},
      {L"ab\r\n\r\ncd", 6, 4},
      {L"ab \r\ncd", 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "index " << c.index << " in \"" << c.text << "\"");
    EXPECT_EQ(Ask(c.text, c.index, WB_LEFT), c.expected);
  }
}

TEST(BreakAtBlanks, RightIsTheFirstWordBeginningAtOrAfterTheIndex) {
  struct Case {
    const wchar_t* text;
    int index;
    int expected;
  };
  const Case cases[] = {
      {L"Error in copy: x", 0, 0},   {L"Error in copy: x", 1, 6},
      {L"Error in copy: x", 5, 6},  // on the blank
      {L"Error in copy: x", 6, 6},   {L"Error in copy: x", 10, 15},
      {L"Error in copy: x", 16, 16},  // none after the last: the text's end
      {L"Error in copy: x", 99, 16}, {L"Error in copy: x", -3, 0},
      {L"a-b/c\\d", 1, 7},           {L"a \t b", 1, 4},
      {L"ab\r\ncd", 1, 2},           {L"ab\r\ncd", 3, 4},
      {L"ab\r\r\ncd", 3, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "index " << c.index << " in \"" << c.text << "\"");
    EXPECT_EQ(Ask(c.text, c.index, WB_RIGHT), c.expected);
  }
}

TEST(BreakAtBlanks, DelimitersAreTheBlanks) {
  const std::wstring text = L"a b\tc-d\r\n/";
  const bool blank[] = {false, true, false, true, false, false, false, false, false, false};
  ASSERT_EQ(std::size(blank), text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    EXPECT_EQ(Ask(text, static_cast<int>(i), WB_ISDELIMITER) != 0, blank[i]) << "at " << i;
  }
  EXPECT_EQ(Ask(text, -1, WB_ISDELIMITER), 0);
  EXPECT_EQ(Ask(text, static_cast<int>(text.size()), WB_ISDELIMITER), 0);
}

TEST(BreakAtBlanks, ReadsNothingBeyondTheCountItIsGiven) {
  // The box hands one line of its text: what follows is not that line's.
  EXPECT_EQ(Ask(L"abc def", 7, WB_LEFT, 3), 0);
  EXPECT_EQ(Ask(L"abc def", 1, WB_RIGHT, 3), 3);
  EXPECT_EQ(Ask(L"abc def", 3, WB_ISDELIMITER, 3), 0);
  EXPECT_EQ(Ask(L"", 0, WB_LEFT), 0);
  EXPECT_EQ(Ask(L"", 0, WB_RIGHT), 0);
}

}  // namespace
}  // namespace veltrane
