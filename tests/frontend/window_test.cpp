// The main window in process, under a display: its design, its settings
// round trip, the folder chooser's outcomes and a collection run from Go!.
// The log box has its own file.

#include "platform/win32/sdk.h"
// After <windows.h>, which it needs.
#include <commctrl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/collector.h"
#include "frontend/ansi_fit.h"
#include "frontend/application.h"
#include "frontend/control_ids.h"
#include "frontend/folder_chooser.h"
#include "frontend/main_form.h"
#include "frontend/settings.h"
#include "platform/platform.h"
#include "tests/frontend/form_fixture.h"
#include "tests/win32/win32_test_support.h"

namespace veltrane {
namespace {

using ::testing::ElementsAre;
using testing::FormTest;
using ::testing::HasSubstr;
using testing::IsDir;
using ::testing::IsEmpty;
using testing::IsFile;
using testing::TrimmedSystemText;
using testing::WindowText;
using testing::WriteBytes;

std::string SystemRead(const std::string& ini, const char* section, const char* key) {
  char buffer[4096];
  const DWORD length =
      GetPrivateProfileStringA(section, key, "<absent>", buffer, sizeof buffer, ini.c_str());
  return std::string(buffer, length);
}

std::string StatusText(HWND bar) {
  char buffer[1024] = {};
  // SB_GETTEXTA takes no buffer size, so the array must be large enough for whatever a test puts
  // in the panel. It starts zeroed, which makes an unanswered message read as empty text.
  SendMessageA(bar, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

// Something the run's event processing handles: records the window's state
// at the moment a handler runs inside the walk.
struct Probe {
  // A window procedure is static and has no object, so the Probe's address travels in lparam. The
  // states are stored rather than checked here, and the test compares them once the run is over.
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_APP) {
      Probe* probe = reinterpret_cast<Probe*>(lparam);
      probe->go_enabled.push_back(IsWindowEnabled(probe->go) != FALSE);
      probe->choose_enabled.push_back(IsWindowEnabled(probe->choose) != FALSE);
      return 0;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
  }

  // A message-only window gets posted messages without ever being shown. The result of
  // RegisterClassA is not checked: a second Probe in the same process finds the class already
  // there, and creating the window needs no more than that.
  Probe(HWND go_button, HWND choose_button) : go(go_button), choose(choose_button) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VeltraneTestProbe";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             wc.hInstance, nullptr);
  }
  ~Probe() { DestroyWindow(window); }
  // Posted, not sent, so the handler waits until something processes the queue; armed just before
  // a click, that is the run itself. The message carries a raw pointer, so the Probe has to live
  // until it is handled.
  void Arm() { PostMessageA(window, WM_APP, 0, reinterpret_cast<LPARAM>(this)); }

  HWND go;
  HWND choose;
  HWND window = nullptr;
  // One element for each message handled, so comparing with a single false also proves that the
  // run processed events at all.
  std::vector<bool> go_enabled;
  std::vector<bool> choose_enabled;
};

TEST_F(FormTest, EveryControlAsDesigned) {
  Open();
  // The rectangles below hold only for a client area of 505 by 252. At first start the window is
  // 511 by 280 outside, and what remains inside depends on the frame.
  UseDesignClientSize();
  struct Design {
    int id;
    const char* window_class;
    RECT rect;  // left, top, right, bottom in the client area
    const char* text;
    // A negative height, as LOGFONT defines it, gives the height of the characters rather than of
    // the whole cell.
    int font_height;  // 0: font not set
    LONG font_weight;
  };
  const Design designs[] = {
      {ids::kButton1, "Button", {8, 8, 85, 35}, "Choose", -11, FW_NORMAL},
      {ids::kEdit1, "Edit", {91, 8, 497, 35}, "<...Source...>", -16, FW_BOLD},
      {ids::kLabel1,
       "Static",
       {8, 41, 176, 54},
       "<Root\\Build> Directory is excluded",
       -11,
       FW_NORMAL},
      {ids::kEdit3, "Edit", {207, 41, 408, 68}, "Tag_SC", -16, FW_NORMAL},
      {ids::kButton2, "Button", {414, 41, 491, 68}, "Go!", -11, FW_NORMAL},
      {ids::kEdit2, "Edit", {8, 74, 497, 101}, kDefaultExtList, -16, FW_BOLD},
      {ids::kMemo1, "Edit", {8, 104, 497, 217}, "", -11, FW_NORMAL},
      {ids::kStatusBar1, STATUSCLASSNAMEA, {0, 226, 505, 252}, "", 0, 0},
  };
  for (const Design& d : designs) {
    SCOPED_TRACE(d.window_class + std::string(" ") + std::to_string(d.id));
    HWND control = Ctl(d.id);
    ASSERT_NE(control, nullptr);
    char class_name[64];
    GetClassNameA(control, class_name, sizeof class_name);
    // Window class names ignore case, so the comparison does too.
    EXPECT_EQ(lstrcmpiA(class_name, d.window_class), 0) << class_name;
    const RECT r = ClientRectOf(control);
    EXPECT_EQ(r.left, d.rect.left);
    EXPECT_EQ(r.top, d.rect.top);
    EXPECT_EQ(r.right, d.rect.right);
    EXPECT_EQ(r.bottom, d.rect.bottom);
    EXPECT_EQ(WindowText(control), d.text);
    const auto font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
    // Without a font of its own the status bar has no LOGFONT to read, and the GetObjectA
    // assertion would end the test.
    if (d.font_height == 0) continue;
    LOGFONTA lf = {};
    ASSERT_EQ(GetObjectA(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
    EXPECT_STREQ(lf.lfFaceName, "Tahoma");
    EXPECT_EQ(lf.lfHeight, d.font_height);
    EXPECT_EQ(lf.lfWeight, d.font_weight);
    EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
  }
}

// Moved to a monitor of another scale: every control and font laid out for
// it, the window in the rectangle the system suggests.
TEST_F(FormTest, ANewScaleLaysTheWindowOutAnew) {
  Open();
  HWND hwnd = form->Handle();
  RECT suggested = {40, 30, 40 + 767, 30 + 420};
  SendMessageA(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  RECT outer;
  GetWindowRect(hwnd, &outer);
  EXPECT_EQ(outer.left, 40);
  EXPECT_EQ(outer.top, 30);
  EXPECT_EQ(outer.right - outer.left, 767);
  EXPECT_EQ(outer.bottom - outer.top, 420);
  struct Scaled {
    int id;
    RECT rect;  // the design's times 1.5
    int font_height;
  };
  const Scaled scaled[] = {
      {ids::kButton1, {12, 12, 128, 53}, -17},
      {ids::kEdit1, {137, 12, 746, 53}, -24},
      {ids::kEdit2, {12, 111, 746, 152}, -24},
      {ids::kMemo1, {12, 156, 746, 326}, -17},
  };
  for (const Scaled& c : scaled) {
    SCOPED_TRACE(c.id);
    const RECT r = ClientRectOf(Ctl(c.id));
    EXPECT_EQ(r.left, c.rect.left);
    EXPECT_EQ(r.top, c.rect.top);
    EXPECT_EQ(r.right, c.rect.right);
    EXPECT_EQ(r.bottom, c.rect.bottom);
    LOGFONTA lf = {};
    const auto font = reinterpret_cast<HFONT>(SendMessageA(Ctl(c.id), WM_GETFONT, 0, 0));
    ASSERT_EQ(GetObjectA(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
    EXPECT_EQ(lf.lfHeight, c.font_height);
  }
  // The status bar along the bottom, at its height scaled.
  RECT client;
  GetClientRect(hwnd, &client);
  const RECT bar = ClientRectOf(Ctl(ids::kStatusBar1));
  EXPECT_EQ(bar.bottom, client.bottom);
  EXPECT_EQ(bar.bottom - bar.top, 39);
}

TEST_F(FormTest, FixedDialogFrameWithCaptionAndButtonFace) {
  Open();
  HWND hwnd = form->Handle();
  EXPECT_EQ(WindowText(hwnd), VELTRANE_CAPTION);
  const auto style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_EXSTYLE));
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME. Comparing the masked value with the
  // full constant requires both; a test for nonzero would accept a mere border.
  EXPECT_EQ(style & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & WS_THICKFRAME) << "resizable";
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_TRUE(ex_style & WS_EX_DLGMODALFRAME);
  // A window class may name a system colour in place of a brush, as the colour's index plus one.
  EXPECT_EQ(GetClassLongPtrA(hwnd, GCLP_HBRBACKGROUND), static_cast<ULONG_PTR>(COLOR_BTNFACE + 1));

  // The log keeps the edit box's defaults: it wraps and has no scroll bars.
  const auto memo = static_cast<DWORD>(GetWindowLongA(Ctl(ids::kMemo1), GWL_STYLE));
  EXPECT_EQ(memo & (ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN),
            static_cast<DWORD>(ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN));
  EXPECT_FALSE(memo & (WS_VSCROLL | WS_HSCROLL | ES_AUTOHSCROLL));
}

TEST_F(FormTest, FirstStartPlacesTheWindowAt511By280InTheCorner) {
  Open();
  RECT r;
  GetWindowRect(form->Handle(), &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 511);
  EXPECT_EQ(r.bottom, 280);
  // The status bar follows the client area's bottom, whatever the frame.
  RECT client;
  GetClientRect(form->Handle(), &client);
  const RECT bar = ClientRectOf(Ctl(ids::kStatusBar1));
  EXPECT_EQ(bar.left, 0);
  EXPECT_EQ(bar.right, client.right);
  EXPECT_EQ(bar.bottom, client.bottom);
  EXPECT_EQ(bar.bottom - bar.top, 26);
}

// Row by row, left to right, as the controls are seen.
TEST_F(FormTest, TabVisitsTheControlsInTheVisualOrder) {
  Open(SW_SHOWNORMAL);
  HWND hwnd = form->Handle();
  const int order[] = {ids::kButton1, ids::kEdit1, ids::kEdit3,  ids::kButton2,
                       ids::kEdit2,   ids::kMemo1, ids::kButton1};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
    EXPECT_EQ(GetNextDlgTabItem(hwnd, Ctl(order[i]), FALSE), Ctl(order[i + 1]))
        << "after " << order[i];
  }

  // And the Tab key itself, as the message loop hands it over.
  SetForegroundWindow(hwnd);
  SetFocus(Ctl(order[0]));
  ASSERT_EQ(GetFocus(), Ctl(order[0]));
  for (std::size_t i = 1; i < std::size(order); ++i) {
    MSG msg = {GetFocus(), WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
    EXPECT_TRUE(IsDialogMessageA(hwnd, &msg));
    EXPECT_EQ(GetFocus(), Ctl(order[i])) << "Tab number " << i;
  }

  // Space presses the button that has the focus.
  SetFocus(Ctl(ids::kButton1));
  chosen = "C:\\src";
  for (UINT message : {WM_KEYDOWN, WM_CHAR, WM_KEYUP}) {
    MSG msg = {GetFocus(), message, message == WM_CHAR ? WPARAM{' '} : WPARAM{VK_SPACE},
               0,          0,       {0, 0}};
    if (!IsDialogMessageA(hwnd, &msg)) DispatchMessageA(&msg);
  }
  EXPECT_EQ(WindowText(Ctl(ids::kEdit1)), "C:\\src\\");
}

TEST_F(FormTest, StatusBarHasOnePanelSpanningIt) {
  Open();
  HWND bar = Ctl(ids::kStatusBar1);
  int edges[4] = {};
  EXPECT_EQ(SendMessageA(bar, SB_GETPARTS, 4, reinterpret_cast<LPARAM>(edges)), 1);
  // An edge of -1 means that the part reaches to the right end of the bar.
  EXPECT_EQ(edges[0], -1);
  form->SetStatus("C:\\src\\a.c");
  EXPECT_EQ(StatusText(bar), "C:\\src\\a.c");
  form->SetStatus("");
  EXPECT_EQ(StatusText(bar), "");
}

TEST_F(FormTest, SettingsComeBackAtTheNextStart) {
  // At -300 and 600 wide, the right half of the window is still on the screen, so the position
  // must be taken unchanged.
  WriteBytes(ini,
             "[Form]\r\nPostionX=-300\r\nPostionY=200\r\nWidth=600\r\nHeight=0x12C\r\n"
             "[Application]\r\nTag=\r\nFileExt=.cpp\r\n");
  Open();
  RECT r;
  GetWindowRect(form->Handle(), &r);
  // Taken as stored while part of it can be seen.
  EXPECT_EQ(r.left, -300);
  EXPECT_EQ(r.top, 200);
  EXPECT_EQ(r.right - r.left, 600);
  EXPECT_EQ(r.bottom - r.top, 300);
  EXPECT_EQ(WindowText(Ctl(ids::kEdit3)), "");
  EXPECT_EQ(WindowText(Ctl(ids::kEdit2)), ".cpp");

  // The source folder is not among the saved settings: the next start shows the placeholder again,
  // while the other two fields come back.
  SetWindowTextA(Ctl(ids::kEdit1), "C:\\elsewhere\\");
  SetWindowTextA(Ctl(ids::kEdit2), "");
  SetWindowTextA(Ctl(ids::kEdit3), "MARK");
  MoveWindow(form->Handle(), 5, 6, 520, 290, TRUE);
  // Destroying the form is what writes the file, so this has to come before the reads below.
  form.reset();

  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(SystemRead(ini, "Form", "PostionX"), "5");
  EXPECT_EQ(SystemRead(ini, "Form", "PostionY"), "6");
  EXPECT_EQ(SystemRead(ini, "Form", "Width"), "520");
  EXPECT_EQ(SystemRead(ini, "Form", "Height"), "290");
  EXPECT_EQ(SystemRead(ini, "Application", "Tag"), "MARK");
  EXPECT_EQ(SystemRead(ini, "Application", "FileExt"), "");

  Open();
  GetWindowRect(form->Handle(), &r);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 6);
  EXPECT_EQ(r.right, 525);
  EXPECT_EQ(r.bottom, 296);
  EXPECT_EQ(WindowText(Ctl(ids::kEdit1)), "<...Source...>");
  EXPECT_EQ(WindowText(Ctl(ids::kEdit2)), "");
  EXPECT_EQ(WindowText(Ctl(ids::kEdit3)), "MARK");
}

// A window none of which would be seen is moved into the nearest monitor's
// work area, its size kept; one partly seen stays where it was saved.
TEST_F(FormTest, WindowWhollyOffEveryScreenIsBroughtBack) {
  RECT work;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  struct Case {
    LONG left, top;
    LONG expected_left, expected_top;
  };
  // Each direction is corrected on its own: the third case is off to the right only, so its top
  // stays. In the fourth the right edge is -599 + 600 = 1 and the bottom edge -299 + 300 = 1,
  // which leaves just the pixel at 0,0. The first case needs a screen no more than 2000 pixels
  // high.
  const Case cases[] = {
      {-300, 2000, work.left, work.bottom - 300},
      {5000, -5000, work.right - 600, work.top},
      {work.right + 1, work.top + 10, work.right - 600, work.top + 10},
      {-599, -299, -599, -299},  // one pixel in the corner is seen
      {work.right - 1, 100, work.right - 1, 100},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("stored at " + std::to_string(c.left) + "," + std::to_string(c.top));
    ini = root + "place" + std::to_string(n++) + ".ini";
    WriteBytes(ini, "[Form]\r\nPostionX=" + std::to_string(c.left) + "\r\nPostionY=" +
                        std::to_string(c.top) + "\r\nWidth=600\r\nHeight=300\r\n");
    Open();
    RECT r;
    GetWindowRect(form->Handle(), &r);
    EXPECT_EQ(r.left, c.expected_left);
    EXPECT_EQ(r.top, c.expected_top);
    EXPECT_EQ(r.right - r.left, 600);
    EXPECT_EQ(r.bottom - r.top, 300);
  }
}

TEST(AnsiFit, OnlyTextsThatConvertExactly) {
  // What fits differs between code pages; each row says it for both.
  const UINT acp = GetACP();
  ASSERT_TRUE(acp == 1252 || acp == 936) << acp;
  struct Case {
    std::wstring text;
    bool fits_1252;
    bool fits_936;
  };
  const Case cases[] = {
      {L"", true, true},           {L"Tag_SC", true, true},
      {L"caf\u00e9?", true, true},                            // a real "?" too
      {L"\u20ac", true, true},     {L"\u4e2d", false, true},  // 1252: becomes "?"
      {L"a\u4e2d", false, true},   {L"\u7c60", false, true},  // 籠: BB 5C under 936
      {L"\u0131", false, false},                              // dotless i: a best fit gives "i"
      {L"\uff21", false, true},   // fullwidth A: 1252's best fit gives "A"
      {L"\u0e01", false, false},  // Thai: in neither
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitsAnsiCodePage(c.text), acp == 936 ? c.fits_936 : c.fits_1252)
        << c.text.size() << " units, code page " << acp;
  }
}

TEST_F(FormTest, MarkerTheCodePageCannotHoldIsRefusedOnGo) {
  MakeDir("src");
  WriteBytes(root + "src\\a.c", "? Tag_SC\r\n");
  Open();
  SetWindowTextA(Ctl(ids::kEdit1), (root + "src\\").c_str());
  // A Thai letter: in neither code page the tests run under.
  SetWindowTextW(Ctl(ids::kEdit3), L"\u0e01");
  Click(ids::kButton2);
  EXPECT_THAT(Log(),
              ElementsAre("The marker holds characters this system's code page cannot hold"));
  EXPECT_FALSE(IsDir(root + "labz"));
  EXPECT_TRUE(IsWindowEnabled(Ctl(ids::kButton2)));
  EXPECT_TRUE(reports.empty());
  // Nor is it saved as "?": the marker the file held stays there.
  form->Destroy();
  EXPECT_EQ(LoadSettings(ini).Tag, "Tag_SC");
}

TEST_F(FormTest, RefusedSaveAtTheEndIsReportedAndTheWindowStillGoes) {
  // A directory under the settings name lets the form open with defaults but makes the save fail
  // when the window is destroyed.
  ASSERT_TRUE(CreateDirectoryA(ini.c_str(), nullptr));
  Open();
  HWND hwnd = form->Handle();
  form->Destroy();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_THAT(reports, ElementsAre("Unable to write to \"" + ini +
                                   "\": " + TrimmedSystemText(ERROR_ACCESS_DENIED)));
}

TEST_F(FormTest, ChooseButtonOutcomes) {
  struct Case {
    const char* chosen;
    const char* edit1_after;
    const char* log;  // null: nothing logged
  };
  const Case cases[] = {
      {"", "<...Source...>", "Please choose a directory"},
      {"C:\\", "<...Source...>", "Please DONOT choose root dirctory!"},
      {"C:\\src", "C:\\src\\", nullptr},
      {"\\\\server\\share", "\\\\server\\share\\", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("chosen: ") + c.chosen);
    // A new form for each case gives a fresh log and source field. The fixture's lists are not
    // reset, so after the loop initials has one element per case.
    Open();
    chosen = c.chosen;
    Click(ids::kButton1);
    EXPECT_EQ(WindowText(Ctl(ids::kEdit1)), c.edit1_after);
    if (c.log != nullptr) {
      EXPECT_THAT(Log(), ElementsAre(c.log));
    } else {
      EXPECT_TRUE(Log().empty());
    }
  }
  ASSERT_EQ(initials.size(), std::size(cases));
  EXPECT_EQ(initials[0], "c:\\");
}

TEST_F(FormTest, FolderPromptIsChineseOnEveryCodePage) {
  // Held as code page 936 bytes; shown through the ANSI dialog under code
  // page 1252 these were "ÇëÑ¡ÔñÂ·¾¶£º".
  const std::wstring expected = {0x8BF7, 0x9009, 0x62E9, 0x8DEF, 0x5F84, 0xFF1A};
  // Checks the conversion by itself first, then that the same text reaches the folder dialog when
  // the button is clicked.
  EXPECT_EQ(FromCodePage936(kChoosePrompt936), expected);
  Open();
  Click(ids::kButton1);
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0], expected);
}

// Adds a source tree with one file for each outcome: a.c and sub\b.h are collected, build\c.c lies
// in the excluded directory, d.txt has a listed extension but no marker, and e.cpp has the marker
// but an extension outside the default list.
class RunTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    MakeDir("src");
    MakeDir("src\\sub");
    MakeDir("src\\build");
    WriteBytes(root + "src\\a.c", "int a; // Tag_SC\r\n");
    WriteBytes(root + "src\\sub\\b.h", "Tag_SC\r\n");
    WriteBytes(root + "src\\build\\c.c", "Tag_SC\r\n");
    WriteBytes(root + "src\\d.txt", "nothing here\r\n");
    WriteBytes(root + "src\\e.cpp", "Tag_SC\r\n");
  }
};

