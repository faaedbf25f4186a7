#include "engine/collector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/fake/fake_platform.h"
#include "tests/support/recording_host.h"

namespace veltrane {
namespace {

using Lines = std::vector<std::string>;

const std::string kDone = "...........Done";

class RunTest : public ::testing::Test {
 protected:
  explicit RunTest(PathStyle style = PathStyle{}) : platform(style), collector(platform, host) {}

  RunOutcome Run(const std::string& source) {
    host.source = source;
    return collector.Button2Click();
  }

  FakePlatform platform;
  testing::RecordingHost host;
  Collector collector;
};

TEST_F(RunTest, MissingSourceLogsOneLineAndChangesNothing) {
  platform.AddFile("C:\\file.txt", "Tag_SC");
  for (const std::string source : {"<...Source...>", "", "C:\\file.txt", "C:\\nope\\"}) {
    host.log.clear();
    EXPECT_EQ(Run(source), RunOutcome::kSourceMissing);
    EXPECT_EQ(host.log, Lines{"\"" + source + "\" DOESNOT Exist"});
    EXPECT_EQ(host.source, source);
    EXPECT_TRUE(host.go_changes.empty());
    EXPECT_TRUE(collector.Settings().SourceRoot.empty());
  }
}

TEST_F(RunTest, CollectsTaggedFilesOfInterestIntoTheMirror) {
  platform.AddDir("C:\\work\\prj");
  platform.AddFile("C:\\work\\prj\\a.c", "x\nTag_SC here\n");
  platform.AddFile("C:\\work\\prj\\sub\\b.h", "one\r\ntwo Tag_SC");
  platform.AddFile("C:\\work\\prj\\sub\\Build\\skip.c", "Tag_SC");
  platform.AddFile("C:\\work\\prj\\build\\skip.c", "Tag_SC");
  platform.AddFile("C:\\work\\prj\\deep\\er\\BUILD\\skip.c", "Tag_SC");
  platform.AddFile("C:\\work\\prj\\untagged.c", "tag_sc");
  platform.AddFile("C:\\work\\prj\\hid\\sys.c", "Tag_SC", kAttrSystem | kAttrHidden);
  platform.AddDir("C:\\work\\prj\\hid", kAttrDirectory | kAttrHidden | kAttrSystem);
  platform.AddFile("C:\\work\\prj\\build.c", "Tag_SC");

  EXPECT_EQ(Run("C:\\work\\prj"), RunOutcome::kCompleted);

  EXPECT_EQ(host.source, "C:\\work\\prj\\");
  EXPECT_EQ(collector.Settings().SourceRoot, "C:\\work\\prj\\");
  EXPECT_EQ(collector.Settings().MirrorRoot, "C:\\work\\labz\\");
  EXPECT_EQ(host.log, (Lines{"Found files have been saved to C:\\work\\labz\\", kDone}));
  EXPECT_EQ(platform.FilesBelow("C:\\work\\labz"),
            (Lines{"a.c", "sub\\b.h", "hid\\sys.c", "build.c"}));
  EXPECT_EQ(platform.FileContent("C:\\work\\labz\\sub\\b.h"), "one\r\ntwo Tag_SC");
  EXPECT_EQ(host.go_changes, (std::vector<bool>{false, true}));
  ASSERT_FALSE(host.statuses.empty());
  EXPECT_EQ(host.statuses.back(), "");
}

TEST_F(RunTest, EventsArePumpedAfterEveryEntry) {
  // prj: . .. a.c sub x.zzz = 5 entries; sub: . .. b.c = 3.
  platform.AddFile("C:\\prj\\a.c", "");
  platform.AddFile("C:\\prj\\sub\\b.c", "");
  platform.AddFile("C:\\prj\\x.zzz", "");
  Run("C:\\prj\\");
  EXPECT_EQ(host.pumps, 8);
}

TEST_F(RunTest, ExtensionIsACaseSensitiveSubstringOfTheList) {
  const std::string defaults = kDefaultExtList;
  struct Case {
    std::string list;
    std::string name;
    bool copied;
  } const cases[] = {
      {defaults, "x.c", true},    {defaults, "x.b", true},    {defaults, "x.as", true},
      {defaults, "x.i", true},    {defaults, "x.t", true},    {defaults, "x.C", false},
      {defaults, "noext", false}, {defaults, "x.cpp", false}, {".c", "a.tar.c", true},
      {".c", "a.c.tar", false},   {defaults, ".vfr", true},   {"", "x.c", false},
      {"c;h", "x.c", false},      {defaults, "x.", true},
  };
  for (const auto& c : cases) {
    FakePlatform fake;
    testing::RecordingHost h;
    h.ext_list = c.list;
    h.source = "C:\\src\\";
    fake.AddFile("C:\\src\\" + c.name, "Tag_SC");
    Collector(fake, h).Button2Click();
    EXPECT_EQ(fake.FileContent("C:\\labz\\" + c.name).has_value(), c.copied)
        << "list " << c.list << " name " << c.name;
    EXPECT_EQ(h.log.back(), kDone);
  }
}

TEST_F(RunTest, EmptyMarkerCopiesNothingButStillReportsTheMirror) {
  platform.AddFile("C:\\w\\src\\a.c", "Tag_SC");
  host.tag = "";
  Run("C:\\w\\src");
  EXPECT_EQ(platform.copies_attempted(), 0);
  EXPECT_EQ(host.log, (Lines{"Found files have been saved to C:\\w\\labz\\", kDone}));
}

TEST_F(RunTest, FileHoldingTheMarkerOnSeveralLinesIsCopiedOnce) {
  platform.AddFile("C:\\w\\src\\a.c", "Tag_SC\nTag_SC\r\nTag_SC");
  Run("C:\\w\\src");
  EXPECT_EQ(platform.copies_attempted(), 1);
  EXPECT_EQ(host.log.size(), 2u);
}

TEST_F(RunTest, SecondRunRefusesEveryEarlierCopyAndLeavesItUntouched) {
  platform.AddFile("C:\\w\\src\\a.c", "Tag_SC first");
  platform.AddFile("C:\\w\\src\\d\\b.h", "Tag_SC");
  Run("C:\\w\\src");
  platform.AddFile("C:\\w\\src\\a.c", "Tag_SC second");
  host.log.clear();
  Run("C:\\w\\src\\");
  EXPECT_EQ(host.log, (Lines{
                          "Error in copy: Fake: the file exists",
                          "C:\\w\\src\\a.c  to  C:\\w\\labz\\a.c",
                          "Error in copy: Fake: the file exists",
                          "C:\\w\\src\\d\\b.h  to  C:\\w\\labz\\d\\b.h",
                          "Found files have been saved to C:\\w\\labz\\",
                          kDone,
                      }));
  EXPECT_EQ(platform.FileContent("C:\\w\\labz\\a.c"), "Tag_SC first");
}

// The copy's own "path not found" used to stand in for the reason the
// directory could not be made.
TEST_F(RunTest, CopyWhoseTargetDirectoryCannotBeMadeLogsTheDirectorysReason) {
  platform.AddFile("C:\\w\\src\\d\\a.c", "Tag_SC");
  platform.AddFile("C:\\w\\src\\e\\b.c", "Tag_SC");
  platform.FailCreateDirectory("C:\\w\\labz\\d", kErrorAccessDenied);
  platform.FailCopyTo("C:\\w\\labz\\e\\b.c", kErrorAccessDenied);
  Run("C:\\w\\src");
  EXPECT_EQ(host.log, (Lines{
                          "Error in copy: Fake: access is denied",
                          "C:\\w\\src\\d\\a.c  to  C:\\w\\labz\\d\\a.c",
                          "Error in copy: Fake: access is denied",
                          "C:\\w\\src\\e\\b.c  to  C:\\w\\labz\\e\\b.c",
                          "Found files have been saved to C:\\w\\labz\\",
                          kDone,
                      }));
}

// Taken for an empty directory, such an entry was passed over in silence.
TEST_F(RunTest, EntryWithUnreadableAttributesIsNamedInTheLog) {
  platform.ListingKnowsKinds(false);
  platform.AddFile("C:\\w\\src\\a.c", "Tag_SC");
  platform.AddFile("C:\\w\\src\\b.c", "Tag_SC");
  platform.FailAttributes("C:\\w\\src\\a.c");
  Run("C:\\w\\src");
  EXPECT_EQ(host.log, (Lines{"Passed over \"C:\\w\\src\\a.c\": Fake: access is denied",
                             "Found files have been saved to C:\\w\\labz\\", kDone}));
  EXPECT_EQ(platform.FilesBelow("C:\\w\\labz"), Lines{"b.c"});
}

TEST_F(RunTest, StatusShowsTheFilesWhoseDrawIsZero) {
  platform.AddFile("C:\\w\\src\\a.c", "");
  platform.AddFile("C:\\w\\src\\skip.zzz", "");
  platform.AddFile("C:\\w\\src\\b.c", "");
  platform.AddFile("C:\\w\\src\\c.c", "");
  std::vector<int> draws = {0, 7, 0};
  int drawn = 0;
  platform.SetDigits([&] { return draws.at(static_cast<std::size_t>(drawn++)); });
  Run("C:\\w\\src");
  EXPECT_EQ(drawn, 3);  // files of interest only
  EXPECT_EQ(host.statuses, (Lines{"C:\\w\\src\\a.c", "C:\\w\\src\\c.c", ""}));
}

TEST_F(RunTest, LargeFileGivesWayBetweenChunksAndIsShownWhileSearched) {
  platform.AddFile("C:\\w\\src\\big.c", std::string(std::size_t{4} << 20, 'x') + "Tag_SC");
  platform.AddFile("C:\\w\\src\\small.c", "x");
  platform.SetDigits([] { return 1; });  // no file drawn for the status
  std::vector<std::size_t> statuses_at_pump;
  host.on_pump = [&] { statuses_at_pump.push_back(host.statuses.size()); };
  Run("C:\\w\\src");
  // ". .. big.c small.c", and the chunks of big.c after its first.
  EXPECT_GE(host.pumps, 4 + 60);
  EXPECT_EQ(host.statuses, (Lines{"C:\\w\\src\\big.c", ""}));
  // Shown while the search went on: pumps came after it, before the end.
  EXPECT_GT(std::count(statuses_at_pump.begin(), statuses_at_pump.end(), 1u), 30);
  EXPECT_EQ(platform.FilesBelow("C:\\w\\labz"), Lines{"big.c"});
}

TEST(MirrorRoot, IsTheSourcesSiblingNamedLabz) {
  struct Case {
    PathStyle style;
    std::string source;
    std::string mirror;
  } const cases[] = {
      {PathStyle{}, "D:\\work\\prj\\", "D:\\work\\labz\\"},
      {PathStyle{}, "D:\\prj", "D:\\\\labz\\"},
      {PathStyle{}, "D:\\", "D:\\\\labz\\"},
      {PathStyle{'/', false, false}, "/home/x/prj", "/home/x/labz/"},
      {PathStyle{'/', false, false}, "/prj/", "//labz/"},
  };
  for (const auto& c : cases) {
    FakePlatform fake(c.style);
    fake.AddDir(c.source);
    testing::RecordingHost h;
    h.source = c.source;
    Collector collector(fake, h);
    collector.Button2Click();
    EXPECT_EQ(collector.Settings().MirrorRoot, c.mirror) << "source " << c.source;
  }
}

// Taken as typed, a relative source put the mirror at the root of the
// drive, and "src\." put it inside the source tree.
TEST_F(RunTest, RelativeOrDottedSourceIsMadeAFullPathFirst) {
  platform.AddFile("C:\\work\\prj\\a.c", "Tag_SC");
  platform.SetCurrentDirectory("C:\\work");
  for (const std::string typed : {"prj", "prj\\.", "..\\work\\prj", "C:\\work\\\\prj"}) {
    EXPECT_EQ(Run(typed), RunOutcome::kCompleted);
    EXPECT_EQ(host.source, "C:\\work\\prj\\") << typed;
    EXPECT_EQ(collector.Settings().MirrorRoot, "C:\\work\\labz\\") << typed;
  }
  EXPECT_EQ(platform.FilesBelow("C:\\work\\labz"), Lines{"a.c"});
  host.log.clear();
  Run("nope");
  EXPECT_EQ(host.log, Lines{"\"nope\" DOESNOT Exist"});
}

// Walked, a mirror inside the source tree had every run copy the previous
// run's copies one level deeper.
TEST_F(RunTest, MirrorInsideTheSourceTreeIsNeverWalked) {
  platform.AddFile("C:\\a.c", "Tag_SC");
  platform.AddFile("C:\\LABZ\\old.c", "Tag_SC");
  Run("C:\\");
  Run("C:\\");
  EXPECT_EQ(platform.FilesBelow("C:\\"), (Lines{"a.c", "LABZ\\old.c", "LABZ\\a.c"}));
  EXPECT_EQ(host.log.size(), 6u);  // the second run refuses a.c once
}

// An unexpected error used to leave Go! disabled until the program ended.
TEST_F(RunTest, FileErrorEndsTheRunButEnablesGoAgain) {
  platform.AddFile("C:\\w\\src\\a.c", "Tag_SC");
  platform.AddFile("C:\\w\\src\\b.c", "Tag_SC");
  platform.AddFile("C:\\w\\src\\c.c", "Tag_SC");
  platform.FailOpen("C:\\w\\src\\b.c", kErrorSharingViolation, ShareMode::kRead);
  platform.SetDigits([] { return 0; });
  EXPECT_THROW(Run("C:\\w\\src"), FileError);
  EXPECT_EQ(host.go_changes, (std::vector<bool>{false, true}));
  EXPECT_TRUE(host.log.empty());
  EXPECT_EQ(host.statuses, Lines{"C:\\w\\src\\a.c"});  // the panel keeps its last text
  EXPECT_EQ(platform.FilesBelow("C:\\w\\labz"), Lines{"a.c"});
}

// Read ahead or not, with any number of workers, the run gives the same log,
// copies and statuses, and an error ends it at the same file with the same
// earlier copies.
// The window gives no index directory of its own: whatever it is given,
// the run keeps no index inside the source (it would collect it) or the
// mirror (it would stand there for no source), however spelled.
TEST(IndexPlace, AnIndexDirectoryInsideTheSourceOrTheMirrorIsNotUsed) {
  const struct Case {
    const char* dir;
    bool used;
  } cases[] = {{"C:\\w\\src\\idx", false},
               {"c:\\W\\SRC", false},
               {"C:\\w\\labz\\idx\\", false},
               {"C:\\w\\src\\..\\labz", false},
               {"C:\\w\\idx", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    FakePlatform platform;
    testing::RecordingHost host;
    Collector collector(platform, host);
    platform.AddFile("C:\\w\\src\\a.c", "Tag_SC");
    collector.SetIndexDirectory(c.dir, "1");
    host.source = "C:\\w\\src";
    EXPECT_EQ(collector.IndexDirectoryProblem().empty(), c.used);
    collector.Button2Click();
    EXPECT_EQ(collector.LastIndexUse().on, c.used);
    EXPECT_EQ(platform.FilesBelow("C:\\w\\src"), Lines{"a.c"});
    EXPECT_EQ(platform.FilesBelow("C:\\w\\labz"), Lines{"a.c"});
    EXPECT_EQ(platform.FilesBelow("C:\\w\\idx").size(), c.used ? 1u : 0u);
  }
}

TEST(ReadAhead, EveryEffectHappensAsInTheWalksOrder) {
  for (int threads : {0, 1, 2, 8, -1}) {
    FakePlatform platform;
    testing::RecordingHost host;
    Collector collector(platform, host);
    collector.SetReadAheadThreads(threads);
    for (int i = 0; i < 60; ++i) {
      const std::string dir = "C:\\w\\src\\d" + std::to_string(i % 7) + "\\";
      platform.AddFile(dir + "f" + std::to_string(i) + ".c", i % 3 == 0 ? "x Tag_SC" : "x");
      platform.AddFile(dir + "s\\g" + std::to_string(i) + ".h", i % 5 == 0 ? "Tag_SC" : "");
    }
    platform.AddFile("C:\\w\\labz\\d0\\f0.c", "earlier");
    platform.AddFile("C:\\w\\src\\d5\\s\\g40.h", "Tag_SC");
    platform.FailOpen("C:\\w\\src\\d5\\s\\g40.h", kErrorAccessDenied);
    platform.FailList("C:\\w\\src\\d3\\s\\", kErrorAccessDenied);
    int draw = 0;
    platform.SetDigits([&] { return draw++ % 4; });
    host.source = "C:\\w\\src";
    try {
      collector.Button2Click();
      ADD_FAILURE() << "the run should end on the unreadable file";
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Cannot open file \"C:\\w\\src\\d5\\s\\g40.h\": Fake: access is denied");
    }
    static Lines log, statuses, copies;
    if (threads == 0) {
      log = host.log;
      statuses = host.statuses;
      copies = platform.FilesBelow("C:\\w\\labz");
      EXPECT_GT(copies.size(), 10u);
      EXPECT_EQ(log.size(), 3u);  // the refused d0\f0.c, the unlistable d3\s
    } else {
      EXPECT_EQ(host.log, log) << threads;
      EXPECT_EQ(host.statuses, statuses) << threads;
      EXPECT_EQ(platform.FilesBelow("C:\\w\\labz"), copies) << threads;
    }
  }
}

// What a run over C:\w\src with a walk slow enough that the workers
// take its work logged and copied, and whether a file error ended it.
struct SlowWalk {
  Lines log;
  Lines copies;
  bool ended_by_error = false;
};
SlowWalk RunWithSlowWalk(FakePlatform& platform, int threads) {
  testing::RecordingHost host;
  Collector collector(platform, host);
  collector.SetReadAheadThreads(threads);
  host.on_pump = [] { std::this_thread::sleep_for(std::chrono::microseconds(300)); };
  host.source = "C:\\w\\src";
  SlowWalk run;
  try {
    collector.Button2Click();
  } catch (const FileError&) {
    run.ended_by_error = true;
  }
  run.log = host.log;
  run.copies = platform.FilesBelow("C:\\w\\labz");
  return run;
}

// Workers hold descriptors the walk may need: an open or a copy that fails
// for want of one while they do is not the file's outcome. At every limit
// the log, the copies and the error that ends the run are those of a run
// without workers.
TEST(ReadAhead, DescriptorsTheWorkersHoldChangeNoOutcome) {
  const auto tree = [](FakePlatform& platform, int limit) {
    for (int i = 0; i < 40; ++i) {
      const std::string dir = "C:\\w\\src\\d" + std::to_string(i % 5) + "\\";
      platform.AddFile(dir + "f" + std::to_string(i) + ".c", i % 3 == 0 ? "Tag_SC" : "x");
      platform.AddFile(dir + "s\\g" + std::to_string(i) + ".h", i % 4 == 0 ? "Tag_SC" : "");
    }
    platform.AddFile("C:\\w\\src\\d4\\s\\zz.h", "Tag_SC");
    platform.FailOpen("C:\\w\\src\\d4\\s\\zz.h", kErrorAccessDenied);
    platform.LimitDescriptors(limit);
  };
  // 1: no copy can be made; 2: just enough for the walk alone.
  for (const int limit : {1, 2, 4}) {
    FakePlatform alone;
    tree(alone, limit);
    const SlowWalk expected = RunWithSlowWalk(alone, 0);
    EXPECT_TRUE(expected.ended_by_error);
    for (const int threads : {1, 8}) {
      SCOPED_TRACE("limit " + std::to_string(limit) + ", " + std::to_string(threads) + " workers");
      FakePlatform platform;
      tree(platform, limit);
      const SlowWalk run = RunWithSlowWalk(platform, threads);
      EXPECT_EQ(run.log, expected.log);
      EXPECT_EQ(run.copies, expected.copies);
      EXPECT_TRUE(run.ended_by_error);
    }
  }
}

// A walk slower than its workers finds the listings it needs read already,
// by other threads, and still logs as a walk that lists for itself.
TEST(ReadAhead, ListingsAreReadAheadByTheWorkers) {
  class Recording : public FakePlatform {
   public:
    std::unique_ptr<DirListing> List(const std::string& dir) override {
      if (std::this_thread::get_id() != walk) ++by_workers;
      return FakePlatform::List(dir);
    }
    std::thread::id walk = std::this_thread::get_id();
    std::atomic<int> by_workers{0};
  };
  Lines logs[2];
  for (int threads : {0, 4}) {
    Recording platform;
    for (int i = 0; i < 40; ++i) {
      platform.AddFile("C:\\w\\src\\d" + std::to_string(i) + "\\e\\f.c", i % 2 ? "Tag_SC" : "");
    }
    platform.FailList("C:\\w\\src\\d7\\e\\", kErrorAccessDenied);
    const SlowWalk run = RunWithSlowWalk(platform, threads);
    EXPECT_FALSE(run.ended_by_error);
    logs[threads ? 1 : 0] = run.log;
    if (threads) {
      EXPECT_GT(platform.by_workers.load(), 20);
    } else {
      EXPECT_EQ(platform.by_workers.load(), 0);
    }
  }
  EXPECT_EQ(logs[0], logs[1]);
}

// While a worker holds one file, the walk does the files queued after it
// itself; together they may take as long as a large file, so the walk gives
// way between them, not only once it has none left to do.
TEST(ReadAhead, WalkGivesWayBetweenTheFilesItDoesWhileAWorkerHoldsOne) {
  static constexpr int kOthers = 30;
  class Holding : public FakePlatform {
   public:
    std::unique_ptr<InputFile> OpenRead(const std::string& path, ShareMode share) override {
      if (path == "C:\\w\\src\\a.c") {
        held = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (others < kOthers && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      } else {
        ++others;
      }
      return FakePlatform::OpenRead(path, share);
    }
    std::atomic<bool> held{false};
    std::atomic<int> others{0};
  };
  Holding platform;
  testing::RecordingHost host;
  Collector collector(platform, host);
  collector.SetReadAheadThreads(1);
  platform.AddFile("C:\\w\\src\\a.c", "x");
  for (int i = 0; i < kOthers; ++i) {
    platform.AddFile("C:\\w\\src\\b" + std::to_string(10 + i) + ".c", "x");
  }
  int amid = 0;  // pumps while the walk had done some of the others, not all
  host.on_pump = [&] {
    // The walk reaches a.c only once the worker holds it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!platform.held && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (platform.others > 0 && platform.others < kOthers) ++amid;
  };
  host.source = "C:\\w\\src";
  collector.Button2Click();
  EXPECT_GE(amid, kOthers - 1);
  EXPECT_EQ(host.log.size(), 2u);  // only the closing lines
}

// A directory of many thousand files is listed, planned and (its copies
// standing) swept with the window's events handled every few hundred
// entries, as between files: none of it holds the window for long.
TEST(ReadAhead, LargeDirectoryGivesWayWhileListedPlannedAndSwept) {
  constexpr int kFiles = 1500;
  const int expected = kFiles / static_cast<int>(kEntriesBetweenGiveWays);
  for (int threads : {0, 1}) {
    SCOPED_TRACE("read-ahead " + std::to_string(threads));
    FakePlatform platform;
    testing::RecordingHost host;
    Collector collector(platform, host);
    collector.SetReadAheadThreads(threads);
    for (int i = 0; i < kFiles; ++i) {
      platform.AddFile("C:\\w\\src\\f" + std::to_string(i) + ".c", "Tag_SC");
    }
    int listing = 0;   // the source's listing open, nothing opened yet
    int planning = 0;  // listed, nothing opened yet
    int sweeping = 0;  // files opened, the mirror's listing open
    int opened_before = 0;
    host.on_pump = [&] {
      const bool listing_open = platform.open_listings() > 0;
      const bool opened = platform.opens() > opened_before;
      if (listing_open && !opened) ++listing;
      if (!listing_open && !opened) ++planning;
      if (listing_open && opened) ++sweeping;
    };
    host.source = "C:\\w\\src";
    collector.Button2Click();
    EXPECT_GE(listing, expected);
    // The walk's own pumps after "." and ".." may come before any open.
    if (threads > 0) {
      EXPECT_GE(planning, expected);
    }
    ASSERT_EQ(platform.FilesBelow("C:\\w\\labz").size(), static_cast<std::size_t>(kFiles));

    // Again, every copy standing: the mirror's directory is listed before
    // the first copy into it, for what an interrupted run left there.
    listing = planning = sweeping = 0;
    opened_before = platform.opens();
    host.log.clear();
    collector.Button2Click();
    EXPECT_GE(sweeping, expected);
    EXPECT_EQ(host.log.size(), 2u * kFiles + 2);
  }
}

// Where each listing and open waits on the storage, the run keeps more
// workers busy than one: the count the rule settles on is what the workers
// really get. (How the rule weighs counts is tested on simulated machines.)
// Storage that makes each listing and open wait; it notes the threads
// other than the walk's that ask.
class SlowStorage : public FakePlatform {
 public:
  std::unique_ptr<DirListing> List(const std::string& dir) override {
    Note();
    return FakePlatform::List(dir);
  }
  std::unique_ptr<InputFile> OpenRead(const std::string& path, ShareMode share) override {
    Note();
    return FakePlatform::OpenRead(path, share);
  }
  std::size_t WorkerThreads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return workers_.size();
  }

 private:
  void Note() {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::this_thread::get_id() != walk_) workers_.insert(std::this_thread::get_id());
  }
  const std::thread::id walk_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::set<std::thread::id> workers_;
};

// A run with the count left to the run, over 300 directories of one file:
// the workers it ended with.
int WorkersAtTheEnd(SlowStorage& platform) {
  testing::RecordingHost host;
  Collector collector(platform, host);
  collector.SetReadAheadThreads(kDefaultReadAheadThreads);
  for (int i = 0; i < 300; ++i) {
    platform.AddFile("C:\\w\\src\\d" + std::to_string(i) + "\\f.c", "x");
  }
  host.source = "C:\\w\\src";
  collector.Button2Click();
  return collector.WorkersUsed();
}

TEST(ReadAhead, WorkersAreAddedWhereTheStorageMakesThemWait) {
  SlowStorage platform;
  EXPECT_GT(WorkersAtTheEnd(platform), 1);
}

// However much the storage makes them wait, no more workers are started
// than the processors the process may use: more would only take turns.
TEST(ReadAhead, WorkersAreNoMoreThanTheProcessorsTheProcessMayUse) {
  for (const int processors : {1, 2, 3}) {
    SlowStorage platform;
    platform.SetProcessors(processors);
    const int used = WorkersAtTheEnd(platform);
    EXPECT_LE(platform.WorkerThreads(), static_cast<std::size_t>(processors))
        << processors << " processors";
    EXPECT_LE(used, processors);
  }
}

// Where the storage keeps many workers busy, a worker opens the files
// queued together and asks for their first chunks before it reads the
// first, so that their fetches overlap; with few workers each file is
// opened only as it is read. Either way the run's effects are the same.
TEST(ReadAhead, ManyWorkersOpenFilesTogetherBeforeReadingThem) {
  class Recording : public FakePlatform {
   public:
    // What one thread did, in its order.
    using Steps = std::vector<std::string>;
    std::unique_ptr<InputFile> OpenRead(const std::string& path, ShareMode share) override {
      auto file = FakePlatform::OpenRead(path, share);
      if (!file) return file;
      Note("open " + path);
      return std::make_unique<Noted>(*this, path, std::move(file));
    }
    // The most files one worker opened before it read any of them.
    std::size_t MostOpenedBeforeARead() {
      std::size_t most = 0;
      for (const auto& [thread, steps] : steps_) {
        if (thread == walk_) continue;
        std::size_t opened = 0;
        for (const std::string& step : steps) {
          if (step.rfind("open ", 0) == 0) most = std::max(most, ++opened);
          if (step.rfind("read ", 0) == 0) opened = 0;
        }
      }
      return most;
    }
    bool EveryEarlyOpenWasHinted() {
      for (const auto& [thread, steps] : steps_) {
        for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
          if (steps[i].rfind("open ", 0) == 0 && steps[i + 1].rfind("open ", 0) == 0) return false;
        }
      }
      return true;
    }

   private:
    class Noted : public InputFile {
     public:
      Noted(Recording& by, std::string path, std::unique_ptr<InputFile> file)
          : by_(by), path_(std::move(path)), file_(std::move(file)) {}
      bool Read(char* buffer, std::size_t size, std::size_t& got) override {
        by_.Note("read " + path_);
        return file_->Read(buffer, size, got);
      }
      std::uint64_t SizeHint() override { return file_->SizeHint(); }
      bool Facts(FileFacts& facts) override { return file_->Facts(facts); }
      void WillRead(std::size_t size) override {
        if (size > 0) by_.Note("hint " + path_);
      }

     private:
      Recording& by_;
      std::string path_;
      std::unique_ptr<InputFile> file_;
    };
    void Note(std::string step) {
      std::lock_guard<std::mutex> lock(mutex_);
      steps_[std::this_thread::get_id()].push_back(std::move(step));
    }
    std::thread::id walk_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::map<std::thread::id, Steps> steps_;
  };
  SlowWalk runs[2];
  for (int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    Recording platform;
    for (int i = 0; i < 40; ++i) {
      platform.AddFile("C:\\w\\src\\f" + std::to_string(i) + ".c", i % 3 ? "x" : "Tag_SC");
    }
    platform.FailOpen("C:\\w\\src\\f17.c", kErrorAccessDenied);
    SlowWalk& run = runs[threads == 1 ? 0 : 1];
    run = RunWithSlowWalk(platform, threads);
    EXPECT_TRUE(run.ended_by_error);
    EXPECT_TRUE(platform.EveryEarlyOpenWasHinted());
    if (threads == 1) {
      EXPECT_EQ(platform.MostOpenedBeforeARead(), 1u);
    } else {
      EXPECT_GT(platform.MostOpenedBeforeARead(), 1u);
    }
  }
  EXPECT_EQ(runs[0].log, runs[1].log);
  EXPECT_EQ(runs[0].copies, runs[1].copies);
  EXPECT_FALSE(runs[0].copies.empty());
}

TEST(SysText, CutsTrailingBlanksBreaksAndFullStops) {
  FakePlatform platform;
  testing::RecordingHost host;
  Collector collector(platform, host);
  platform.SetErrorText(1, "Text. .\r\n");
  platform.SetErrorText(4, std::string(300, 'x'));
  EXPECT_EQ(collector.SysText(1), "Text");
  EXPECT_EQ(collector.SysText(4), std::string(255, 'x'));
  EXPECT_EQ(collector.SysText(9999), "");
}

}  // namespace
}  // namespace veltrane
