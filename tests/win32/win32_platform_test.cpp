// The Win32 platform layer on real files.

#include "platform/win32/win32_platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/temporary_name.h"
#include "tests/win32/win32_test_support.h"

namespace veltrane {
namespace {

using testing::ExactAnsi;
using testing::IsDir;
using testing::IsFile;
using testing::ReadBytes;
using testing::ReadBytesW;
using testing::SystemAnsi;
using ::testing::UnorderedElementsAre;
using testing::Verbatim;
using testing::Watchdog;
using testing::WriteBytes;
using testing::WriteBytesW;

class Win32PlatformTest : public testing::TempDirTest {
 protected:
  std::vector<std::string> ListNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const DirEntry& entry : List(dir)) names.push_back(entry.name);
    return names;
  }

  // The whole listing of `dir`, which must open and end without a failure.
  std::vector<DirEntry> List(const std::string& dir) {
    std::vector<DirEntry> entries;
    auto listing = platform.List(dir);
    EXPECT_NE(listing, nullptr) << dir << " error " << platform.LastError();
    if (!listing) return entries;
    DirEntry entry;
    while (listing->Next(entry)) entries.push_back(entry);
    EXPECT_EQ(listing->Error(), 0u) << dir;
    return entries;
  }

  // The entry called `name` in the listing of `dir`.
  DirEntry Find(const std::string& dir, const std::string& name) {
    for (const DirEntry& entry : List(dir)) {
      if (entry.name == name) return entry;
    }
    ADD_FAILURE() << name << " not listed in " << dir;
    return {};
  }

  // The names in `dir` that have the form of the copy's temporaries.
  std::vector<std::string> Temporaries(const std::string& dir) {
    std::vector<std::string> found;
    for (const std::string& name : ListNames(dir)) {
      if (IsOwnTemporaryName(name)) found.push_back(name);
    }
    return found;
  }

