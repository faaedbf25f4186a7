// The main window in process, under a display: its settings round trip, and
// the texts the ANSI code page cannot hold.

#include "platform/win32/sdk.h"
// After <windows.h>, which it needs.
#include <commctrl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "frontend/ansi_fit.h"
#include "frontend/application.h"
#include "frontend/control_ids.h"
#include "frontend/settings.h"
#include "tests/frontend/form_fixture.h"
#include "tests/win32/win32_test_support.h"

namespace veltrane {
namespace {

using ::testing::ElementsAre;
using testing::FormTest;
using testing::IsDir;
using testing::SystemRead;
using testing::TrimmedSystemText;
using testing::WindowText;
using testing::WriteBytes;

TEST_F(FormTest, SettingsComeBackAtTheNextStart) {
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

  SetWindowTextA(Ctl(ids::kEdit1), "C:\\elsewhere\\");
  SetWindowTextA(Ctl(ids::kEdit2), "");
  SetWindowTextA(Ctl(ids::kEdit3), "MARK");
  MoveWindow(form->Handle(), 5, 6, 520, 290, TRUE);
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
  ASSERT_TRUE(CreateDirectoryA(ini.c_str(), nullptr));
  Open();
  HWND hwnd = form->Handle();
  form->Destroy();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_THAT(reports, ElementsAre("Unable to write to \"" + ini +
                                   "\": " + TrimmedSystemText(ERROR_ACCESS_DENIED)));
}

}  // namespace
}  // namespace veltrane
