// The copies of a run, whoever makes them: each mirror directory made in
// one step from the one above it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/collector.h"
#include "engine/run_report.h"
#include "platform/fake/fake_platform.h"
#include "platform/temporary_name.h"
#include "tests/support/fake_run.h"
#include "tests/support/recording_host.h"

namespace veltrane {
namespace {

using Lines = std::vector<std::string>;

class CopyStageTest : public ::testing::TestWithParam<int>, protected testing::FakeRun {
 protected:
  CopyStageTest() { collector.SetReadAheadThreads(GetParam()); }
  using FakeRun::Run;  // not the test's own
};

// Every missing directory above a copy's was tried innermost first, each
// try a failing system call, for every new directory of the mirror.
TEST_P(CopyStageTest, EachMirrorDirectoryIsMadeInOneStepFromTheOneAbove) {
  for (const char* file : {"a\\b\\c\\x.c", "a\\b\\d\\y.c", "a\\e\\z.c", "f\\w.c", "v.c"}) {
    platform.AddFile(std::string("C:\\w\\src\\") + file, "Tag_SC");
  }
  const int before = platform.directory_steps();
  Run();
  EXPECT_EQ(platform.FilesBelow("C:\\w\\labz"),
            (Lines{"a\\b\\c\\x.c", "a\\b\\d\\y.c", "a\\e\\z.c", "f\\w.c", "v.c"}));
  // C:, w, labz, a, b, c for the first; then b\d, e and f, one each.
  EXPECT_EQ(platform.directory_steps() - before, 6 + 3);
}

// What a run left: its log, the report's records and the mirror's files.
struct Outcome {
  Lines log;
  Lines records;
  Lines mirror;
  bool completed = true;
  bool operator==(const Outcome& o) const {
    return log == o.log && records == o.records && mirror == o.mirror && completed == o.completed;
  }
};

void PrintTo(const Outcome& o, std::ostream* os) {
  for (const Lines* lines : {&o.log, &o.records, &o.mirror}) {
    *os << "\n--";
    for (const std::string& line : *lines) *os << "\n  " << line;
  }
  *os << "\ncompleted " << o.completed;
}

// Copies that succeed only slowly, so that a walk with a copier runs far
// ahead of them; every other kind of outcome between them, and the error
// that ends the run at its last file where `error_at_end`.
Outcome RunOver(int read_ahead, bool error_at_end, bool dry_run) {
  FakePlatform platform;
  const std::string src = "C:\\w\\src\\";
  auto slow = [&](const std::string& name) {
    platform.AddFile(src + name, "Tag_SC " + name);
    platform.OnCopy(src + name, [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
  };
  slow("a.c");
  platform.AddFile(src + "b.c", "Tag_SC b");  // refused: its copy stands
  platform.AddFile("C:\\w\\labz\\b.c", "old");
  platform.AddFile(src + "c.c", "Tag_SC c");  // the copy itself fails
  platform.FailCopyTo("C:\\w\\labz\\c.c", kErrorAccessDenied);
  platform.AddFile(src + "p.c", "Tag_SC");  // passed over: a pipe
  platform.SetKind(src + "p.c", EntryKind::kOther);
  slow("q.c");
  // Swept at its first copy, after the walk has left the directory: the
  // leftover goes, the look-alike a source accounts for stays.
  platform.AddFile(src + "old\\k.c", "Tag_SC k");
  platform.AddFile(src + "old\\" + TemporaryName(5), "a source");
  platform.AddFile("C:\\w\\labz\\old\\" + TemporaryName(1), "left");
  platform.AddFile("C:\\w\\labz\\old\\" + TemporaryName(5), "its copy");
  platform.AddFile(src + "sub\\e.c", "Tag_SC e");  // its directory cannot be made
  platform.FailCreateDirectory("C:\\w\\labz\\sub", kErrorAccessDenied);
  platform.AddFile(src + "sub\\n.c", "none");
  slow("sub\\s.c");
  platform.AddFile(src + "f.c", "none");
  slow("g.c");
  platform.AddFile(src + "h.c", "Tag_SC h");
  platform.AddFile(src + "z.c", "Tag_SC z");
  if (error_at_end) platform.FailRead(src + "z.c", kErrorAccessDenied);

  testing::RecordingHost host;
  host.source = "C:\\w\\src";
  Collector collector(platform, host);
  collector.SetReadAheadThreads(read_ahead);
  collector.SetDryRun(dry_run);
  RunReport report(platform, false, true);
  collector.SetObserver(&report);
  Outcome outcome;
  try {
    collector.Button2Click();
  } catch (const FileError& e) {
    outcome.completed = false;
    report.RunFailed(e.path(), e.reason());
    host.AppendLog(e.what());
  }
  report.Finish(collector.Settings(), outcome.completed);
  outcome.log = host.log;
  for (const ReportRecord& r : report.Records()) {
    outcome.records.push_back(r.outcome + " " + r.source + " " + r.mirror + " " + r.reason);
  }
  outcome.mirror = platform.FilesBelow("C:\\w\\labz");
  return outcome;
}

// A copier that told its lines when it was done put them after the walk's
// own "Passed over" lines, the run's error and its last lines, and the
// report's records out of the walk's order.
TEST_P(CopyStageTest, LogReportAndCopiesAreThoseOfARunWithoutWorkers) {
  for (const bool error_at_end : {false, true}) {
    for (const bool dry_run : {false, true}) {
      const Outcome alone = RunOver(0, error_at_end, dry_run);
      ASSERT_GE(alone.log.size(), 9u);
      if (!dry_run) {
        EXPECT_EQ(std::count(alone.log.begin(), alone.log.end(),
                             "Removed an interrupted copy: C:\\w\\labz\\old\\" + TemporaryName(1)),
                  1);
      }
      EXPECT_EQ(RunOver(GetParam(), error_at_end, dry_run), alone)
          << "error at end " << error_at_end << ", dry run " << dry_run;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ReadAhead, CopyStageTest, ::testing::Values(0, 1, 8, -1));

}  // namespace
}  // namespace veltrane
