// The run's account on the fake platform: one tree, run after run, as a
// collection is re-run while more files get tagged.

#include "engine/run_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/collector.h"
#include "platform/fake/fake_platform.h"
#include "platform/temporary_name.h"
#include "tests/support/recording_host.h"

namespace veltrane {
namespace {

using Lines = std::vector<std::string>;

// "outcome source -> mirror (reason)", one per record, for readable failures.
Lines Describe(const RunReport& report) {
  Lines lines;
  for (const auto& r : report.Records()) {
    // An empty source or mirror still leaves its blanks around the arrow: an orphan reads "orphan
    // -> path" with two spaces, a not-tagged file ends in "-> ". Only an empty reason drops out
    // whole, brackets included.
    lines.push_back(r.outcome + " " + r.source + " -> " + r.mirror +
                    (r.reason.empty() ? "" : " (" + r.reason + ")"));
  }
  return lines;
}

// The platform lives as long as the test while report, host and collector are new for each Run, so
// each run finds the mirror as the runs before it left it.
class RunReportTest : public ::testing::Test {
 protected:
  RunReportTest() {
    // Two files hold the marker under examined names; n.c is examined without holding it, and x.o
    // holds it but is never examined because of its extension.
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
    // The collector keeps reporting to this object during the run, so it is attached before the
    // click and declared first, to outlive the collector.
    collector.SetObserver(&report);
    collector.SetDryRun(dry_run);
    bool completed = true;
    // A FileError ends the run early. It is caught here so that the report can still be finished,
    // with the failed file recorded before Finish and completed false.
    try {
      collector.Button2Click();
    } catch (const FileError& e) {
      completed = false;
      report.RunFailed(e.path(), e.reason());
    }
    report.Finish(collector.Settings(), completed);
    // The host goes away on return, so its log is kept in the fixture. The next Run replaces it; a
    // test comparing two logs has to copy the first.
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
  // Listed are a.c, b.h, n.c and x.o; examined are all but x.o. n.c counts as examined yet has no
  // record, as untagged files were not asked for.
  EXPECT_EQ(first.Counts().files_listed, 4u);
  EXPECT_EQ(first.Counts().examined, 3u);

  // The copies of the first run are in the way now. With compare on, a file that exists already is
  // reported by its contents, here identical, instead of as refused.
  EXPECT_EQ(Describe(Run()), (Lines{"identical C:\\w\\src\\a.c -> C:\\w\\labz\\a.c",
                                    "identical C:\\w\\src\\d\\b.h -> C:\\w\\labz\\d\\b.h"}));

  platform.AddFile("C:\\w\\src\\a.c", "Tag_SC a, edited");  // stale, and a longer file
  platform.AddFile("C:\\w\\src\\d\\b.h", "untagged");       // its copy is an orphan now
  // A leftover that stays (another run still writes it) is no orphan; a
  // file that merely looks like one is.
  const std::string live = "C:\\w\\labz\\d\\" + TemporaryName(7);
  platform.AddFile(live, "");
  // Unheld, a file with such a name would be swept by the run as an interrupted copy and be gone
  // before the report looks at the mirror.
  platform.HoldTemporary(live);
  platform.AddFile("C:\\w\\labz\\d\\~vtn-1.partial", "");
  RunReport third = Run();
  // The walk's records come first, then those of the mirror's files. b.h has no record as a source
  // here, only its old copy has one.
  EXPECT_EQ(Describe(third),
            (Lines{"stale C:\\w\\src\\a.c -> C:\\w\\labz\\a.c", "orphan  -> C:\\w\\labz\\d\\b.h",
                   "leftover  -> " + live, "orphan  -> C:\\w\\labz\\d\\~vtn-1.partial"}));
  EXPECT_EQ(third.Counts().stale, 1u);
  // The two are b.h and the look-alike; the leftover is not among them.
  EXPECT_EQ(third.Counts().orphans, 2u);

  // Same size, other bytes: still stale.
  platform.AddFile("C:\\w\\src\\a.c", "Tag_SC a, editeD");
  // The run does not overwrite a mirror file, so the copy is set by hand. Both texts are 16 bytes
  // and differ in the last letter only: comparing sizes alone would call them identical.
  platform.AddFile("C:\\w\\labz\\a.c", "Tag_SC a, edited");
  // Asking for untagged files adds b.h and n.c, with no mirror path. x.o still has no record, as
  // it was not examined.
  EXPECT_EQ(Describe(Run(true, true)),
            (Lines{"stale C:\\w\\src\\a.c -> C:\\w\\labz\\a.c", "not-tagged C:\\w\\src\\d\\b.h -> ",
                   "not-tagged C:\\w\\src\\n.c -> ", "orphan  -> C:\\w\\labz\\d\\b.h",
                   "leftover  -> " + live, "orphan  -> C:\\w\\labz\\d\\~vtn-1.partial"}));
}

// Whether a source accounts for a mirror file is known only where the walk
// listed the source's directory whole.
TEST_F(RunReportTest, MirrorFilesBelowWhatThePassedOverAreUnverifiedNotOrphans) {
  platform.AddFile("C:\\w\\src\\locked\\a.c", "Tag_SC");
  platform.AddFile("C:\\w\\labz\\locked\\a.c", "Tag_SC");
  // No source is set up for this one, but its directory lies below the one that cannot be listed,
  // so nothing can be said of it either.
  platform.AddFile("C:\\w\\labz\\locked\\deep\\b.c", "Tag_SC");
  // C:\w\src itself is listed and shows no "gone", which is enough to call this an orphan.
  platform.AddFile("C:\\w\\labz\\gone\\c.c", "Tag_SC");
  platform.AddFile("C:\\w\\src\\unreadable.c", "Tag_SC");
  platform.AddFile("C:\\w\\labz\\unreadable.c", "Tag_SC");
  platform.FailList("C:\\w\\src\\locked\\", kErrorAccessDenied);
  // An entry whose name fails casts doubt on its own mirror path only: gone\c.c beside it remains
  // an orphan.
  platform.SetNameError("C:\\w\\src\\unreadable.c", kErrorNoUnicodeTranslation);
  RunReport report = Run();
  const Lines records = Describe(report);
  const Lines expected = {
      "unverified  -> C:\\w\\labz\\locked\\a.c (its source was passed over)",
      "unverified  -> C:\\w\\labz\\locked\\deep\\b.c (its source was passed over)",
      "orphan  -> C:\\w\\labz\\gone\\c.c",
      "unverified  -> C:\\w\\labz\\unreadable.c (its source was passed over)"};
  // Looked up one by one, since the records of the ordinary copies stand among these. The count
  // below then rules out further orphans.
  for (const std::string& line : expected) {
    EXPECT_NE(std::find(records.begin(), records.end(), line), records.end()) << line;
  }
  EXPECT_EQ(report.Counts().orphans, 1u);
}

TEST_F(RunReportTest, DryRunMakesNothingAndSaysWhatItWouldDo) {
  platform.AddFile("C:\\w\\labz\\a.c", "Tag_SC a");
  RunReport report = Run(true, false, true);
  EXPECT_EQ(Describe(report), (Lines{"identical C:\\w\\src\\a.c -> C:\\w\\labz\\a.c",
                                     "would-copy C:\\w\\src\\d\\b.h -> C:\\w\\labz\\d\\b.h"}));
  // The log tells only that the file exists; that it is identical is found by the report's
  // comparison.
  EXPECT_EQ(log, (Lines{"Exists already: C:\\w\\src\\a.c  to  C:\\w\\labz\\a.c",
                        "Would copy: C:\\w\\src\\d\\b.h  to  C:\\w\\labz\\d\\b.h",
                        "Found files have been saved to C:\\w\\labz\\", "...........Done"}));
  EXPECT_FALSE(platform.IsDir("C:\\w\\labz\\d"));
  // Not even an attempt may be made: a copy tried and refused would leave the mirror unchanged
  // too, but would show here.
  EXPECT_EQ(platform.copies_attempted(), 0);
  EXPECT_EQ(platform.directories_created(), 0);
}

// The dry run used to ask by following links, and never about the mirror's
// directories: it said "Would copy" where the run then refused or failed.
TEST_F(RunReportTest, DryRunPredictsTheRunsRefusalsAndFailures) {
  // Asked through the link, nothing is there; yet the name is taken, and a copy to it is refused.
  platform.AddLink("C:\\w\\labz\\a.c", "C:\\nowhere");
  platform.AddFile("C:\\w\\labz\\d", "a file where a directory must go");
  Run(true, false, true);
  const Lines dry = log;
  EXPECT_EQ(dry, (Lines{"Exists already: C:\\w\\src\\a.c  to  C:\\w\\labz\\a.c",
                        "Would fail (Fake: the path is not there): C:\\w\\src\\d\\b.h  to  "
                        "C:\\w\\labz\\d\\b.h",
                        "Found files have been saved to C:\\w\\labz\\", "...........Done"}));
  // The dry run changed nothing, so the real run meets the same link and the same file in the way,
  // and must fail on the same two copies.
  Run();
  EXPECT_EQ(log,
            (Lines{"Error in copy: Fake: the file exists", "C:\\w\\src\\a.c  to  C:\\w\\labz\\a.c",
                   "Error in copy: Fake: the path is not there",
                   "C:\\w\\src\\d\\b.h  to  C:\\w\\labz\\d\\b.h",
                   "Found files have been saved to C:\\w\\labz\\", "...........Done"}));
}

TEST_F(RunReportTest, RunEndedByAFileErrorIsReportedUpToThatFileWithoutOrphans) {
  // This would be an orphan after a completed run. After a broken one its source might simply not
  // have been reached, so it gets no record.
  platform.AddFile("C:\\w\\labz\\old.c", "Tag_SC");
  platform.FailOpen("C:\\w\\src\\n.c", kErrorAccessDenied);
  RunReport report = Run();
  EXPECT_EQ(Describe(report), (Lines{"copied C:\\w\\src\\a.c -> C:\\w\\labz\\a.c",
                                     "copied C:\\w\\src\\d\\b.h -> C:\\w\\labz\\d\\b.h",
                                     "failed C:\\w\\src\\n.c ->  (Fake: access is denied)"}));
}

// Every copy's outcome is counted as the report names it: a copy that
// failed is never counted as refused, compared or not.
TEST(RunReportCounts, EachCopyOutcomeIsCountedAsItsRecordSays) {
  constexpr std::uint32_t kDiskFull = 112;
  struct Case {
    const char* what;
    std::function<void(FakePlatform&)> arrange;
    bool compare;
    bool dry_run;
    const char* outcome;  // of the one tagged file's record, compared or not
    // Counters not named in a case stay zero and are compared as well, so an outcome counted
    // twice, under two names, fails the test.
    ReportCounts counts;  // copied, identical, stale, refused and failed only
  };
  const auto copy_there = [](FakePlatform& p) { p.AddFile("C:\\w\\labz\\d\\a.c", "Tag_SC"); };
  const auto edited_there = [](FakePlatform& p) {
    p.AddFile("C:\\w\\labz\\d\\a.c", "Tag_SC, old");
  };
  const auto disk_full = [](FakePlatform& p) { p.FailCopyTo("C:\\w\\labz\\d\\a.c", kDiskFull); };
  const auto file_in_the_way = [](FakePlatform& p) { p.AddFile("C:\\w\\labz\\d", "in the way"); };
  const auto nothing = [](FakePlatform&) {};
  // The same existing copy gives refused, or identical once compared, while a failure stays failed
  // either way. A dry run's would-copy is counted under copied.
  const std::vector<Case> cases = {
      {"copied", nothing, false, false, "copied", {.copied = 1}},
      {"refused, not compared", copy_there, false, false, "refused", {.refused = 1}},
      {"refused, identical", copy_there, true, false, "identical", {.identical = 1}},
      {"refused, stale", edited_there, true, false, "stale", {.stale = 1}},
      {"failed, not compared", disk_full, false, false, "failed", {.failed = 1}},
      {"failed, compared", disk_full, true, false, "failed", {.failed = 1}},
      {"directory not made", file_in_the_way, false, false, "failed", {.failed = 1}},
      {"would copy", nothing, false, true, "would-copy", {.copied = 1}},
      {"exists already", copy_there, false, true, "refused", {.refused = 1}},
      {"would fail", file_in_the_way, false, true, "failed", {.failed = 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform platform;
    platform.AddFile("C:\\w\\src\\d\\a.c", "Tag_SC");
    c.arrange(platform);
    RunReport report(platform, c.compare, false);
    testing::RecordingHost host;
    host.source = "C:\\w\\src";
    Collector collector(platform, host);
    collector.SetObserver(&report);
    collector.SetDryRun(c.dry_run);
    collector.Button2Click();
    report.Finish(collector.Settings(), true);
    // Stops the test here, as the next line takes the first record. It also shows that the file in
    // the way gets no record of its own.
    ASSERT_EQ(report.Records().size(), 1u);
    EXPECT_EQ(report.Records()[0].outcome, c.outcome);
    const ReportCounts& got = report.Counts();
    EXPECT_EQ(got.copied, c.counts.copied);
    EXPECT_EQ(got.identical, c.counts.identical);
    EXPECT_EQ(got.stale, c.counts.stale);
    EXPECT_EQ(got.refused, c.counts.refused);
    EXPECT_EQ(got.failed, c.counts.failed);
  }
}

TEST_F(RunReportTest, FailedCopiesKeepTheirReason) {
  platform.FailCopyTo("C:\\w\\labz\\d\\b.h", kErrorAccessDenied);
  platform.AddFile("C:\\w\\labz\\a.c", "Tag_SC a");
  // Both rounds use one platform: the failure stays set and a.c is never overwritten, so only
  // compare differs. Comparing replaces the refusal and its reason; the failure keeps its own.
  for (const bool compare : {true, false}) {
    EXPECT_EQ(
        Describe(Run(compare)),
        (Lines{compare ? "identical C:\\w\\src\\a.c -> C:\\w\\labz\\a.c"
                       : "refused C:\\w\\src\\a.c -> C:\\w\\labz\\a.c (Fake: the file exists)",
               "failed C:\\w\\src\\d\\b.h -> C:\\w\\labz\\d\\b.h (Fake: "
               "access is denied)"}));
  }
}

// The work after the run gives way between its pieces, so the host can
// stop it there: in a long comparison between two chunks, and in the
// mirror's walk for orphans.
TEST_F(RunReportTest, WorkAfterTheRunGivesWaySoTheHostCanStopIt) {
  // Over a mebibyte, so that comparing the two equal files takes more than one chunk.
  const std::string big = "Tag_SC" + std::string(std::size_t{1} << 20, '.');
  struct Case {
    const char* phase;
    std::vector<std::pair<std::string, std::string>> files;
    // Which call to give way throws: with 3, two return and the third stops the work. Were there
    // fewer calls, Finish would return and the test fail.
    int stop_at;
  } const cases[] = {
      {"comparing", {{"C:\\w\\src\\big.c", big}, {"C:\\w\\labz\\big.c", big}}, 3},
      {"walking the mirror", {{"C:\\w\\labz\\old\\o.c", "Tag_SC"}}, 2},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.AddFile("C:\\w\\src\\a.c", "Tag_SC a");
    for (const auto& [path, bytes] : c.files) fake.AddFile(path, bytes);
    RunReport report(fake, true, false);
    testing::RecordingHost h;
    h.source = "C:\\w\\src";
    Collector collector(fake, h);
    collector.SetObserver(&report);
    collector.Button2Click();
    struct Stop {};
    int calls = 0;
    // Set only after the run, so the calls counted are those made by Finish. An exception thrown
    // here must pass through Finish to its caller.
    report.SetGiveWay([&] {
      if (++calls == c.stop_at) throw Stop{};
    });
    EXPECT_THROW(report.Finish(collector.Settings(), true), Stop) << c.phase;
  }
}

}  // namespace
}  // namespace veltrane
