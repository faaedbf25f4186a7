// The main window in process, under a display: its design, its layout at
// each scale, where it starts, its tab order and its status bar.

#include "platform/win32/sdk.h"
// After <windows.h>, which it needs.
#include <commctrl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "frontend/control_ids.h"
#include "tests/frontend/form_fixture.h"

namespace veltrane {
namespace {

using testing::FormTest;
using testing::StatusText;
using testing::WindowText;
using testing::WriteBytes;

TEST_F(FormTest, EveryControlAsDesigned) {
  Open();
  UseDesignClientSize();
  struct Design {
    int id;
    const char* window_class;
    RECT rect;  // left, top, right, bottom in the client area
    const char* text;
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
    EXPECT_EQ(lstrcmpiA(class_name, d.window_class), 0) << class_name;
    const RECT r = ClientRectOf(control);
    EXPECT_EQ(r.left, d.rect.left);
    EXPECT_EQ(r.top, d.rect.top);
    EXPECT_EQ(r.right, d.rect.right);
    EXPECT_EQ(r.bottom, d.rect.bottom);
    EXPECT_EQ(WindowText(control), d.text);
    const auto font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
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
  EXPECT_EQ(style & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & WS_THICKFRAME) << "resizable";
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_TRUE(ex_style & WS_EX_DLGMODALFRAME);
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
  EXPECT_EQ(edges[0], -1);
  form->SetStatus("C:\\src\\a.c");
  EXPECT_EQ(StatusText(bar), "C:\\src\\a.c");
  form->SetStatus("");
  EXPECT_EQ(StatusText(bar), "");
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

}  // namespace
}  // namespace veltrane
