// The Win32 platform layer on real files: copies refused, published and
// swept, and the temporaries they write.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <string>

#include "platform/win32/win32_platform.h"
#include "tests/win32/win32_platform_fixture.h"

namespace veltrane {
namespace {

using testing::ReadBytes;
using ::testing::UnorderedElementsAre;
using testing::Win32PlatformTest;
using testing::WriteBytes;

TEST_F(Win32PlatformTest, CopyRefusesToOverwrite) {
  WriteBytes(root + "from.txt", "new content");
  ASSERT_TRUE(Copy(root + "from.txt", root + "to.txt"));
  EXPECT_EQ(ReadBytes(root + "to.txt"), "new content");

  // The target now holds other bytes than the source, so the read below can tell a refused copy
  // from one that wrote over it.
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

// --- copies: refused, published, swept --------------------------------------

using Win32CopyTest = Win32PlatformTest;

// An existing target is all it takes: the source is not even opened, so a
// source that could not be read changes nothing, and nothing is swept.
TEST_F(Win32CopyTest, RefusedCopyTouchesNothingWhateverTheSource) {
  // Opening these three would end differently: it succeeds, it hits a sharing violation, or it
  // finds no file. Expecting the same kErrorFileExists for all of them shows that the target is
  // what decides.
  enum class Source { kReadable, kLocked, kMissing };
  for (const Source source : {Source::kReadable, Source::kLocked, Source::kMissing}) {
    SCOPED_TRACE(static_cast<int>(source));
    const std::string from = root + "from.c";
    const std::string to = root + "out\\to.c";
    ASSERT_TRUE(platform.CreateDirectories(root + "out\\"));
    WriteBytes(to, "earlier copy");
    // Bait for a sweep: if the refused copy swept the directory, this name would be missing from
    // the list checked below.
    WriteBytes(root + "out\\" + TemporaryName(1), "left over");
    if (source != Source::kMissing) WriteBytes(from, "new content");
    // Share mode 0 makes any other attempt to open the source for reading fail for as long as the
    // handle lives.
    HANDLE lock = source == Source::kLocked
                      ? ::CreateFileA(from.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                      : INVALID_HANDLE_VALUE;
    ASSERT_EQ(lock != INVALID_HANDLE_VALUE, source == Source::kLocked);

    EXPECT_FALSE(platform.CopyNoOverwrite(from, to, {}));
    EXPECT_EQ(platform.LastError(), kErrorFileExists);
    // The handle must go before the delete below. It does not share deletion, so DeleteFileA would
    // fail and from.c would still be there in the round that needs it missing.
    if (lock != INVALID_HANDLE_VALUE) ::CloseHandle(lock);

    EXPECT_EQ(ReadBytes(to), "earlier copy");
    EXPECT_THAT(Temporaries(root + "out\\"), UnorderedElementsAre(TemporaryName(1)));
    ::DeleteFileA(from.c_str());
    // Each round must start without the target and the left over temporary of the one before.
    testing::RemoveTree(root + "out");
  }
}

TEST_F(Win32CopyTest, PublishedCopyKeepsTimesAndAttributesAndNoTemporary) {
  const std::string from = root + "old.c";
  WriteBytes(from, "kept as it was");
  HANDLE file = ::CreateFileA(from.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The third field is the day of the week, which SystemTimeToFileTime ignores, so 3 is the day of
  // the month and 4, 5, 6 are hour, minute and second.
  SYSTEMTIME when{2001, 2, 0, 3, 4, 5, 6, 0};
  FILETIME stamp;
  ASSERT_TRUE(::SystemTimeToFileTime(&when, &stamp));
  // The null arguments leave the creation and access times alone; only the last write time is
  // compared below.
  ASSERT_TRUE(::SetFileTime(file, nullptr, nullptr, &stamp));
  ::CloseHandle(file);
  // This comes after the content is written, because a read-only file cannot be opened for
  // writing.
  ASSERT_TRUE(::SetFileAttributesA(from.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  MakeDir("out");

  ASSERT_TRUE(platform.CopyNoOverwrite(from, root + "out\\old.c", {})) << platform.LastError();

  EXPECT_EQ(ReadBytes(root + "out\\old.c"), "kept as it was");
  WIN32_FILE_ATTRIBUTE_DATA copy;
  ASSERT_TRUE(::GetFileAttributesExA((root + "out\\old.c").c_str(), GetFileExInfoStandard, &copy));
  // The mask drops other bits, such as the archive attribute, which the file system may set by
  // itself.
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
  // The result differs from a generated name in case alone, and the table below expects that to be
  // enough to leave the file in place.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  WriteBytes(out + own, "interrupted");
  WriteBytes(out + read_only, "a copy's temporary is never read-only");
  ASSERT_TRUE(::SetFileAttributesA((out + read_only).c_str(), FILE_ATTRIBUTE_READONLY));
  MakeDir("out\\" + dir);
  WriteBytes(out + "~vtn-1a2b-3.partial", "the user's");
  WriteBytes(out + upper, "the user's");
  // A copy still writing its temporary holds it so.
  WriteBytes(out + live, "live");
  // Sharing only reads makes another program's attempt to delete the file fail. The handle has to
  // stay open through the whole loop of cases below.
  HANDLE held = ::CreateFileA((out + live).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  // The code is compared only for names that must stay, so the 0 in the first row is never looked
  // at.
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
  // Same name, same content: closing the handle is all that changed since the refusal above.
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
      // LastError is asked only after a refused removal, as && stops at a successful one. One
      // wrong answer makes the flag false for good, since &= never sets it back.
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
  // The exception must pass through CopyNoOverwrite to the caller, with the partly written
  // temporary removed on the way.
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
  // file.c is a file, so nothing can be created beneath it. The probe's code is kept and compared
  // with the one CreateDirectories reports, so the two must agree whatever the code is.
  const std::uint32_t blocked = platform.ProbeDirectories(root + "out\\file.c\\sub\\");
  EXPECT_NE(blocked, 0u);
  EXPECT_FALSE(platform.CreateDirectories(root + "out\\file.c\\sub\\"));
  EXPECT_EQ(platform.LastError(), blocked);
}

// Shared by the test and its thread. The strings are set before the thread starts, stop is atomic
// because it is polled while the test sets it, and created is read only after the thread has
// ended.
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
    // No temporary yet: look again at once, without sleeping, to lose as little as possible of the
    // time the copy takes.
    if (find == INVALID_HANDLE_VALUE) continue;
    ::FindClose(find);
    // CREATE_NEW fails if the target is already there, so created becomes true only when this
    // thread came before the copy.
    HANDLE file = ::CreateFileA(intruder->target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      ::WriteFile(file, "intruder", 8, &written, nullptr);
      ::CloseHandle(file);
      intruder->created = true;
    }
    // There is one try, whether it succeeded or not.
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
  // Who wins is up to the scheduler, so the race is run up to five times and ends with the first
  // round the intruder wins.
  for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
    Intruder intruder;
    intruder.dir = root + "out\\";
    intruder.target = root + "out\\big.bin";
    HANDLE thread = ::CreateThread(nullptr, 0, &CreateTargetWhileCopying, &intruder, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    const bool copied = platform.CopyNoOverwrite(from, intruder.target, {});
    const std::uint32_t code = platform.LastError();
    // Without this, a thread that never saw a temporary would poll forever and the wait below
    // would not return. The wait also keeps intruder alive until the thread is done with it.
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
    // This holds for either winner: a published copy and a refused one both leave no temporary.
    EXPECT_THAT(Temporaries(intruder.dir), ::testing::IsEmpty());
    ::DeleteFileA(intruder.target.c_str());
  }
  // If the copy won all five rounds, the checks for a refused publish never ran, so the test must
  // not pass.
  EXPECT_TRUE(caught) << "the target never appeared while the copy ran";
}

}  // namespace
}  // namespace veltrane
