// The Win32 platform layer on real files: names the ANSI functions would
// twist, devices, names outside the code page, trailing dots and blanks.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/win32_platform.h"
#include "tests/win32/win32_platform_fixture.h"

namespace veltrane {
namespace {

using testing::ExactAnsi;
using testing::ReadAll;
using testing::ReadBytesW;
using testing::Verbatim;
using testing::Watchdog;
using testing::Win32PlatformTest;
using testing::WriteBytesW;

// Names that the ANSI functions take for devices, whatever the directory
// and the extension: through them "aux.c" opens a serial port whose read
// never returns.
TEST_F(Win32PlatformTest, DeviceNamesAreFilesLikeAnyOther) {
  const std::vector<std::string> names = {"aux.c", "com1.c", "CON.c",   "conin$.c", "CONOUT$.txt",
                                          "prn.h", "lpt1.c", "nul.txt", "aux"};
  MakeDir("out");
  MakeDir("dirs");
  Watchdog dog(30000);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string content = "content of " + name;
    WriteBytesW(Verbatim(root + name), content);

    dog.At("list with " + name);
    const DirEntry entry = Find(root, name);
    EXPECT_EQ(entry.kind, EntryKind::kFile);
    EXPECT_EQ(entry.name_error, 0u);

    dog.At("attributes of " + name);
    const std::uint32_t attributes = platform.Attributes(root + name);
    EXPECT_NE(attributes, kInvalidAttributes) << platform.LastError();
    EXPECT_EQ(attributes & kAttrDirectory, 0u);

    dog.At("open and read " + name);
    auto file = platform.OpenRead(root + name, ShareMode::kRead);
    ASSERT_NE(file, nullptr) << platform.LastError();
    EXPECT_EQ(ReadAll(*file), content);
    file.reset();

    dog.At("copy " + name);
    EXPECT_TRUE(platform.CopyNoOverwrite(root + name, root + "out\\" + name, {}))
        << platform.LastError();
    EXPECT_EQ(ReadBytesW(Verbatim(root + "out\\" + name)), content);

    dog.At("create directory " + name);
    EXPECT_TRUE(platform.CreateDirectories(root + "dirs\\" + name + "\\sub\\"))
        << platform.LastError();
    EXPECT_EQ(Find(root + "dirs\\", name).kind, EntryKind::kDirectory);
  }
}

// A name the ANSI code page cannot hold has no ANSI form that leads back to
// it: "?" in its place (a wildcard), or worse a best-fit look-alike that
// names another entry, or the parent ("．．＼．．" would become "..\..").
TEST_F(Win32PlatformTest, NamesOutsideTheCodePageAreFlaggedNotTwisted) {
  // Which of these the code page holds is asked of the system: under 1252
  // only the last four, under 936 all but the dotless i and the Thai letter
  // (and 工程籠 then ends in BB 5C, the second byte that of "\").
  const std::u16string fullwidth = u"\uFF0E\uFF0E\uFF3C\uFF0E\uFF0E";  // "..\.." by best fit
  const std::u16string names[] = {u"\u4E2D\u6587.c",
                                  u"\u03A9mega.c",
                                  u"\u5DE5\u7A0B\u7C60.c",
                                  fullwidth,
                                  u"\u0131.c",  // best fit: "i.c"
                                  u"\u0E01.c",  // in neither code page
                                  u"i.c",
                                  u"caf\u00E9.c"};
  const std::wstring wroot = Verbatim(root);
  for (const std::u16string& name : names) {
    const std::wstring wide(name.begin(), name.end());
    if (name == fullwidth) {
      ASSERT_TRUE(::CreateDirectoryW((wroot + wide).c_str(), nullptr)) << ::GetLastError();
      WriteBytesW(wroot + wide + L"\\inner.c", "inner");
    } else {
      WriteBytesW(wroot + wide, "content");
    }
  }

  std::size_t flagged = 0;
  for (const DirEntry& entry : List(root)) {
    if (entry.name_error == 0) continue;
    EXPECT_EQ(entry.name_error, kErrorNoUnicodeTranslation) << entry.name;
    EXPECT_EQ(entry.name.find('\\'), std::string::npos) << entry.name;
    EXPECT_NE(entry.name.find('?'), std::string::npos) << entry.name;
    ++flagged;
  }
  std::size_t lossy = 0;
  for (const std::u16string& name : names) {
    std::string ansi;
    if (!ExactAnsi(name, ansi)) {
      ++lossy;
      continue;
    }
    // The names the code page holds come back exactly and lead to their
    // entries.
    const DirEntry entry = Find(root, ansi);
    EXPECT_EQ(entry.name_error, 0u) << ansi;
    if (name == fullwidth) {
      EXPECT_EQ(entry.kind, EntryKind::kDirectory);
      continue;
    }
    auto file = platform.OpenRead(root + entry.name, ShareMode::kRead);
    ASSERT_NE(file, nullptr) << ansi << ": " << platform.LastError();
    EXPECT_EQ(ReadAll(*file), "content");
  }
  EXPECT_GE(lossy, 2u);
  EXPECT_EQ(flagged, lossy);
}

// The ANSI functions drop a trailing dot or blank from every name, so such
// a file, listed, could not be reached by its own name.
TEST_F(Win32PlatformTest, NamesEndingInADotOrABlankLeadToTheirFiles) {
  for (const std::string name : {"dot.", "blank.c "}) {
    WriteBytesW(Verbatim(root + name), "content of " + name);
    EXPECT_EQ(Find(root, name).name_error, 0u) << name;
    EXPECT_NE(platform.Attributes(root + name), kInvalidAttributes) << name;
    auto file = platform.OpenRead(root + name, ShareMode::kRead);
    ASSERT_NE(file, nullptr) << name << " error " << platform.LastError();
    EXPECT_EQ(ReadAll(*file), "content of " + name);
  }
}

}  // namespace
}  // namespace veltrane
