/*
 * Checks how WorkLines cuts text into entries and searches them. Text written through BeginAnsi is
 * split at line breaks, while text written through BeginSingle stays one entry. The searches must
 * find a marker only within an entry, and the quick search must agree with the line-by-line one.
 */
#include <gtest/gtest.h>

#include "tests/support/whole_text.h"

namespace veltrane {
namespace {

using Lines = std::vector<std::string>;
using testing::WorkLines;

// Only CR followed by LF counts as one break: "a\n\rb" has two and gives an empty line between. A
// break at the very end adds no empty entry.
TEST(WorkLines, SplitsAnsiTextAtEveryKindOfLineBreak) {
  struct Case {
    std::string text;
    Lines lines;
  } const cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\nb", {"", "b"}},
      {"a\r", {"a"}},
  };
  for (const auto& c : cases) {
    WorkLines lines;
    lines.BeginAnsi() = c.text;
    EXPECT_EQ(lines.Entries(), c.lines) << "text " << ::testing::PrintToString(c.text);
  }
}

TEST(WorkLines, SingleEntryKeepsLineBreaks) {
  WorkLines lines;
  lines.BeginSingle() = "a\r\nb";
  EXPECT_EQ(lines.Entries(), Lines{"a\r\nb"});
  EXPECT_TRUE(lines.Contains("a\r\nb"));
}

TEST(WorkLines, WholeTextSearchAgreesWithLineByLineSearch) {
  const std::string texts[] = {"",         "Tag_SC",         "x\r\nTag_SC\r\n", "Tag_\r\nSC",
                               "Tag_\nSC", "tag_sc",         "a\rTag_SCb",      "Tag_S",
                               "\n\n\n",   "xxTag_SCTag_SC", "Tag_SC\n\r"};
  // "C\r" occurs in the raw "x\r\nTag_SC\r\n" but in none of its lines, so a plain search of the
  // whole text would disagree.
  const std::string tags[] = {"Tag_SC", "", "\n", "\r\n", "_", "C\r", "a"};
  for (const auto& text : texts) {
    WorkLines lines;
    lines.BeginAnsi() = text;
    for (const auto& tag : tags) {
      EXPECT_EQ(lines.Contains(tag), lines.ContainsLineByLine(tag))
          << "text " << ::testing::PrintToString(text) << " tag " << ::testing::PrintToString(tag);
    }
  }
}

TEST(WorkLines, EmptyMarkerIsContainedNowhere) {
  WorkLines lines;
  lines.BeginSingle() = "";
  EXPECT_FALSE(lines.Contains(""));
  lines.BeginAnsi() = "abc";
  EXPECT_FALSE(lines.Contains(""));
}

}  // namespace
}  // namespace veltrane
