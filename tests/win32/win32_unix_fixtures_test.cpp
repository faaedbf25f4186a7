// The Win32 platform layer on Unix objects that tests/win32/unix-fixtures.sh
// makes: symbolic links, a FIFO and a full file system.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/win32/win32_platform.h"
#include "tests/win32/win32_platform_fixture.h"

namespace veltrane {
namespace {

using testing::ReadBytes;
using testing::Watchdog;
using testing::Win32PlatformTest;
using testing::WriteBytes;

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

}  // namespace
}  // namespace veltrane
