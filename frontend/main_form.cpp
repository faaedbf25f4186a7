#include "frontend/main_form.h"

#include <commctrl.h>

#include <vector>

#include "engine/log_forms.h"
#include "engine/paths.h"
#include "frontend/ansi_fit.h"
#include "frontend/application.h"
#include "frontend/control_ids.h"
#include "frontend/folder_chooser.h"
#include "frontend/screen_placement.h"
#include "frontend/settings.h"
#include "platform/files.h"
#include "platform/win32_text.h"
#include "veltrane_version.h"

namespace veltrane {

TForm1* Form1 = nullptr;

namespace {

constexpr const char* kWindowClass = "TForm1";
constexpr const char* kIniName = "vtn.INI";
constexpr int kClientWidth = 505;
constexpr int kClientHeight = 252;
constexpr int kStatusBarHeight = 26;
// Well inside the time in which a click or a move feels answered.
constexpr ULONGLONG kPumpIntervalMs = 10;
// Still a few files a second in the status bar.
constexpr ULONGLONG kStatusIntervalMs = 250;

constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CONTROLPARENT;

enum class FontKind { kWindow, kBold, kRegular, kNone };

struct ControlDesign {
  int id;
  const char* window_class;
  DWORD style;
  DWORD ex_style;
  int left, top, width, height;
  const char* text;
  FontKind font;
  // A wide window keeps what is typed as typed, so that a marker the code
  // page cannot hold is seen, not silently changed.
  bool wide = false;
};

constexpr DWORD kEditStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kMemoStyle =
    WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;

// In tab order: Tab follows the order in which the children were created.
// The label and the status bar take no focus and come last.
const ControlDesign kControls[] = {
    {ids::kEdit1, "EDIT", kEditStyle, WS_EX_CLIENTEDGE, 91, 8, 406, 27, "<...Source...>",
     FontKind::kBold},
    {ids::kButton1, "BUTTON", kButtonStyle, 0, 8, 8, 77, 27, "Choose", FontKind::kWindow},
    {ids::kButton2, "BUTTON", kButtonStyle, 0, 414, 41, 77, 27, "Go!", FontKind::kWindow},
    {ids::kEdit2, "EDIT", kEditStyle, WS_EX_CLIENTEDGE, 8, 74, 489, 27, kDefaultExtList,
     FontKind::kBold},
    {ids::kEdit3, "EDIT", kEditStyle, WS_EX_CLIENTEDGE, 207, 41, 201, 27, kDefaultTag,
     FontKind::kRegular, true},
    {ids::kMemo1, "EDIT", kMemoStyle, WS_EX_CLIENTEDGE, 8, 104, 489, 113, "", FontKind::kWindow},
    {ids::kLabel1, "STATIC", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP, 0, 8, 41, 168, 13,
     "<Root\\Build> Directory is excluded", FontKind::kWindow},
    // Placed along the bottom of the client area by PlaceStatusBar.
    {ids::kStatusBar1, STATUSCLASSNAMEA, WS_CHILD | WS_VISIBLE | CCS_NORESIZE | CCS_NOPARENTALIGN,
     0, 0, kClientHeight - kStatusBarHeight, kClientWidth, kStatusBarHeight, "", FontKind::kNone},
};

HFONT MakeFont(int height, int weight) {
  return CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                     "Tahoma");
}

void RegisterFormClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXA existing = {};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExA(instance, kWindowClass, &existing)) return;
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = procedure;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, "MAINICON");
  wc.hIconSm =
      static_cast<HICON>(LoadImageA(instance, "MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                    GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = kWindowClass;
  RegisterClassExA(&wc);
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

void TForm1::Create(int show_command) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  RegisterFormClass(instance, WindowProc);
  window_font_ = MakeFont(-11, FW_NORMAL);
  bold_font_ = MakeFont(-16, FW_BOLD);
  regular_font_ = MakeFont(-16, FW_NORMAL);

  // Built at the design's client size in pixels; FormCreate then moves it
  // to the stored outer rectangle.
  RECT outer = {0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&outer, kFormStyle, FALSE, kFormExStyle);
  CreateWindowExA(kFormExStyle, kWindowClass, VELTRANE_CAPTION, kFormStyle, 0, 0,
                  outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance,
                  this);
  if (hwnd_ == nullptr) return;
  if (Application.MainWindow == nullptr) Application.MainWindow = hwnd_;
  ShowWindow(hwnd_, show_command);
  UpdateWindow(hwnd_);
}

void TForm1::Destroy() {
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

void TForm1::CreateControls() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  for (const ControlDesign& c : kControls) {
    const auto menu = reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id));
    HWND control = c.wide
                       ? CreateWindowExW(c.ex_style, win32::Widen(c.window_class).c_str(),
                                         win32::Widen(c.text).c_str(), c.style, c.left, c.top,
                                         c.width, c.height, hwnd_, menu, instance, nullptr)
                       : CreateWindowExA(c.ex_style, c.window_class, c.text, c.style, c.left, c.top,
                                         c.width, c.height, hwnd_, menu, instance, nullptr);
    HFONT font = nullptr;
    switch (c.font) {
      case FontKind::kWindow:
        font = window_font_;
        break;
      case FontKind::kBold:
        font = bold_font_;
        break;
      case FontKind::kRegular:
        font = regular_font_;
        break;
      case FontKind::kNone:
        break;
    }
    if (font != nullptr) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // No length limit beyond the system's: the log grows with the run, and
    // the default limit of an edit box would silently cut it.
    if (std::string_view(c.window_class) == "EDIT") SendMessageA(control, EM_SETLIMITTEXT, 0, 0);
  }
  // One panel; as the only one it spans the bar.
  int right_edges[] = {-1};
  SendMessageA(Control(ids::kStatusBar1), SB_SETPARTS, 1, reinterpret_cast<LPARAM>(right_edges));
  PlaceStatusBar();
  log_.Attach(Control(ids::kMemo1));
}

