// A log of tens of thousands of lines: Go! over copies that stand, twice in
// one window, gives the console host's log line for line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

using namespace veltrane::ids;
using namespace std::chrono_literals;

using LongLog = E2eTest;

constexpr int kFilesPerDir = 200;

// Every copy refused gives two lines: by default 20,000 copies, 40,002
// lines a run (--long-log-dirs makes the tree smaller where the platform is
// slow).
TEST_F(LongLog, RerunOverTwentyThousandStandingCopiesLogsWhatTheConsoleHostLogs) {
  const int kDirs = options().longLogDirs;
  const std::string source = dir() + "\\w\\src";
  // The copies are made here, as a first run would make them.
  for (const char* tree : {"\\w\\src", "\\w\\labz"}) {
    for (int d = 0; d < kDirs; ++d) {
      const std::string sub = dir() + tree + "\\d" + std::to_string(d) + "\\";
      makeDirs(sub);
      for (int f = 0; f < kFilesPerDir; ++f) {
        writeFile(sub + "f" + std::to_string(f) + ".c", "int x; /* Tag_SC */\r\n");
      }
    }
  }
  RunningApp app(dir());
  app.setText(kEdit1, source);
  for (int run = 1; run <= 2; ++run) {
    app.click(kButton2);
    // Polled by Go! alone: reading the whole log meanwhile would cost the
    // program more than the run.
    app.waitUntil([&] { return !app.enabled(kButton2); }, 10s);
    ASSERT_TRUE(app.waitUntil([&] { return app.enabled(kButton2); }, 300s))
        << "run " << run << " did not end";
  }
  const size_t copies = static_cast<size_t>(kDirs) * kFilesPerDir;
  ASSERT_EQ(countFiles(dir() + "\\w\\labz"), copies);
  const auto console = runConsoleHost(source, dir());
  ASSERT_EQ(console.size(), copies * 2 + 2);
  const auto lines = app.logLines();
  ASSERT_EQ(lines.size(), 2 * console.size());
  const auto second = lines.begin() + static_cast<std::ptrdiff_t>(console.size());
  EXPECT_TRUE(std::equal(console.begin(), console.end(), lines.begin())) << "first re-run";
  EXPECT_TRUE(std::equal(console.begin(), console.end(), second)) << "second re-run";
}

}  // namespace
}  // namespace e2e
