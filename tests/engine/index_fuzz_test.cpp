// Random trees and random edits between runs on the fake platform: every
// re-run that uses the index must give the log and the mirror of a run
// without it on a twin of the tree that saw the same edits. Runs a few
// seconds in the test command; VELTRANE_FUZZ_SECONDS=N runs longer,
// VELTRANE_FUZZ_SEED replays one seed.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "engine/collector.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/recording_host.h"

namespace veltrane {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
const std::string kSource = "C:\\w\\src";
const std::string kIndexDir = "C:\\cache\\veltrane\\";

// Two fakes that see the same tree and the same edits: the first runs with
// the index, the second without.
class Twins {
 public:
  explicit Twins(std::uint32_t seed) : rng_(seed) {
    const bool listing_facts = Chance(50);
    for (FakePlatform& fake : fakes_) {
      fake.ListingGivesFacts(listing_facts);
      fake.SetClock(clock_);
    }
    const int files = 1 + Pick(30);
    for (int i = 0; i < files; ++i) NewFile();
  }

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int percent) { return Pick(100) < percent; }

  // Runs both and compares; false once they differ (with a message).
  ::testing::AssertionResult Run(const std::string& what) {
    testing::RecordingHost hosts[2];
    std::string errors[2];
    IndexUse use;
    for (int i = 0; i < 2; ++i) {
      hosts[i].source = kSource;
      hosts[i].ext_list = ext_;
      hosts[i].tag = tag_;
      Collector collector(fakes_[i], hosts[i]);
      collector.SetReadAheadThreads(threads_);
      if (i == 0) collector.SetIndexDirectory(kIndexDir, version_);
      try {
        collector.Button2Click();
      } catch (const FileError& e) {
        errors[i] = e.what();
      }
      if (i == 0) use = collector.LastIndexUse();
    }
    recalled += use.recalled;
    if (hosts[0].log != hosts[1].log || errors[0] != errors[1]) {
      std::string text = "after " + what + ": logs differ\n";
      for (int i = 0; i < 2; ++i) {
        text += i == 0 ? "with the index:\n" : "without:\n";
        for (const auto& line : hosts[i].log) text += "  " + line + "\n";
        text += "  " + errors[i] + "\n";
      }
      return ::testing::AssertionFailure() << text;
    }
    if (Mirror(fakes_[0]) != Mirror(fakes_[1])) {
      return ::testing::AssertionFailure() << "after " << what << ": mirrors differ";
    }
    return ::testing::AssertionSuccess();
  }

  // One random edit of the tree, the settings, the index or the clock;
  // says what it did.
  std::string Edit() {
    Tick(Chance(30) ? 0 : Pick(5) * kSecond + static_cast<std::int64_t>(rng_()));
    if (files_.empty()) {
      NewFile();
      return "a new file";
    }
    const std::string path =
        files_[static_cast<std::size_t>(Pick(static_cast<int>(files_.size())))];
    const std::string old = *fakes_[0].FileContent(path);
    FileFacts was;
    fakes_[0].Facts(path, was);
    switch (Pick(12)) {
      case 0: {  // the content changed, its size kept
        const std::string bytes = SameSize(old);
        Both([&](FakePlatform& f) { f.Rewrite(path, bytes); });
        return "a same-size edit of " + path;
      }
      case 1: {  // ... and the last-write time set back
        const std::string bytes = SameSize(old);
        Both([&](FakePlatform& f) {
          f.Rewrite(path, bytes);
          f.SetWriteTime(path, was.write_time);
        });
        return "a same-size edit with the old time of " + path;
      }
      case 2: {  // replaced by another file of the same size and time
        const std::string bytes = SameSize(old);
        Both([&](FakePlatform& f) {
          f.Remove(path);
          f.AddFile(path, bytes);
          f.SetWriteTime(path, was.write_time);
        });
        return "a same-size replacement with the old time of " + path;
      }
      case 3: {  // renamed, times kept
        const std::string to = Place();
        Forget(path);
        Both([&](FakePlatform& f) {
          f.Remove(path);
          f.AddFile(to, old);
          f.SetWriteTime(to, was.write_time);
        });
        files_.push_back(to);
        return "a rename of " + path + " to " + to;
      }
      case 4:  // a file became a directory
        Forget(path);
        Both([&](FakePlatform& f) {
          f.Remove(path);
          f.AddFile(path + "\\in.c", old);
        });
        return path + " became a directory";
      case 5:  // a file became a link to a directory
        Forget(path);
        Both([&](FakePlatform& f) {
          f.Remove(path);
          f.AddDir("C:\\w\\elsewhere");
          f.AddFile("C:\\w\\elsewhere\\x.c", "Tag_SC");
          f.AddLink(path, "C:\\w\\elsewhere");
        });
        return path + " became a link";
      case 6:
        tag_ = tag_ == "Tag_SC" ? "T" : "Tag_SC";
        return "the marker changed";
      case 7:
        ext_ = ext_ == kDefaultExtList ? ".c;.txt" : kDefaultExtList;
        return "the extension list changed";
      case 8:
        return DamageIndex();
      case 9:
        // Never back onto a time some file already bears: the clock of a
        // real system does not land on the very nanosecond again.
        Tick(-(Pick(20) * kSecond + static_cast<std::int64_t>(rng_()) + 1));
        return "the clock went back";
      case 10:
        Both([&](FakePlatform& f) {
          for (const auto& file : f.FilesBelow("C:\\w\\labz")) f.Remove("C:\\w\\labz\\" + file);
        });
        return "the mirror's files were removed";
      default:
        NewFile();
        return "a new file";
    }
  }

