#pragma once
// Drives a running copy of veltrane.exe from another process, the way a user
// (or an accessibility tool) would: it finds the window by its caption and the
// controls by their identifiers, and talks to them only through messages that
// cross process boundaries.

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "frontend/control_ids.h"

namespace e2e {

// Settings given on the driver's command line (see e2e_main.cpp).
struct Options {
  std::string program;    // veltrane.exe to copy for every test
  std::string console;    // veltrane-collect.exe, the console host, may be empty
  std::string artifacts;  // Linux directory for screenshots, may be empty
  std::string workDir;    // Windows path under which tests make their files
  int longLogDirs = 100;  // directories of 200 files in the long log's tree
  int longRunDirs = 20;   // directories of 200 files in the long run's tree
  int dpi = 0;            // the display's pixels per inch the tests expect, 0: any
};
const Options& options();
void setOptions(Options o);

// A Linux path as the program sees it: Wine maps the Linux root to Z:.
std::string windowsPath(const std::string& linuxPath);

// Files and directories, all by Windows path.
void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
void makeDirs(const std::string& path);
void removeTree(const std::string& path);
bool exists(const std::string& path);
// Every entry below `root`, relative to it; directories end in "\". Sorted.
std::vector<std::string> listTree(const std::string& root);
size_t countFiles(const std::string& root);

// The system's text for an error code, trimmed as the program's log trims it.
std::string sysText(DWORD code);

// The log's text as lines; a final line break adds no empty line.
std::vector<std::string> splitLines(const std::string& text);

// A RECT as "left,top widthxheight", so that failures show both sides.
std::string rectText(const RECT& r);

class RunningApp {
 public:
  // Copies the program into `dir` (which may already hold a vtn.INI) and
  // starts it there; waits for its main window.
  explicit RunningApp(const std::string& dir);
  ~RunningApp();
  RunningApp(const RunningApp&) = delete;
  RunningApp& operator=(const RunningApp&) = delete;

  HWND window() const { return window_; }
  HWND control(int id) const;
  bool alive() const;

  std::string text(int id) const;
  std::wstring textW(HWND h) const;
  void setText(int id, const std::string& s) const;
  // As typed, before any conversion to the program's code page.
  void setTextW(int id, const std::wstring& s) const;
  // Posted, not sent: a click handler may run for as long as a whole run or
  // a modal dialog lasts, and would block the driver.
  void click(int id) const;
  bool enabled(int id) const;
  // The control that has the keyboard focus in the program, or null.
  HWND focus() const;
  // A key pressed and released in the control `target`, as the keyboard
  // driver posts it (through the program's message loop and dialog keys).
  void key(HWND target, WPARAM virtual_key) const;
  // Sends `message` and gives the answer; throws when the program does not
  // answer within 5 s.
  LRESULT send(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const;
  // Client-area rectangle of a child, and the outer rectangle of the window.
  RECT childRect(int id) const;
  RECT windowRect() const;
  RECT clientRect() const;
  std::vector<std::string> logLines() const { return splitLines(text(veltrane::ids::kMemo1)); }

  // Polls until `done` holds; false on timeout or when the program ended.
  bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) const;
  // Polls the log until it holds `line`; false on timeout.
  bool waitForLogLine(const std::string& line, std::chrono::milliseconds timeout) const;
  // Top-level windows of the process other than the main window (dialogs).
  std::vector<HWND> otherTopLevelWindows() const;
  // Waits for the process to end; gives its exit code, or STILL_ACTIVE.
  DWORD waitForExit(std::chrono::milliseconds timeout);
  HANDLE process() const { return pi_.hProcess; }

 private:
  PROCESS_INFORMATION pi_{};
  HWND window_ = nullptr;
};

// Memory inside another process, for the few messages that carry pointers
// and are therefore not marshalled between processes (tree view, folder
// dialog selection).
struct Remote {
  Remote(HANDLE process, size_t size);
  ~Remote();
  Remote(const Remote&) = delete;
  Remote& operator=(const Remote&) = delete;
  void write(const void* data, size_t size, size_t offset = 0) const;
  void read(void* data, size_t size, size_t offset = 0) const;
  LPARAM at(size_t offset = 0) const { return reinterpret_cast<LPARAM>(base + offset); }
  HANDLE process;
  char* base;
};

// Runs the console host on `source` with the default extension list and
// marker; gives its standard output as lines.
std::vector<std::string> runConsoleHost(const std::string& source, const std::string& scratch);

// A Windows path under Z: as the Linux path it is.
std::string linuxPath(const std::string& windowsPath);

// Runs `script` with the Linux shell and waits for it to end; gives an empty
// text on success, else what went wrong. For what only Linux can make here,
// such as a symbolic link.
std::string runLinuxShell(const std::string& script);

// Saves a picture of the whole X display (ImageMagick's import) under
// options().artifacts; gives an empty text on success, else what went wrong.
std::string screenshot(const std::string& name);

}  // namespace e2e
