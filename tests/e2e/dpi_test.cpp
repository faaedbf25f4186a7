// The window at the display's scale: under a prefix set to 96, 120 or 144
// pixels per inch (tests/e2e/with-dpi), every control where the design puts
// it times the scale, its texts in fonts of the design's heights times the
// scale, and a picture of it in the artifacts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

using namespace veltrane::ids;

using Dpi = E2eTest;

const char kDefaultExtensions[] =
    ".c;.h;.bat;.xml;.txt;.asl;.inf;.dsc;.fdf;.bat;.asm;.uni;.vfi;.vfr";

LONG scaled(LONG design, int dpi) { return (design * dpi + 48) / 96; }

// The extent of `text` in Tahoma of the design's `height` (negative: the
// character height) at `dpi`, as the program asks for it.
SIZE extent(const std::string& text, int height, int weight, int dpi) {
  HDC dc = GetDC(nullptr);
  HFONT font = CreateFontA(-scaled(-height, dpi), 0, 0, 0, weight, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH, "Tahoma");
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);
  return size;
}

TEST_F(Dpi, TheDesignScaledByTheDisplay) {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  if (options().dpi != 0) {
    ASSERT_EQ(dpi, options().dpi) << "the prefix's scale did not take";
  }
  RunningApp app(dir());

  // With no settings file: the design's outer size, scaled.
  const RECT outer = app.windowRect();
  EXPECT_LE(std::abs(outer.right - outer.left - scaled(511, dpi)), 1) << rectText(outer);
  EXPECT_LE(std::abs(outer.bottom - outer.top - scaled(280, dpi)), 1) << rectText(outer);

  struct Control {
    int id;
    const char* name;
    RECT design;  // left, top, right, bottom in client coordinates at 96
  };
  const Control controls[] = {
      {kButton1, "Button1", {8, 8, 85, 35}},     {kEdit1, "Edit1", {91, 8, 497, 35}},
      {kLabel1, "Label1", {8, 41, 176, 54}},     {kEdit3, "Edit3", {207, 41, 408, 68}},
      {kButton2, "Button2", {414, 41, 491, 68}}, {kEdit2, "Edit2", {8, 74, 497, 101}},
      {kMemo1, "Memo1", {8, 104, 497, 217}},
  };
  for (const Control& c : controls) {
    const RECT r = app.childRect(c.id);
    const RECT want = {scaled(c.design.left, dpi), scaled(c.design.top, dpi),
                       scaled(c.design.right, dpi), scaled(c.design.bottom, dpi)};
    const std::string seen =
        std::string(c.name) + " " + rectText(r) + ", design scaled " + rectText(want);
    EXPECT_LE(std::abs(r.left - want.left), 1) << seen;
    EXPECT_LE(std::abs(r.top - want.top), 1) << seen;
    EXPECT_LE(std::abs(r.right - want.right), 1) << seen;
    EXPECT_LE(std::abs(r.bottom - want.bottom), 1) << seen;
  }
  // Along the bottom of the client area, whose height is what the system's
  // frame leaves, at the design's height scaled.
  const RECT client = app.clientRect();
  const RECT bar = app.childRect(kStatusBar1);
  const std::string seen = "StatusBar1 " + rectText(bar) + ", client area " + rectText(client);
  EXPECT_EQ(bar.left, 0) << seen;
  EXPECT_EQ(bar.right, client.right) << seen;
  EXPECT_EQ(bar.bottom, client.bottom) << seen;
  EXPECT_LE(std::abs(bar.bottom - bar.top - scaled(26, dpi)), 1) << seen;

  // The program's fonts are the design's heights scaled: where the source
  // box puts its last character is where that font puts it.
  const std::string source = app.text(kEdit1);
  const auto last = static_cast<WPARAM>(source.size() - 1);
  const LRESULT at = SendMessageA(app.control(kEdit1), EM_POSFROMCHAR, last, 0);
  const LRESULT first = SendMessageA(app.control(kEdit1), EM_POSFROMCHAR, 0, 0);
  const LONG drawn = static_cast<short>(LOWORD(at)) - static_cast<short>(LOWORD(first));
  const LONG font = extent(source.substr(0, source.size() - 1), -16, FW_BOLD, dpi).cx;
  EXPECT_LE(std::abs(drawn - font), 2 + font / 50)
      << "the source box's text is " << drawn << " pixels up to its last character, "
      << "its font at this scale gives " << font;

  // No text cut: each fixed text in its control's font against its box.
  // The label's text is as wide as the design's box in the design's font;
  // where the system's Tahoma is wider (Wine's), it must grow no more than
  // its box does.
  struct Text {
    int id;
    std::string text;
    int margin;  // what the control's frame and padding take of its width
  };
  const Text texts[] = {{kButton1, "Choose", 4},
                        {kButton2, "Go!", 4},
                        {kLabel1, "<Root\\Build> Directory is excluded", 0}};
  for (const Text& t : texts) {
    const RECT r = app.childRect(t.id);
    const SIZE here = extent(t.text, -11, FW_NORMAL, dpi);
    const LONG room = r.right - r.left - scaled(t.margin, dpi);
    const std::string what = t.text + ": " + std::to_string(here.cx) + "x" +
                             std::to_string(here.cy) + " in " + rectText(r);
    EXPECT_LE(here.cy, r.bottom - r.top) << what;
    if (t.id == kLabel1) {
      const SIZE at96 = extent(t.text, -11, FW_NORMAL, 96);
      const LONG over96 = std::max<LONG>(0, at96.cx - 168);
      // Glyphs are whole pixels at each size: a text's width scales to
      // within a pixel or two in fifty.
      EXPECT_LE(here.cx - room, scaled(over96, dpi) + 1 + here.cx / 50) << what;
    } else {
      EXPECT_LE(here.cx, room) << what;
    }
  }
  EXPECT_EQ(app.text(kEdit2), kDefaultExtensions);
  EXPECT_EQ(screenshot("window-dpi-" + std::to_string(dpi) + ".png"), "");
}

}  // namespace
}  // namespace e2e
