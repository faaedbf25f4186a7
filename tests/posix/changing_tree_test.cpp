// A real tree that changes while the run walks it: however many workers
// read ahead, the run logs, shows, copies, reports and ends as the walk
// alone does.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/collector.h"
#include "engine/run_report.h"
#include "temp_dir.h"
#include "tests/support/recording_host.h"

namespace veltrane {
namespace {

// The system's platform, calling `listed` once a directory's listing has
// been read to its end (on whichever thread read it): what changes then
// was listed as it was, and nothing the run does with it has begun. Its
// draws repeat from run to run, so statuses can be compared.
class Changing : public Platform {
 public:
  // Both hooks may stay empty, and each is tested before its call; set them before the run starts,
  // since worker threads may read them.
  std::function<void(const std::string&)> listed;
  // Called with the source of each copy before it reads it, and at its
  // first pause between chunks.
  std::function<void(const std::string&)> before_copy, during_copy;

  PathStyle Style() const override { return sys_.Style(); }
  bool IsLeadByte(unsigned char b) const override { return sys_.IsLeadByte(b); }
  std::unique_ptr<DirListing> List(const std::string& dir) override {
    auto inner = sys_.List(dir);
    // A directory that could not be opened gives null here too, so the caller sees the failure
    // unwrapped and the hook is not called for it.
    if (!inner) return nullptr;
    return std::make_unique<Listing>(std::move(inner), dir, *this);
  }
  std::uint32_t Attributes(const std::string& p) override { return sys_.Attributes(p); }
  bool CreateDirectories(const std::string& d) override { return sys_.CreateDirectories(d); }
  bool MakeDirectories(const std::string& d, std::string& made) override {
    return sys_.MakeDirectories(d, made);
  }
  bool MakeDirectoriesBelow(const std::string& s, const std::string& d,
                            std::string& made) override {
    return sys_.MakeDirectoriesBelow(s, d, made);
  }
  bool Identity(const std::string& p, FileId& id) override { return sys_.Identity(p, id); }
  bool CopyExamined(const std::string& from, const std::string& to,
                    const std::function<void()>& give_way, const CopySource& source) override {
    if (before_copy) before_copy(from);
    // Lives for one copy, so that the hook fires at the first call of the pause callback and not
    // at later ones. A copy that ends without pausing never reaches during_copy.
    bool paused = false;
    return sys_.CopyExamined(
        from, to,
        [&] {
          if (!paused && during_copy) during_copy(from);
          paused = true;
          if (give_way) give_way();
        },
        source);
  }
  bool EntryExists(const std::string& p) override { return sys_.EntryExists(p); }
  std::uint32_t ProbeDirectories(const std::string& d) override { return sys_.ProbeDirectories(d); }
  bool RemoveTemporary(const std::string& p) override { return sys_.RemoveTemporary(p); }
  bool IsAbsent(std::uint32_t code) const override { return sys_.IsAbsent(code); }
  bool IsTaken(std::uint32_t code) const override { return sys_.IsTaken(code); }
  bool IsOutOfDescriptors(std::uint32_t code) const override {
    return sys_.IsOutOfDescriptors(code);
  }
  bool FullPath(const std::string& p, std::string& full) override { return sys_.FullPath(p, full); }
  std::unique_ptr<InputFile> OpenRead(const std::string& p, ShareMode share) override {
    return sys_.OpenRead(p, share);
  }
  std::uint32_t LastError() const override { return sys_.LastError(); }
  std::string ErrorText(std::uint32_t code) override { return sys_.ErrorText(code); }
  std::string FromUtf16(const char16_t* units, std::size_t count) override {
    return sys_.FromUtf16(units, count);
  }
  // The seed is dropped: honouring it would make the digits differ between runs.
  void SeedRandom(std::uint32_t) override {}
  // Gives 0, 1, 2, 0, 1, ... counted from zero in each Changing, so two runs that draw equally
  // often see equal digits. The counter is atomic because any thread may draw.
  int RandomDigit() override { return draws_++ % 3; }

 private:
  class Listing : public DirListing {
   public:
    Listing(std::unique_ptr<DirListing> inner, std::string dir, Changing& owner)
        : inner_(std::move(inner)), dir_(std::move(dir)), owner_(owner) {}
    bool Next(DirEntry& entry) override {
      if (inner_->Next(entry)) return true;
      // The hook runs before false is returned, so the change is complete by the time the reader
      // learns that the listing has ended. ended_ keeps a further call of Next past the end from
      // changing the tree twice. A listing dropped before its end does not call the hook.
      if (!ended_ && owner_.listed) owner_.listed(dir_);
      ended_ = true;
      return false;
    }
    std::uint32_t Error() const override { return inner_->Error(); }

   private:
    std::unique_ptr<DirListing> inner_;
    std::string dir_;
    // A reference, so the platform must outlive its listings; Run declares it before the
    // collector, which is therefore destroyed first.
    Changing& owner_;
    bool ended_ = false;
  };

