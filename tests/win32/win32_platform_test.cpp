// The Win32 platform layer on real files.

#include "platform/win32_platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/win32/win32_test_support.h"

namespace veltrane {
namespace {

using testing::IsDir;
using testing::IsFile;
using testing::ReadBytes;
using testing::SystemAnsi;
using ::testing::UnorderedElementsAre;
using testing::WriteBytes;

class Win32PlatformTest : public testing::TempDirTest {
 protected:
  std::vector<std::string> ListNames(const std::string& dir) {
    std::vector<std::string> names;
    auto listing = platform.List(dir);
    if (!listing) return {"<null>"};
    std::string name;
    while (listing->Next(name)) names.push_back(name);
    return names;
  }

  Win32Platform platform;
};

TEST_F(Win32PlatformTest, ListGivesEveryEntryWithDotsAndHiddenOnes) {
  MakeDir("sub");
  WriteBytes(root + "a.txt", "a");
  WriteBytes(root + "noext", "");
  WriteBytes(root + "secret.c", "s");
  ASSERT_TRUE(::SetFileAttributesA((root + "secret.c").c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));

  EXPECT_THAT(ListNames(root),
              UnorderedElementsAre(".", "..", "sub", "a.txt", "noext", "secret.c"));
  EXPECT_THAT(ListNames(root + "sub\\"), UnorderedElementsAre(".", ".."));
}

TEST_F(Win32PlatformTest, ListOfMissingDirectoryIsNullWithItsCode) {
  EXPECT_EQ(platform.List(root + "missing\\"), nullptr);
  EXPECT_EQ(platform.LastError(), kErrorPathNotFound);
}

TEST_F(Win32PlatformTest, AttributesByPath) {
  MakeDir("dir");
  WriteBytes(root + "file.txt", "x");
  ASSERT_TRUE(::SetFileAttributesA((root + "file.txt").c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));

  EXPECT_NE(platform.Attributes(root + "dir") & kAttrDirectory, 0u);
  const std::uint32_t file = platform.Attributes(root + "file.txt");
  EXPECT_EQ(file & kAttrDirectory, 0u);
  EXPECT_EQ(file & (kAttrHidden | kAttrReadOnly), kAttrHidden | kAttrReadOnly);
  EXPECT_EQ(platform.Attributes(root + "nothing"), kInvalidAttributes);
  EXPECT_EQ(platform.LastError(), kErrorFileNotFound);
}

TEST(Win32DirectoryChainTest, SplitsRootsAndElements) {
  struct Case {
    std::string dir;
    std::vector<std::string> chain;
  };
  const std::vector<Case> cases = {
      {"C:\\a\\b\\", {"C:\\", "C:\\a", "C:\\a\\b"}},
      {"C:\\a\\b", {"C:\\", "C:\\a", "C:\\a\\b"}},
      {"C:\\tmp\\x\\\\labz\\a\\",
       {"C:\\", "C:\\tmp", "C:\\tmp\\x", "C:\\tmp\\x\\\\labz", "C:\\tmp\\x\\\\labz\\a"}},
      {"C:\\\\labz\\", {"C:\\", "C:\\\\labz"}},
      {"C:\\", {"C:\\"}},
      {"C:", {"C:"}},
      {"C:rel\\x", {"C:", "C:rel", "C:rel\\x"}},
      {"\\\\server\\share\\a\\b\\",
       {"\\\\server\\share", "\\\\server\\share\\a", "\\\\server\\share\\a\\b"}},
      {"\\\\server\\share", {"\\\\server\\share"}},
      {"\\\\server\\share\\\\a", {"\\\\server\\share", "\\\\server\\share\\\\a"}},
      {"\\\\?\\C:\\a\\", {"\\\\?\\C:\\", "\\\\?\\C:\\a"}},
      {"\\\\?\\UNC\\srv\\sh\\a", {"\\\\?\\UNC\\srv\\sh", "\\\\?\\UNC\\srv\\sh\\a"}},
      {"\\a\\b", {"\\", "\\a", "\\a\\b"}},
      {"rel\\\\x\\", {"rel", "rel\\\\x"}},
      {"C:/a/b/", {"C:/", "C:/a", "C:/a/b"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(DirectoryChain(c.dir), c.chain) << "dir: " << c.dir;
}

TEST_F(Win32PlatformTest, CreateDirectoriesMakesEveryMissingParent) {
  MakeDir("have");
  WriteBytes(root + "have\\keep.txt", "kept");
  const std::vector<std::string> dirs = {
      "a\\b\\c\\",        // three new levels
      "a\\b\\c\\",        // already there
      "d\\\\e\\\\\\f\\",  // runs of separators
      "g",                // no trailing separator
      "have\\new\\",      // below an existing directory
  };
  for (const std::string& rel : dirs) {
    EXPECT_TRUE(platform.CreateDirectories(root + rel)) << rel << " error " << platform.LastError();
    EXPECT_TRUE(IsDir(root + rel)) << rel;
  }
  EXPECT_TRUE(IsDir(root + "d\\e\\f"));
  EXPECT_EQ(ReadBytes(root + "have\\keep.txt"), "kept");
}

TEST_F(Win32PlatformTest, CreateDirectoriesKeepsTheFailingCode) {
  WriteBytes(root + "file", "x");
  EXPECT_FALSE(platform.CreateDirectories(root + "file\\sub\\"));
  const std::uint32_t code = platform.LastError();
  EXPECT_NE(code, 0u);
  EXPECT_FALSE(IsDir(root + "file\\sub"));

  // Later system calls that succeed, or set a code of their own, must not
  // change what the layer kept.
  ::SetLastError(ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(IsDir(root));
  EXPECT_EQ(platform.LastError(), code);
}

TEST_F(Win32PlatformTest, CreateDirectoriesOfAFileFails) {
  WriteBytes(root + "plain", "x");
  EXPECT_FALSE(platform.CreateDirectories(root + "plain\\"));
  EXPECT_EQ(platform.LastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(IsFile(root + "plain"));
}

TEST_F(Win32PlatformTest, CopyRefusesToOverwrite) {
  WriteBytes(root + "from.txt", "new content");
  ASSERT_TRUE(platform.CopyNoOverwrite(root + "from.txt", root + "to.txt"));
  EXPECT_EQ(ReadBytes(root + "to.txt"), "new content");

  WriteBytes(root + "to.txt", "earlier copy");
  EXPECT_FALSE(platform.CopyNoOverwrite(root + "from.txt", root + "to.txt"));
  EXPECT_EQ(platform.LastError(), kErrorFileExists);
  EXPECT_EQ(ReadBytes(root + "to.txt"), "earlier copy");
}

TEST_F(Win32PlatformTest, CopyIntoMissingDirectoryGivesPathNotFound) {
  WriteBytes(root + "from.txt", "x");
  EXPECT_FALSE(platform.CopyNoOverwrite(root + "from.txt", root + "none\\to.txt"));
  EXPECT_EQ(platform.LastError(), kErrorPathNotFound);
}

// A mirror beside a directory at the top of a drive is named with a doubled
// separator ("D:\" + "\labz\"); every operation of the walk must accept it.
// The doubled separator is made inside the temporary directory: Wine takes
// its drive letters from the prefix's dosdevices links only, so a drive
// mapped for the test with DefineDosDeviceA is not reachable by path.
TEST_F(Win32PlatformTest, DoubledSeparatorPathsWork) {
  MakeDir("x");
  WriteBytes(root + "x\\f.txt", "tagged");
  const std::string doubled = root + "x\\\\labz\\a\\";

  ASSERT_TRUE(platform.CreateDirectories(doubled)) << platform.LastError();
  EXPECT_TRUE(IsDir(root + "x\\labz\\a"));
  ASSERT_TRUE(platform.CopyNoOverwrite(root + "x\\\\f.txt", doubled + "f.txt"))
      << platform.LastError();
  EXPECT_EQ(ReadBytes(root + "x\\labz\\a\\f.txt"), "tagged");
  EXPECT_NE(platform.Attributes(doubled + "f.txt"), kInvalidAttributes);

  EXPECT_THAT(ListNames(doubled), UnorderedElementsAre(".", "..", "f.txt"));
  EXPECT_THAT(ListNames(root + "x\\\\"), UnorderedElementsAre(".", "..", "f.txt", "labz"));
}

TEST_F(Win32PlatformTest, FullPathResolvesAgainstTheCurrentDirectory) {
  MakeDir("cwd");
  char saved[MAX_PATH + 1];
  ASSERT_GT(::GetCurrentDirectoryA(sizeof saved, saved), 0u);
  ASSERT_TRUE(::SetCurrentDirectoryA((root + "cwd").c_str()));

  std::string relative, dotted, doubled;
  const bool ok_relative = platform.FullPath("src\\.\\a\\..\\b\\", relative);
  const bool ok_dotted = platform.FullPath("..\\cwd\\src", dotted);
  const bool ok_doubled = platform.FullPath(root + "cwd\\\\src\\\\\\b\\", doubled);
  ::SetCurrentDirectoryA(saved);

  ASSERT_TRUE(ok_relative && ok_dotted && ok_doubled);
  EXPECT_EQ(relative, root + "cwd\\src\\b\\");
  EXPECT_EQ(dotted, root + "cwd\\src");
  EXPECT_EQ(doubled, root + "cwd\\src\\b\\");
}

TEST_F(Win32PlatformTest, OpenReadGivesTheBytesAndTheSize) {
  std::string content;
  for (int i = 0; i < 5000; ++i) content += static_cast<char>(i % 251);
  WriteBytes(root + "data.bin", content);

  auto file = platform.OpenRead(root + "data.bin", ShareMode::kRead);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->SizeHint(), content.size());
  std::string read;
  char buffer[1000];
  std::size_t got = 0;
  while (file->Read(buffer, sizeof buffer, got) && got > 0) read.append(buffer, got);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(read, content);
}

TEST_F(Win32PlatformTest, OpenReadOfMissingFileKeepsTheCode) {
  EXPECT_EQ(platform.OpenRead(root + "none.txt", ShareMode::kReadWrite), nullptr);
  EXPECT_EQ(platform.LastError(), kErrorFileNotFound);
}

TEST_F(Win32PlatformTest, AWriterLetsTheProbeOpenButNotTheTextOpen) {
  WriteBytes(root + "busy.txt", "busy");
  HANDLE writer =
      ::CreateFileA((root + "busy.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);

  auto probe = platform.OpenRead(root + "busy.txt", ShareMode::kReadWrite);
  auto text = platform.OpenRead(root + "busy.txt", ShareMode::kRead);
  const std::uint32_t code = platform.LastError();
  ::CloseHandle(writer);

  EXPECT_NE(probe, nullptr);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(code, kErrorSharingViolation);
}

// Once we hold the file for reading while denying writers, a writer cannot
// open it either: the text open really takes its share mode to the system.
TEST_F(Win32PlatformTest, TheTextOpenShutsOutWriters) {
  WriteBytes(root + "held.txt", "held");
  auto text = platform.OpenRead(root + "held.txt", ShareMode::kRead);
  ASSERT_NE(text, nullptr);
  HANDLE writer =
      ::CreateFileA((root + "held.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD code = ::GetLastError();
  if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(code, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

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
