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

std::string iniValue(const std::string& ini, const char* section, const char* key) {
  char buf[4096];
  GetPrivateProfileStringA(section, key, "<absent>", buf, sizeof buf, ini.c_str());
  return buf;
}

// A marker or an extension list the settings file cannot give back as it
// is starts no run, and the file keeps the one it held.
TEST_F(Window, TextTheSettingsFileCannotKeepStartsNoRun) {
  struct Case {
    int box;
    std::wstring text;
    const char* refusal;
  };
  const Case cases[] = {
      // A Thai letter, "?" in both code pages the tests run under.
      {kEdit3, L"\u0e01", "The marker holds characters this system's code page cannot hold"},
      {kEdit3, std::wstring(2048, L'M'),
       "The marker is longer than the settings file can keep (2047 characters)"},
      {kEdit3, L"Tag\r\nSC", "The marker holds a line break, which the settings file cannot keep"},
      {kEdit2, L".c;" + std::wstring(2045, L'x'),
       "The extension list is longer than the settings file can keep (2047 characters)"},
      {kEdit2, L".c\r\n.h",
       "The extension list holds a line break, which the settings file cannot keep"},
  };
  const std::string source = dir() + "\\w\\src";
  makeTree(source, {{"q.c", "? one Tag M\r\n", false}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    {
      RunningApp app(dir());
      app.setText(kEdit1, source);
      app.setTextW(c.box, c.text);
      app.click(kButton2);
      ASSERT_TRUE(app.waitForLogLine(c.refusal, 10s)) << "log:" << joined(app.logLines());
      EXPECT_EQ(app.logLines(), std::vector<std::string>{c.refusal});
      EXPECT_TRUE(app.enabled(kButton2));
      EXPECT_EQ(app.text(kEdit1), source) << "the run began";
      EXPECT_FALSE(exists(dir() + "\\w\\labz"));
      ASSERT_TRUE(PostMessageA(app.window(), WM_CLOSE, 0, 0));
      ASSERT_EQ(app.waitForExit(30s), 0u);
    }
    EXPECT_EQ(iniValue(dir() + "\\vtn.INI", "Application", "Tag"), "Tag_SC");
    EXPECT_EQ(iniValue(dir() + "\\vtn.INI", "Application", "FileExt"), kDefaultExtensions);
  }
}

// Sources no one means to collect from are refused with one line; a path
// copied from the shell loses its quotes.
TEST_F(Window, SourcesThatCannotBeMeant) {
  const std::string work = dir() + "\\w";
  makeTree(work + "\\src", {{"a.c", "Tag_SC\r\n", true}});
  makeTree(work + "\\labz", {{"sub\\a.c", "Tag_SC\r\n", true}});
  // A link to the mirror, under a name of its own.
  ASSERT_EQ(runLinuxShell("ln -s labz '" + linuxPath(work) + "/lnk'"), "");
  const std::string mirrorLine =
      "\" is a mirror tree (\"labz\") or inside one: its files are copies";
  struct Case {
    std::string typed;
    std::string log;  // the one line logged; empty: the run completes
    std::string edit1_after;
  };
  const Case cases[] = {
      {"Z:\\", "Please DONOT choose root dirctory!", "Z:\\"},
      // A drive alone is its root, not its current directory.
      {"Z:", "Please DONOT choose root dirctory!", "Z:"},
      {work + "\\lnk", "\"" + work + "\\lnk" + mirrorLine, work + "\\lnk"},
      {work + "\\lnk\\sub", "\"" + work + "\\lnk\\sub" + mirrorLine, work + "\\lnk\\sub"},
      {work + "\\labz", "\"" + work + "\\labz" + mirrorLine, work + "\\labz"},
      {work + "\\labz\\sub\\", "\"" + work + "\\labz\\sub\\" + mirrorLine, work + "\\labz\\sub\\"},
      {"\"" + work + "\\src\"", "", work + "\\src\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("typed: " + c.typed);
    RunningApp app(dir());
    app.setText(kEdit1, c.typed);
    app.click(kButton2);
    if (c.log.empty()) {
      ASSERT_TRUE(app.waitForLogLine("...........Done", 30s)) << "log:" << joined(app.logLines());
      EXPECT_EQ(app.logLines(),
                (std::vector<std::string>{"Found files have been saved to " + work + "\\labz\\",
                                          "...........Done"}));
      EXPECT_TRUE(exists(work + "\\labz\\a.c"));
    } else {
      ASSERT_TRUE(app.waitForLogLine(c.log, 10s)) << "log:" << joined(app.logLines());
      EXPECT_EQ(app.logLines(), std::vector<std::string>{c.log});
      EXPECT_FALSE(exists(work + "\\labz\\labz"));
      EXPECT_FALSE(exists(work + "\\labz\\a.c"));
    }
    EXPECT_TRUE(app.waitUntil([&] { return app.enabled(kButton2); }, 10s));
    EXPECT_EQ(app.text(kEdit1), c.edit1_after);
  }
}

// The place a settings file gives is one some monitor shows, at least the
// design's size, whatever the values (none of the sums may overflow).
TEST_F(Window, StoredPlaceOpensOnAScreenAtTheDesignSizeAtLeast) {
  RECT work;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  struct Case {
    const char* form;  // the [Form] section's keys
    RECT expected;
  };
  const LONG far_right = std::max<LONG>(work.left, work.right - 1000);
  const LONG far_right_design = std::max<LONG>(work.left, work.right - 511);
  const Case cases[] = {
      {"PostionX=10\r\nPostionY=20\r\nWidth=0\r\nHeight=0", {10, 20, 521, 300}},
      {"PostionX=10\r\nPostionY=20\r\nWidth=-5\r\nHeight=100", {10, 20, 521, 300}},
      {"PostionX=10\r\nPostionY=20\r\nWidth=160\r\nHeight=24", {10, 20, 521, 300}},
      {"PostionX=2147483000\r\nPostionY=20\r\nWidth=1000\r\nHeight=300",
       {far_right, 20, far_right + 1000, 320}},
      {"PostionX=$7FFFFFFF\r\nPostionY=20", {far_right_design, 20, far_right_design + 511, 300}},
      // Sizes the screen cannot show: the largest the work area holds,
      // wholly on it, so that the frame can be reached.
      {"PostionX=10\r\nPostionY=20\r\nWidth=100000\r\nHeight=100000", work},
      {"PostionX=300\r\nPostionY=20\r\nWidth=100000\r\nHeight=300",
       {work.left, 20, work.right, 320}},
      {"PostionX=10\r\nPostionY=600\r\nWidth=600\r\nHeight=100000",
       {10, work.top, 610, work.bottom}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    writeFile(dir() + "\\vtn.INI", std::string("[Form]\r\n") + c.form + "\r\n");
    RunningApp app(dir());
    EXPECT_EQ(rectText(app.windowRect()), rectText(c.expected));
  }
}

// Closed while minimised, the window keeps the place it is restored to.
TEST_F(Window, ClosedMinimisedKeepsItsRestoredPlace) {
  {
    RunningApp app(dir());
    ASSERT_TRUE(MoveWindow(app.window(), 30, 40, 520, 290, TRUE));
    ShowWindowAsync(app.window(), SW_MINIMIZE);
    ASSERT_TRUE(app.waitUntil([&] { return IsIconic(app.window()) != FALSE; }, 10s));
    ASSERT_TRUE(PostMessageA(app.window(), WM_CLOSE, 0, 0));
    ASSERT_EQ(app.waitForExit(30s), 0u);
  }
  RunningApp again(dir());
  EXPECT_EQ(rectText(again.windowRect()), "30,40 520x290");
}

// Logging off ends the process without destroying the window: the
// settings are saved when the session ends.
TEST_F(Window, EndOfSessionSavesTheSettings) {
  RunningApp app(dir());
  app.setText(kEdit3, "Changed");
  app.setText(kEdit2, ".x");
  ASSERT_TRUE(MoveWindow(app.window(), 15, 25, 530, 300, TRUE));
  EXPECT_NE(app.send(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), 0) << "the session may end";
  app.send(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  const std::string ini = dir() + "\\vtn.INI";
  EXPECT_EQ(iniValue(ini, "Application", "Tag"), "Changed");
  EXPECT_EQ(iniValue(ini, "Application", "FileExt"), ".x");
  EXPECT_EQ(iniValue(ini, "Form", "PostionX"), "15");
  EXPECT_EQ(iniValue(ini, "Form", "Width"), "530");
}

// Tab follows the controls as they are seen, and after a run started from
// the keyboard the keys reach the window again.
TEST_F(Window, FocusComesBackAfterARunAndTabFollowsTheLayout) {
  const std::string source = dir() + "\\w\\src";
  makeTree(source, {{"a.c", "Tag_SC\r\n", true}});
  RunningApp app(dir());
  app.setText(kEdit1, source);
  ASSERT_TRUE(app.waitUntil([&] { return app.focus() == app.control(kEdit1); }, 10s))
      << "the source box does not have the focus at the start";
  for (int next : {kEdit3, kButton2}) {
    app.key(app.focus(), VK_TAB);
    EXPECT_TRUE(app.waitUntil([&] { return app.focus() == app.control(next); }, 5s))
        << "Tab did not reach control " << next;
  }
  ASSERT_EQ(app.focus(), app.control(kButton2));
  app.key(app.control(kButton2), VK_SPACE);
  ASSERT_TRUE(app.waitForLogLine("...........Done", 30s)) << "log:" << joined(app.logLines());
  EXPECT_TRUE(app.waitUntil([&] { return app.focus() == app.control(kButton2); }, 5s))
      << "after the run the focus is on " << app.focus();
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