  Platform& sys_ = SystemPlatform();
  std::atomic<int> draws_{0};
};

// What one run left behind, compared as a whole: a difference in any one field fails the test.
struct Outcome {
  std::vector<std::string> log, statuses, copies, report;
  std::string error;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Outcome.
void PrintTo(const Outcome& o, std::ostream* os) {
  *os << ::testing::PrintToString(o.log) << " error " << o.error << " copies "
      << ::testing::PrintToString(o.copies);
}

class ChangingTree : public testing::TempDirTest {
 protected:
  // src/a holds a file that vanishes, a file that becomes a directory, a
  // directory that becomes a file and one replaced by another directory,
  // each after src/a was listed; src/a/up leads back to src.
  void MakeTree(bool unreadable) {
    // The run before has changed the tree, so each one starts from nothing. A leftover
    // elsewhere/swap still holding old.c would make the rename in Change fail, as its target would
    // not be empty.
    for (const char* rel : {"src", "labz", "elsewhere"}) std::filesystem::remove_all(Path(rel));
    for (int i = 0; i < 8; ++i) {
      const std::string n = std::to_string(i);
      // Odd numbers are tagged here, d1 d3 d5 d7, and multiples of three below, d0 d3 d6: four and
      // three copies, which the test counts.
      Write("src/d" + n + "/f.c", i % 2 ? "Tag_SC" : "plain");
      Write("src/d" + n + "/e/g.h", i % 3 ? "plain" : "x Tag_SC");
    }
    Write("src/a/keep.c", "Tag_SC");
    Write("src/a/gone.c", "Tag_SC");
    Write("src/a/now_dir.c", "Tag_SC");
    Write("src/a/sub/x.c", "Tag_SC");
    Write("src/a/swap/old.c", "Tag_SC");
    std::filesystem::create_symlink("..", Path("src/a/up"));
    // Reading this from offset 0 fails with EIO, even for root.
    if (unreadable) std::filesystem::create_symlink("/proc/self/mem", Path("src/d5/bad.c"));
  }

  void Change() {
    std::filesystem::remove(Path("src/a/gone.c"));
    // The file has to go first: the next line needs a directory of the same name.
    std::filesystem::remove(Path("src/a/now_dir.c"));
    Write("src/a/now_dir.c/in.h", "Tag_SC");
    std::filesystem::remove_all(Path("src/a/sub"));
    Write("src/a/sub", "now a file");
    std::filesystem::create_directories(Path("elsewhere"));
    // Moved away rather than deleted, so the old directory still exists and its inode number
    // cannot be given to the new swap made next. The two differ in identity though they share a
    // path.
    std::filesystem::rename(Path("src/a/swap"), Path("elsewhere/swap"));
    Write("src/a/swap/new.c", "Tag_SC");
  }

