// Runs long enough to be watched and interrupted: Go! during the run, and
// closing the window in the middle of one.
#include <gtest/gtest.h>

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

const char kDone[] = "...........Done";

// Thousands of small files, made once per driver run and shared by the
// tests here; each test starts with the mirror removed.
struct LongTree {
  std::string root;    // holds src\ and, after a run, labz\ beside it
  std::string source;  // without trailing separator, as a user types it
  std::string mirror;  // with trailing separator, as the log names it
  size_t tagged = 0;   // files a run copies
};

constexpr int kFilesPerDir = 200;

LongTree makeLongTree() {
  LongTree t;
  t.root = options().workDir + "\\LongTree." + std::to_string(GetCurrentProcessId());
  t.source = t.root + "\\src";
  t.mirror = t.root + "\\labz\\";
  removeTree(t.root);
  for (int d = 0; d < options().longRunDirs; ++d) {
    const std::string dir = t.source + "\\d" + std::to_string(d) + "\\";
    makeDirs(dir);
    for (int f = 0; f < kFilesPerDir; ++f) {
      // Alternating .c and .h, so that narrowing the extension list during a
      // run would show as .h copies missing from the later directories.
      const bool tagged = f % 4 != 3;
      const std::string name = "f" + std::to_string(f) + (f % 2 ? ".h" : ".c");
      writeFile(dir + name, tagged ? "int x; /* Tag_SC */\r\n" : "int y;\r\n");
      if (tagged) ++t.tagged;
    }
  }
  makeDirs(t.source + "\\build");
  writeFile(t.source + "\\build\\skipped.c", "Tag_SC\r\n");
  return t;
}

class LongTreeEnvironment : public testing::Environment {
 public:
  const LongTree& tree() {
    if (!tree_) tree_ = std::make_unique<LongTree>(makeLongTree());
    return *tree_;
  }
  void TearDown() override {
    if (tree_) removeTree(tree_->root);
  }

 private:
  std::unique_ptr<LongTree> tree_;
};

LongTreeEnvironment* const g_longTree =
    static_cast<LongTreeEnvironment*>(testing::AddGlobalTestEnvironment(new LongTreeEnvironment));

class LongRun : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    tree_ = &g_longTree->tree();
    removeTree(tree_->root + "\\labz");
  }
  const LongTree& tree() const { return *tree_; }
  // Go! on the tree, and Go! seen off.
  void startRun(const RunningApp& app) const {
    app.setText(kEdit1, tree().source);
    app.click(kButton2);
    ASSERT_TRUE(app.waitUntil([&] { return !app.enabled(kButton2); }, 10s))
        << "the run did not start";
  }

 private:
  const LongTree* tree_ = nullptr;
};

