// The program as a user meets it: first start, one run from Go!, the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

using namespace veltrane::ids;
using namespace std::chrono_literals;

const char kDefaultExtensions[] =
    ".c;.h;.bat;.xml;.txt;.asl;.inf;.dsc;.fdf;.bat;.asm;.uni;.vfi;.vfr";

using Window = E2eTest;

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += "\n  | " + l;
  return s;
}

struct TreeFile {
  std::string rel;
  std::string bytes;
  bool copied;
};

// What one run picks out of a tree and what it passes over.
std::vector<TreeFile> smallTree() {
  const std::string utf16Tagged("\xFF\xFEx\0 \0T\0a\0g\0_\0S\0C\0", 18);
  return {
      {"a.c", "int a; /* Tag_SC */\r\n", true},
      {"b.h", "int b;\r\n", false},
      {"notes.txt", "one\nTag_SC two\nTag_SC three\n", true},
      {"readme.md", "Tag_SC\n", false},  // extension not in the list
      {"x.b", "Tag_SC\n", true},         // ".b" is part of ".bat"
      {"upper.C", "Tag_SC\n", false},    // the extension test heeds case
      {"lower.c", "tag_sc\n", false},    // so does the marker test
      {"build\\t.c", "Tag_SC\n", false},
      {"sub\\BUILD\\t.c", "Tag_SC\n", false},
      {"sub\\deep\\d.asm", "; Tag_SC\n", true},
      {"sub\\u16.txt", utf16Tagged, true},
      {"other\\c.c", "int c;\n", false},
  };
}

void makeTree(const std::string& root, const std::vector<TreeFile>& files) {
  makeDirs(root + "\\empty");
  for (const auto& f : files) {
    std::string path = root + "\\" + f.rel;
    makeDirs(path.substr(0, path.rfind('\\')));
    writeFile(path, f.bytes);
  }
}

TEST_F(Window, FirstStartShowsTheDesign) {
  ASSERT_FALSE(exists(dir() + "\\vtn.INI"));
  RunningApp app(dir());

  // With no settings file the window is placed by its outer rectangle, so
  // this holds whatever the frame sizes are.
  EXPECT_EQ(rectText(app.windowRect()), "0,0 511x280");

  struct Control {
    int id;
    const char* name;
    RECT design;  // left, top, right, bottom in client coordinates
    const char* text;
  };
  const Control controls[] = {
      {kButton1, "Button1", {8, 8, 85, 35}, "Choose"},
      {kEdit1, "Edit1", {91, 8, 497, 35}, "<...Source...>"},
      {kLabel1, "Label1", {8, 41, 176, 54}, "<Root\\Build> Directory is excluded"},
      {kEdit3, "Edit3", {207, 41, 408, 68}, "Tag_SC"},
      {kButton2, "Button2", {414, 41, 491, 68}, "Go!"},
      {kEdit2, "Edit2", {8, 74, 497, 101}, kDefaultExtensions},
      {kMemo1, "Memo1", {8, 104, 497, 217}, ""},
  };
  for (const Control& c : controls) {
    EXPECT_EQ(rectText(app.childRect(c.id)), rectText(c.design)) << c.name << " rectangle";
    EXPECT_EQ(app.text(c.id), c.text) << c.name << " text";
  }

  // The status bar sits against the bottom of the client area and spans its
  // width. The client area is what remains of 511x280 after the system's
  // frame and caption, which differ between systems (under Wine 505x255, not
  // the design's 505x252), so the bar's top cannot be the design's 226 here:
  // its left edge, width and bottom are checked against the real client
  // area, and only its height against the design.
  RECT client = app.clientRect();
  RECT bar = app.childRect(kStatusBar1);
  std::string seen = "StatusBar1 " + rectText(bar) + ", client area " + rectText(client);
  EXPECT_EQ(bar.left, 0) << seen;
  EXPECT_EQ(bar.right, client.right) << seen;
  EXPECT_EQ(bar.bottom, client.bottom) << seen;
  EXPECT_EQ(bar.bottom - bar.top, 26) << seen;
  EXPECT_EQ(app.text(kStatusBar1), "");
  EXPECT_TRUE(app.enabled(kButton2));
}

