// veltrane-collect.exe's report: every tagged file and orphan, a run ended
// by a file error, names outside ASCII.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/win32/win32_collect_exe.h"
#include "tests/win32/win32_collect_fixture.h"

namespace veltrane {
namespace {

using testing::ExactAnsi;
using testing::ExeResult;
using testing::HeldForWriting;
using testing::IsFile;
using testing::JsonRecord;
using testing::Quote;
using testing::ReadBytesW;
using testing::Rec;
using testing::SystemAnsi;
using testing::TrimmedSystemText;
using ::testing::UnorderedElementsAreArray;
using testing::Utf8OfAnsi;
using testing::Verbatim;
using testing::Win32CollectReportTest;
using testing::WriteBytes;
using testing::WriteBytesW;

// Each case: the same tree, maybe collected once and changed, then one run
// with --report, one with --fail-on-stale and one with neither.
TEST_F(Win32CollectReportTest, ReportTellsEveryTaggedFileAndOrphanAndAddsNothingToTheLog) {
  struct Case {
    const char* what;
    bool earlier_run;
    std::vector<std::pair<std::string, std::string>> changes;  // after the earlier run
    std::vector<Rec> report;
    DWORD fail_on_stale;
  } const cases[] = {
      {"first run",
       false,
       {},
       {{"src\\a.c", "labz\\a.c", "copied"}, {"src\\d\\b.h", "labz\\d\\b.h", "copied"}},
       0},
      {"second run, nothing changed",
       true,
       {},
       {{"src\\a.c", "labz\\a.c", "identical"}, {"src\\d\\b.h", "labz\\d\\b.h", "identical"}},
       0},
      {"source grown after its copy",
       true,
       {{"src\\a.c", "Tag_SC a, edited"}},
       {{"src\\a.c", "labz\\a.c", "stale"}, {"src\\d\\b.h", "labz\\d\\b.h", "identical"}},
       3},
      {"source edited to the same size, its time kept",
       true,
       {{"src\\d\\b.h", "Tag_SC B"}},
       {{"src\\a.c", "labz\\a.c", "identical"}, {"src\\d\\b.h", "labz\\d\\b.h", "stale"}},
       3},
      {"source untagged, a mirror file of no source, one named like a temporary",
       true,
       {{"src\\a.c", "plain a"},
        {"labz\\d\\old.h", "Tag_SC old"},
        {"labz\\d\\~vtn-1-2.partial", "the user's own"}},
       {{"", "labz\\a.c", "orphan"},
        {"src\\d\\b.h", "labz\\d\\b.h", "identical"},
        {"", "labz\\d\\old.h", "orphan"},
        {"", "labz\\d\\~vtn-1-2.partial", "orphan"}},
       3},
  };
  const std::string report = scratch + "run.jsonl";
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = "case" + std::to_string(++number) + "\\";
    const std::string src = PrepareCase(dir, c.earlier_run, c.changes);
    // Runs that copy start again from the same state.
    auto again = [&] {
      if (!c.earlier_run) testing::RemoveTree(root + dir + "labz");
    };

    const ExeResult reported = Run("--report " + Quote(report) + " " + Quote(src));
    EXPECT_EQ(reported.exit_code, 0u);
    EXPECT_EQ(reported.err, "");
    EXPECT_THAT(ReportLines(report), UnorderedElementsAreArray(Expected(dir, c.report)));

    again();
    const ExeResult strict = Run("--fail-on-stale " + Quote(src));
    EXPECT_EQ(strict.exit_code, c.fail_on_stale);
    EXPECT_EQ(strict.out_bytes, reported.out_bytes);
    EXPECT_EQ(strict.err, "");

    again();
    const ExeResult plain = Run(Quote(src));
    EXPECT_EQ(plain.exit_code, 0u);
    EXPECT_EQ(plain.out_bytes, reported.out_bytes);
  }
}

// The report ends with the file that ended the run; the mirror is not
// searched for orphans, since tagged files after it were never seen.
TEST_F(Win32CollectReportTest, RunEndedByAFileErrorReportsUpToThatFileAndNoOrphans) {
  MakeDir("src");
  const std::string src = root + "src\\";
  const std::string mirror = root + "labz\\";
  for (const char* name : {"a.c", "b.c", "c.c", "d.c"}) WriteBytes(src + name, "Tag_SC");
  ASSERT_EQ(Run(Quote(src)).exit_code, 0u);
  Change(src + "c.c", "Tag_SC, edited");
  WriteBytes(src + "e.c", "Tag_SC");
  WriteBytes(mirror + "zz.c", "a mirror file of no source");
  WriteBytes(src + "busy.c", "Tag_SC");
  HeldForWriting writer(src + "busy.c");
  ASSERT_TRUE(writer.held());
  const std::string reason = TrimmedSystemText(ERROR_SHARING_VIOLATION);
  const std::string message = "Cannot open file \"" + src + "busy.c\": " + reason;

  // The walk takes the directory in the order the system lists it.
  std::vector<std::string> expected;
  WIN32_FIND_DATAA data;
  HANDLE find = ::FindFirstFileA((src + "*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  do {
    const std::string name = data.cFileName;
    if (name == "." || name == "..") continue;
    if (name == "busy.c") {
      // The report is UTF-8: under 936 the system's text is not ASCII.
      expected.push_back(JsonRecord(src + name, "", "failed", Utf8OfAnsi(reason)));
      break;
    }
    expected.push_back(JsonRecord(src + name, mirror + name,
                                  name == "e.c"   ? "copied"
                                  : name == "c.c" ? "stale"
                                                  : "identical"));
  } while (::FindNextFileA(find, &data));
  ::FindClose(find);

  const ExeResult run =
      Run("--report " + Quote(scratch + "run.jsonl") + " --fail-on-stale " + Quote(src));
  EXPECT_EQ(run.exit_code, 2u);
  // Standard error is in text mode: its lines end in CR LF.
  EXPECT_EQ(run.err, "veltrane-collect: " + message + "\r\n");
  EXPECT_EQ(ReportLines(scratch + "run.jsonl"), expected);
}

// The report is UTF-8 whatever the ANSI code page the program works in.
TEST_F(Win32CollectReportTest, NameOutsideAsciiIsUtf8InTheReport) {
  MakeDir("src");
  const std::string src = root + "src\\";
  const std::string mirror = root + "labz\\";
  // A name of each code page: café (E9 under 1252), 工程籠 (its last byte
  // that of "\" under 936); the system says which it holds.
  struct Name {
    std::wstring wide;
    std::string utf8;
  } const names[] = {
      {L"caf\u00E9.c", "caf\xC3\xA9.c"},
      {L"\u5DE5\u7A0B\u7C60.c", "\xE5\xB7\xA5\xE7\xA8\x8B\xE7\xB1\xA0.c"},
  };
  std::vector<std::string> expected;
  for (const Name& n : names) {
    std::string ansi;
    if (!ExactAnsi(std::u16string(n.wide.begin(), n.wide.end()), ansi)) continue;
    WriteBytesW(Verbatim(src) + n.wide, "Tag_SC");
    expected.push_back(JsonRecord(src + n.utf8, mirror + n.utf8, "copied"));
  }
  ASSERT_FALSE(expected.empty()) << "the code page holds neither name";

  const ExeResult run = Run("--report " + Quote(scratch + "run.jsonl") + " " + Quote(src));
  EXPECT_EQ(run.exit_code, 0u) << run.err;
  for (const Name& n : names) {
    if (IsFile(src + SystemAnsi(std::u16string(n.wide.begin(), n.wide.end())))) {
      EXPECT_EQ(ReadBytesW(Verbatim(mirror) + n.wide), "Tag_SC");
    }
  }
  EXPECT_THAT(ReportLines(scratch + "run.jsonl"), UnorderedElementsAreArray(expected));
}

}  // namespace
}  // namespace veltrane