TEST_F(RunTest, GoCollectsWithTheButtonOffDuringTheRun) {
  Open();
  Probe probe(Ctl(ids::kButton2), Ctl(ids::kButton1));
  // Given without the final backslash on purpose; the run adds it, as the check of the field
  // afterwards shows.
  SetWindowTextA(Ctl(ids::kEdit1), (root + "src").c_str());
  // Must come before the click, which does not return until the run has ended; a probe posted
  // later would not be handled during the run.
  probe.Arm();
  Click(ids::kButton2);

  EXPECT_THAT(probe.go_enabled, ElementsAre(false));
  EXPECT_THAT(probe.choose_enabled, ElementsAre(false));
  EXPECT_TRUE(IsWindowEnabled(Ctl(ids::kButton2)));
  EXPECT_TRUE(IsWindowEnabled(Ctl(ids::kButton1)));
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(WindowText(Ctl(ids::kEdit1)), root + "src\\");
  EXPECT_THAT(Log(),
              ElementsAre("Found files have been saved to " + root + "labz\\", "...........Done"));
  EXPECT_EQ(StatusText(Ctl(ids::kStatusBar1)), "");
  EXPECT_TRUE(IsFile(root + "labz\\a.c"));
  EXPECT_TRUE(IsFile(root + "labz\\sub\\b.h"));
  EXPECT_FALSE(IsDir(root + "labz\\build"));
  EXPECT_FALSE(IsFile(root + "labz\\d.txt"));
  EXPECT_FALSE(IsFile(root + "labz\\e.cpp"));
}

