// The log box's word breaker, as a pure function of the text it is handed.

#include "frontend/word_break.h"

#include <gtest/gtest.h>

#include <string>

namespace veltrane {
namespace {

int Ask(std::wstring text, int index, int code, int count = -1) {
  return BreakAtBlanks(text.data(), index, count < 0 ? static_cast<int>(text.size()) : count, code);
}

// WB_LEFT: the last word's beginning before the index; WB_RIGHT: the first
// at or after it, or the text's end.
TEST(BreakAtBlanks, WordBeginningsLeftAndRightOfAnIndex) {
  struct Case {
    const wchar_t* text;
    int code;
    int index;
    int expected;
  };
  const wchar_t* const line = L"Error in copy: x";
  const Case cases[] = {
      {line, WB_LEFT, 16, 15},  // inside the last word
      {line, WB_LEFT, 15, 9},   // at a word's beginning: the one before
      {line, WB_LEFT, 14, 9},   // on the blank after a word
      {line, WB_LEFT, 9, 6},
      {line, WB_LEFT, 6, 0},
      {line, WB_LEFT, 3, 0},
      {line, WB_LEFT, 1, 0},
      {line, WB_LEFT, 0, 0},
      {line, WB_LEFT, -1, 0},  // asked when one character is too wide
      {line, WB_LEFT, 99, 15},
      {line, WB_RIGHT, 0, 0},
      {line, WB_RIGHT, 1, 6},
      {line, WB_RIGHT, 5, 6},  // on the blank
      {line, WB_RIGHT, 6, 6},
      {line, WB_RIGHT, 10, 15},
      {line, WB_RIGHT, 16, 16},  // none after the last
      {line, WB_RIGHT, 99, 16},
      {line, WB_RIGHT, -3, 0},
      // Only blanks break: not a hyphen, a slash, a separator or a colon.
      {L"to Z:\\tmp\\copies-2\\labz/d0\\f0.c", WB_LEFT, 30, 3},
      {L"a-b-c/d\\e:f", WB_LEFT, 10, 0},
      {L"a-b/c\\d", WB_RIGHT, 1, 7},
      {L"a\tb", WB_LEFT, 3, 2},  // a tab is a blank
      {L"a \t b", WB_RIGHT, 1, 4},
      {L"a   b", WB_LEFT, 5, 4},  // after the last of several blanks
      {L"a   b", WB_LEFT, 4, 0},
      {L"   word", WB_LEFT, 7, 3},  // blanks first: the word after them
      {L"   word", WB_LEFT, 3, 0},
      {L"\u00e9t\u00e9 \u4e2d\u6587", WB_LEFT, 5, 4},  // any character but a blank is a word's
      // A line end is a word of its own, CR LF and CR CR LF alike.
      {L"ab\r\ncd", WB_LEFT, 6, 4},
      {L"ab\r\ncd", WB_LEFT, 4, 2},
      {L"ab\r\ncd", WB_LEFT, 3, 2},
      {L"ab\r\r\ncd", WB_LEFT, 5, 2},
      {L"ab\r\n\r\ncd", WB_LEFT, 6, 4},
      {L"ab \r\ncd", WB_LEFT, 5, 3},
      {L"ab\r\ncd", WB_RIGHT, 1, 2},
      {L"ab\r\ncd", WB_RIGHT, 3, 4},
      {L"ab\r\r\ncd", WB_RIGHT, 3, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.code == WB_LEFT ? "left of " : "right of ") << c.index
                                      << " in \"" << c.text << "\"");
    EXPECT_EQ(Ask(c.text, c.index, c.code), c.expected);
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
