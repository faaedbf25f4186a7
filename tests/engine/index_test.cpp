/*
 * Tests the index that lets a repeated run reuse its earlier answer on whether a file holds the
 * marker, first by itself and then through the collector. An index is filled by Begin and Record,
 * or by Keep from an earlier index, turned into bytes by Serialize and read back by Load; Recall
 * then answers for a path whose facts still match. Load also takes the key, the time and the
 * version, and returns why it ignored the bytes. The later tests run a Collector on a fake
 * platform whose clock they move by hand, so the index passes between runs through the fake's file
 * system.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/collection_index.h"
#include "engine/collector.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/recording_host.h"

namespace veltrane {
namespace {

// Times count nanoseconds, so kStart is 1.7e18, which still fits a signed 64-bit integer.
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kStart = 1'700'000'000 * kSecond;
const IndexKey kKey{"C:\\w\\src\\", "Tag_SC", ".c;.h"};

// The change time is 7 ns after the write time, so the two are never equal and a mix-up between
// them would not match.
FileFacts Facts(std::uint64_t size, std::int64_t written) {
  FileFacts facts;
  facts.known = true;
  facts.size = size;
  facts.write_time = written;
  facts.change_time = written + 7;
  facts.volume = 3;
  facts.index_high = 1;
  facts.index_low = 99;
  return facts;
}

// Both files were last written 60 seconds before Begin, old enough for Record to keep them; one
// answer is true and the other false.
std::string SavedIndex(const char* version = "1.0.0") {
  CollectionIndex index;
  index.Begin(kStart);
  index.Record("a\\one.c", Facts(10, kStart - 60 * kSecond), true);
  index.Record("a\\two.c", Facts(20, kStart - 60 * kSecond), false);
  return index.Serialize(kKey, version);
}

TEST(CollectionIndex, GivesBackRecordedAnswersOnlyForTheVeryFacts) {
  CollectionIndex index;
  ASSERT_EQ(index.Load(SavedIndex(), kKey, kStart, "1.0.0"), CollectionIndex::Ignored::kNone);
  const FileFacts same = Facts(10, kStart - 60 * kSecond);
  // Recall has three outcomes: true and false are recorded answers, while nullopt means that none
  // applies and the file has to be examined.
  EXPECT_EQ(index.Recall("a\\one.c", same), true);
  EXPECT_EQ(index.Recall("a\\two.c", Facts(20, kStart - 60 * kSecond)), false);
  EXPECT_EQ(index.Recall("a\\three.c", same), std::nullopt);

  // Each entry alters one fact and leaves the rest equal, so a comparison that skipped that field
  // would still return the old answer and fail here.
  const std::function<void(FileFacts&)> changes[] = {
      [](FileFacts& f) { f.size += 1; },        [](FileFacts& f) { f.write_time += 100; },
      [](FileFacts& f) { f.change_time += 1; }, [](FileFacts& f) { f.volume += 1; },
      [](FileFacts& f) { f.index_high += 1; },  [](FileFacts& f) { f.index_low += 1; },
      [](FileFacts& f) { f.known = false; },
  };
  for (const auto& change : changes) {
    FileFacts now = same;
    change(now);
    EXPECT_EQ(index.Recall("a\\one.c", now), std::nullopt);
  }
}

TEST(CollectionIndex, IgnoresWhatIsNotWholeOrNotItsOwn) {
  const std::string good = SavedIndex();
  struct Case {
    const char* what;
    std::string bytes;
    IndexKey key;
    std::int64_t now;
    const char* version;
    CollectionIndex::Ignored why;
  };
  // Each key differs from kKey in one part alone. The other marker and list are beginnings of the
  // real ones ("Tag_S" of "Tag_SC", ".c" of ".c;.h"), so comparing only a prefix would wrongly
  // accept them.
  const IndexKey other_source{"C:\\w\\other\\", "Tag_SC", ".c;.h"};
  const IndexKey other_tag{"C:\\w\\src\\", "Tag_S", ".c;.h"};
  const IndexKey other_list{"C:\\w\\src\\", "Tag_SC", ".c"};
  std::string flipped = good;
  // Flipping the lowest bit of the middle byte keeps the length, so only a check of the content
  // can notice it.
  flipped[flipped.size() / 2] ^= 0x01;
  const Case cases[] = {
      {"empty", "", kKey, kStart, "1.0.0", CollectionIndex::Ignored::kDamaged},
      {"cut short", good.substr(0, good.size() - 3), kKey, kStart, "1.0.0",
       CollectionIndex::Ignored::kDamaged},
      {"one bit changed", flipped, kKey, kStart, "1.0.0", CollectionIndex::Ignored::kDamaged},
      {"longer", good + "x", kKey, kStart, "1.0.0", CollectionIndex::Ignored::kDamaged},
      {"another source", good, other_source, kStart, "1.0.0", CollectionIndex::Ignored::kForeign},
      {"another marker", good, other_tag, kStart, "1.0.0", CollectionIndex::Ignored::kForeign},
      {"another list", good, other_list, kStart, "1.0.0", CollectionIndex::Ignored::kForeign},
      {"another version", good, kKey, kStart, "1.0.1", CollectionIndex::Ignored::kOtherVersion},
      // A patch release's version begins with the one before it.
      {"the version before", SavedIndex("1.1"), kKey, kStart, "1.1.1",
       CollectionIndex::Ignored::kOtherVersion},
      {"the clock went back", good, kKey, kStart - 1, "1.0.0",
       CollectionIndex::Ignored::kClockWentBack},
  };
  for (const Case& c : cases) {
    CollectionIndex index;
    EXPECT_EQ(index.Load(c.bytes, c.key, c.now, c.version), c.why) << c.what;
    // An ignored index must leave nothing behind, or a later Recall could answer from bytes that
    // were refused.
    EXPECT_EQ(index.Size(), 0u) << c.what;
  }
  // Every cut of a whole index is told, none read past its end.
  for (std::size_t size = 0; size < good.size(); ++size) {
    // The loop stops one short of the full size, since the whole index would load.
    CollectionIndex index;
    EXPECT_EQ(index.Load(good.substr(0, size), kKey, kStart, "1.0.0"),
              CollectionIndex::Ignored::kDamaged)
        << size;
  }
}

// With Begin at kStart, a file written 3 seconds before is kept and one written 1 second before is
// not. A file changed again that soon could keep the same times, and its old answer would then be
// recalled.
TEST(CollectionIndex, LeavesOutFilesChangedTooCloseToTheRecording) {
  CollectionIndex index;
  index.Begin(kStart);
  index.Record("old.c", Facts(1, kStart - 3 * kSecond), true);
  index.Record("written.c", Facts(1, kStart - kSecond), true);
  FileFacts touched = Facts(1, kStart - 60 * kSecond);
  // Written a minute ago but changed half a second ago: the change time alone is enough to leave
  // the file out.
  touched.change_time = kStart - kSecond / 2;
  index.Record("touched.c", touched, true);
  index.Record("later.c", Facts(1, kStart + kSecond), true);
  EXPECT_EQ(index.Size(), 1u);
  CollectionIndex loaded;
  ASSERT_EQ(loaded.Load(index.Serialize(kKey, "v"), kKey, kStart, "v"),
            CollectionIndex::Ignored::kNone);
  EXPECT_EQ(loaded.Recall("old.c", Facts(1, kStart - 3 * kSecond)), true);
}

// A re-run refers to the answers it keeps: what it writes holds each path
// it kept, or recorded anew, once, with that path's own answer, whatever
// order the paths come in and whichever the previous index lacks.
TEST(CollectionIndex, KeepsThePreviousAnswersItIsAskedForAndOnlyThose) {
  const std::int64_t old = kStart - 60 * kSecond;
  CollectionIndex first;
  first.Begin(kStart);
  first.Record("a.c", Facts(1, old), true);
  first.Record("b.c", Facts(2, old), false);
  first.Record("c.c", Facts(3, old), true);
  CollectionIndex previous;
  ASSERT_EQ(previous.Load(first.Serialize(kKey, "v"), kKey, kStart, "v"),
            CollectionIndex::Ignored::kNone);

  CollectionIndex next;
  next.Begin(kStart + kSecond);
  // Keep takes a path's answer and facts from the previous index without new facts being passed
  // in, and returns false for a path that index lacks, as with e.c below.
  EXPECT_TRUE(next.Keep(previous, "a.c"));
  EXPECT_TRUE(next.Keep(previous, "c.c"));  // b.c, next in the previous order, is gone
  next.Record("d.c", Facts(4, old), false);
  EXPECT_FALSE(next.Keep(previous, "e.c"));
  CollectionIndex loaded;
  ASSERT_EQ(loaded.Load(next.Serialize(kKey, "v"), kKey, kStart + kSecond, "v"),
            CollectionIndex::Ignored::kNone);
  EXPECT_EQ(loaded.Size(), 3u);
  EXPECT_EQ(loaded.Recall("a.c", Facts(1, old)), true);
  // Has is asked here because b.c's recorded answer was false, which must not be confused with the
  // entry being absent.
  EXPECT_FALSE(loaded.Has("b.c"));
  EXPECT_EQ(loaded.Recall("c.c", Facts(3, old)), true);
  EXPECT_EQ(loaded.Recall("d.c", Facts(4, old)), false);
}

// A run on the fake through the collector, with the index kept in the
// fake's own file system.
class IndexedRun : public ::testing::TestWithParam<bool> {
 protected:
  // The files are added at kStart and the clock then moves on 10 seconds, so a first run finds
  // them old enough to record.
  void SetUp() override {
    fake.ListingGivesFacts(GetParam());
    fake.SetClock(kStart);
    fake.AddFile("C:\\w\\src\\a.c", "int Tag_SC;");
    fake.AddFile("C:\\w\\src\\sub\\b.h", "nothing here");
    fake.AddFile("C:\\w\\src\\sub\\c.txt", "Tag_SC too");
    fake.AddFile("C:\\w\\src\\d.o", "Tag_SC but of no interest");
    fake.SetClock(kStart + 10 * kSecond);
  }

  // Each call builds a new Collector, so nothing but the fake's files carries over from one run to
  // the next. The log is cleared first and holds the latest run only.
  IndexUse Run(bool dry_run = false) {
    host.log.clear();
    host.source = "C:\\w\\src";
    Collector collector(fake, host);
    collector.SetIndexDirectory("C:\\cache", "1.0.0");
    collector.SetDryRun(dry_run);
    collector.Button2Click();
    return collector.LastIndexUse();
  }

  FakePlatform fake;
  testing::RecordingHost host;
};

TEST_P(IndexedRun, UnchangedReRunOpensNoFileAndLogsAsAFullRun) {
  const IndexUse first = Run();
  // a.c, b.h and c.txt are examined; d.o is not, though it holds the marker.
  EXPECT_EQ(first.examined, 3);
  EXPECT_GT(first.bytes, 0u);
  const auto first_log = host.log;
  fake.SetClock(kStart + 20 * kSecond);
  // The copies are those of a.c and c.txt. They must stand before the second run, whose log is
  // expected to refuse them.
  ASSERT_TRUE(fake.FilesBelow("C:\\w\\labz").size() == 2);

  const int opens = fake.opens();
  const IndexUse again = Run();
  EXPECT_EQ(again.recalled, 3);
  EXPECT_EQ(again.examined, 0);
  EXPECT_EQ(fake.opens(), opens + 1);  // the index itself
  // The same lines as a run without the index: both copies refused.
  testing::RecordingHost plain;
  plain.source = "C:\\w\\src";
  Collector without(fake, plain);
  without.Button2Click();
  EXPECT_EQ(host.log, plain.log);
  // The first run made the copies and the second was refused them, so equal logs would mean the
  // second had not tried.
  EXPECT_NE(host.log, first_log);
}

// The clock still stands at the moment of the rewrite when the first run begins, so b.h is left
// out of its index while the other two are recorded.
TEST_P(IndexedRun, FileWrittenAsTheRunBeganIsExaminedAgainNextTime) {
  fake.Rewrite("C:\\w\\src\\sub\\b.h", "is Tag_SC");
  Run();  // at the same moment as the write
  fake.SetClock(kStart + 20 * kSecond);
  const IndexUse again = Run();
  EXPECT_EQ(again.examined, 1);
  EXPECT_EQ(again.recalled, 2);
}

TEST_P(IndexedRun, UnchangedFileThatCanNoLongerBeOpenedDoesNotEndTheRun) {
  Run();
  fake.SetClock(kStart + 20 * kSecond);
  // The answer for b.h was false, so the re-run needs neither to read nor to copy it, and the
  // refused open is never met.
  fake.FailOpen("C:\\w\\src\\sub\\b.h", kErrorSharingViolation);
  EXPECT_EQ(Run().recalled, 3);
  EXPECT_EQ(host.log.back(), "...........Done");
}

TEST_P(IndexedRun, DryRunsAndRunsEndedEarlyRecordNothing) {
  Run(/*dry_run=*/true);
  EXPECT_TRUE(fake.FilesBelow("C:\\cache").empty());
  // The dry run left no index, so this run has to open c.txt and ends on it with a FileError
  // before an index is published.
  fake.FailOpen("C:\\w\\src\\sub\\c.txt", kErrorAccessDenied);
  EXPECT_THROW(Run(), FileError);
  EXPECT_TRUE(fake.FilesBelow("C:\\cache").empty());
}

