// The Win32 platform layer on real files: listings, attributes and identities.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/win32_platform.h"
#include "tests/win32/win32_platform_fixture.h"

namespace veltrane {
namespace {

using ::testing::UnorderedElementsAre;
using testing::Win32PlatformTest;
using testing::WriteBytes;

// Checks what the platform layer reports about real entries in a temporary directory: names,
// kinds, attributes, facts, identities and error codes. Each test builds its entries first,
// sometimes altering them with direct system calls, then queries the fixture's platform by listing
// or by path. Failed queries are checked in two steps, the returned value and then LastError. The
// last test runs a query on a second thread to show that the kept code belongs to the thread that
// failed.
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
  // The directory bit is in the mask but not in the expected value, so equality also proves it
  // clear.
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
  // Either half of the index may be zero by itself, so only both being zero counts as missing.
  EXPECT_NE(asked.index_low | asked.index_high, 0u);
  EXPECT_LE(asked.write_time, platform.ClockNow());
  EXPECT_FALSE(Find(root, "sub").facts.known);
  // Here asked still holds the known facts of a.c, so the failing call itself must reset known.
  EXPECT_FALSE(platform.Facts(root + "sub", asked));
  EXPECT_FALSE(asked.known);

  // A same-size write keeping the last-write time still changes the facts.
  FILETIME written;
  // Share mode 0 shuts out other opens, so this handle has to be closed before WriteBytes opens
  // the file again.
  HANDLE file = ::CreateFileA((root + "a.c").c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(::GetFileTime(file, nullptr, nullptr, &written));
  ::CloseHandle(file);
  ::Sleep(20);
  // Both texts are 12 bytes long, so the size cannot give the change away; the pause before lets
  // the clock move on.
  WriteBytes(root + "a.c", "twelve BYTES");
  file = ::CreateFileA((root + "a.c").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(::SetFileTime(file, nullptr, nullptr, &written));
  ::CloseHandle(file);
  const FileFacts after = Find(root, "a.c").facts;
  EXPECT_EQ(after.write_time, listed.facts.write_time);
  // Size and last-write time are equal by now, so the difference must come from another field.
  EXPECT_NE(after, listed.facts);
}

TEST_F(Win32PlatformTest, ListOfMissingDirectoryIsNullWithItsCode) {
  // A missing directory listed gives path-not-found, whereas a missing last name asked by path
  // gives file-not-found, as in AttributesByPath.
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

TEST_F(Win32PlatformTest, IdentityTellsDirectoriesApartWhateverThePath) {
  MakeDir("a");
  MakeDir("b");
  FileId a, a_again, b;
  ASSERT_TRUE(platform.Identity(root + "a", a)) << platform.LastError();
  // The detour through b and the doubled trailing separator must still lead to a.
  ASSERT_TRUE(platform.Identity(root + "b\\..\\a\\\\", a_again)) << platform.LastError();
  ASSERT_TRUE(platform.Identity(root + "b", b)) << platform.LastError();
  EXPECT_EQ(a, a_again);
  EXPECT_NE(a, b);
  FileId none;
  EXPECT_FALSE(platform.Identity(root + "none", none));
  EXPECT_EQ(platform.LastError(), kErrorFileNotFound);
}

// The results start as the opposite of what is expected, so a thread that never stored them fails
// the test.
struct ThreadProbe {
  Win32Platform* platform;
  std::string missing_dir;
  bool listed = true;
  std::uint32_t code = 0;
};

// LastError is read here, on the thread whose List failed, since the creating thread would see its
// own code.
DWORD CALLBACK ListMissingOnOtherThread(void* param) {
  auto* probe = static_cast<ThreadProbe*>(param);
  probe->listed = probe->platform->List(probe->missing_dir) != nullptr;
  probe->code = probe->platform->LastError();
  return 0;
}

// The two threads fail with different codes, so storage shared between them would show as
// path-not-found in the final check.
TEST_F(Win32PlatformTest, EachThreadKeepsItsOwnLastError) {
  EXPECT_EQ(platform.Attributes(root + "none"), kInvalidAttributes);
  ASSERT_EQ(platform.LastError(), kErrorFileNotFound);

  // The probe lives on this stack, so the wait must end before its results are read or the test
  // returns.
  ThreadProbe probe{&platform, root + "none\\deeper\\"};
  HANDLE thread = ::CreateThread(nullptr, 0, &ListMissingOnOtherThread, &probe, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);

  EXPECT_FALSE(probe.listed);
  EXPECT_EQ(probe.code, kErrorPathNotFound);
  EXPECT_EQ(platform.LastError(), kErrorFileNotFound);
}

}  // namespace
}  // namespace veltrane