TEST_F(RunTest, MissingSourceIsLoggedAndChangesNothingElse) {
  Open();
  Click(ids::kButton2);
  EXPECT_THAT(Log(), ElementsAre("\"<...Source...>\" DOESNOT Exist"));
  EXPECT_TRUE(IsWindowEnabled(Ctl(ids::kButton2)));
  EXPECT_TRUE(reports.empty());
}

TEST_F(RunTest, UnreadableFileEndsTheRunWithAnErrorReport) {
  const std::string held = root + "src\\a.c";
  // An open handle with write access makes any later open that does not share writing fail with a
  // sharing violation. The handle itself shares everything needed, so the refusal comes from how
  // the run opens the file.
  HANDLE writer = CreateFileA(held.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  Open();
  SetWindowTextA(Ctl(ids::kEdit1), (root + "src\\").c_str());
  Click(ids::kButton2);
  // Closed before the assertions, so that a failing one cannot leave the file held while the
  // directory is removed.
  CloseHandle(writer);

  ASSERT_EQ(reports.size(), 1u);
  EXPECT_THAT(reports[0], HasSubstr("\"" + held + "\""));
  EXPECT_THAT(reports[0], HasSubstr(TrimmedSystemText(ERROR_SHARING_VIOLATION)));
  for (const std::string& line : Log()) EXPECT_NE(line, "...........Done");
  EXPECT_TRUE(IsWindow(form->Handle()));
  // Go must come back after an error as well, or the user could not start another run.
  EXPECT_TRUE(IsWindowEnabled(Ctl(ids::kButton2)));
}

// Ends the message loop if closing does not, so a fault shows up as a failed test and not as one
// that hangs.
VOID CALLBACK GiveUp(HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(1); }

// As Ctrl+C stops the console host: at the run's next step, nothing after
// the walk done.
TEST_F(RunTest, ClosingDuringARunStopsItThenEndsTheProgramWithSettingsSaved) {
  Open();
  SetWindowTextA(Ctl(ids::kEdit1), (root + "src\\").c_str());
  SetWindowTextA(Ctl(ids::kEdit3), "Tag_SC");
  // Both wait in the queue: the click starts the run, whose event
  // processing then meets the close request.
  PostMessageA(Ctl(ids::kButton2), BM_CLICK, 0, 0);
  PostMessageA(form->Handle(), WM_CLOSE, 0, 0);
  const UINT_PTR guard = SetTimer(nullptr, 0, 20000, GiveUp);
  Application.Run();
  KillTimer(nullptr, guard);

  EXPECT_TRUE(Application.Terminated());
  ASSERT_TRUE(IsWindow(form->Handle())) << "destroyed before the run returned";
  // The window is going: nothing more goes into its log; the status bar
  // says the run stopped.
  EXPECT_THAT(Log(), IsEmpty());
  EXPECT_EQ(StatusText(Ctl(ids::kStatusBar1)), "The run was stopped");
  EXPECT_TRUE(IsWindowEnabled(Ctl(ids::kButton2)));
  // The first event processing comes after the first entry walked.
  EXPECT_FALSE(IsFile(root + "labz\\a.c") && IsFile(root + "labz\\sub\\b.h"))
      << "the walk went on after the close";

  form->Destroy();
  EXPECT_EQ(SystemRead(ini, "Form", "Width"), "511");
  EXPECT_EQ(SystemRead(ini, "Application", "Tag"), "Tag_SC");
  EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace veltrane
