// The collection on real files: the names it walks, hidden or named like
// devices, outside the code page, long, or typed with trailing blanks.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/win32/win32_collect_fixture.h"

namespace veltrane {
namespace {

using testing::ExactAnsi;
using testing::IsFile;
using testing::ReadBytes;
using testing::ReadBytesW;
using testing::TrimmedSystemText;
using ::testing::UnorderedElementsAreArray;
using testing::Verbatim;
using testing::Win32CollectTest;
using testing::WriteBytes;
using testing::WriteBytesW;

TEST_F(Win32CollectTest, HiddenAndSystemEntriesAreWalked) {
  constexpr DWORD kHiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  MakeDir("src\\secret");
  WriteBytes(src + "secret\\inner.c", "Tag_SC");
  WriteBytes(src + "hidden.h", "Tag_SC");
  WriteBytes(src + "system.inf", "Tag_SC");
  ASSERT_TRUE(::SetFileAttributesA((src + "secret\\inner.c").c_str(), kHiddenSystem));
  ASSERT_TRUE(::SetFileAttributesA((src + "secret").c_str(), kHiddenSystem));
  ASSERT_TRUE(::SetFileAttributesA((src + "hidden.h").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(::SetFileAttributesA((src + "system.inf").c_str(), FILE_ATTRIBUTE_SYSTEM));
  // The attributes must really be on the files, or this test shows nothing.
  ASSERT_EQ(::GetFileAttributesA((src + "secret").c_str()) & kHiddenSystem, kHiddenSystem);
  ASSERT_EQ(::GetFileAttributesA((src + "secret\\inner.c").c_str()) & kHiddenSystem, kHiddenSystem);

  ASSERT_EQ(collector.Button2Click(), RunOutcome::kCompleted);
  EXPECT_EQ(host.log, ClosingLines());
  EXPECT_EQ(ReadBytes(mirror + "secret\\inner.c"), "Tag_SC");
  EXPECT_EQ(ReadBytes(mirror + "hidden.h"), "Tag_SC");
  EXPECT_EQ(ReadBytes(mirror + "system.inf"), "Tag_SC");
}

// Through the ANSI functions these names open devices: "aux.c" a serial
// port whose read never returns, the others fail and end the run.
TEST_F(Win32CollectTest, DeviceNamedFilesAreCopiedLikeAnyOther) {
  const std::vector<std::string> names = {"aux.c", "com1.c",      "CON.c",  "conin$.c",
                                          "prn.h", "CONOUT$.txt", "lpt1.c", "nul.txt"};
  ASSERT_TRUE(::CreateDirectoryW(Verbatim(src + "com9").c_str(), nullptr));
  for (const std::string& name : names) {
    WriteBytesW(Verbatim(src + name), "Tag_SC in " + name);
    WriteBytesW(Verbatim(src + "com9\\" + name), "Tag_SC below " + name);
  }

  testing::Watchdog dog(60000);
  dog.At("collection run over device names");
  ASSERT_EQ(collector.Button2Click(), RunOutcome::kCompleted);
  EXPECT_EQ(host.log, ClosingLines());
  for (const std::string& name : names) {
    EXPECT_EQ(ReadBytesW(Verbatim(mirror + name)), "Tag_SC in " + name);
    EXPECT_EQ(ReadBytesW(Verbatim(mirror + "com9\\" + name)), "Tag_SC below " + name);
  }
}

// A name the ANSI code page cannot hold has no ANSI path that leads to it:
// the walk names it and goes past, and never follows its look-alike (the
// fullwidth "．．＼．．" would be "..\.." and lead out of the tree).
TEST_F(Win32CollectTest, NamesOutsideTheCodePageArePassedOver) {
  // Which names the code page holds is asked of the system: under 1252 none
  // of these, under 936 all but the Thai letter; 工程籠 then ends in BB 5C.
  struct Made {
    std::u16string name;
    bool dir;  // holding inner.c
  } const made[] = {
      {u"\u4E2D\u6587.c", false},
      {u"\uFF0E\uFF0E\uFF3C\uFF0E\uFF0E", true},  // best fit: "..\.."
      {u"\u5DE5\u7A0B\u7C60.c", false},
      {u"\u0E01.c", false},
  };
  const std::wstring wsrc = Verbatim(src);
  for (const Made& m : made) {
    const std::wstring wide(m.name.begin(), m.name.end());
    if (m.dir) {
      ASSERT_TRUE(::CreateDirectoryW((wsrc + wide).c_str(), nullptr));
      WriteBytesW(wsrc + wide + L"\\inner.c", "Tag_SC");
    } else {
      WriteBytesW(wsrc + wide, "Tag_SC");
    }
  }
  WriteBytesW(wsrc + L"\u0E01.md", "Tag_SC");  // of no interest: not named
  WriteBytes(src + "plain.c", "Tag_SC");
  WriteBytes(root + "outside.c", "Tag_SC");

  ASSERT_EQ(collector.Button2Click(), RunOutcome::kCompleted);
  const std::string reason = TrimmedSystemText(ERROR_NO_UNICODE_TRANSLATION);
  std::vector<std::string> passed_over;
  std::vector<std::string> in_mirror = {".", "..", "plain.c"};
  for (const Made& m : made) {
    std::string ansi;
    if (ExactAnsi(m.name, ansi)) {
      in_mirror.push_back(ansi);
      EXPECT_EQ(ReadBytes(mirror + ansi + (m.dir ? "\\inner.c" : "")), "Tag_SC") << ansi;
      continue;
    }
    // Listed, each character the code page lacks is a "?".
    std::string shown;
    for (const char16_t unit : m.name) {
      std::string bytes;
      shown += ExactAnsi(std::u16string(1, unit), bytes) ? bytes : "?";
    }
    passed_over.push_back("Passed over \"" + src + shown + "\": " + reason);
  }
  EXPECT_GE(passed_over.size(), 1u);
  ASSERT_EQ(host.log.size(), passed_over.size() + 2) << ::testing::PrintToString(host.log);
  EXPECT_THAT(std::vector<std::string>(host.log.begin(), host.log.end() - 2),
              UnorderedElementsAreArray(passed_over));
  EXPECT_EQ(std::vector<std::string>(host.log.end() - 2, host.log.end()), ClosingLines());
  EXPECT_EQ(ReadBytes(mirror + "plain.c"), "Tag_SC");
  EXPECT_THAT(ListNames(mirror), UnorderedElementsAreArray(in_mirror));
  EXPECT_FALSE(IsFile(root + "labz\\outside.c"));
}

TEST_F(Win32CollectTest, FilesPastTwoHundredAndSixtyCharactersAreCopied) {
  const std::string name = "deep.c";
  std::string rel;
  for (char c = 'a'; (mirror + rel + name).size() < 300; ++c) {
    rel += std::string(40, c) + "\\";
    ASSERT_TRUE(::CreateDirectoryW(Verbatim(src + rel).c_str(), nullptr)) << ::GetLastError();
  }
  WriteBytesW(Verbatim(src + rel + name), "Tag_SC deep");
  ASSERT_GE((mirror + rel + name).size(), 300u);

  ASSERT_EQ(collector.Button2Click(), RunOutcome::kCompleted);
  EXPECT_EQ(host.log, ClosingLines());
  EXPECT_EQ(ReadBytesW(Verbatim(mirror + rel + name)), "Tag_SC deep");
}

// A source typed with trailing blanks or dots reaches the folder the ANSI
// calls reach, as the system trims them from the last element.
TEST_F(Win32CollectTest, TrailingBlanksAndDotsOfATypedSourceAreTrimmedAsTheSystemDoes) {
  WriteBytes(src + "a.c", "Tag_SC");
  const std::string typed = src.substr(0, src.size() - 1);
  for (const std::string& tail : {std::string("   "), std::string("."), std::string(" . ")}) {
    host.source = typed + tail;
    host.log.clear();
    ASSERT_EQ(collector.Button2Click(), RunOutcome::kCompleted) << "[" << tail << "]";
    EXPECT_EQ(host.source, src);
  }
  EXPECT_EQ(ReadBytes(mirror + "a.c"), "Tag_SC");
}

}  // namespace
}  // namespace veltrane
