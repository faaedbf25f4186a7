// The window as the rest of the system meets it: its button on the
// taskbar, and the end of a session.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/wait_scale.h"

namespace e2e {
namespace {

using namespace veltrane::ids;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using WindowSession = E2eTest;

// The program's top-level windows an enumeration found.
struct WindowSearch {
  DWORD pid;
  std::vector<HWND> found;
};

// The windows the taskbar shows a button for: visible, owned by no other
// window and not tool windows, or marked as application windows.
BOOL CALLBACK CollectTaskbarWindow(HWND h, LPARAM l) {
  auto* s = reinterpret_cast<WindowSearch*>(l);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  const auto ex = static_cast<DWORD>(GetWindowLongA(h, GWL_EXSTYLE));
  const bool shown = (GetWindow(h, GW_OWNER) == nullptr && (ex & WS_EX_TOOLWINDOW) == 0) ||
                     (ex & WS_EX_APPWINDOW) != 0;
  if (pid == s->pid && IsWindowVisible(h) && shown) s->found.push_back(h);
  return TRUE;
}

std::string caption(HWND h) {
  char text[256] = "";
  GetWindowTextA(h, text, sizeof text);
  return text;
}

// The taskbar button bears the application's title, the caption the
// window's; minimised and restored from the button, the window comes back
// where it was.
TEST_F(WindowSession, TheTaskbarButtonSaysVeltrane) {
  RunningApp app(dir());
  WindowSearch search{0, {}};
  GetWindowThreadProcessId(app.window(), &search.pid);
  // The button's window is shown just after the main window, which a slow
  // machine lets the test see first.
  app.waitUntil(
      [&] {
        search.found.clear();
        EnumWindows(CollectTaskbarWindow, reinterpret_cast<LPARAM>(&search));
        return !search.found.empty();
      },
      5s);
  ASSERT_EQ(search.found.size(), 1u) << "taskbar buttons of the program";
  HWND button = search.found[0];
  EXPECT_EQ(caption(button), "Veltrane");
  EXPECT_EQ(caption(app.window()), "Veltrane v1.1");
  EXPECT_EQ(GetWindow(app.window(), GW_OWNER), button);

  const std::string before = rectText(app.windowRect());
  ASSERT_TRUE(PostMessageA(button, WM_SYSCOMMAND, SC_MINIMIZE, 0));
  EXPECT_TRUE(app.waitUntil([&] { return !IsWindowVisible(app.window()); }, 5s))
      << "the window stays on the screen once minimised";
  ASSERT_TRUE(PostMessageA(button, WM_SYSCOMMAND, SC_RESTORE, 0));
  EXPECT_TRUE(app.waitUntil([&] { return IsWindowVisible(app.window()) != FALSE; }, 5s))
      << "the window does not come back once restored";
  EXPECT_EQ(rectText(app.windowRect()), before);
  app.setText(kEdit3, "restored");
  EXPECT_EQ(app.text(kEdit3), "restored");
}

BOOL CALLBACK CollectDialog(HWND h, LPARAM l) {
  auto* s = reinterpret_cast<WindowSearch*>(l);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  char cls[64] = "";
  GetClassNameA(h, cls, sizeof cls);
  if (pid == s->pid && IsWindowVisible(h) && std::string(cls) == "#32770") s->found.push_back(h);
  return TRUE;
}

// A settings file the program may not write: the session is never held
// by the report, which comes once.
TEST_F(WindowSession, ASettingsFileThatCannotBeWrittenHoldsNoLogOff) {
  // A directory where the file should be: refused as a read-only file is,
  // which root here would write all the same.
  ASSERT_TRUE(CreateDirectoryA((dir() + "\\vtn.INI").c_str(), nullptr));
  RunningApp app(dir());
  app.setText(kEdit3, "Changed");
  struct Step {
    UINT message;
    WPARAM wparam;
  };
  for (const Step& step : {Step{WM_QUERYENDSESSION, 0}, Step{WM_ENDSESSION, TRUE}}) {
    SCOPED_TRACE("message " + std::to_string(step.message));
    DWORD_PTR answer = 0;
    const auto start = Clock::now();
    const LRESULT answered = SendMessageTimeoutA(app.window(), step.message, step.wparam,
                                                 ENDSESSION_LOGOFF, SMTO_NORMAL, 2000, &answer);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    ASSERT_NE(answered, 0) << "no answer within 2 s: the session waits";
    EXPECT_LT(ms, veltrane::testing::Scaled(250ms).count()) << "the answer took " << ms << " ms";
    if (step.message == WM_QUERYENDSESSION) {
      EXPECT_NE(answer, 0u) << "the session may end";
    }
  }
  WindowSearch search{0, {}};
  GetWindowThreadProcessId(app.window(), &search.pid);
  app.waitUntil(
      [&] {
        search.found.clear();
        EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&search));
        return !search.found.empty();
      },
      5s);
  std::this_thread::sleep_for(500ms);  // a second report would be up by now
  search.found.clear();
  EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&search));
  ASSERT_EQ(search.found.size(), 1u) << "error reports shown";
  EXPECT_EQ(caption(search.found[0]), "Veltrane");
}

}  // namespace
}  // namespace e2e
