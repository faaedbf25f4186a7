// The read-ahead, on the fake platform: its workers change nothing of what
// a run does, whatever they hold, the walk gives way while they work, and
// many workers open the files queued together.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/collector.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/recording_host.h"

namespace veltrane {
namespace {

using Lines = std::vector<std::string>;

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

}  // namespace
}  // namespace veltrane
