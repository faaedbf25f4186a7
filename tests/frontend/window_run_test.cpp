// The main window in process, under a display: a collection run from Go!,
// and closing the window during one.

#include "platform/win32/sdk.h"
// After <windows.h>, which it needs.
#include <commctrl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/application.h"
#include "frontend/control_ids.h"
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
using testing::StatusText;
using testing::SystemRead;
using testing::TrimmedSystemText;
using testing::WindowText;
using testing::WriteBytes;

// Something the run's event processing handles: records the window's state
// at the moment a handler runs inside the walk.
struct Probe {
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_APP) {
      Probe* probe = reinterpret_cast<Probe*>(lparam);
      probe->go_enabled.push_back(IsWindowEnabled(probe->go) != FALSE);
      probe->choose_enabled.push_back(IsWindowEnabled(probe->choose) != FALSE);
      return 0;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
  }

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
  void Arm() { PostMessageA(window, WM_APP, 0, reinterpret_cast<LPARAM>(this)); }

  HWND go;
  HWND choose;
  HWND window = nullptr;
  std::vector<bool> go_enabled;
  std::vector<bool> choose_enabled;
};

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
  SetWindowTextA(Ctl(ids::kEdit1), (root + "src").c_str());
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
  HANDLE writer = CreateFileA(held.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  Open();
  SetWindowTextA(Ctl(ids::kEdit1), (root + "src\\").c_str());
  Click(ids::kButton2);
  CloseHandle(writer);

  ASSERT_EQ(reports.size(), 1u);
  EXPECT_THAT(reports[0], HasSubstr("\"" + held + "\""));
  EXPECT_THAT(reports[0], HasSubstr(TrimmedSystemText(ERROR_SHARING_VIOLATION)));
  for (const std::string& line : Log()) EXPECT_NE(line, "...........Done");
  EXPECT_TRUE(IsWindow(form->Handle()));
  EXPECT_TRUE(IsWindowEnabled(Ctl(ids::kButton2)));
}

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
