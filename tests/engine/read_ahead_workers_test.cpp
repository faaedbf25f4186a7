// The read-ahead's workers, on the fake platform: how many a run starts where
// the storage makes them wait.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "engine/collector.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/recording_host.h"

namespace veltrane {
namespace {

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

}  // namespace
}  // namespace veltrane