std::string iniValue(const std::string& ini, const char* section, const char* key) {
  char buf[2048];
  GetPrivateProfileStringA(section, key, "<absent>", buf, sizeof buf, ini.c_str());
  return buf;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(LongRun, GoStaysDisabledUntilTheRunIsDone) {
  RunningApp app(dir());
  app.setText(kEdit1, tree().source);
  const auto start = Clock::now();
  app.click(kButton2);

  bool sawDisabled = false;
  bool sawStatus = false;
  std::string fault;
  std::vector<std::string> log;
  while (Clock::now() - start < veltrane::testing::Scaled(60s)) {
    // Go! first, then the log: a correct program enables Go! only after its
    // last log line, so "enabled, seen disabled before, no Done" is a fault.
    const bool enabled = app.enabled(kButton2);
    const std::string status = app.text(kStatusBar1);
    log = app.logLines();
    const bool done = hasLine(log, kDone);
    if (!enabled) sawDisabled = true;
    if (enabled && sawDisabled && !done && fault.empty())
      fault = "Go! enabled again before the log said Done";
    if (!done && status.rfind(tree().source + "\\", 0) == 0) sawStatus = true;
    if (done) break;
    std::this_thread::sleep_for(20ms);
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  ASSERT_TRUE(hasLine(log, kDone)) << "no Done after " << ms << " ms";
  EXPECT_TRUE(sawDisabled) << "Go! never seen disabled during a run of " << ms << " ms";
  EXPECT_EQ(fault, "");
  EXPECT_GT(ms, 1000) << "the run is too short to watch: make the tree larger";
  EXPECT_TRUE(sawStatus) << "the status bar never showed a file of the tree during the run";
  EXPECT_TRUE(app.waitUntil([&] { return app.enabled(kButton2); }, 5s))
      << "Go! still disabled after the run";
  EXPECT_EQ(app.text(kStatusBar1), "");
  EXPECT_EQ(log,
            (std::vector<std::string>{"Found files have been saved to " + tree().mirror, kDone}));
  EXPECT_EQ(countFiles(tree().mirror), tree().tagged);
}

// Every temporary of the program's own form left below `root`.
std::vector<std::string> temporariesBelow(const std::string& root) {
  std::vector<std::string> found;
  for (const std::string& entry : listTree(root)) {
    const std::string name = entry.substr(entry.find_last_of('\\') + 1);
    if (name.rfind("~vtn-", 0) == 0) found.push_back(entry);
  }
  return found;
}

// As Ctrl+C stops the console host: at the run's next step, the copy under
// way removed, the copies made kept; then the window goes, its settings
// saved.
TEST_F(LongRun, ClosingDuringARunStopsItThenSavesTheSettings) {
  const std::string ini = dir() + "\\vtn.INI";
  {
    RunningApp app(dir());
    ASSERT_NO_FATAL_FAILURE(startRun(app));

    // What the user changes during the run is what the settings keep; the
    // run itself goes on with what it took at its start.
    ASSERT_TRUE(MoveWindow(app.window(), -20, 45, 530, 300, TRUE));
    EXPECT_EQ(rectText(app.windowRect()), "-20,45 530x300");
    app.setText(kEdit3, "");
    app.setText(kEdit2, ".c");
    ASSERT_FALSE(hasLine(app.logLines(), kDone))
        << "the run ended before the window could be closed: make the tree larger";
    ASSERT_FALSE(app.enabled(kButton2));
    ASSERT_TRUE(PostMessageA(app.window(), WM_CLOSE, 0, 0));

    const auto start = Clock::now();
    const auto limit = veltrane::testing::Scaled(60s);
    while (IsWindow(app.window()) && Clock::now() - start < limit) std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(IsWindow(app.window()))
        << "the window did not close within " << limit.count() / 1000 << " s";
    EXPECT_LT(countFiles(tree().mirror), tree().tagged)
        << "the run went on to its end after the close";
    EXPECT_EQ(app.waitForExit(30s), 0u) << "exit code";
  }
  EXPECT_EQ(temporariesBelow(tree().mirror), std::vector<std::string>{});

  struct Key {
    const char* section;
    const char* key;
    const char* value;
  };
  const Key keys[] = {
      {"Form", "PostionX", "-20"}, {"Form", "PostionY", "45"}, {"Form", "Width", "530"},
      {"Form", "Height", "300"},   {"Application", "Tag", ""}, {"Application", "FileExt", ".c"},
  };
  for (const Key& k : keys)
    EXPECT_EQ(iniValue(ini, k.section, k.key), k.value) << "[" << k.section << "] " << k.key;

  RunningApp again(dir());
  EXPECT_EQ(rectText(again.windowRect()), "-20,45 530x300");
  EXPECT_EQ(again.text(kEdit3), "");
  EXPECT_EQ(again.text(kEdit2), ".c");
  EXPECT_EQ(again.text(kEdit1), "<...Source...>");
}

// A log-off saves the settings when the session asks, and stops the run
// only once it goes ahead: one another program cancels leaves the run to
// its end.
TEST_F(LongRun, EndOfSessionStopsTheRunOnlyWhenTheSessionEnds) {
  struct Case {
    BOOL ends;
    bool stopped;
  };
  for (const Case& c : {Case{FALSE, false}, Case{TRUE, true}}) {
    SCOPED_TRACE(c.ends ? "the session ends" : "the log-off is cancelled");
    removeTree(tree().root + "\\labz");
    RunningApp app(dir());
    ASSERT_NO_FATAL_FAILURE(startRun(app));
    app.setText(kEdit3, "Changed");
    EXPECT_NE(app.send(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), 0) << "the session may end";
    EXPECT_EQ(iniValue(dir() + "\\vtn.INI", "Application", "Tag"), "Changed");
    EXPECT_NE(app.text(kStatusBar1), "Stopping the run...") << "stopped before the session ended";
    app.setText(kEdit3, "Later");
    app.send(WM_ENDSESSION, c.ends, ENDSESSION_LOGOFF);
    const auto asked = Clock::now();
    ASSERT_TRUE(app.waitUntil([&] { return app.enabled(kButton2); }, 60s));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
    // Saved once, when the session asked.
    EXPECT_EQ(iniValue(dir() + "\\vtn.INI", "Application", "Tag"), "Changed");
    if (c.stopped) {
      EXPECT_LT(ms, veltrane::testing::Scaled(250ms).count())
          << "the run went on for " << ms << " ms after the session ended";
      EXPECT_EQ(app.text(kStatusBar1), "The run was stopped");
      EXPECT_FALSE(hasLine(app.logLines(), kDone));
      EXPECT_LT(countFiles(tree().mirror), tree().tagged);
    } else {
      ASSERT_TRUE(app.waitForLogLine(kDone, 60s)) << "log: " << app.text(kMemo1);
      EXPECT_EQ(countFiles(tree().mirror), tree().tagged);
    }
    EXPECT_EQ(temporariesBelow(tree().mirror), std::vector<std::string>{});
  }
}

// Go! pressed from the keyboard: during the run the focus is on the next
// control, where Tab goes on working, and at the end back on Go! unless
// the user put it elsewhere meanwhile.
TEST_F(LongRun, TheKeyboardWorksDuringARun) {
  RunningApp app(dir());
  app.setText(kEdit1, tree().source);
  for (int i = 0; i < 3 && app.focus() != app.control(kButton2); ++i) {
    app.key(app.focus(), VK_TAB);
    app.waitUntil([&] { return false; }, 100ms);
  }
  ASSERT_EQ(app.focus(), app.control(kButton2)) << "Tab did not reach Go!";
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    removeTree(tree().root + "\\labz");
    app.key(app.control(kButton2), VK_SPACE);
    ASSERT_TRUE(app.waitUntil([&] { return !app.enabled(kButton2); }, 10s)) << "no run";
    EXPECT_TRUE(app.waitUntil([&] { return app.focus() == app.control(kEdit2); }, 5s))
        << "during the run the focus is on " << app.focus();
    HWND last = app.control(kButton2);
    if (run == 2) {
      // From the extension list into the log, and on past the disabled
      // Choose to the source box.
      for (int next : {kMemo1, kEdit1}) {
        app.key(app.focus(), VK_TAB);
        EXPECT_TRUE(app.waitUntil([&] { return app.focus() == app.control(next); }, 5s))
            << "Tab during the run left the focus on " << app.focus();
      }
      last = app.control(kEdit1);
    }
    ASSERT_FALSE(hasLine(app.logLines(), kDone)) << "the run is too short: make the tree larger";
    ASSERT_TRUE(app.waitForLogLine(kDone, 60s));
    EXPECT_TRUE(app.waitUntil([&] { return app.focus() == last; }, 5s))
        << "after the run the focus is on " << app.focus();
    if (run == 1) SendMessageA(app.control(kMemo1), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  }
}

// What the user does in the log during a run (select, Tab into it, type)
// changes neither the lines the program writes nor the user's selection.
TEST_F(LongRun, TypingInTheLogDuringARunChangesNoLine) {
  RunningApp app(dir());
  ASSERT_NO_FATAL_FAILURE(startRun(app));
  ASSERT_TRUE(
      app.waitUntil([&] { return app.enabled(kButton2) && app.text(kStatusBar1).empty(); }, 60s));
  const std::vector<std::string> first = app.logLines();
  HWND memo = app.control(kMemo1);
  // A second run over the copies now standing: a line for every one.
  app.click(kButton2);
  ASSERT_TRUE(app.waitUntil([&] { return !app.enabled(kButton2); }, 10s));
  SetForegroundWindow(app.window());
  app.key(app.focus(), VK_TAB);  // from Edit2, where the run put it
  ASSERT_TRUE(app.waitUntil([&] { return app.focus() == memo; }, 5s))
      << "Tab did not reach the log: the focus is on " << app.focus();
  const auto selection = static_cast<DWORD>(SendMessageA(memo, EM_GETSEL, 0, 0));
  EXPECT_FALSE(LOWORD(selection) == 0 && HIWORD(selection) > 0)
      << "Tab into the log selected all of it: " << LOWORD(selection) << " to "
      << HIWORD(selection);
  SendMessageA(memo, EM_SETSEL, 3, 7);
  for (int i = 0; i < 8; ++i) app.key(memo, 'Q');
  ASSERT_TRUE(
      app.waitUntil([&] { return app.enabled(kButton2) && app.text(kStatusBar1).empty(); }, 60s));
  EXPECT_EQ(SendMessageA(memo, EM_GETSEL, 0, 0), MAKELONG(3, 7)) << "the selection moved";

  std::vector<std::string> expected = first;
  for (const std::string& line : runConsoleHost(tree().source, dir())) expected.push_back(line);
  EXPECT_EQ(app.logLines(), expected);
}

// The folder dialog's modal loop would run inside the run's event handling
// and hold the run until it closed: Choose is off while Go! is.
TEST_F(LongRun, ChooseIsOffDuringARun) {
  RunningApp app(dir());
  ASSERT_NO_FATAL_FAILURE(startRun(app));
  EXPECT_FALSE(app.enabled(kButton1));
  // Wine acts on a click even for a disabled button.
  app.click(kButton1);
  std::this_thread::sleep_for(500ms);
  ASSERT_FALSE(hasLine(app.logLines(), kDone))
      << "the run ended before Choose was tried: make the tree larger";
  EXPECT_TRUE(app.otherTopLevelWindows().empty()) << "a dialog opened during the run";

  ASSERT_TRUE(app.waitForLogLine(kDone, 60s)) << "no Done within 60 s";
  EXPECT_TRUE(app.waitUntil([&] { return app.enabled(kButton1); }, 5s))
      << "Choose still off after the run";
  EXPECT_EQ(app.text(kEdit1), tree().source + "\\");
  EXPECT_EQ(app.logLines(),
            (std::vector<std::string>{"Found files have been saved to " + tree().mirror, kDone}));
}

}  // namespace
}  // namespace e2e