  bool Copy(const std::string& from, const std::string& to) {
    return platform.CopyNoOverwrite(from, to, {});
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

  // What the listing tells, so the walk need not ask again by path.
  const DirEntry sub = Find(root, "sub");
  EXPECT_EQ(sub.kind, EntryKind::kDirectory);
  EXPECT_NE(sub.attributes & kAttrDirectory, 0u);
  const DirEntry secret = Find(root, "secret.c");
  EXPECT_EQ(secret.kind, EntryKind::kFile);
  EXPECT_EQ(secret.attributes & (kAttrHidden | kAttrSystem | kAttrDirectory),
            kAttrHidden | kAttrSystem);
  EXPECT_EQ(secret.name_error, 0u);
}

// The index compares what the listing gives with what it gave last time,
// and with what asking by path gives where the listing gives nothing.
TEST_F(Win32PlatformTest, ListingGivesPlainFilesTheFactsAskingByPathGives) {
  MakeDir("sub");
  WriteBytes(root + "a.c", "twelve bytes");
  const DirEntry listed = Find(root, "a.c");
  FileFacts asked;
  ASSERT_TRUE(platform.Facts(root + "a.c", asked)) << platform.LastError();
  EXPECT_TRUE(listed.facts.known);
  EXPECT_EQ(listed.facts, asked);
  EXPECT_EQ(asked.size, 12u);
  EXPECT_NE(asked.change_time, 0);
  EXPECT_NE(asked.index_low | asked.index_high, 0u);
  EXPECT_LE(asked.write_time, platform.ClockNow());
  EXPECT_FALSE(Find(root, "sub").facts.known);
  EXPECT_FALSE(platform.Facts(root + "sub", asked));
  EXPECT_FALSE(asked.known);

  // A same-size write keeping the last-write time still changes the facts.
  FILETIME written;
  HANDLE file = ::CreateFileA((root + "a.c").c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(::GetFileTime(file, nullptr, nullptr, &written));
  ::CloseHandle(file);
  ::Sleep(20);
  WriteBytes(root + "a.c", "twelve BYTES");
  file = ::CreateFileA((root + "a.c").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(::SetFileTime(file, nullptr, nullptr, &written));
  ::CloseHandle(file);
  const FileFacts after = Find(root, "a.c").facts;
  EXPECT_EQ(after.write_time, listed.facts.write_time);
  EXPECT_NE(after, listed.facts);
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

TEST_F(Win32PlatformTest, CopyRefusesToOverwrite) {
  WriteBytes(root + "from.txt", "new content");
  ASSERT_TRUE(Copy(root + "from.txt", root + "to.txt"));
  EXPECT_EQ(ReadBytes(root + "to.txt"), "new content");

  WriteBytes(root + "to.txt", "earlier copy");
  EXPECT_FALSE(Copy(root + "from.txt", root + "to.txt"));
  EXPECT_EQ(platform.LastError(), kErrorFileExists);
  EXPECT_EQ(ReadBytes(root + "to.txt"), "earlier copy");
}

TEST_F(Win32PlatformTest, CopyIntoMissingDirectoryGivesPathNotFound) {
  WriteBytes(root + "from.txt", "x");
  EXPECT_FALSE(Copy(root + "from.txt", root + "none\\to.txt"));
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

std::string ReadAll(InputFile& file) {
  std::string bytes;
  char buffer[1000];
  std::size_t got = 0;
  while (file.Read(buffer, sizeof buffer, got) && got > 0) bytes.append(buffer, got);
  return bytes;
}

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

TEST_F(Win32PlatformTest, IdentityTellsDirectoriesApartWhateverThePath) {
  MakeDir("a");
  MakeDir("b");
  FileId a, a_again, b;
  ASSERT_TRUE(platform.Identity(root + "a", a)) << platform.LastError();
  ASSERT_TRUE(platform.Identity(root + "b\\..\\a\\\\", a_again)) << platform.LastError();
  ASSERT_TRUE(platform.Identity(root + "b", b)) << platform.LastError();
  EXPECT_EQ(a, a_again);
  EXPECT_NE(a, b);
  FileId none;
  EXPECT_FALSE(platform.Identity(root + "none", none));
  EXPECT_EQ(platform.LastError(), kErrorFileNotFound);
}

// What the walk opens must be a disk file: a pipe or a character device
// may hold a read for ever.
TEST_F(Win32PlatformTest, OpenReadRefusesWhatIsNoDiskFile) {
  const std::string pipe_name =
      "\\\\.\\pipe\\veltrane-test-" + std::to_string(::GetCurrentProcessId());
  HANDLE pipe = ::CreateNamedPipeA(pipe_name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 0, 0,
                                   0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << ::GetLastError();
  Watchdog dog(30000);
  for (const std::string& path : {pipe_name, std::string("NUL")}) {
    dog.At("open " + path);
    EXPECT_EQ(platform.OpenRead(path, ShareMode::kReadWrite), nullptr) << path;
    EXPECT_EQ(platform.LastError(), kErrorNotRegularFile) << path;
  }
  ::CloseHandle(pipe);
}

struct ThreadProbe {
  Win32Platform* platform;
  std::string missing_dir;
  bool listed = true;
  std::uint32_t code = 0;
};

DWORD CALLBACK ListMissingOnOtherThread(void* param) {
  auto* probe = static_cast<ThreadProbe*>(param);
  probe->listed = probe->platform->List(probe->missing_dir) != nullptr;
  probe->code = probe->platform->LastError();
  return 0;
}

TEST_F(Win32PlatformTest, EachThreadKeepsItsOwnLastError) {
  EXPECT_EQ(platform.Attributes(root + "none"), kInvalidAttributes);
  ASSERT_EQ(platform.LastError(), kErrorFileNotFound);

  ThreadProbe probe{&platform, root + "none\\deeper\\"};
  HANDLE thread = ::CreateThread(nullptr, 0, &ListMissingOnOtherThread, &probe, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);

  EXPECT_FALSE(probe.listed);
  EXPECT_EQ(probe.code, kErrorPathNotFound);
  EXPECT_EQ(platform.LastError(), kErrorFileNotFound);
}

// --- copies: refused, published, swept --------------------------------------

using Win32CopyTest = Win32PlatformTest;

// An existing target is all it takes: the source is not even opened, so a
// source that could not be read changes nothing, and nothing is swept.
TEST_F(Win32CopyTest, RefusedCopyTouchesNothingWhateverTheSource) {
  enum class Source { kReadable, kLocked, kMissing };
  for (const Source source : {Source::kReadable, Source::kLocked, Source::kMissing}) {
    SCOPED_TRACE(static_cast<int>(source));
    const std::string from = root + "from.c";
    const std::string to = root + "out\\to.c";
    ASSERT_TRUE(platform.CreateDirectories(root + "out\\"));
    WriteBytes(to, "earlier copy");
    WriteBytes(root + "out\\" + TemporaryName(1), "left over");
    if (source != Source::kMissing) WriteBytes(from, "new content");
    HANDLE lock = source == Source::kLocked
                      ? ::CreateFileA(from.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                      : INVALID_HANDLE_VALUE;
    ASSERT_EQ(lock != INVALID_HANDLE_VALUE, source == Source::kLocked);

    EXPECT_FALSE(platform.CopyNoOverwrite(from, to, {}));
    EXPECT_EQ(platform.LastError(), kErrorFileExists);
    if (lock != INVALID_HANDLE_VALUE) ::CloseHandle(lock);

    EXPECT_EQ(ReadBytes(to), "earlier copy");
    EXPECT_THAT(Temporaries(root + "out\\"), UnorderedElementsAre(TemporaryName(1)));
    ::DeleteFileA(from.c_str());
    testing::RemoveTree(root + "out");
  }
}

TEST_F(Win32CopyTest, PublishedCopyKeepsTimesAndAttributesAndNoTemporary) {
  const std::string from = root + "old.c";
  WriteBytes(from, "kept as it was");
  HANDLE file = ::CreateFileA(from.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SYSTEMTIME when{2001, 2, 0, 3, 4, 5, 6, 0};
  FILETIME stamp;
  ASSERT_TRUE(::SystemTimeToFileTime(&when, &stamp));
  ASSERT_TRUE(::SetFileTime(file, nullptr, nullptr, &stamp));
  ::CloseHandle(file);
  ASSERT_TRUE(::SetFileAttributesA(from.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  MakeDir("out");

  ASSERT_TRUE(platform.CopyNoOverwrite(from, root + "out\\old.c", {})) << platform.LastError();

  EXPECT_EQ(ReadBytes(root + "out\\old.c"), "kept as it was");
  WIN32_FILE_ATTRIBUTE_DATA copy;
  ASSERT_TRUE(::GetFileAttributesExA((root + "out\\old.c").c_str(), GetFileExInfoStandard, &copy));
  EXPECT_EQ(copy.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN});
  EXPECT_EQ(::CompareFileTime(&copy.ftLastWriteTime, &stamp), 0);
  EXPECT_THAT(ListNames(root + "out\\"), UnorderedElementsAre(".", "..", "old.c"));
}

TEST_F(Win32CopyTest, OnlyTheProgramsOwnUnheldTemporariesAreRemoved) {
  MakeDir("out");
  const std::string out = root + "out\\";
  const std::string own = TemporaryName(1);
  const std::string read_only = TemporaryName(2);
  const std::string dir = TemporaryName(3);
  const std::string live = TemporaryName(4);
  std::string upper = TemporaryName(0xabcdef);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  WriteBytes(out + own, "interrupted");
  WriteBytes(out + read_only, "a copy's temporary is never read-only");
  ASSERT_TRUE(::SetFileAttributesA((out + read_only).c_str(), FILE_ATTRIBUTE_READONLY));
  MakeDir("out\\" + dir);
  WriteBytes(out + "~vtn-1a2b-3.partial", "the user's");
  WriteBytes(out + upper, "the user's");
  // A copy still writing its temporary holds it so.
  WriteBytes(out + live, "live");
  HANDLE held = ::CreateFileA((out + live).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  struct Case {
    std::string name;
    bool removed;
    std::uint32_t code;
  } const cases[] = {
      {own, true, 0},
      {read_only, false, kErrorNotOwnTemporary},
      {dir, false, kErrorNotOwnTemporary},
      {"~vtn-1a2b-3.partial", false, kErrorNotOwnTemporary},
      {upper, false, kErrorNotOwnTemporary},
      {live, false, kErrorTemporaryInUse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform.RemoveTemporary(out + c.name), c.removed) << c.name;
    if (!c.removed) {
      EXPECT_EQ(platform.LastError(), c.code) << c.name;
    }
  }
  ::CloseHandle(held);
  EXPECT_THAT(ListNames(out),
              UnorderedElementsAre(".", "..", read_only, dir, "~vtn-1a2b-3.partial", upper, live));
  EXPECT_TRUE(platform.RemoveTemporary(out + live)) << "no longer held";
}

// Two runs copy into one directory at once: each one's temporary is held
// until it is published, so the other's sweep cannot take it.
TEST_F(Win32CopyTest, ATemporaryIsHeldUntilPublished) {
  MakeDir("out");
  WriteBytes(root + "big.bin", std::string(8u << 20, 'x'));
  int pauses = 0;
  bool swept_live = true;
  ASSERT_TRUE(platform.CopyNoOverwrite(root + "big.bin", root + "out\\big.bin", [&] {
    ++pauses;
    for (const std::string& name : Temporaries(root + "out\\")) {
      swept_live &= !platform.RemoveTemporary(root + "out\\" + name) &&
                    platform.LastError() == kErrorTemporaryInUse;
    }
  })) << platform.LastError();
  EXPECT_GT(pauses, 0);
  EXPECT_TRUE(swept_live);
  EXPECT_EQ(ReadBytes(root + "out\\big.bin").size(), 8u << 20);
  EXPECT_THAT(Temporaries(root + "out\\"), ::testing::IsEmpty());

  // A copy told to stop between two chunks leaves nothing.
  struct Stop {};
  EXPECT_THROW(
      platform.CopyNoOverwrite(root + "big.bin", root + "out\\again.bin", [] { throw Stop{}; }),
      Stop);
  EXPECT_THAT(ListNames(root + "out\\"), UnorderedElementsAre(".", "..", "big.bin"));
}

TEST_F(Win32CopyTest, ProbesAnswerAsTheCopyAndTheDirectoriesWould) {
  MakeDir("out");
  WriteBytes(root + "out\\file.c", "");
  EXPECT_TRUE(platform.EntryExists(root + "out\\file.c"));
  EXPECT_FALSE(platform.EntryExists(root + "out\\free.c"));
  EXPECT_EQ(platform.ProbeDirectories(root + "out\\new\\deeper\\"), 0u);
  const std::uint32_t blocked = platform.ProbeDirectories(root + "out\\file.c\\sub\\");
  EXPECT_NE(blocked, 0u);
  EXPECT_FALSE(platform.CreateDirectories(root + "out\\file.c\\sub\\"));
  EXPECT_EQ(platform.LastError(), blocked);
}

struct Intruder {
  std::string dir;     // watched for our temporary
  std::string target;  // created as soon as it shows
  std::atomic<bool> stop{false};
  bool created = false;
};

DWORD CALLBACK CreateTargetWhileCopying(void* param) {
  auto* intruder = static_cast<Intruder*>(param);
  const std::string pattern =
      intruder->dir + std::string(kTempPrefix) + "*" + std::string(kTempSuffix);
  while (!intruder->stop) {
    WIN32_FIND_DATAA data;
    HANDLE find = ::FindFirstFileA(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) continue;
    ::FindClose(find);
    HANDLE file = ::CreateFileA(intruder->target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      ::WriteFile(file, "intruder", 8, &written, nullptr);
      ::CloseHandle(file);
      intruder->created = true;
    }
    break;
  }
  return 0;
}

// The target may appear while the copy is written: publishing must not
// replace it, and the finished temporary must go.
TEST_F(Win32CopyTest, TargetThatAppearsBeforePublishingIsKept) {
  MakeDir("out");
  const std::string from = root + "big.bin";
  WriteBytes(from, std::string(32u << 20, 'x'));
  bool caught = false;
  for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
    Intruder intruder;
    intruder.dir = root + "out\\";
    intruder.target = root + "out\\big.bin";
    HANDLE thread = ::CreateThread(nullptr, 0, &CreateTargetWhileCopying, &intruder, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    const bool copied = platform.CopyNoOverwrite(from, intruder.target, {});
    const std::uint32_t code = platform.LastError();
    intruder.stop = true;
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);

    // Whoever came second lost, and only one of the two came first.
    EXPECT_NE(copied, intruder.created);
    caught = intruder.created;
    if (caught) {
      EXPECT_EQ(code, kErrorFileExists);
      EXPECT_EQ(ReadBytes(intruder.target), "intruder");
    }
    EXPECT_THAT(Temporaries(intruder.dir), ::testing::IsEmpty());
    ::DeleteFileA(intruder.target.c_str());
  }
  EXPECT_TRUE(caught) << "the target never appeared while the copy ran";
}

// --- on Unix objects the test's wrapper script makes ------------------------

// The directory of the script's fixtures, or empty when the program runs on
// its own ($VELTRANE_UNIX_FIXTURES / $VELTRANE_FULL_DISK, as Windows paths
// ending in "\").
std::string FixtureDir(const char* variable) {
  char value[MAX_PATH + 1];
  const DWORD length = ::GetEnvironmentVariableA(variable, value, sizeof value);
  return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

class Win32UnixFixtureTest : public Win32PlatformTest {
 protected:
  void SetUp() override {
    Win32PlatformTest::SetUp();
    fixtures = FixtureDir("VELTRANE_UNIX_FIXTURES");
    if (fixtures.empty()) GTEST_SKIP() << "run by tests/win32/unix-fixtures.sh";
  }
  std::string fixtures;
};

// Wine 8 lists a symbolic link to a directory as a directory that is a
// reparse point, one to a file as a plain file, and a dangling one not at
// all; the walk checks identity only for links, so this must hold.
TEST_F(Win32UnixFixtureTest, SymbolicLinksToDirectoriesAreListedAsLinks) {
  std::map<std::string, EntryKind> kinds;
  for (const DirEntry& entry : List(fixtures)) kinds[entry.name] = entry.kind;
  EXPECT_EQ(kinds["real"], EntryKind::kDirectory);
  EXPECT_EQ(kinds["dirlink"], EntryKind::kLink);
  EXPECT_EQ(kinds["up"], EntryKind::kLink);
  EXPECT_EQ(kinds["filelink"], EntryKind::kFile);
  EXPECT_EQ(kinds.count("dangling"), 0u);

  FileId real, dirlink, up, top;
  ASSERT_TRUE(platform.Identity(fixtures + "real", real));
  ASSERT_TRUE(platform.Identity(fixtures + "dirlink", dirlink));
  ASSERT_TRUE(platform.Identity(fixtures + "up", up));
  ASSERT_TRUE(platform.Identity(fixtures + "..", top));
  EXPECT_EQ(dirlink, real);
  EXPECT_EQ(up, top);
}

// Wine shows no Unix link to a file as a link: it opens what the link leads
// to, and only the whole path the handle has tells. A link named like a
// temporary, even like a real one and leading to a file of that very name,
// must neither go nor take its target with it; nor may a file in a folder
// reached through a link.
TEST_F(Win32UnixFixtureTest, LinksNamedLikeTemporariesAreNeverRemovedNorWhatTheyLeadTo) {
  const std::string same = TemporaryName(2);
  for (const std::string& path :
       {"sweep\\" + TemporaryName(1), std::string("sweep\\~vtn-l.partial"), "sweep\\a\\" + same,
        "sweep\\via\\" + same}) {
    EXPECT_FALSE(platform.RemoveTemporary(fixtures + path)) << path;
    EXPECT_EQ(platform.LastError(), kErrorNotOwnTemporary) << path;
  }
  EXPECT_EQ(ReadBytes(fixtures + "outside.txt"), "precious\n");
  EXPECT_EQ(ReadBytes(fixtures + "elsewhere\\" + same), "precious\n");
  // Reached as itself, the very same file is one.
  EXPECT_TRUE(platform.RemoveTemporary(fixtures + "elsewhere\\" + same)) << platform.LastError();
}

// Wine's rename without replacing replaces a dangling link: the copy's
// publish must refuse it as it refuses any other entry.
TEST_F(Win32UnixFixtureTest, ADanglingLinkAtTheTargetIsRefusedNotReplaced) {
  WriteBytes(root + "a.c", "Tag_SC");
  EXPECT_FALSE(Copy(root + "a.c", fixtures + "mirror\\a.c"));
  EXPECT_EQ(platform.LastError(), kErrorFileExists);
  // Still the dangling link, which Wine shows as nothing.
  EXPECT_EQ(platform.Attributes(fixtures + "mirror\\a.c"), kInvalidAttributes);
  EXPECT_THAT(Temporaries(fixtures + "mirror\\"), ::testing::IsEmpty());
}

TEST_F(Win32UnixFixtureTest, AFifoIsNoDiskFileAndDoesNotBlock) {
  Watchdog dog(30000);
  dog.At("open the FIFO");
  EXPECT_EQ(platform.OpenRead(fixtures + "fifo", ShareMode::kReadWrite), nullptr);
  EXPECT_EQ(platform.LastError(), kErrorNotRegularFile);
}

// Copies into a small file system until it is full: the copy that does not
// fit leaves nothing under its name, and no temporary.
TEST_F(Win32UnixFixtureTest, FullDiskLeavesNoPartialCopy) {
  const std::string full = FixtureDir("VELTRANE_FULL_DISK");
  if (full.empty()) GTEST_SKIP() << "no small file system could be mounted";
  const std::string content(900u << 10, 'd');
  WriteBytes(root + "big.c", content);

  int copied = 0;
  bool failed = false;
  std::uint32_t code = 0;
  std::string last;
  while (!failed && copied < 100) {
    last = full + "copy" + std::to_string(copied) + ".c";
    if (platform.CopyNoOverwrite(root + "big.c", last, {})) {
      ++copied;
    } else {
      failed = true;
      code = platform.LastError();
    }
  }
  ASSERT_TRUE(failed);
  EXPECT_GT(copied, 0);
  EXPECT_EQ(code, static_cast<std::uint32_t>(ERROR_DISK_FULL));
  EXPECT_EQ(platform.Attributes(last), kInvalidAttributes);
  for (int i = 0; i < copied; ++i) {
    EXPECT_EQ(ReadBytes(full + "copy" + std::to_string(i) + ".c"), content) << i;
  }
  EXPECT_THAT(Temporaries(full), ::testing::IsEmpty());
}

// The copy reads the file its examination opened: held denying writers,
// no other program can begin to write it meanwhile, and the copy holds
// the text examined whatever name the file has since.
TEST_F(Win32PlatformTest, TheCopyReadsTheExaminedFileWhichNoWriterCanOpen) {
  MakeDir("out");
  WriteBytes(root + "t.c", "Tag_SC examined");
  auto examined = platform.OpenRead(root + "t.c", ShareMode::kRead);
  ASSERT_NE(examined, nullptr) << platform.LastError();
  char first[6];
  std::size_t got = 0;
  ASSERT_TRUE(examined->Read(first, sizeof first, got));
  HANDLE writer =
      ::CreateFileA((root + "t.c").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
  FileFacts facts;
  ASSERT_TRUE(examined->FactsNow(facts));
  ASSERT_TRUE(
      platform.CopyExamined(root + "t.c", root + "out\\t.c", {}, CopySource{examined.get(), facts}))
      << platform.LastError();
  EXPECT_EQ(ReadBytes(root + "out\\t.c"), "Tag_SC examined");
}

// A file another program holds open for writing is read sharing its
// writes, or it could not be read at all; a write while it is copied, or
// since it was examined, gives no copy.
TEST_F(Win32PlatformTest, AFileWrittenSinceItWasExaminedIsNotCopied) {
  MakeDir("out");
  for (const bool during : {false, true}) {
    SCOPED_TRACE(during ? "while it is copied" : "before the copy");
    const std::string from = root + (during ? "during.c" : "before.c");
    WriteBytes(from, "Tag_SC " + std::string(during ? 3u << 20 : 10u, 'x'));
    HANDLE writer = ::CreateFileA(from.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform.OpenRead(from, ShareMode::kRead), nullptr);
    auto examined = platform.OpenRead(from, ShareMode::kReadWrite);
    ASSERT_NE(examined, nullptr) << platform.LastError();
    FileFacts facts;
    ASSERT_TRUE(examined->FactsNow(facts));
    auto append = [writer] {
      ::SetFilePointer(writer, 0, nullptr, FILE_END);
      DWORD written = 0;
      ::WriteFile(writer, "more", 4, &written, nullptr);
    };
    if (!during) append();
    bool appended = false;
    const std::string to = root + "out\\" + (during ? "during.c" : "before.c");
    EXPECT_FALSE(platform.CopyExamined(
        from, to,
        [&] {
          if (during && !appended) append();
          appended = true;
        },
        CopySource{examined.get(), facts}));
    EXPECT_EQ(platform.LastError(), kErrorSourceChanged);
    EXPECT_FALSE(IsFile(to));
    EXPECT_TRUE(Temporaries(root + "out").empty());
    ::CloseHandle(writer);
  }
}

}  // namespace
}  // namespace veltrane
