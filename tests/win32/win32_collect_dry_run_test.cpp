// veltrane-collect.exe's dry run, which changes nothing, and its summary.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/win32/win32_collect_exe.h"

namespace veltrane {
namespace {

using testing::ExeResult;
using testing::IsDir;
using testing::Quote;
using testing::Rec;
using ::testing::UnorderedElementsAreArray;
using testing::Win32CollectReportTest;
using testing::WriteBytes;

// Starts the console host on small trees and checks what a dry run leaves behind and what the
// summary counts. In the dry-run test PrepareCase builds a tree, then Listing takes a snapshot
// that must still match after each of the two dry runs; the report and the captured output go to
// scratch, outside the listed directory, so they cannot disturb it. The summary test runs the host
// four times on one tree, and the copies made by the first run are what the later ones meet.
TEST_F(Win32CollectReportTest, DryRunChangesNothingAndTellsWhatARunWouldDo) {
  struct Case {
    const char* what;
    bool earlier_run;
    // Paths are relative to the case's directory. Change puts an existing file's old write time
    // back, so the edited a.c must be told stale without a newer time.
    std::vector<std::pair<std::string, std::string>> changes;
    std::vector<std::pair<std::string, std::string>> log;  // line's start, file below src
    // An empty source stands for null in the report: d\b.h lost its tag, so its copy is an orphan,
    // which the log leaves out.
    std::vector<Rec> report;
  } const cases[] = {
      {"first run",
       false,
       {},
       {{"Would copy: ", "a.c"}, {"Would copy: ", "d\\b.h"}},
       {{"src\\a.c", "labz\\a.c", "would-copy"}, {"src\\d\\b.h", "labz\\d\\b.h", "would-copy"}}},
      {"after a run: a stale copy, an untagged source and a new file",
       true,
       {{"src\\a.c", "Tag_SC a, edited"}, {"src\\d\\b.h", "plain b"}, {"src\\d\\f.c", "Tag_SC f"}},
       {{"Exists already: ", "a.c"}, {"Would copy: ", "d\\f.c"}},
       {{"src\\a.c", "labz\\a.c", "stale"},
        {"src\\d\\f.c", "labz\\d\\f.c", "would-copy"},
        {"", "labz\\d\\b.h", "orphan"}}},
  };
  const std::string report = scratch + "dry.jsonl";
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = "case" + std::to_string(++number) + "\\";
    const std::string src = PrepareCase(dir, c.earlier_run, c.changes);
    const std::vector<std::string> before = Listing(root + dir);

    const ExeResult reported = Run("--dry-run --report " + Quote(report) + " " + Quote(src));
    EXPECT_EQ(reported.exit_code, 0u);
    EXPECT_EQ(Listing(root + dir), before);
    EXPECT_EQ(IsDir(root + dir + "labz"), c.earlier_run);
    std::vector<std::string> log;
    for (const auto& [start, rel] : c.log) {
      log.push_back(start + src + "\\" + rel + "  to  " + root + dir + "labz\\" + rel);
    }
    const std::vector<std::string> closing = {
        "Found files have been saved to " + root + dir + "labz\\", "...........Done"};
    // A wrong count ends the test here, since end() - 2 below needs at least the two closing
    // lines.
    ASSERT_EQ(reported.out.size(), log.size() + 2) << ::testing::PrintToString(reported.out);
    EXPECT_THAT(std::vector<std::string>(reported.out.begin(), reported.out.end() - 2),
                UnorderedElementsAreArray(log));
    EXPECT_EQ(std::vector<std::string>(reported.out.end() - 2, reported.out.end()), closing);
    EXPECT_THAT(ReportLines(report), UnorderedElementsAreArray(Expected(dir, c.report)));

    const ExeResult plain = Run("--dry-run " + Quote(src));
    EXPECT_EQ(plain.exit_code, 0u);
    // Asking for a report must not alter standard output by a single byte.
    EXPECT_EQ(plain.out_bytes, reported.out_bytes);
    EXPECT_EQ(Listing(root + dir), before);
  }
}

TEST_F(Win32CollectReportTest, SummaryGoesToStandardErrorOnlyWhenAsked) {
  MakeDir("src");
  const std::string src = root + "src\\";
  WriteBytes(src + "a.c", "Tag_SC");
  WriteBytes(src + "b.h", "Tag_SC");
  WriteBytes(src + "e.c", "plain");
  WriteBytes(src + "notes.md", "Tag_SC");
  // The time, then the read-ahead workers the run ended with, then what
  // the index answered (nothing, for files this new); standard error ends
  // its lines in CR LF.
  const std::string time = "\\d+\\.\\d\\d s, \\d+ workers?, index 0 answered, 3 opened\r\n";

  const ExeResult first = Run("--summary " + Quote(src));
  EXPECT_EQ(first.exit_code, 0u);
  // notes.md is listed but its extension is of no interest, which leaves 3 of 4; e.c has no tag,
  // so 2 are copied.
  const std::string counted =
      "veltrane-collect: 4 files listed, 3 of interest examined, 2 copied, "
      "0 refused (not compared), 0 failed, ";
  ASSERT_EQ(first.err.substr(0, counted.size()), counted) << first.err;
  EXPECT_THAT(first.err.substr(counted.size()), ::testing::MatchesRegex(time));

  // With a report the copies already there are compared, so both count as identical instead of
  // merely refused.
  const ExeResult second =
      Run("--summary --report " + Quote(scratch + "run.csv") + " " + Quote(src));
  EXPECT_EQ(second.exit_code, 0u);
  const std::string compared =
      "veltrane-collect: 4 files listed, 3 of interest examined, 0 copied, "
      "2 identical, 0 stale, 0 failed, 0 orphans, ";
  ASSERT_EQ(second.err.substr(0, compared.size()), compared) << second.err;
  EXPECT_THAT(second.err.substr(compared.size()), ::testing::MatchesRegex(time));
  // The second run is the one to compare with, not the first: both meet a filled mirror, so only
  // the options differ.
  const ExeResult third = Run(Quote(src));
  EXPECT_EQ(third.exit_code, 0u) << third.err;
  EXPECT_EQ(second.out_bytes, third.out_bytes) << third.err;

  const ExeResult plain = Run(Quote(src));
  EXPECT_EQ(plain.exit_code, 0u);
  EXPECT_EQ(plain.err, "");
}

}  // namespace
}  // namespace veltrane
