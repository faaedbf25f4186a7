// The Win32 platform layer: what it asks of the system besides files, the
// error texts, conversions, random digits, and the platform itself.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/win32/win32_platform.h"
#include "tests/win32/win32_platform_fixture.h"

namespace veltrane {
namespace {

using testing::SystemAnsi;
using testing::Win32PlatformTest;

TEST_F(Win32PlatformTest, ErrorTextIsTheSystemsRawText) {
  for (const DWORD code :
       {DWORD{ERROR_FILE_EXISTS}, DWORD{ERROR_PATH_NOT_FOUND}, DWORD{ERROR_SHARING_VIOLATION}}) {
    char buffer[256];
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                         0, buffer, sizeof buffer, nullptr);
    ASSERT_GT(length, 0u) << code;
    EXPECT_EQ(platform.ErrorText(code), std::string(buffer, length)) << code;
  }
  // A customer-defined code (bit 29) never has a system text.
  EXPECT_EQ(platform.ErrorText(0x20001234u), "");
}

TEST_F(Win32PlatformTest, FromUtf16KeepsZeroCharactersAndUsesTheCodePage) {
  const std::u16string zeros(u"A\0B\0", 4);
  EXPECT_EQ(platform.FromUtf16(zeros.data(), zeros.size()), std::string("A\0B\0", 4));
  EXPECT_EQ(platform.FromUtf16(nullptr, 0), "");

  // U+4E2D has no place in the single-byte code pages: it comes out as
  // whatever the system makes of it, alone or amid other text.
  const std::u16string han = u"\u4E2D";
  const std::string han_ansi = SystemAnsi(han);
  ASSERT_FALSE(han_ansi.empty());
  const std::u16string mixed = u"x\u4E2D\u00E9\r\n\U0001F600y";
  EXPECT_EQ(platform.FromUtf16(mixed.data(), mixed.size()), SystemAnsi(mixed));
  EXPECT_EQ(platform.FromUtf16(mixed.data(), mixed.size()).substr(1, han_ansi.size()), han_ansi);
}

TEST_F(Win32PlatformTest, RandomDigitsAreRepeatableAndCoverZeroToNine) {
  platform.SeedRandom(12345);
  std::vector<int> first;
  for (int i = 0; i < 1000; ++i) first.push_back(platform.RandomDigit());
  platform.SeedRandom(12345);
  std::vector<int> second;
  for (int i = 0; i < 1000; ++i) second.push_back(platform.RandomDigit());
  EXPECT_EQ(first, second);
  EXPECT_EQ(std::set<int>(first.begin(), first.end()),
            (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(Win32SystemPlatformTest, IsOneWin32PlatformWithWindowsPathRules) {
  Platform& system = SystemPlatform();
  EXPECT_EQ(&system, &SystemPlatform());
  EXPECT_NE(dynamic_cast<Win32Platform*>(&system), nullptr);
  const PathStyle style = system.Style();
  EXPECT_EQ(style.separator, '\\');
  EXPECT_TRUE(style.drive_colon);
  EXPECT_TRUE(style.case_insensitive);
}

}  // namespace
}  // namespace veltrane
