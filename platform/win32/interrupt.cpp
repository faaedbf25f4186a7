#include "platform/interrupt.h"

#include <atomic>

#include "platform/win32/sdk.h"

namespace veltrane {

namespace {

std::atomic<bool> g_requested{false};
HANDLE g_handled = nullptr;

BOOL CALLBACK OnConsoleEvent(DWORD event) {
  const bool again = g_requested.exchange(true);
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // The second one goes to the default handler, which ends the process.
      return again ? FALSE : TRUE;
    default:
      // The console is closing (or the session ending): the system ends the
      // process once this returns, so give the run its few seconds first.
      if (g_handled) ::WaitForSingleObject(g_handled, 4500);
      return TRUE;
  }
}

}  // namespace

void CatchInterrupts() {
  if (!g_handled) g_handled = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool InterruptRequested() { return g_requested.load(); }

void InterruptHandled() {
  if (g_handled) ::SetEvent(g_handled);
}

}  // namespace veltrane
