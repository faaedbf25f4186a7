// veltrane-collect.exe's index: its directory checked as the source is,
// re-runs that open only what changed, leftovers of killed writes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/temporary_name.h"
#include "tests/win32/win32_collect_exe.h"

namespace veltrane {
namespace {

using testing::ExeResult;
using testing::IsDir;
using testing::IsFile;
using testing::Quote;
using testing::ReadBytes;
using testing::RunCollect;
using testing::Win32CollectExeTest;
using testing::Win32CollectReportTest;
using testing::WriteBytes;

// The index directory is made full as the source is: a drive-relative
// "C:" is that drive's current directory (it was the drive's root). A
// device's name (it was made a folder that other programs cannot remove)
// or path, and by any spelling a directory inside the source or the
// mirror, are refused, for the report too.
TEST_F(Win32CollectExeTest, IndexDirectoryIsMadeFullAndCheckedAsTheSourceIs) {
  MakeDir("scratch");
  MakeDir("work");
  MakeDir("proj");
  MakeDir("proj\\src");
  WriteBytes(root + "proj\\src\\a.c", "Tag_SC");
  const std::string src = root + "proj\\src";
  const std::string scratch = root + "scratch\\";
  std::string upper = src;
  for (char& c : upper) c = static_cast<char>(::toupper(static_cast<unsigned char>(c)));
  const struct Case {
    std::string args;
    std::string says;
  } cases[] = {
      {"--index-dir \\\\.\\aux " + Quote(src), "names a device"},
      {"--index-dir aux " + Quote(src), "names a device"},
      {"--index-dir nul " + Quote(src), "names a device"},
      {"--index-dir COM1 " + Quote(src), "names a device"},
      {"--index-dir conin$ " + Quote(src), "names a device"},
      {"--index-dir " + Quote(root + "work\\Lpt3.dir\\idx") + " " + Quote(src), "names a device"},
      {"--report nul.csv " + Quote(src), "names a device"},
      {"--report CONOUT$.jsonl " + Quote(src), "names a device"},
      {"--report " + Quote(src + "\\r.csv") + " " + Quote(src), "lies inside the source"},
      {"--report " + Quote(root + "proj\\labz\\r.csv") + " " + Quote(src),
       "lies inside the mirror"},
      {"--index-dir \"\" " + Quote(src), "--index-dir needs a directory"},
      {"--index-dir --summary " + Quote(src), "looks like an option"},
      {"--read-ahead 0x10 " + Quote(src), "--read-ahead takes"},
      {"--index-dir " + Quote(upper + "\\idx") + " " + Quote(src), "lies inside the source"},
      {"--index-dir " + Quote(root + "proj\\labz\\idx") + " " + Quote(src),
       "lies inside the mirror"},
  };
  for (const Case& c : cases) {
    const ExeResult r = RunCollect(c.args, scratch);
    EXPECT_EQ(r.exit_code, 64u) << c.args;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    EXPECT_FALSE(IsDir(root + "proj\\labz")) << c.args;
    EXPECT_FALSE(IsDir(root + "scratch\\aux")) << c.args;
  }

  char saved[MAX_PATH + 1];
  ASSERT_GT(::GetCurrentDirectoryA(sizeof saved, saved), 0u);
  ASSERT_TRUE(::SetCurrentDirectoryA((root + "work").c_str()));
  const ExeResult relative =
      RunCollect("--index-dir " + root.substr(0, 2) + " " + Quote(src), scratch);
  ::SetCurrentDirectoryA(saved);
  EXPECT_EQ(relative.exit_code, 0u) << relative.err;
  for (const char* dir : {"work\\"}) {
    WIN32_FIND_DATAA found;
    HANDLE find = ::FindFirstFileA((root + dir + "*.vtx").c_str(), &found);
    EXPECT_NE(find, INVALID_HANDLE_VALUE) << "no index in " << dir;
    if (find != INVALID_HANDLE_VALUE) ::FindClose(find);
  }
}

// The index on real files: the directory's own listing gives what is
// compared, and a dry run with the index logs as one without it.
TEST_F(Win32CollectReportTest, ReRunWithTheIndexOpensOnlyWhatChangedAndLogsAsWithout) {
  MakeDir("src");
  MakeDir("src\\d");
  const std::string src = root + "src\\";
  WriteBytes(src + "a.c", "Tag_SC a");
  WriteBytes(src + "d\\b.h", "plain b");
  WriteBytes(src + "d\\c.txt", "plain c");
  // Files changed within two seconds of a run are not recorded by it.
  ::Sleep(2100);
  const std::string index = Quote(scratch + "index");
  const auto run = [&](const char* opened) {
    const ExeResult without = Run("--dry-run --no-index " + Quote(src));
    EXPECT_EQ(Run("--dry-run --index-dir " + index + " " + Quote(src)).out_bytes,
              without.out_bytes);
    const ExeResult with = Run("--summary --index-dir " + index + " " + Quote(src));
    EXPECT_EQ(with.exit_code, 0u) << with.err;
    if (*opened) {
      EXPECT_NE(with.err.find(opened), std::string::npos) << with.err;
    }
  };
  run("index 0 answered, 3 opened");
  run("index 3 answered, 0 opened");

  // The same size, the old time set back: the change time still tells.
  Change(src + "d\\b.h", "Tag_SC!");
  run("index 2 answered, 1 opened");
  EXPECT_EQ(ReadBytes(root + "labz\\d\\b.h"), "Tag_SC!");

  // A same-size edit in the same second as the run before.
  WriteBytes(src + "d\\c.txt", "plain C");
  run("");
  WriteBytes(src + "d\\c.txt", "Tag_SC!");
  run("");
  EXPECT_EQ(ReadBytes(root + "labz\\d\\c.txt"), "Tag_SC!");
}

// What a killed run left while it wrote the index or the report goes with
// the next run that writes there, each named; what a live run holds stays.
TEST_F(Win32CollectReportTest, LeftoversOfKilledIndexAndReportWritesAreRemovedAndNamed) {
  MakeDir("src");
  MakeDir("cache");
  MakeDir("out");
  WriteBytes(root + "src\\a.c", "Tag_SC");
  const std::string in_index = root + "cache\\" + TemporaryName(5);
  const std::string live = root + "cache\\" + TemporaryName(6);
  const std::string beside_report = root + "out\\" + TemporaryName(7);
  WriteBytes(in_index, "half an index");
  WriteBytes(live, "being written");
  WriteBytes(beside_report, "half a report");
  HANDLE held = ::CreateFileA(live.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const ExeResult r = Run("--index-dir " + Quote(root + "cache") + " --report " +
                          Quote(root + "out\\r.csv") + " " + Quote(root + "src"));
  ::CloseHandle(held);
  EXPECT_EQ(r.exit_code, 0u) << r.err;
  EXPECT_FALSE(IsFile(in_index));
  EXPECT_FALSE(IsFile(beside_report));
  EXPECT_TRUE(IsFile(live));
  EXPECT_THAT(r.out, ::testing::Contains("Removed an interrupted write: " + in_index));
  EXPECT_NE(r.err.find("veltrane-collect: Removed an interrupted write: " + beside_report),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace veltrane
