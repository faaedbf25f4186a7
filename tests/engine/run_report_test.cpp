// The run's account on the fake platform: one tree, run after run, as a
// collection is re-run while more files get tagged.

#include "engine/run_report.h"

#include <gtest/gtest.h>

#include "platform/fake_platform.h"
#include "tests/support/recording_host.h"

namespace veltrane {
namespace {

using Lines = std::vector<std::string>;

// "outcome source -> mirror (reason)", one per record, for readable failures.
Lines Describe(const RunReport& report) {
  Lines lines;
  for (const auto& r : report.Records()) {
    lines.push_back(r.outcome + " " + r.source + " -> " + r.mirror +
                    (r.reason.empty() ? "" : " (" + r.reason + ")"));
  }
  return lines;
}

class RunReportTest : public ::testing::Test {
 protected:
  RunReportTest() {
    platform.AddFile("C:\\w\\src\\a.c", "Tag_SC a");
    platform.AddFile("C:\\w\\src\\d\\b.h", "Tag_SC b");
    platform.AddFile("C:\\w\\src\\n.c", "none");
    platform.AddFile("C:\\w\\src\\x.o", "Tag_SC");
  }

  // One run with a fresh report; the log is kept in `host`.
  RunReport Run(bool compare = true, bool untagged = false, bool dry_run = false) {
    RunReport report(platform, compare, untagged);
    testing::RecordingHost h;
    h.source = "C:\\w\\src";
    Collector collector(platform, h);
    collector.SetObserver(&report);
    collector.SetDryRun(dry_run);
    bool completed = true;
    try {
      collector.Button2Click();
    } catch (const FileError& e) {
      completed = false;
      report.RunFailed(e.path(), e.reason());
    }
    report.Finish(collector.Settings(), completed);
    log = h.log;
    return report;
  }

  FakePlatform platform;
  Lines log;
};

TEST_F(RunReportTest, FirstRunSecondRunEditedAndUntaggedSources) {
  RunReport first = Run();
  EXPECT_EQ(Describe(first), (Lines{"copied C:\\w\\src\\a.c -> C:\\w\\labz\\a.c",
                                    "copied C:\\w\\src\\d\\b.h -> C:\\w\\labz\\d\\b.h"}));
  EXPECT_EQ(first.Counts().files_listed, 4u);
  EXPECT_EQ(first.Counts().examined, 3u);

  EXPECT_EQ(Describe(Run()), (Lines{"identical C:\\w\\src\\a.c -> C:\\w\\labz\\a.c",
                                    "identical C:\\w\\src\\d\\b.h -> C:\\w\\labz\\d\\b.h"}));

  platform.AddFile("C:\\w\\src\\a.c", "Tag_SC a, edited");  // stale, and a longer file
  platform.AddFile("C:\\w\\src\\d\\b.h", "untagged");       // its copy is an orphan now
  platform.AddFile("C:\\w\\labz\\d\\~vtn-1.partial", "");   // a leftover is no orphan
  RunReport third = Run();
  EXPECT_EQ(Describe(third),
            (Lines{"stale C:\\w\\src\\a.c -> C:\\w\\labz\\a.c", "orphan  -> C:\\w\\labz\\d\\b.h"}));
  EXPECT_EQ(third.Counts().stale, 1u);
  EXPECT_EQ(third.Counts().orphans, 1u);

  // Same size, other bytes: still stale.
  platform.AddFile("C:\\w\\src\\a.c", "Tag_SC a, editeD");
  platform.AddFile("C:\\w\\labz\\a.c", "Tag_SC a, edited");
  EXPECT_EQ(Describe(Run(true, true)),
            (Lines{"stale C:\\w\\src\\a.c -> C:\\w\\labz\\a.c", "not-tagged C:\\w\\src\\d\\b.h -> ",
                   "not-tagged C:\\w\\src\\n.c -> ", "orphan  -> C:\\w\\labz\\d\\b.h"}));
}

TEST_F(RunReportTest, DryRunMakesNothingAndSaysWhatItWouldDo) {
  platform.AddFile("C:\\w\\labz\\a.c", "Tag_SC a");
  RunReport report = Run(true, false, true);
  EXPECT_EQ(Describe(report), (Lines{"identical C:\\w\\src\\a.c -> C:\\w\\labz\\a.c",
                                     "would-copy C:\\w\\src\\d\\b.h -> C:\\w\\labz\\d\\b.h"}));
  EXPECT_EQ(log, (Lines{"Exists already: C:\\w\\src\\a.c  to  C:\\w\\labz\\a.c",
                        "Would copy: C:\\w\\src\\d\\b.h  to  C:\\w\\labz\\d\\b.h",
                        "Found files have been saved to C:\\w\\labz\\", "...........Done"}));
  EXPECT_FALSE(platform.IsDir("C:\\w\\labz\\d"));
  EXPECT_EQ(platform.copies_attempted(), 0);
  EXPECT_EQ(platform.directories_created(), 0);
}

TEST_F(RunReportTest, RunEndedByAFileErrorIsReportedUpToThatFileWithoutOrphans) {
  platform.AddFile("C:\\w\\labz\\old.c", "Tag_SC");
  platform.FailOpen("C:\\w\\src\\n.c", kErrorAccessDenied);
  RunReport report = Run();
  EXPECT_EQ(Describe(report), (Lines{"copied C:\\w\\src\\a.c -> C:\\w\\labz\\a.c",
                                     "copied C:\\w\\src\\d\\b.h -> C:\\w\\labz\\d\\b.h",
                                     "failed C:\\w\\src\\n.c ->  (Fake: access is denied)"}));
}

TEST_F(RunReportTest, FailedCopiesKeepTheirReasonAndUncomparedRefusalsAreOnlyCounted) {
  platform.FailCopyTo("C:\\w\\labz\\d\\b.h", kErrorAccessDenied);
  platform.AddFile("C:\\w\\labz\\a.c", "Tag_SC a");
  EXPECT_EQ(Describe(Run()), (Lines{"identical C:\\w\\src\\a.c -> C:\\w\\labz\\a.c",
                                    "failed C:\\w\\src\\d\\b.h -> C:\\w\\labz\\d\\b.h (Fake: "
                                    "access is denied)"}));
  RunReport uncompared = Run(false);
  EXPECT_EQ(uncompared.Counts().refused, 2u);
  EXPECT_EQ(uncompared.Counts().identical, 0u);
  EXPECT_EQ(uncompared.Counts().orphans, 0u);
}

}  // namespace
}  // namespace veltrane
