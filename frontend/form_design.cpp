// The window as designed: its frame, its controls in tab order, their
// fonts, and the status bar along the bottom of the client area; all of it
// scaled by the display's pixels per inch over the design's 96.

#include "frontend/main_form.h"
// After <windows.h>, which it needs.
#include <commctrl.h>

#include "frontend/application.h"
#include "frontend/control_ids.h"
#include "frontend/display_scale.h"
#include "platform/win32/text.h"
#include "veltrane_version.h"

namespace veltrane {

namespace {

constexpr const char* kWindowClass = "TForm1";
constexpr int kClientWidth = 505;
constexpr int kClientHeight = 252;
constexpr int kStatusBarHeight = 26;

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

// In tab order: Tab follows the order in which the children were created,
// which is the order they are seen in, row by row, left to right. The
// label and the status bar take no focus and come last.
const ControlDesign kControls[] = {
    {ids::kButton1, "BUTTON", kButtonStyle, 0, 8, 8, 77, 27, "Choose", FontKind::kWindow},
    {ids::kEdit1, "EDIT", kEditStyle, WS_EX_CLIENTEDGE, 91, 8, 406, 27, "<...Source...>",
     FontKind::kBold},
    {ids::kEdit3, "EDIT", kEditStyle, WS_EX_CLIENTEDGE, 207, 41, 201, 27, kDefaultTag,
     FontKind::kRegular, true},
    {ids::kButton2, "BUTTON", kButtonStyle, 0, 414, 41, 77, 27, "Go!", FontKind::kWindow},
    {ids::kEdit2, "EDIT", kEditStyle, WS_EX_CLIENTEDGE, 8, 74, 489, 27, kDefaultExtList,
     FontKind::kBold},
    // Wide as well, so that the system hands the log's word breaker wide
    // text on Windows too, as Wine always does: an ANSI box's procedure gets
    // bytes there. The log's ANSI text still goes in and out through the
    // ANSI messages, which the system converts with the code page.
    {ids::kMemo1, "EDIT", kMemoStyle, WS_EX_CLIENTEDGE, 8, 104, 489, 113, "", FontKind::kWindow,
     true},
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

void TForm1::Create(int show_command) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  RegisterFormClass(instance, WindowProc);

  // Built at the design's client size, scaled; FormCreate then moves it to
  // the stored outer rectangle. The main window is owned by the
  // application's, which stands for the program on the taskbar.
  const int dpi = WindowDpi(nullptr);
  const RECT outer = OuterForClient({0, 0, Scaled(kClientWidth, dpi), Scaled(kClientHeight, dpi)},
                                    kFormStyle, kFormExStyle, dpi);
  HWND owner = Application.MainWindow == nullptr ? Application.Handle() : nullptr;
  CreateWindowExA(kFormExStyle, kWindowClass, VELTRANE_CAPTION, kFormStyle, 0, 0,
                  outer.right - outer.left, outer.bottom - outer.top, owner, nullptr, instance,
                  this);
  if (hwnd_ == nullptr) return;
  if (Application.MainWindow == nullptr) Application.MainWindow = hwnd_;
  ShowWindow(hwnd_, show_command);
  // After the main window: shown, the owner would show what it owns.
  if (owner != nullptr && show_command != SW_HIDE) ShowWindow(owner, SW_SHOWNOACTIVATE);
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
    // No length limit beyond the system's: the log grows with the run, and
    // the default limit of an edit box would silently cut it.
    if (std::string_view(c.window_class) == "EDIT") SendMessageA(control, EM_SETLIMITTEXT, 0, 0);
  }
  // One panel; as the only one it spans the bar.
  int right_edges[] = {-1};
  SendMessageA(Control(ids::kStatusBar1), SB_SETPARTS, 1, reinterpret_cast<LPARAM>(right_edges));
  LayOut(WindowDpi(hwnd_));
  log_.Attach(Control(ids::kMemo1));
}

void TForm1::LayOut(int dpi) {
  dpi_ = dpi;
  // Fonts by their design height, scaled: a font's height in pixels is
  // what the design gives at 96 to the inch.
  HFONT old[] = {window_font_, bold_font_, regular_font_};
  window_font_ = MakeFont(Scaled(-11, dpi), FW_NORMAL);
  bold_font_ = MakeFont(Scaled(-16, dpi), FW_BOLD);
  regular_font_ = MakeFont(Scaled(-16, dpi), FW_NORMAL);
  for (const ControlDesign& c : kControls) {
    HWND control = Control(c.id);
    if (control == nullptr) continue;
    MoveWindow(control, Scaled(c.left, dpi), Scaled(c.top, dpi), Scaled(c.width, dpi),
               Scaled(c.height, dpi), TRUE);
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
    if (font != nullptr) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  for (HFONT font : old) {
    if (font != nullptr) DeleteObject(font);
  }
  PlaceStatusBar();
}

void TForm1::PlaceStatusBar() {
  HWND bar = Control(ids::kStatusBar1);
  if (bar == nullptr) return;
  RECT client;
  GetClientRect(hwnd_, &client);
  const int height = Scaled(kStatusBarHeight, dpi_);
  MoveWindow(bar, 0, client.bottom - height, client.right, height, TRUE);
}
}  // namespace veltrane
