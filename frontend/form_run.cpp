// The window around a run: Go! and the key focus while it goes, the log's
// lines that wait once it is over, and a close or the session's end
// meanwhile, which neither waits for the log nor holds the session.

#include <string>

#include "frontend/application.h"
#include "frontend/control_ids.h"
#include "frontend/main_form.h"

namespace veltrane {
namespace {

constexpr const char* kStopping = "Stopping the run...";
constexpr ULONGLONG kDrainStatusMs = 250;

}  // namespace

void TForm1::QueryEndSession() {
  // The session may end the process without destroying the window: the
  // settings are saved now. The session must not wait for the user to
  // read a report, so it is shown once this message is answered; and a
  // log-off another program cancels goes on with the run.
  try {
    SaveWindowSettings();
  } catch (...) {
    deferred_error_ = CurrentExceptionText();
    PostMessageA(hwnd_, kShowErrorMessage, 0, 0);
  }
}

void TForm1::WindowGoing() {
  // Nobody reads what waits for the box any more: the window goes at once.
  if (running_) {
    StopRun();
  } else if (log_.Waiting() > 0) {
    ShowStatus("");
  }
  going_ = true;
  status_draining_ = false;
  log_.Discard();
  KillTimer(hwnd_, kDrainLogTimer);
}

void TForm1::StopRun() {
  if (stop_requested_) return;
  stop_requested_ = true;
  ShowStatus(kStopping);
}

void TForm1::SetGoEnabled(bool enabled) {
  HWND choose = Control(ids::kButton1);
  HWND go = Control(ids::kButton2);
  if (enabled) {
    running_ = false;
  } else {
    running_ = true;
    stop_requested_ = false;
    status_draining_ = false;
    KillTimer(hwnd_, kDrainLogTimer);
    log_.Hold();
    HWND had = GetFocus();
    run_focus_ = had != nullptr && IsChild(hwnd_, had) ? had : nullptr;
    // A disabled button loses the focus, and then no key reaches the
    // window: it goes on to the next control in the Tab order first.
    moved_focus_ = nullptr;
    if (had == choose || had == go) {
      moved_focus_ = GetNextDlgTabItem(hwnd_, had, FALSE);
      if (moved_focus_ != nullptr && moved_focus_ != had) SetFocus(moved_focus_);
    }
  }
  EnableWindow(choose, enabled);
  EnableWindow(go, enabled);
  if (!enabled) return;
  // Unless the user put it elsewhere meanwhile, the focus goes back to what
  // had it when the run began (Go! when Enter or Space started it), now or
  // when the window is next activated.
  HWND focus = GetFocus();
  if (run_focus_ != nullptr && IsChild(hwnd_, run_focus_) &&
      (focus == nullptr || !IsChild(hwnd_, focus) || focus == moved_focus_)) {
    last_focus_ = run_focus_;
    if (GetActiveWindow() == hwnd_) SetFocus(run_focus_);
  }
  // Go! is back as soon as the run is over; what the box has yet to take
  // goes in a slice at a time, the status bar counting what is left.
  if (going_) {
    log_.Discard();
  } else if (log_.Release()) {
    ContinueDrain();
  }
}

void TForm1::ContinueDrain() {
  // The count a few times a second, as the files of a run: each change of
  // the status bar is a repaint.
  if (GetTickCount64() - last_status_ >= kDrainStatusMs || !status_draining_) {
    ShowStatus("Writing the log: " + std::to_string(log_.Waiting()) + " lines to go");
    status_draining_ = true;
  }
  // What the box took is painted now; a posted message would come before
  // the user's keys and clicks, so while any wait the next slice waits for
  // a timer, which comes after them.
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  if (HIWORD(GetQueueStatus(QS_INPUT)) != 0) {
    SetTimer(hwnd_, kDrainLogTimer, USER_TIMER_MINIMUM, nullptr);
  } else {
    PostMessageA(hwnd_, kDrainLogMessage, 0, 0);
  }
}

void TForm1::DrainLog() {
  KillTimer(hwnd_, kDrainLogTimer);
  // A run begun meanwhile takes the lines in its own rhythm.
  if (running_ || going_) return;
  if (log_.DrainSlice()) {
    ContinueDrain();
  } else {
    ShowStatus("");
    status_draining_ = false;
  }
}

}  // namespace veltrane