  void SetThreads(int threads) { threads_ = threads; }
  int recalled = 0;

 private:
  template <typename F>
  void Both(F&& change) {
    for (FakePlatform& fake : fakes_) change(fake);
  }

  void Tick(std::int64_t by) {
    clock_ += by;
    Both([&](FakePlatform& f) { f.SetClock(clock_); });
  }

  std::string Place() {
    static const char* const kDirs[] = {"", "a\\", "a\\b\\", "c\\"};
    static const char* const kExts[] = {".c", ".txt", ".h", ".o"};
    return kSource + "\\" + kDirs[Pick(4)] + "f" + std::to_string(next_++) + kExts[Pick(4)];
  }

  std::string Content() {
    std::string text = std::string(static_cast<std::size_t>(Pick(40)), 'x');
    if (Chance(40))
      text.insert(static_cast<std::size_t>(Pick(static_cast<int>(text.size()) + 1)), "Tag_SC");
    if (Chance(20)) text += "T";
    return text;
  }

  // Other bytes of the same length: the marker put in or taken out.
  std::string SameSize(const std::string& old) {
    std::string bytes(old.size(), 'y');
    if (bytes.size() >= 6 && Chance(60)) {
      bytes.replace(static_cast<std::size_t>(Pick(static_cast<int>(bytes.size()) - 5)), 6,
                    "Tag_SC");
    }
    if (bytes == old && !bytes.empty()) bytes[0] = 'z';
    return bytes;
  }

  void NewFile() {
    const std::string path = Place();
    const std::string bytes = Content();
    Both([&](FakePlatform& f) { f.AddFile(path, bytes); });
    files_.push_back(path);
  }

  void Forget(const std::string& path) {
    files_.erase(std::find(files_.begin(), files_.end(), path));
  }

  std::string DamageIndex() {
    FakePlatform& fake = fakes_[0];
    const auto names = fake.FilesBelow(kIndexDir);
    if (names.empty()) return "nothing (no index yet)";
    const std::string path = kIndexDir + names.front();
    std::string bytes = *fake.FileContent(path);
    switch (Pick(4)) {
      case 0:
        fake.AddFile(
            path, bytes.substr(0, static_cast<std::size_t>(Pick(static_cast<int>(bytes.size())))));
        return "the index cut short";
      case 1:
        bytes[static_cast<std::size_t>(Pick(static_cast<int>(bytes.size())))] ^= 0x20;
        fake.AddFile(path, bytes);
        return "a byte of the index changed";
      case 2:
        version_ = version_ == "1.0.0" ? "1.0.1" : "1.0.0";
        return "another version of the program";
      default:
        fake.AddFile(path, "not an index at all");
        return "a foreign file in place of the index";
    }
  }

  static std::map<std::string, std::string> Mirror(const FakePlatform& fake) {
    std::map<std::string, std::string> copies;
    for (const auto& rel : fake.FilesBelow("C:\\w\\labz")) {
      copies[rel] = *fake.FileContent("C:\\w\\labz\\" + rel);
    }
    return copies;
  }

  std::mt19937 rng_;
  FakePlatform fakes_[2];
  std::vector<std::string> files_;
  std::int64_t clock_ = 1'700'000'000 * kSecond;
  std::string tag_ = "Tag_SC";
  std::string ext_ = kDefaultExtList;
  std::string version_ = "1.0.0";
  int threads_ = 0;
  int next_ = 0;
};

void CheckOneSeed(std::uint32_t seed, int& recalled) {
  Twins twins(seed);
  static constexpr int kThreads[] = {0, 1, 8, -1};
  twins.SetThreads(kThreads[twins.Pick(4)]);
  std::string history = "seed " + std::to_string(seed) + ": the first run";
  ASSERT_TRUE(twins.Run(history));
  for (int round = 0; round < 8; ++round) {
    const int edits = twins.Pick(4);
    for (int i = 0; i < edits; ++i) history += ", " + twins.Edit();
    ASSERT_TRUE(twins.Run(history));
  }
  recalled += twins.recalled;
}

TEST(IndexFuzz, ReRunsGiveTheLogAndMirrorOfRunsWithoutTheIndex) {
  int recalled = 0;
  testing::ForFuzzSeeds([&](std::uint32_t seed) { CheckOneSeed(seed, recalled); });
  // Runs that never took an answer from the index would prove nothing.
  EXPECT_GT(recalled, 0);
}

}  // namespace
}  // namespace veltrane
