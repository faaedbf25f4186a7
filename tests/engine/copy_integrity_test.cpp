// A copy is the file that was examined, whole, or nothing: a tagged file
// changed or replaced after its examination, or while its copy runs, is
// not published, however many workers read ahead, and the log says why.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/collector.h"
#include "engine/run_report.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/recording_host.h"

namespace veltrane {
namespace {

using Lines = std::vector<std::string>;

const std::string kSaved = "Found files have been saved to C:\\w\\labz\\";
const std::string kDone = "...........Done";
const std::string kFrom = "C:\\w\\src\\d\\t.c";
const std::string kChanged =
    "Not copied, it changed after it was examined: C:\\w\\src\\d\\t.c  to  C:\\w\\labz\\d\\t.c";

// The fake, keeping no file open for its copy beyond the walk's own: every
// copy of a worker's answer opens its file again.
class KeepingNone : public FakePlatform {
 public:
  std::size_t FilesToKeepOpen() const override { return 0; }
};

struct Change {
  const char* what;
  // Installs the change on `p` (the hooks run once).
  std::function<void(FakePlatform& p)> install;
  bool copied;  // the examined text reaches the mirror
  // Where the copy opens the file again: what it finds there instead, when
  // that is no disk file (the examination's wording).
  const char* reopened_reason = nullptr;
};

const std::vector<Change>& Changes() {
  static const std::vector<Change> changes = {
      {"untouched", [](FakePlatform&) {}, true},
      {"rewritten untagged before the copy",
       [](FakePlatform& p) {
         p.OnCopy(kFrom, [&p] {
           p.SetClock(p.Clock() + 1);
           p.Rewrite(kFrom, "no marker now");
         });
       },
       false},
      {"rewritten at the same size before the copy",
       [](FakePlatform& p) {
         p.OnCopy(kFrom, [&p] {
           p.SetClock(p.Clock() + 1);
           p.Rewrite(kFrom, "Tag_XX here");
         });
       },
       false},
      {"rewritten while the copy runs",
       [](FakePlatform& p) {
         p.DuringCopy(kFrom, [&p] {
           p.SetClock(p.Clock() + 1);
           p.Rewrite(kFrom, "half new");
         });
       },
       false},
      {"replaced by an untagged file",
       [](FakePlatform& p) {
         p.OnCopy(kFrom, [&p] {
           p.Remove(kFrom);
           p.AddFile(kFrom, "untagged");
         });
       },
       false},
      {"replaced by a pipe",
       [](FakePlatform& p) {
         p.OnCopy(kFrom, [&p] {
           p.Remove(kFrom);
           p.AddFile(kFrom, "");
           p.SetKind(kFrom, EntryKind::kOther);
         });
       },
       false, "not a disk file"},
  };
  return changes;
}

template <typename Fake>
void CheckChanges(int threads, bool reopened) {
  for (const Change& change : Changes()) {
    SCOPED_TRACE(std::string(change.what) + ", read-ahead " + std::to_string(threads));
    Fake platform;
    platform.SetClock(1000);
    platform.AddFile("C:\\w\\src\\a.c", "Tag_SC a");
    platform.AddFile(kFrom, "Tag_SC text");
    platform.AddFile("C:\\w\\src\\z.c", "Tag_SC z");
    change.install(platform);
    testing::RecordingHost host;
    Collector collector(platform, host);
    RunReport report(platform, false, false);
    collector.SetObserver(&report);
    collector.SetReadAheadThreads(threads);
    host.source = "C:\\w\\src";
    collector.Button2Click();
    const char* failure = reopened ? change.reopened_reason : nullptr;
    // Where the walk overtakes the workers it examines the file itself and
    // keeps that open file: the copy then reads it, and the change shows
    // as one, as without workers.
    if (failure && host.log == Lines{kChanged, kSaved, kDone}) failure = nullptr;
    if (change.copied) {
      EXPECT_EQ(host.log, (Lines{kSaved, kDone}));
    } else if (failure) {
      EXPECT_EQ(host.log, (Lines{std::string("Error in copy: ") + failure,
                                 kFrom + "  to  C:\\w\\labz\\d\\t.c", kSaved, kDone}));
    } else {
      EXPECT_EQ(host.log, (Lines{kChanged, kSaved, kDone}));
    }
    if (change.copied) {
      EXPECT_EQ(platform.FileContent("C:\\w\\labz\\d\\t.c"), "Tag_SC text");
    } else {
      EXPECT_FALSE(platform.EntryExists("C:\\w\\labz\\d\\t.c"));
    }
    // Nothing else lands, no temporary either; the other copies are made.
    EXPECT_EQ(platform.FilesBelow("C:\\w\\labz"),
              change.copied ? (Lines{"a.c", "d\\t.c", "z.c"}) : (Lines{"a.c", "z.c"}));
    report.Finish(collector.Settings(), true);
    bool reported = false;
    for (const ReportRecord& record : report.Records()) {
      if (record.source != kFrom) continue;
      reported = true;
      EXPECT_EQ(record.outcome, change.copied ? "copied" : failure ? "failed" : "changed");
      EXPECT_EQ(record.reason, change.copied ? ""
                               : failure     ? failure
                                             : "it changed after it was examined");
    }
    EXPECT_TRUE(reported);
  }
}

TEST(CopyIntegrity, AFileChangedAfterItsExaminationIsNotCopied) {
  // 0: the walk's own examination; 1, 8: a worker's; -1: as many as pay.
  for (const int threads : {0, 1, 8, -1}) CheckChanges<FakePlatform>(threads, false);
}

TEST(CopyIntegrity, AFileOpenedAgainForItsCopyMustBeTheOneExamined) {
  for (const int threads : {1, 8}) CheckChanges<KeepingNone>(threads, true);
}

// A tagged file the index answers is not opened by its examination: its
// copy opens it, and what it finds must be the file the index knew.
TEST(CopyIntegrity, AFileTheIndexAnsweredMustStillBeTheOneItKnew) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced before its copy" : "unchanged");
    FakePlatform platform;
    platform.SetClock(1000 * kSecond);
    platform.AddFile(kFrom, "Tag_SC text");
    const auto run = [&] {
      testing::RecordingHost host;
      Collector collector(platform, host);
      collector.SetIndexDirectory("C:\\cache", "1.0.0");
      host.source = "C:\\w\\src";
      collector.Button2Click();
      return std::make_pair(host.log, collector.LastIndexUse().recalled);
    };
    platform.SetClock(1010 * kSecond);
    run();
    // The copy is gone; the index still answers for the file.
    platform.Remove("C:\\w\\labz\\d\\t.c");
    if (replaced) {
      platform.OnCopy(kFrom, [&platform] {
        platform.Remove(kFrom);
        platform.AddFile(kFrom, "untagged, and no longer");
      });
    }
    const auto [log, recalled] = run();
    EXPECT_EQ(recalled, 1u);
    EXPECT_EQ(log, replaced ? (Lines{kChanged, kSaved, kDone}) : (Lines{kSaved, kDone}));
    EXPECT_EQ(platform.FileContent("C:\\w\\labz\\d\\t.c"),
              replaced ? std::nullopt : std::optional<std::string>("Tag_SC text"));
  }
}

// Where the copy opens the file itself, it words the reason as the
// examination does.
TEST(CopyIntegrity, ACopyOfWhatIsNoDiskFileSaysSo) {
  FakePlatform platform;
  platform.AddFile("C:\\w\\src\\p.c", "");
  platform.SetKind("C:\\w\\src\\p.c", EntryKind::kOther);
  testing::RecordingHost host;
  Collector collector(platform, host);
  host.source = "C:\\w\\nothing";
  collector.Button2Click();
  host.source = "C:\\w\\src";
  collector.Button2Click();
  host.log.clear();
  collector.CopyToMirror("C:\\w\\src\\", "p.c");
  EXPECT_EQ(host.log,
            (Lines{"Error in copy: not a disk file", "C:\\w\\src\\p.c  to  C:\\w\\labz\\p.c"}));
}

}  // namespace
}  // namespace veltrane