void TForm1::PlaceStatusBar() {
  HWND bar = Control(ids::kStatusBar1);
  if (bar == nullptr) return;
  RECT client;
  GetClientRect(hwnd_, &client);
  MoveWindow(bar, 0, client.bottom - kStatusBarHeight, client.right, kStatusBarHeight, TRUE);
}

void TForm1::FormCreate() {
  platform_.SeedRandom(static_cast<std::uint32_t>(GetTickCount()));
  collector_ = std::make_unique<Collector>(platform_, *this);
  collector_->SetReadAheadThreads(kDefaultReadAheadThreads);
  collector_->SetIndexDirectory(DefaultCacheDirectory(), VELTRANE_VERSION);
  if (ini_path_.empty()) ini_path_ = ProgramDirectory(PathRules(platform_)) + kIniName;
  const WindowSettings settings = LoadSettings(ini_path_);
  loaded_tag_ = settings.Tag;
  SetWindowTextA(Control(ids::kEdit3), settings.Tag.c_str());
  SetWindowTextA(Control(ids::kEdit2), settings.FileExt.c_str());
  const RECT stored = {settings.PostionX, settings.PostionY, settings.PostionX + settings.Width,
                       settings.PostionY + settings.Height};
  const RECT placed = OnSomeMonitor(stored);
  MoveWindow(hwnd_, placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top,
             TRUE);
}

void TForm1::FormDestroy() {
  collector_.reset();
  RECT outer;
  GetWindowRect(hwnd_, &outer);
  WindowSettings settings;
  settings.PostionX = outer.left;
  settings.PostionY = outer.top;
  settings.Width = outer.right - outer.left;
  settings.Height = outer.bottom - outer.top;
  // A marker the ANSI file cannot hold would come back as another one ("?"
  // for each character it lacks): the one it holds stays instead.
  settings.Tag =
      FitsAnsiCodePage(WideTextOf(Control(ids::kEdit3))) ? TextOf(ids::kEdit3) : loaded_tag_;
  settings.FileExt = TextOf(ids::kEdit2);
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
  if (collector_ == nullptr) return;
  // Converted, such a marker would be another one ("?" matches every file
  // holding a question mark): refused before anything else.
  if (!FitsAnsiCodePage(WideTextOf(Control(ids::kEdit3)))) {
    AppendLog(LogLine(log_form::kMarkerDoesNotFit));
    return;
  }
  collector_->Button2Click();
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
  const ULONGLONG now = GetTickCount64();
  if (now - last_pump_ < kPumpIntervalMs) return;
  last_pump_ = now;
  if (status_pending_ && now - last_status_ >= kStatusIntervalMs) ShowStatus(pending_status_);
  log_.FlushIfDue(now);
  Application.ProcessMessages();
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

void TForm1::SetGoEnabled(bool enabled) {
  // The run's last lines are in the box before Go! is back.
  if (enabled) {
    log_.Release();
  } else {
    log_.Hold();
  }
  EnableWindow(Control(ids::kButton1), enabled);
  EnableWindow(Control(ids::kButton2), enabled);
}

void TForm1::FocusLastControl() {
  HWND target = last_focus_ != nullptr && IsChild(hwnd_, last_focus_)
                    ? last_focus_
                    : GetNextDlgTabItem(hwnd_, nullptr, FALSE);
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
    case WM_NEXTDLGCTL: {
      // Sent by a multi-line edit box on Tab and by the dialog keys; only
      // dialog boxes answer it by themselves.
      HWND target = LOWORD(lparam) != 0
                        ? reinterpret_cast<HWND>(wparam)
                        : GetNextDlgTabItem(hwnd_, GetFocus(), wparam != 0 ? TRUE : FALSE);
      if (target != nullptr) {
        SetFocus(target);
        if (SendMessageA(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) {
          SendMessageA(target, EM_SETSEL, 0, -1);
        }
      }
      return 0;
    }
    case WM_CLOSE:
      // The main window closes by ending the message loop; it is destroyed
      // after the loop, so a run in progress finishes first.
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
