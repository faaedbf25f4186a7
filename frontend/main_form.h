#pragma once
// The main window: a fixed-size dialog-like window holding the source,
// extension and marker boxes, the Choose and Go! buttons, the log and the
// status bar. It is the host of the collection run.

#include <functional>
#include <memory>
#include <string>

#include "engine/collector.h"
#include "engine/port.h"
#include "frontend/memo_log.h"
#include "platform/platform.h"
#include "platform/win32/sdk.h"

namespace veltrane {

class TForm1 : public RunHost {
 public:
  // The folder picker behind the Choose button: gives the chosen folder's
  // ANSI path, or the empty text when nothing usable was chosen.
  using FolderDialog =
      std::function<std::string(const std::wstring& prompt, const std::string& initial)>;

  // An empty `ini_path` means "vtn.INI" beside the program's own file.
  explicit TForm1(Platform& platform, std::string ini_path = {});
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Creates the window from its design, which runs FormCreate, and shows
  // it. The first form created becomes the application's main window.
  void Create(int show_command = SW_SHOWNORMAL);
  // Destroys the window, which runs FormDestroy.
  void Destroy();

  HWND Handle() const { return hwnd_; }
  HWND Control(int id) const { return GetDlgItem(hwnd_, id); }
  const std::string& IniPath() const { return ini_path_; }

  void FormCreate();
  void FormDestroy();
  void Button1Click();
  void Button2Click();

  // MainWindowPort
  void AppendLog(const std::string& text) override;
  void SetStatus(const std::string& text) override;
  void PumpEvents() override;
  // Lines the log box has yet to take.
  std::size_t LogLinesWaiting() const { return log_.Waiting(); }

  // RunHost
  std::string SourceText() override;
  std::string ExtListText() override;
  std::string TagBoxText() override;
  void SetSourceText(const std::string& text) override;
  // Choose goes with Go!: its dialog's modal loop would otherwise run, and
  // hold the run, inside the run's event processing. While Go! is off the
  // log gathers its lines.
  void SetGoEnabled(bool enabled) override;

  FolderDialog ChooseFolder;

 private:
  // The window's own messages: the next slice of the log that waits, and an
  // error report that must not hold up the message that met the error.
  static constexpr UINT kDrainLogMessage = WM_APP + 1;
  static constexpr UINT kShowErrorMessage = WM_APP + 2;
  static constexpr UINT_PTR kDrainLogTimer = 1;

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  void CreateControls();
  // Every control where the design puts it at `dpi`, with its font.
  void LayOut(int dpi);
  void PlaceStatusBar();
  std::string TextOf(int id) const;
  void FocusLastControl();
  void ShowStatus(const std::string& text);
  // A run the window did not mean (a marker the file cannot keep, a source
  // no one means to collect from) is refused with one log line: true then.
  bool RefusedAtGo();
  // The run in progress stops at its next step, and the status bar says so.
  void StopRun();
  void SaveWindowSettings();
  // Saved when the session asks whether it may end: the process may be
  // ended without the window being destroyed.
  void QueryEndSession();
  // Closed, or the session ending: the run stops and the log's waiting
  // lines are dropped.
  void WindowGoing();
  // The log's lines that wait once a run is over, a slice at a time.
  void ContinueDrain();
  void DrainLog();

  Platform& platform_;
  std::string ini_path_;
  std::string loaded_tag_;  // the marker the settings file held at the start
  std::string loaded_ext_;  // and the extension list
  std::string deferred_error_;
  HWND hwnd_ = nullptr;
  HWND last_focus_ = nullptr;
  HWND run_focus_ = nullptr;    // what had the focus when the run began
  HWND moved_focus_ = nullptr;  // where the run moved it from a button
  bool running_ = false;
  bool stop_requested_ = false;
  bool going_ = false;  // closed, or the session ends
  int dpi_ = 96;
  HFONT window_font_ = nullptr;
  HFONT bold_font_ = nullptr;
  HFONT regular_font_ = nullptr;
  // During a run, messages are looked for and the status bar repainted
  // only every so often: each look and each repaint is a round trip to the
  // window system that costs more than examining a file.
  ULONGLONG last_pump_ = 0;
  ULONGLONG last_status_ = 0;
  std::string pending_status_;
  bool status_pending_ = false;
  bool status_draining_ = false;  // the status bar counts the log's waiting lines
  MemoLog log_;
  // Made in FormCreate and gone after FormDestroy: Go! outside that span
  // does nothing.
  std::unique_ptr<Collector> collector_;
};

// The one main window of the program.
extern TForm1* Form1;

// The directory of the program's own file, with its trailing separator.
std::string ProgramDirectory(const PathRules& rules);

}  // namespace veltrane
