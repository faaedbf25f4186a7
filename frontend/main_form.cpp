#include "frontend/main_form.h"

#include <commctrl.h>

#include <string_view>
#include <vector>

#include "engine/log_forms.h"
#include "engine/paths.h"
#include "frontend/ansi_fit.h"
#include "frontend/application.h"
#include "frontend/control_ids.h"
#include "frontend/display_scale.h"
#include "frontend/folder_chooser.h"
#include "frontend/screen_placement.h"
#include "frontend/settings.h"
#include "frontend/source_check.h"
#include "platform/files.h"
#include "platform/win32/text.h"
#include "veltrane_version.h"

namespace veltrane {

TForm1* Form1 = nullptr;

namespace {

constexpr const char* kIniName = "vtn.INI";
// Well inside the time in which a click or a move feels answered.
constexpr ULONGLONG kPumpIntervalMs = 10;
// Still a few files a second in the status bar.
constexpr ULONGLONG kStatusIntervalMs = 250;
// The design's outer size: the smallest the window is given.
constexpr int kDesignWidth = 511;
constexpr int kDesignHeight = 280;

// The log line that refuses `text` where the settings file cannot keep it
// whole, or none.
std::string_view KeptRefusal(std::string_view text, std::string_view too_long,
                             std::string_view holds_break) {
  switch (HowTextIsKept(text)) {
    case TextKept::kWhole:
      break;
    case TextKept::kTooLong:
      return too_long;
    case TextKept::kLineBreak:
      return holds_break;
  }
  return {};
}

}  // namespace

std::string ProgramDirectory(const PathRules& rules) {
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length =
        GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  return rules.DirWithSeparator(std::string(buffer.data(), buffer.size()));
}

TForm1::TForm1(Platform& platform, std::string ini_path)
    : ChooseFolder(BrowseFolder), platform_(platform), ini_path_(std::move(ini_path)) {}

TForm1::~TForm1() {
  Destroy();
  for (HFONT font : {window_font_, bold_font_, regular_font_}) {
    if (font != nullptr) DeleteObject(font);
  }
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::FormCreate() {
  platform_.SeedRandom(static_cast<std::uint32_t>(GetTickCount()));
  collector_ = std::make_unique<Collector>(platform_, *this);
  collector_->SetReadAheadThreads(kDefaultReadAheadThreads);
  collector_->SetIndexDirectory(DefaultCacheDirectory(), VELTRANE_VERSION);
  if (ini_path_.empty()) ini_path_ = ProgramDirectory(PathRules(platform_)) + kIniName;
  const WindowSettings settings = LoadSettings(ini_path_);
  loaded_tag_ = settings.Tag;
  loaded_ext_ = settings.FileExt;
  SetWindowTextA(Control(ids::kEdit3), settings.Tag.c_str());
  SetWindowTextA(Control(ids::kEdit2), settings.FileExt.c_str());
  // The stored size is in the design's units, 96 to the inch, as the
  // design is; the window's pixels are more of them at a larger scale.
  const int dpi = WindowDpi(hwnd_);
  const RECT placed = WithinWorkArea(OnSomeMonitor(StoredRect(
      settings.PostionX, settings.PostionY, Scaled(settings.Width, dpi),
      Scaled(settings.Height, dpi), Scaled(kDesignWidth, dpi), Scaled(kDesignHeight, dpi))));
  MoveWindow(hwnd_, placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top,
             TRUE);
}

void TForm1::FormDestroy() {
  collector_.reset();
  SaveWindowSettings();
}

void TForm1::SaveWindowSettings() {
  // Closed minimised, the window's rectangle is the icon's far off screen:
  // the place it is restored to is what the next start shows.
  const RECT outer = RestoredRect(hwnd_);
  WindowSettings settings;
  settings.PostionX = outer.left;
  settings.PostionY = outer.top;
  const int dpi = WindowDpi(hwnd_);
  settings.Width = Unscaled(outer.right - outer.left, dpi);
  settings.Height = Unscaled(outer.bottom - outer.top, dpi);
  // A marker the file cannot give back as it is would come back as another
  // one ("?" for each character the ANSI file lacks, a cut or split text):
  // the one the file holds stays instead.
  const std::string tag = TextOf(ids::kEdit3);
  settings.Tag =
      FitsAnsiCodePage(WideTextOf(Control(ids::kEdit3))) && HowTextIsKept(tag) == TextKept::kWhole
          ? tag
          : loaded_tag_;
  const std::string ext = TextOf(ids::kEdit2);
  settings.FileExt = HowTextIsKept(ext) == TextKept::kWhole ? ext : loaded_ext_;
  SaveSettings(ini_path_, settings);
}

void TForm1::Button1Click() {
  const std::string path = ChooseFolder(FromCodePage936(kChoosePrompt936), "c:\\");
  const PathRules rules(platform_);
  if (path.empty()) {
    AppendLog(LogLine(log_form::kChooseADirectory));
  } else if (rules.EndsWithSeparator(path)) {
    // The shell gives a trailing separator only for drive roots.
    AppendLog(LogLine(log_form::kNotARoot));
  } else {
    SetSourceText(path + rules.Separator());
  }
}

void TForm1::Button2Click() {
  if (collector_ == nullptr || RefusedAtGo()) return;
  try {
    collector_->Button2Click();
  } catch (const RunStopped&) {
    // As the console host's Ctrl+C: the copy under way was removed, the
    // copies made stay, and nothing after the walk was done.
    const std::string stopped = LogLine(log_form::kRunStopped);
    if (!going_) AppendLog(stopped);
    ShowStatus(stopped);
  }
}

bool TForm1::RefusedAtGo() {
  // Converted, such a marker would be another one ("?" matches every file
  // holding a question mark): refused before anything else. One the file
  // cannot keep would search for another marker after the next start.
  if (!FitsAnsiCodePage(WideTextOf(Control(ids::kEdit3)))) {
    AppendLog(LogLine(log_form::kMarkerDoesNotFit));
    return true;
  }
  for (const std::string_view refusal :
       {KeptRefusal(TextOf(ids::kEdit3), log_form::kMarkerTooLong, log_form::kMarkerHoldsBreak),
        KeptRefusal(TextOf(ids::kEdit2), log_form::kExtListTooLong,
                    log_form::kExtListHoldsBreak)}) {
    if (!refusal.empty()) {
      AppendLog(LogLine(refusal));
      return true;
    }
  }
  // A path copied from the shell comes in quotes.
  const std::string typed = TextOf(ids::kEdit1);
  const std::string source = WithoutQuotes(typed);
  if (source != typed) SetSourceText(source);
  // What the run makes of the source: the directory it would walk.
  const PathRules rules(platform_);
  std::string full;
  if (source.empty() || !platform_.FullPath(source, full)) full = source;
  // A bare drive ("Z:") is that drive's root, as the run would take it by
  // appending the separator, not the drive's current directory.
  if (IsBareDrive(source)) full = source + rules.Separator();
  const std::uint32_t attributes = platform_.Attributes(full);
  if (attributes == kInvalidAttributes || (attributes & kAttrDirectory) == 0) return false;
  if (IsDriveRoot(rules, full)) {
    AppendLog(LogLine(log_form::kNotARoot));
    return true;
  }
  if (IsInMirrorTree(rules, full) || IsLinkIntoMirror(platform_, rules, full)) {
    AppendLog(LogLine(log_form::kSourceIsMirror, {rules.Shown(source)}));
    return true;
  }
  return false;
}

void TForm1::AppendLog(const std::string& text) { log_.Append(text); }

void TForm1::ShowStatus(const std::string& text) {
  SendMessageA(Control(ids::kStatusBar1), SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(text.c_str()));
  last_status_ = GetTickCount64();
  status_pending_ = false;
}

void TForm1::SetStatus(const std::string& text) {
  // Clearing ends a run and is shown at once; a file shown a moment after
  // another waits for the next pump, and a later one may replace it.
  if (text.empty() || GetTickCount64() - last_status_ >= kStatusIntervalMs) {
    ShowStatus(text);
  } else {
    pending_status_ = text;
    status_pending_ = true;
  }
}

void TForm1::PumpEvents() {
  if (stop_requested_) throw RunStopped();
  const ULONGLONG now = GetTickCount64();
  if (now - last_pump_ < kPumpIntervalMs) return;
  last_pump_ = now;
  if (status_pending_ && now - last_status_ >= kStatusIntervalMs) ShowStatus(pending_status_);
  log_.FlushIfDue(now);
  Application.ProcessMessages();
  if (stop_requested_) throw RunStopped();
}

std::string TForm1::TextOf(int id) const {
  HWND control = Control(id);
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(control)) + 1, '\0');
  const int got = GetWindowTextA(control, text.data(), static_cast<int>(text.size()));
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

std::string TForm1::SourceText() { return TextOf(ids::kEdit1); }
std::string TForm1::ExtListText() { return TextOf(ids::kEdit2); }
std::string TForm1::TagBoxText() { return TextOf(ids::kEdit3); }

void TForm1::SetSourceText(const std::string& text) {
  SetWindowTextA(Control(ids::kEdit1), text.c_str());
}

void TForm1::FocusLastControl() {
  // At first the source box, where a run begins.
  HWND target =
      last_focus_ != nullptr && IsChild(hwnd_, last_focus_) ? last_focus_ : Control(ids::kEdit1);
  if (target != nullptr) SetFocus(target);
}

LRESULT CALLBACK TForm1::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
    form->hwnd_ = hwnd;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (form == nullptr) return DefWindowProcA(hwnd, message, wparam, lparam);
  // No exception may cross the system's dispatching code: whatever escapes
  // a handler ends that handler and is reported, and the program goes on.
  try {
    return form->HandleMessage(message, wparam, lparam);
  } catch (...) {
    Application.HandleException();
    return 0;
  }
}