  Outcome Run(int threads) {
    Changing platform;
    // Compared as an exact string with the directory handed to List, which ends in a slash.
    // Listings of src/a/sub/ and the like do not match.
    const std::string changed = Path("src/a") + "/";
    platform.listed = [&](const std::string& dir) {
      if (dir == changed) Change();
    };
    testing::RecordingHost host;
    host.source = Path("src");
    Collector collector(platform, host);
    collector.SetReadAheadThreads(threads);
    RunReport report(platform, true, true);
    collector.SetObserver(&report);
    Outcome o;
    bool completed = false;
    // An unreadable file ends the run by an exception. It is caught so that what was logged,
    // copied and reported up to then can be compared as well.
    try {
      collector.Button2Click();
      completed = true;
    } catch (const FileError& e) {
      o.error = e.what();
      report.RunFailed(e.path(), e.reason());
    }
    report.Finish(collector.Settings(), completed);
    o.log = host.log;
    o.statuses = host.statuses;
    // This iterator throws when labz does not exist, so it relies on the run having made the
    // mirror, even a run that ended in an error.
    for (const auto& e : std::filesystem::recursive_directory_iterator(Path("labz"))) {
      if (e.is_regular_file()) o.copies.push_back(e.path().string().substr(root_.string().size()));
    }
    // Directory iteration has no set order, so the copies are sorted. The log, statuses and report
    // stay as they came, because their order is part of what must match.
    std::sort(o.copies.begin(), o.copies.end());
    for (const ReportRecord& r : report.Records()) {
      o.report.push_back(r.source + "|" + r.mirror + "|" + r.outcome + "|" + r.reason);
    }
    return o;
  }
};

TEST_F(ChangingTree, AnyNumberOfWorkersGivesTheWalksOwnRun) {
  for (const bool unreadable : {false, true}) {
    Outcome walk;
    // Zero has to come first: its outcome becomes the walk that the other counts are compared
    // with.
    for (const int threads : {0, 1, 8, kDefaultReadAheadThreads}) {
      MakeTree(unreadable);
      const Outcome o = Run(threads);
      if (threads != 0) {
        EXPECT_EQ(o, walk) << threads << " workers, unreadable file: " << unreadable;
        continue;
      }
      walk = o;
      if (unreadable) {
        EXPECT_EQ(o.error,
                  "Cannot read file \"" + Path("src/d5/bad.c") + "\": " + std::strerror(EIO));
        // This run stopped at the bad file, so the checks of a complete run below do not apply.
        continue;
      }
      EXPECT_EQ(o.error, "");
      auto has = [&](const std::string& line) {
        return std::find(o.log.begin(), o.log.end(), line) != o.log.end();
      };
      EXPECT_TRUE(has("Passed over \"" + Path("src/a/gone.c") + "\": " + std::strerror(ENOENT)))
          << ::testing::PrintToString(o.log);
      // The name was listed as a directory and is a plain file by the time it is opened, hence
      // ENOTDIR and the trailing slash in the message.
      EXPECT_TRUE(has("Passed over \"" + Path("src/a/sub") + "/\": " + std::strerror(ENOTDIR)))
          << ::testing::PrintToString(o.log);
      for (const char* copy : {"/labz/a/keep.c", "/labz/a/now_dir.c/in.h", "/labz/a/swap/new.c"}) {
        EXPECT_NE(std::find(o.copies.begin(), o.copies.end(), copy), o.copies.end()) << copy;
      }
      // The exact total also rules out extra copies, such as swap/old.c or files reached a second
      // time through src/a/up.
      EXPECT_EQ(o.copies.size(), 3u + 4u + 3u);  // a, the odd d*/f.c, d0 d3 d6 e/g.h
    }
  }
}

// What the copy reads is the file examined, as it was: changed, replaced or
// swapped for a link out of the tree after its examination or while its
// copy runs, it is not published, whoever examined it.
TEST_F(ChangingTree, ATaggedFileChangedAfterItsExaminationIsNotCopied) {
  // 20 MiB, so that the copy takes several chunks and reaches the pause at which during_copy is
  // called.
  const std::string big(std::size_t{20} << 20, 'x');
  struct Case {
    const char* what;
    bool during;  // while the copy runs, not before it
    std::function<void(const std::string& path)> change;
  };
  const Case cases[] = {
      {"rewritten untagged", false,
       [](const std::string& path) { std::ofstream(path) << "no marker, and longer than it was"; }},
      {"an untagged file moved over it", false,
       [&](const std::string& path) {
         std::ofstream(Path("untagged.c")) << "untagged";
         std::filesystem::rename(Path("untagged.c"), path);
       }},
      {"a link out of the tree put in its place", false,
       [](const std::string& path) {
         // create_symlink fails on a name that exists, so the file is removed first.
         std::filesystem::remove(path);
         std::filesystem::create_symlink("/etc/hostname", path);
       }},
      {"appended to while it is copied", true,
       [](const std::string& path) { std::ofstream(path, std::ios::app) << "more"; }},
  };
  for (const Case& c : cases) {
    for (const int threads : {0, 1, 8, kDefaultReadAheadThreads}) {
      SCOPED_TRACE(std::string(c.what) + ", read-ahead " + std::to_string(threads));
      for (const char* rel : {"src", "labz"}) std::filesystem::remove_all(Path(rel));
      // The control: tagged and left alone, it must still be copied when its neighbour is refused.
      Write("src/a.c", "Tag_SC a");
      Write("src/t.c", "Tag_SC " + big);
      Changing platform;
      const std::string from = Path("src/t.c");
      (c.during ? platform.during_copy : platform.before_copy) = [&](const std::string& path) {
        // The hooks are called for a.c too, so the path decides which file is changed.
        if (path == from) c.change(path);
      };
      testing::RecordingHost host;
      host.source = Path("src");
      Collector collector(platform, host);
      collector.SetReadAheadThreads(threads);
      collector.Button2Click();
      // The whole log is compared: the refusal is one line, not an error that ends the run, and
      // the copy of a.c adds none.
      EXPECT_EQ(
          host.log,
          (std::vector<std::string>{
              "Not copied, it changed after it was examined: " + from + "  to  " + Path("labz/t.c"),
              "Found files have been saved to " + Path("labz") + "/", "...........Done"}));
      // symlink_status looks at the entry itself; following it would take a dangling link in the
      // mirror for no file.
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Path("labz/t.c"))));
      std::vector<std::string> left;
      for (const auto& e : std::filesystem::directory_iterator(Path("labz"))) {
        left.push_back(e.path().filename().string());
      }
      // Equality with the one name also shows that the abandoned copy left no temporary file
      // behind.
      EXPECT_EQ(left, std::vector<std::string>{"a.c"});
    }
  }
}

}  // namespace
}  // namespace veltrane
