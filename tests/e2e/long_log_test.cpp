// A log of tens of thousands of lines: Go! over copies that stand, twice in
// one window, gives the console host's log line for line; the wait for the
// box to take it is told, and a close or a log-off does not wait for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/wait_scale.h"

namespace e2e {
namespace {

using namespace veltrane::ids;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kFilesPerDir = 200;
constexpr char kWriting[] = "Writing the log: ";

// Every copy refused gives two lines: by default 20,000 copies, 40,002
// lines a run (--long-log-dirs makes the tree smaller where the platform is
// slow).
// Made once per driver run, the copies as a first run would make them.
struct StandingCopies {
  std::string root;
  std::string source;
};

class StandingCopiesEnvironment : public testing::Environment {
 public:
  const StandingCopies& tree() {
    if (!tree_) {
      tree_ = std::make_unique<StandingCopies>();
      tree_->root = options().workDir + "\\LongLogTree." + std::to_string(GetCurrentProcessId());
      tree_->source = tree_->root + "\\src";
      removeTree(tree_->root);
      for (const char* part : {"\\src", "\\labz"}) {
        for (int d = 0; d < options().longLogDirs; ++d) {
          const std::string sub = tree_->root + part + "\\d" + std::to_string(d) + "\\";
          makeDirs(sub);
          for (int f = 0; f < kFilesPerDir; ++f) {
            writeFile(sub + "f" + std::to_string(f) + ".c", "int x; /* Tag_SC */\r\n");
          }
        }
      }
    }
    return *tree_;
  }
  void TearDown() override {
    if (tree_) removeTree(tree_->root);
  }

 private:
  std::unique_ptr<StandingCopies> tree_;
};

StandingCopiesEnvironment* const g_copies = static_cast<StandingCopiesEnvironment*>(
    testing::AddGlobalTestEnvironment(new StandingCopiesEnvironment));

using LongLog = E2eTest;

// The number in "Writing the log: N lines to go", or -1.
long linesToGo(const std::string& status) {
  if (status.rfind(kWriting, 0) != 0) return -1;
  return std::atol(status.c_str() + sizeof kWriting - 1);
}

TEST_F(LongLog, RerunOverTwentyThousandStandingCopiesLogsWhatTheConsoleHostLogs) {
  const StandingCopies& tree = g_copies->tree();
  RunningApp app(dir());
  app.setText(kEdit1, tree.source);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    app.click(kButton2);
    // Polled by Go! and the status bar alone: reading the whole log
    // meanwhile would cost the program more than the run.
    app.waitUntil([&] { return !app.enabled(kButton2); }, 10s);
    ASSERT_TRUE(app.waitUntil([&] { return app.enabled(kButton2); }, 300s)) << "did not end";
    // Go! is back while the box still takes the lines, and the status bar
    // counts them down.
    std::vector<long> counts;
    std::string status;
    app.waitUntil(
        [&] {
          status = app.text(kStatusBar1);
          const long left = linesToGo(status);
          if (left >= 0 && (counts.empty() || counts.back() != left)) counts.push_back(left);
          return left < 0;
        },
        300s);
    EXPECT_EQ(status, "") << "after the log was written";
    ASSERT_GE(counts.size(), 2u) << "the wait for the box was not told as it went";
    EXPECT_TRUE(std::is_sorted(counts.rbegin(), counts.rend()))
        << "the count rose: " << counts.front() << " ... " << counts.back();
    EXPECT_TRUE(app.enabled(kButton2));
  }
  const auto console = runConsoleHost(tree.source, dir());
  ASSERT_EQ(console.size(), static_cast<size_t>(options().longLogDirs) * kFilesPerDir * 2 + 2);
  const auto lines = app.logLines();
  ASSERT_EQ(lines.size(), 2 * console.size());
  const auto second = lines.begin() + static_cast<std::ptrdiff_t>(console.size());
  EXPECT_TRUE(std::equal(console.begin(), console.end(), lines.begin())) << "first re-run";
  EXPECT_TRUE(std::equal(console.begin(), console.end(), second)) << "second re-run";
}

// Closed, or the session ending, during the walk or while the box takes the
// log: the window does not wait for the box.
TEST_F(LongLog, ACloseOrALogOffDoesNotWaitForTheLog) {
  const StandingCopies& tree = g_copies->tree();
  struct Case {
    const char* name;
    bool walk_over;  // else during the walk
    bool close;      // else the session ends
  };
  const Case cases[] = {
      {"closed during the walk", false, true},
      {"closed while the log is written", true, true},
      {"log-off during the walk", false, false},
      {"log-off while the log is written", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunningApp app(dir());
    app.setText(kEdit1, tree.source);
    app.click(kButton2);
    ASSERT_TRUE(app.waitUntil([&] { return !app.enabled(kButton2); }, 10s)) << "no run";
    if (c.walk_over) {
      ASSERT_TRUE(app.waitUntil([&] { return linesToGo(app.text(kStatusBar1)) > 1000; }, 300s))
          << "the walk ended with few lines waiting for the box";
    } else {
      std::this_thread::sleep_for(500ms);
      ASSERT_FALSE(app.enabled(kButton2)) << "the walk is over already";
    }
    auto asked = Clock::now();
    long long ms = 0;
    if (c.close) {
      ASSERT_TRUE(PostMessageA(app.window(), WM_CLOSE, 0, 0));
      ASSERT_TRUE(app.waitUntil([&] { return !IsWindowVisible(app.window()); }, 60s));
      ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
      EXPECT_EQ(app.waitForExit(30s), 0u);
    } else {
      EXPECT_NE(app.send(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), 0);
      // The session ends from here; the query's answer is timed elsewhere.
      asked = Clock::now();
      app.send(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
      // During the walk the run stops; after it, the log's lines stop.
      const std::string said = c.walk_over ? "" : "The run was stopped";
      ASSERT_TRUE(app.waitUntil(
          [&] { return app.enabled(kButton2) && app.text(kStatusBar1) == said; }, 60s));
      ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
    }
    EXPECT_LT(ms, veltrane::testing::Scaled(250ms).count())
        << "the window went on for " << ms << " ms";
    if (!c.close) {
      const LRESULT length = SendMessageA(app.control(kMemo1), WM_GETTEXTLENGTH, 0, 0);
      std::this_thread::sleep_for(300ms);
      EXPECT_EQ(SendMessageA(app.control(kMemo1), WM_GETTEXTLENGTH, 0, 0), length)
          << "the log went on growing after the session ended";
    }
    EXPECT_EQ(countFiles(tree.root + "\\labz"),
              static_cast<size_t>(options().longLogDirs) * kFilesPerDir);
  }
}

}  // namespace
}  // namespace e2e