LRESULT TForm1::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      CreateControls();
      FormCreate();
      return 0;
    case WM_SIZE:
      PlaceStatusBar();
      return 0;
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale, or the scale changed: laid
      // out anew, in the rectangle the system suggests for it.
      LayOut(HIWORD(wparam));
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED) {
        switch (LOWORD(wparam)) {
          // Wine clicks a disabled button on BM_CLICK; a run must never
          // start inside another, nor the dialog inside a run.
          case ids::kButton1:
            if (IsWindowEnabled(Control(ids::kButton1))) Button1Click();
            return 0;
          case ids::kButton2:
            if (IsWindowEnabled(Control(ids::kButton2))) Button2Click();
            return 0;
          default:
            break;
        }
      }
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(hwnd_, focus)) last_focus_ = focus;
      } else {
        FocusLastControl();
      }
      return 0;
    case WM_SETFOCUS:
      FocusLastControl();
      return 0;
    case kDrainLogMessage:
      DrainLog();
      return 0;
    case WM_TIMER:
      if (wparam == kDrainLogTimer) DrainLog();
      return 0;
    case kShowErrorMessage:
      if (Application.ShowError && !deferred_error_.empty()) {
        const std::string text = std::move(deferred_error_);
        deferred_error_.clear();
        Application.ShowError(text);
      }
      return 0;
    case WM_CTLCOLORSTATIC:
      // The log takes no typing during a run, and looks the same as ever.
      if (reinterpret_cast<HWND>(lparam) == Control(ids::kMemo1)) {
        HDC dc = reinterpret_cast<HDC>(wparam);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      break;
    case WM_NEXTDLGCTL: {
      // Sent by a multi-line edit box on Tab and by the dialog keys; only
      // dialog boxes answer it by themselves.
      HWND target = LOWORD(lparam) != 0
                        ? reinterpret_cast<HWND>(wparam)
                        : GetNextDlgTabItem(hwnd_, GetFocus(), wparam != 0 ? TRUE : FALSE);
      if (target != nullptr) {
        SetFocus(target);
        // Not the log: the next key would replace all of it.
        if (target != Control(ids::kMemo1) &&
            (SendMessageA(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)) {
          SendMessageA(target, EM_SETSEL, 0, -1);
        }
      }
      return 0;
    }
    case WM_QUERYENDSESSION:
      QueryEndSession();
      return TRUE;
    case WM_ENDSESSION:
      // Only a log-off that goes ahead stops the run; the settings were
      // saved when the session asked.
      if (wparam != FALSE) WindowGoing();
      return 0;
    case WM_CLOSE:
      // A run in progress stops at its next step, as Ctrl+C stops the
      // console host's. The main window closes by ending the message loop;
      // it is destroyed after the loop, once the run has returned.
      WindowGoing();
      if (hwnd_ == Application.MainWindow) {
        Application.Terminate();
      } else {
        DestroyWindow(hwnd_);
      }
      return 0;
    case WM_DESTROY: {
      // Whatever FormDestroy raises is reported, and the window still goes.
      if (Application.MainWindow == hwnd_) Application.MainWindow = nullptr;
      try {
        FormDestroy();
      } catch (...) {
        Application.HandleException();
      }
      return 0;
    }
    case WM_NCDESTROY: {
      HWND hwnd = hwnd_;
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      last_focus_ = nullptr;
      return DefWindowProcA(hwnd, message, wparam, lparam);
    }
    default:
      break;
  }
  return DefWindowProcA(hwnd_, message, wparam, lparam);
}

}  // namespace veltrane