// A stop asked for while the index is written ends the run there: no index
// is published, and the run does not complete.
TEST_P(IndexedRun, AStopWhileTheIndexIsWrittenPublishesNone) {
  // SetUp creates no C:\cache, so its appearance shows that writing the index has begun; the stop
  // is thrown at the next pump after that.
  host.on_pump = [this] {
    if (fake.IsDir("C:\\cache")) throw RunStopped();
  };
  EXPECT_THROW(Run(), RunStopped);
  EXPECT_TRUE(fake.FilesBelow("C:\\cache").empty());
  EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "...........Done"), 0);
}

TEST_P(IndexedRun, IndexThatCannotBeWrittenIsToldAndTheRunStillCompletes) {
  fake.AddFile("C:\\cache", "a file where the directory should be");
  const IndexUse use = Run();
  // The text is matched only up to the directory's separator, leaving the index's file name open.
  EXPECT_NE(use.problem.find("cannot write the index \"C:\\cache\\"), std::string::npos)
      << use.problem;
  EXPECT_EQ(host.log.back(), "...........Done");
}

// Every IndexedRun test runs twice, with the directory listing supplying file facts and without.
INSTANTIATE_TEST_SUITE_P(FactsFromListingOrByPath, IndexedRun, ::testing::Bool());

}  // namespace
}  // namespace veltrane
