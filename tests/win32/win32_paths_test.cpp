// The Win32 platform layer on real files: paths, their forms for the system,
// full paths and the directories made along them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/win32_platform.h"
#include "tests/win32/win32_platform_fixture.h"

namespace veltrane {
namespace {

using testing::ExactAnsi;
using testing::IsDir;
using testing::IsFile;
using testing::ReadAll;
using testing::ReadBytes;
using testing::ReadBytesW;
using ::testing::UnorderedElementsAre;
using testing::Verbatim;
using testing::Win32PlatformTest;
using testing::WriteBytes;
using testing::WriteBytesW;

// The user's cache directory gets its separator where the folder's name
// lacks one; under 936 a name ending in 籠 ends in the byte of "\", and
// "Veltrane" was glued to it.
TEST(Win32CacheDirectoryTest, EndsInOneSeparatorWhateverTheFoldersLastByte) {
  wchar_t saved[MAX_PATH + 1] = L"";
  const DWORD had = ::GetEnvironmentVariableW(L"LOCALAPPDATA", saved, MAX_PATH + 1);
  const std::u16string project = u"\u5DE5\u7A0B\u7C60";  // 工程籠
  std::string ansi;
  const bool held = ExactAnsi(project, ansi);
  EXPECT_EQ(held, ::GetACP() == 936);
  struct Case {
    std::u16string local;
    std::string cache;  // empty: no directory the ANSI calls reach
  } const cases[] = {
      {u"C:\\x", "C:\\x\\Veltrane\\"},
      {u"C:\\x\\", "C:\\x\\Veltrane\\"},
      {u"C:\\x\\" + project, held ? "C:\\x\\" + ansi + "\\Veltrane\\" : ""},
      {u"C:\\x\\" + project + u"\\", held ? "C:\\x\\" + ansi + "\\Veltrane\\" : ""},
  };
  for (const Case& c : cases) {
    const std::wstring local(c.local.begin(), c.local.end());
    ASSERT_TRUE(::SetEnvironmentVariableW(L"LOCALAPPDATA", local.c_str()));
    EXPECT_EQ(DefaultCacheDirectory(), c.cache) << c.cache;
  }
  ::SetEnvironmentVariableW(L"LOCALAPPDATA", had ? saved : nullptr);
}

TEST(Win32SystemPathTest, FullPathsGetTheVerbatimPrefixOthersStayAsTheyAre) {
  struct Case {
    std::string path;
    std::wstring wide;
  };
  const std::vector<Case> cases = {
      {"C:\\a\\b.c", L"\\\\?\\C:\\a\\b.c"},
      {"C:\\a\\\\b\\\\\\", L"\\\\?\\C:\\a\\b\\"},  // runs of separators, kept last one
      {"C:\\", L"\\\\?\\C:\\"},
      {"d:/x/y", L"\\\\?\\d:\\x\\y"},  // the prefix takes no "/"
      {"C:\\a\\.\\b\\..\\c\\", L"\\\\?\\C:\\a\\c\\"},
      {"C:\\..\\..\\x", L"\\\\?\\C:\\x"},  // ".." stops at the root
      {"C:\\dir\\aux.c", L"\\\\?\\C:\\dir\\aux.c"},
      {"C:\\a.\\b ", L"\\\\?\\C:\\a.\\b "},  // trailing dots and blanks are names
      {"\\\\srv\\share\\a\\\\b", L"\\\\?\\UNC\\srv\\share\\a\\b"},
      {"\\\\srv\\share\\..\\..\\a", L"\\\\?\\UNC\\srv\\share\\a"},  // nor above the share
      {"\\\\srv\\share", L"\\\\?\\UNC\\srv\\share"},
      {"\\\\?\\C:\\a\\\\b", L"\\\\?\\C:\\a\\\\b"},
      {"\\\\.\\pipe\\p", L"\\\\.\\pipe\\p"},
      {"rel\\\\a\\..\\b", L"rel\\\\a\\..\\b"},
      {"C:rel\\x", L"C:rel\\x"},
      {"\\rooted\\x", L"\\rooted\\x"},
      {"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(SystemPath(c.path), c.wide) << "path: " << c.path;
  // By the ANSI code page: each name it holds, 工程籠 under 936 with its
  // last byte that of "\".
  int held = 0;
  for (const std::u16string name : {u"caf\u00E9", u"\u5DE5\u7A0B\u7C60"}) {
    std::string ansi;
    if (!ExactAnsi(name, ansi)) continue;
    ++held;
    const std::wstring wide(name.begin(), name.end());
    for (const std::string end : {"", "\\", "\\x"}) {
      const std::wstring wide_end(end.begin(), end.end());
      EXPECT_EQ(SystemPath("C:\\" + ansi + end), L"\\\\?\\C:\\" + wide + wide_end) << ansi + end;
    }
  }
  EXPECT_GE(held, 1);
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
  ASSERT_TRUE(Copy(root + "x\\\\f.txt", doubled + "f.txt")) << platform.LastError();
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

// Through the ANSI call, a source folder named like a device became a
// device path ("\\.\aux"), and a source path of 260 characters or more
// failed.
TEST_F(Win32PlatformTest, FullPathKeepsFoldersNamedLikeDevicesAndLongPaths) {
  const std::string long_dir = root + std::string(120, 'd') + "\\" + std::string(150, 'e');
  struct Case {
    std::string path;
    std::string full;
  } const cases[] = {
      {root + "aux", root + "aux"},
      {root + "x\\com1", root + "x\\com1"},
      {root + "nul.txt\\", root + "nul.txt\\"},
      {long_dir, long_dir},
      {long_dir + "\\..\\f", root + std::string(120, 'd') + "\\f"},
      {"C:", "C:\\"},
  };
  for (const auto& c : cases) {
    std::string full;
    ASSERT_TRUE(platform.FullPath(c.path, full)) << c.path;
    if (c.path == "C:") {
      EXPECT_EQ(full.substr(0, 3), "C:\\") << c.path;
    } else {
      EXPECT_EQ(full, c.full) << c.path;
    }
  }
}

TEST_F(Win32PlatformTest, PathsOfThreeHundredCharactersWork) {
  std::string dir = root;
  for (char c = 'a'; dir.size() < 250; ++c) dir += std::string(40, c) + "\\";
  std::string name = std::string(300 - dir.size() - 2, 'f') + ".c";
  ASSERT_GE((dir + name).size(), 300u);

  ASSERT_TRUE(platform.CreateDirectories(dir + "copies\\")) << platform.LastError();
  WriteBytesW(Verbatim(dir + name), "long");

  const DirEntry entry = Find(dir, name);
  EXPECT_EQ(entry.kind, EntryKind::kFile);
  EXPECT_NE(platform.Attributes(dir + name), kInvalidAttributes) << platform.LastError();
  FileId id;
  EXPECT_TRUE(platform.Identity(dir, id)) << platform.LastError();
  auto file = platform.OpenRead(dir + name, ShareMode::kRead);
  ASSERT_NE(file, nullptr) << platform.LastError();
  EXPECT_EQ(ReadAll(*file), "long");
  EXPECT_TRUE(Copy(dir + name, dir + "copies\\" + name)) << platform.LastError();
  EXPECT_EQ(ReadBytesW(Verbatim(dir + "copies\\" + name)), "long");
}

}  // namespace
}  // namespace veltrane
