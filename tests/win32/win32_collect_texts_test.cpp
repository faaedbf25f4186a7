// The collection on real files: texts held for writing by another program,
// and UTF-16 texts read through the ANSI code page.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/collector.h"
#include "tests/support/whole_text.h"
#include "tests/win32/win32_collect_fixture.h"

namespace veltrane {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::HeldForWriting;
using testing::IsFile;
using testing::ReadBytes;
using testing::SystemAnsi;
using testing::TrimmedSystemText;
using testing::Win32CollectTest;
using testing::WriteBytes;

std::string Utf16File(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

TEST_F(Win32CollectTest, AnsiFileHeldForWritingEndsTheRun) {
  WriteBytes(src + "busy.txt", "Tag_SC\n");
  HeldForWriting writer(src + "busy.txt");
  ASSERT_TRUE(writer.held());

  try {
    collector.Button2Click();
    FAIL() << "the run went on past a file it cannot read";
  } catch (const FileError& error) {
    EXPECT_THAT(error.what(), HasSubstr(src + "busy.txt"));
    EXPECT_THAT(error.what(), HasSubstr(TrimmedSystemText(ERROR_SHARING_VIOLATION)));
  }
  EXPECT_TRUE(host.go_enabled);
  EXPECT_FALSE(IsFile(mirror + "busy.txt"));
}

TEST_F(Win32CollectTest, Utf16FileHeldForWritingIsReadAndCopied) {
  const std::string bytes = Utf16File(u"first\r\nx Tag_SC y\r\n");
  WriteBytes(src + "wide.txt", bytes);
  HeldForWriting writer(src + "wide.txt");
  ASSERT_TRUE(writer.held());

  ASSERT_EQ(collector.Button2Click(), RunOutcome::kCompleted);
  EXPECT_EQ(host.log, ClosingLines());
  EXPECT_EQ(ReadBytes(mirror + "wide.txt"), bytes);
}

TEST_F(Win32CollectTest, Utf16TextGoesThroughTheAnsiCodePage) {
  // U+4E2D has no place in a single-byte code page; whatever the system
  // makes of it (its default character, or a best fit) is what the search
  // sees.
  const std::u16string text = u"\u4E2D\u00E9 Tag_SC\r\nnext";
  WriteBytes(src + "han.txt", Utf16File(text));

  testing::WholeTextLoader loader(platform);
  loader.LoadFileText(src + "han.txt");
  EXPECT_THAT(loader.Lines().Entries(), ElementsAre(SystemAnsi(text)));

  const std::string marker = SystemAnsi(u"\u4E2D");
  ASSERT_FALSE(marker.empty());
  host.tag = marker;
  ASSERT_EQ(collector.Button2Click(), RunOutcome::kCompleted);
  EXPECT_TRUE(IsFile(mirror + "han.txt"));
}

}  // namespace
}  // namespace veltrane