TEST_F(Window, GoCopiesTaggedFilesAndLogsEveryRun) {
  const std::string work = dir() + "\\w";
  const std::string source = work + "\\src";
  const std::string mirror = work + "\\labz\\";
  const auto tree = smallTree();
  makeTree(source, tree);
  RunningApp app(dir());
  auto goAndWaitForDone = [&](size_t runs) {
    app.click(kButton2);
    bool done = app.waitUntil(
        [&] {
          auto lines = app.logLines();
          return static_cast<size_t>(std::count(lines.begin(), lines.end(), "...........Done")) ==
                     runs &&
                 app.enabled(kButton2);
        },
        30s);
    ASSERT_TRUE(done) << "run " << runs
                      << " did not end with Go! enabled; log:" << joined(app.logLines());
  };

  // Go! with the design text still in the source box.
  app.click(kButton2);
  ASSERT_TRUE(app.waitForLogLine("\"<...Source...>\" DOESNOT Exist", 10s))
      << "log:" << joined(app.logLines());
  EXPECT_TRUE(app.enabled(kButton2));

  app.setText(kEdit1, source);
  goAndWaitForDone(1);
  std::vector<std::string> log = {
      "\"<...Source...>\" DOESNOT Exist",
      "Found files have been saved to " + mirror,
      "...........Done",
  };
  EXPECT_EQ(app.logLines(), log);
  EXPECT_EQ(app.text(kEdit1), source + "\\");
  EXPECT_EQ(app.text(kStatusBar1), "");

  std::vector<std::string> expected = {"sub\\", "sub\\deep\\"};
  for (const auto& f : tree)
    if (f.copied) expected.push_back(f.rel);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listTree(mirror), expected);
  for (const auto& f : tree) {
    if (f.copied && exists(mirror + f.rel)) {
      EXPECT_EQ(readFile(mirror + f.rel), f.bytes) << f.rel;
    }
  }

  EXPECT_EQ(screenshot("window-after-run.png"), "");

  // A second run appends to the log; every copy is refused, never overwrites.
  for (const auto& f : tree)
    if (f.copied) writeFile(mirror + f.rel, "kept");
  goAndWaitForDone(2);
  std::vector<std::string> refused;
  for (const auto& f : tree)
    if (f.copied)
      refused.push_back("Error in copy: " + sysText(ERROR_FILE_EXISTS) + " / " + source + "\\" +
                        f.rel + "  to  " + mirror + f.rel);
  std::sort(refused.begin(), refused.end());
  auto lines = app.logLines();
  ASSERT_GE(lines.size(), log.size() + 2) << joined(lines);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), log);
  std::vector<std::string> pairs;  // listing order is the file system's
  for (size_t i = 3; i + 1 < lines.size() - 2; i += 2)
    pairs.push_back(lines[i] + " / " + lines[i + 1]);
  std::sort(pairs.begin(), pairs.end());
  EXPECT_EQ(pairs, refused) << "log:" << joined(lines);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            std::vector<std::string>(log.begin() + 1, log.end()));
  EXPECT_EQ(listTree(mirror), expected);
  for (const auto& f : tree) {
    if (f.copied && exists(mirror + f.rel)) {
      EXPECT_EQ(readFile(mirror + f.rel), "kept") << f.rel;
    }
  }
}

// Go! again over copies that stand: every copy refused, each with its two
// lines, in the walk's order, the same as the console host writes them.
TEST_F(Window, RerunOverStandingCopiesLogsWhatTheConsoleHostLogs) {
  const std::string source = dir() + "\\w\\src";
  std::vector<TreeFile> tree;
  for (int d = 0; d < 4; ++d) {
    for (int f = 0; f < 60; ++f) {
      tree.push_back({"d" + std::to_string(d) + "\\f" + std::to_string(f) + ".c",
                      f % 5 == 4 ? "int y;\r\n" : "int x; /* Tag_SC */\r\n", f % 5 != 4});
    }
  }
  makeTree(source, tree);
  RunningApp app(dir());
  app.setText(kEdit1, source);
  for (size_t run = 1; run <= 2; ++run) {
    app.click(kButton2);
    ASSERT_TRUE(app.waitUntil(
        [&] {
          auto lines = app.logLines();
          return static_cast<size_t>(std::count(lines.begin(), lines.end(), "...........Done")) ==
                     run &&
                 app.enabled(kButton2);
        },
        60s))
        << "run " << run << " did not end; log:" << joined(app.logLines());
  }
  const auto console = runConsoleHost(source, dir());
  ASSERT_EQ(console.size(), 192u * 2 + 2) << joined(console);
  auto lines = app.logLines();
  ASSERT_EQ(lines.size(), 2 + console.size()) << joined(lines);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), console);
}

// The marker and the extension list come back after a restart exactly as
// they were typed, blanks and quotes around them included.
TEST_F(Window, TextsComeBackAsTypedAfterARestart) {
  struct Case {
    const char* tag;
    const char* ext;
  };
  const Case cases[] = {
      {"\" sp \"", " .c;.h "},
      {"Tag_SC ", "'.c'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("marker [") + c.tag + "] extensions [" + c.ext + "]");
    {
      RunningApp app(dir());
      app.setText(kEdit3, c.tag);
      app.setText(kEdit2, c.ext);
      ASSERT_TRUE(PostMessageA(app.window(), WM_CLOSE, 0, 0));
      ASSERT_EQ(app.waitForExit(30s), 0u);
    }
    RunningApp again(dir());
    EXPECT_EQ(again.text(kEdit3), c.tag);
    EXPECT_EQ(again.text(kEdit2), c.ext);
  }
}

TEST_F(Window, MarkerTheCodePageCannotHoldStartsNoRun) {
  const std::string source = dir() + "\\w\\src";
  makeTree(source, {{"q.c", "? one\r\n", false}});
  RunningApp app(dir());
  app.setText(kEdit1, source);
  app.setTextW(kEdit3, L"\u4e2d");  // "?" in code page 1252
  app.click(kButton2);
  const std::string refusal = "The marker holds characters this system's code page cannot hold";
  ASSERT_TRUE(app.waitForLogLine(refusal, 10s)) << "log:" << joined(app.logLines());
  EXPECT_EQ(app.logLines(), std::vector<std::string>{refusal});
  EXPECT_TRUE(app.enabled(kButton2));
  EXPECT_EQ(app.text(kEdit1), source) << "the run began";
  EXPECT_FALSE(exists(dir() + "\\w\\labz"));
}

TEST_F(Window, WindowSavedOffEveryScreenOpensOnOne) {
  RECT work;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  writeFile(dir() + "\\vtn.INI",
            "[Form]\r\nPostionX=-4000\r\nPostionY=" + std::to_string(work.bottom + 50) +
                "\r\nWidth=530\r\nHeight=300\r\n");
  RunningApp app(dir());
  RECT expected = {work.left, work.bottom - 300, work.left + 530, work.bottom};
  EXPECT_EQ(rectText(app.windowRect()), rectText(expected));
}

}  // namespace
}  // namespace e2e
