// The Win32 platform layer on real files: opening for reading, the share
// modes it takes to the system, and the copy of a file it examined.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/win32_platform.h"
#include "tests/win32/win32_platform_fixture.h"

namespace veltrane {
namespace {

using testing::IsFile;
using testing::ReadBytes;
using testing::Watchdog;
using testing::Win32PlatformTest;
using testing::WriteBytes;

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
