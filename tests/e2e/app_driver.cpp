/*
 * Starts a copy of the program under test in a directory of its own, finds its main window and
 * drives it from outside through window messages, with helpers for files, remote memory and Linux
 * shell commands around that. The RunningApp constructor must succeed before anything else can be
 * asked, as its methods work on the window and process handle it obtained. Messages that need an
 * answer carry a time limit, while clicks and keys are only queued, so a test follows them with
 * waitUntil or waitForLogLine. Most failures are thrown as exceptions, but runLinuxShell and
 * screenshot return their error as text. Settings come from one shared Options value, which
 * setOptions must fill first.
 */
#include "tests/e2e/app_driver.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "tests/support/start_process.h"
#include "tests/support/wait_scale.h"

namespace e2e {
namespace {

using veltrane::testing::Scaled;
using veltrane::testing::ScaledMs;

Options g_options;

// The error code is read when this is called, so the message names whatever error the thread holds
// by then.
std::runtime_error failure(const std::string& what) {
  return std::runtime_error(what + " (system: " + sysText(GetLastError()) + ")");
}

// WM_GETTEXT and friends through SendMessageTimeout: a program that hangs
// must fail the test, not stall it.
LRESULT sendTimeout(HWND h, UINT msg, WPARAM w, LPARAM l) {
  DWORD_PTR result = 0;
  // The return value only tells whether the message was answered. The answer itself comes back in
  // `result`, where 0 is a valid one.
  if (!SendMessageTimeoutA(h, msg, w, l, SMTO_ABORTIFHUNG, ScaledMs(5000), &result))
    throw failure("message " + std::to_string(msg) + " to the program timed out");
  return static_cast<LRESULT>(result);
}

// `root` ends in "\" and `rel` is empty or does too, so they join without further checks. With
// root "C:\t\" and rel "a\" the search is "C:\t\a\*", and a file b.c there is added as "a\b.c".
void listInto(const std::string& root, const std::string& rel, std::vector<std::string>& out) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((root + rel + "*").c_str(), &fd);
  // A directory that cannot be searched adds nothing, so a missing root gives an empty list, not
  // an exception.
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = fd.cFileName;
    // Following "." would list the same directory again without end, and ".." would climb out of
    // the tree.
    if (name == "." || name == "..") continue;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out.push_back(rel + name + "\\");
      listInto(root, rel + name + "\\", out);
    } else {
      out.push_back(rel + name);
    }
  } while (FindNextFileA(h, &fd));
  FindClose(h);
}

// An empty path stays empty, as a lone "\" would mean the root of the current drive.
std::string withSeparator(std::string p) {
  if (!p.empty() && p.back() != '\\') p += '\\';
  return p;
}

}  // namespace

const Options& options() { return g_options; }
void setOptions(Options o) { g_options = std::move(o); }

// "/tmp/a" becomes "\tmp\a" and then "Z:\tmp\a". A relative "a/b" becomes "a\b" and gets no drive.
std::string windowsPath(const std::string& linuxPath) {
  std::string p = linuxPath;
  std::replace(p.begin(), p.end(), '/', '\\');
  return (!p.empty() && p[0] == '\\') ? "Z:" + p : p;
}

// CREATE_ALWAYS empties a file that is already there, so `bytes` is the whole content afterwards.
void writeFile(const std::string& path, const std::string& bytes) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw failure("cannot create " + path);
  DWORD written = 0;
  BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
  if (!ok || written != bytes.size()) throw failure("cannot write " + path);
}

// Only reading is shared, so the open fails while a handle with write access to the file exists
// anywhere.
std::string readFile(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw failure("cannot open " + path);
  std::string bytes;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) bytes.append(buf, got);
  CloseHandle(h);
  return bytes;
}

void makeDirs(const std::string& path) {
  std::string p = withSeparator(path);
  // Starts behind the "C:\" of an absolute path, so the root is never created. "C:\a\b" gets a
  // final separator and then yields "C:\a" and "C:\a\b", parents first.
  for (size_t i = 3; i < p.size(); ++i) {
    if (p[i] != '\\') continue;
    std::string part = p.substr(0, i);
    if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      throw failure("cannot create directory " + part);
  }
}

// Works from the bottom up, because RemoveDirectoryA takes only empty directories. Results are not
// checked: what cannot be deleted stays, and a missing path is no error.
void removeTree(const std::string& path) {
  std::string dir = withSeparator(path);
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = fd.cFileName;
    if (name == "." || name == "..") continue;
    std::string full = dir + name;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      removeTree(full);
    } else {
      // DeleteFileA refuses a read-only file, so the attribute is cleared first.
      SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(full.c_str());
    }
  } while (FindNextFileA(h, &fd));
  // The search holds the directory open, so it has to end before the directory can go.
  FindClose(h);
  RemoveDirectoryA(path.c_str());
}

// True for directories as well as files.
bool exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> listTree(const std::string& root) {
  std::vector<std::string> out;
  listInto(withSeparator(root), "", out);
  // The order of a search depends on the file system. Sorting lets tests compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

// Directories are told apart by the "\" that listInto puts at their end, so that mark must stay.
size_t countFiles(const std::string& root) {
  auto all = listTree(root);
  return static_cast<size_t>(
      std::count_if(all.begin(), all.end(), [](const std::string& e) { return e.back() != '\\'; }));
}

std::string sysText(DWORD code) {
  char buf[256] = "";
  // No arguments are passed, so inserts such as %1 must be left as they are. An unknown code gives
  // length 0 and thus an empty text.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, buf, sizeof buf, nullptr);
  std::string s(buf, n);
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and letters of
  // the code page would be trimmed as blanks.
  while (!s.empty() && (static_cast<unsigned char>(s.back()) <= 32 || s.back() == '.'))
    s.pop_back();
  return s;
}

// "a\r\n\r\nb\r\n" gives "a", "" and "b". A lone "\n" does not split and stays within its line.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Left 10, top 20, right 110, bottom 70 gives "10,20 100x50".
std::string rectText(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " +
         std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

RunningApp::RunningApp(const std::string& dir) {
  std::string exe = withSeparator(dir) + "veltrane.exe";
  // FALSE lets the copy replace a veltrane.exe left in the directory.
  if (!CopyFileA(options().program.c_str(), exe.c_str(), FALSE))
    throw failure("cannot copy " + options().program + " to " + exe);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  const std::string cmd = "\"" + exe + "\"";
  if (!veltrane::testing::StartProcess(exe.c_str(), cmd, FALSE, dir.c_str(), si, pi_))
    throw failure("cannot start " + exe);
  // Other tests' programs may be up at the same time (ctest -j): they share
  // the wineserver, so the caption alone does not say whose window it is.
  const auto limit = Scaled(std::chrono::seconds(20));
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    HWND h = nullptr;
    // Passing the last window found continues the search behind it, so every window with this
    // caption gets its process checked.
    while ((h = FindWindowExA(nullptr, h, nullptr, VELTRANE_CAPTION)) != nullptr) {
      DWORD pid = 0;
      GetWindowThreadProcessId(h, &pid);
      // The window exists before it is shown, and a test should not begin on a hidden one.
      if (pid == pi_.dwProcessId && IsWindowVisible(h)) {
        window_ = h;
        return;
      }
    }
    if (!alive()) throw std::runtime_error(exe + " ended before showing its window");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("no visible window captioned \"" VELTRANE_CAPTION "\" within " +
                           std::to_string(limit.count() / 1000) + " s");
}

// A program still running is ended by force. TerminateProcess returns before the process is gone,
// so the wait gives the system time to release the copied program and its directory for removal.
RunningApp::~RunningApp() {
  if (alive()) {
    TerminateProcess(pi_.hProcess, 99);
    WaitForSingleObject(pi_.hProcess, 5000);
  }
  CloseHandle(pi_.hThread);
  CloseHandle(pi_.hProcess);
}

// A process handle becomes signalled when the process ends, so a wait of 0 ms that times out means
// it still runs.
bool RunningApp::alive() const { return WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }

// Throws on an unknown id, so the callers never send to a null window.
HWND RunningApp::control(int id) const {
  HWND h = GetDlgItem(window_, id);
  if (!h) throw std::runtime_error("no control with id " + std::to_string(id));
  return h;
}

std::string RunningApp::text(int id) const {
  HWND h = control(id);
  // The length leaves out the terminating null, while WM_GETTEXT wants a buffer size that includes
  // it, hence n + 1. The resize below drops the null again, and also the rest if the text shrank
  // between the two messages.
  auto n = static_cast<size_t>(sendTimeout(h, WM_GETTEXTLENGTH, 0, 0));
  std::string s(n + 1, '\0');
  auto got =
      static_cast<size_t>(sendTimeout(h, WM_GETTEXT, n + 1, reinterpret_cast<LPARAM>(s.data())));
  s.resize(std::min(got, n));
  return s;
}

// Takes a window handle, not an id, so it also reads windows outside the main one. Unlike text(),
// it does not throw on a timeout.
std::wstring RunningApp::textW(HWND h) const {
  DWORD_PTR n = 0;
  SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, ScaledMs(5000), &n);
  std::wstring s(n + 1, L'\0');
  DWORD_PTR got = 0;
  SendMessageTimeoutW(h, WM_GETTEXT, n + 1, reinterpret_cast<LPARAM>(s.data()), SMTO_ABORTIFHUNG,
                      ScaledMs(5000), &got);
  s.resize(std::min<size_t>(got, n));
  return s;
}

void RunningApp::setText(int id, const std::string& s) const {
  sendTimeout(control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.c_str()));
}

void RunningApp::setTextW(int id, const std::wstring& s) const {
  DWORD_PTR ignored = 0;
  if (!SendMessageTimeoutW(control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.c_str()),
                           SMTO_ABORTIFHUNG, ScaledMs(5000), &ignored))
    throw failure("WM_SETTEXT to the program timed out");
}

void RunningApp::click(int id) const {
  // Success means only that the click is queued. Its effect has to be waited for.
  if (!PostMessageA(control(id), BM_CLICK, 0, 0)) throw failure("cannot post BM_CLICK");
}

bool RunningApp::enabled(int id) const { return IsWindowEnabled(control(id)) != FALSE; }

HWND RunningApp::focus() const {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  // GetFocus would see only the driver's own thread, so the thread that owns the program's window
  // is asked.
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window_, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

void RunningApp::key(HWND target, WPARAM virtual_key) const {
  const UINT scan = MapVirtualKeyA(static_cast<UINT>(virtual_key), MAPVK_VK_TO_VSC);
  // Bit 0 is a repeat count of 1 and the scan code starts at bit 16; the release adds bits 30 and
  // 31, for "was down" and "going up". Tab, with scan code 0x0F, gives 0x000F0001 and then
  // 0xC00F0001.
  const auto down = static_cast<LPARAM>(1 | (scan << 16));
  const auto up = static_cast<LPARAM>(down | (1u << 30) | (1u << 31));
  if (!PostMessageA(target, WM_KEYDOWN, virtual_key, down) ||
      !PostMessageA(target, WM_KEYUP, virtual_key, up))
    throw failure("cannot post a key");
}

LRESULT RunningApp::send(UINT message, WPARAM wparam, LPARAM lparam) const {
  return sendTimeout(window_, message, wparam, lparam);
}

RECT RunningApp::childRect(int id) const {
  RECT r;
  GetWindowRect(control(id), &r);
  // GetWindowRect answers in screen coordinates. The RECT is converted as two points: with the
  // client area starting at 100,50, a corner at 110,70 becomes 10,20.
  MapWindowPoints(HWND_DESKTOP, window_, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

RECT RunningApp::windowRect() const {
  RECT r;
  GetWindowRect(window_, &r);
  return r;
}

RECT RunningApp::clientRect() const {
  RECT r;
  GetClientRect(window_, &r);
  return r;
}

// `done` is asked at least once, even with a timeout of 0, and exceptions it throws pass through
// to the caller. The wait stops early when the program ends.
bool RunningApp::waitUntil(const std::function<bool()>& done,
                           std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + Scaled(timeout);
  do {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline && alive());
  return false;
}

bool RunningApp::waitForLogLine(const std::string& line, std::chrono::milliseconds timeout) const {
  return waitUntil(
      [&] {
        // The whole log is fetched anew on each poll, and `line` must equal a complete line, not a
        // part of one.
        auto lines = logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
      },
      timeout);
}

namespace {

// EnumWindows hands its callback a single value, so this carries both what to look for and what
// was found.
struct WindowSearch {
  DWORD pid;
  HWND main;
  HWND application;  // owns the main window, stands for it on the taskbar
  std::vector<HWND> found;
};

BOOL CALLBACK CollectOtherWindow(HWND h, LPARAM l) {
  auto* s = reinterpret_cast<WindowSearch*>(l);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (pid == s->pid && h != s->main && h != s->application && IsWindowVisible(h))
    s->found.push_back(h);
  // FALSE would stop the enumeration at this window.
  return TRUE;
}

}  // namespace

std::vector<HWND> RunningApp::otherTopLevelWindows() const {
  WindowSearch search{pi_.dwProcessId, window_, GetWindow(window_, GW_OWNER), {}};
  EnumWindows(CollectOtherWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

DWORD RunningApp::waitForExit(std::chrono::milliseconds timeout) {
  WaitForSingleObject(pi_.hProcess, static_cast<DWORD>(Scaled(timeout).count()));
  // Stays STILL_ACTIVE if the exit code cannot be read.
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(pi_.hProcess, &code);
  return code;
}

// The process handle is borrowed, not owned. It must stay open for as long as this object lives,
// since the destructor uses it to free the memory.
Remote::Remote(HANDLE p, size_t size)
    : process(p),
      base(static_cast<char*>(
          VirtualAllocEx(p, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))) {
  if (!base) throw failure("VirtualAllocEx");
}

// MEM_RELEASE frees the whole block and requires a size of 0.
Remote::~Remote() { VirtualFreeEx(process, base, 0, MEM_RELEASE); }

// The block's size is not kept, so the caller has to keep offset + size within what it asked for.
void Remote::write(const void* data, size_t size, size_t offset) const {
  if (!WriteProcessMemory(process, base + offset, data, size, nullptr))
    throw failure("WriteProcessMemory");
}

void Remote::read(void* data, size_t size, size_t offset) const {
  if (!ReadProcessMemory(process, base + offset, data, size, nullptr))
    throw failure("ReadProcessMemory");
}

std::vector<std::string> runConsoleHost(const std::string& source, const std::string& scratch) {
  if (options().console.empty()) throw std::runtime_error("no --console given");
  // To a file, not a pipe: Wine's pipes can stall the reader.
  const std::string out = scratch + "\\console.out";
  // TRUE makes the file handle inheritable. The child gets its output handle only through this
  // together with the TRUE passed to StartProcess.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE file = CreateFileA(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw failure("cannot create " + out);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = file;
  si.hStdError = file;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  const std::string cmd = "\"" + options().console + "\" \"" + source + "\"";
  PROCESS_INFORMATION pi{};
  const BOOL started =
      veltrane::testing::StartProcess(options().console.c_str(), cmd, TRUE, nullptr, si, pi);
  // The child has its own copy. This one must be closed before readFile, which cannot open the
  // file while a write handle remains.
  CloseHandle(file);
  if (!started) throw failure("cannot start " + options().console);
  WaitForSingleObject(pi.hProcess, ScaledMs(60000));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  std::vector<std::string> lines;
  const std::string text = readFile(out);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line break runs to the end of the text. "a\r\nb" gives "a" and "b".
    if (end == std::string::npos) end = text.size();
    // The C library writes its line ends as CR LF.
    size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
    lines.push_back(text.substr(start, stop - start));
    start = end + 1;
  }
  return lines;
}

// "Z:\tmp\a" becomes "/tmp/a". Another drive keeps its letter, so "C:\x" becomes "C:/x".
std::string linuxPath(const std::string& windowsPath) {
  std::string p = windowsPath;
  if (p.size() >= 2 && (p[0] == 'Z' || p[0] == 'z') && p[1] == ':') p.erase(0, 2);
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

std::string runLinuxShell(const std::string& script) {
  // Wine starts a Linux program given by its Linux path, but gives no handle
  // that can be waited for: the script makes a file when it has ended well,
  // and the driver waits for the name to appear.
  const std::string done = options().workDir + "\\shell." + std::to_string(GetCurrentProcessId()) +
                           "." + std::to_string(GetTickCount64()) + ".done";
  DeleteFileA(done.c_str());
  // Within double quotes on the command line: the script quotes with single
  // ones.
  if (script.find('"') != std::string::npos) return "a double quote in: " + script;
  // The parentheses make && depend on the script as a whole. In "a || b && : > file" the parts
  // would be grouped differently. A script that fails makes no file, so that shows only when the
  // time limit runs out.
  const std::string quoted = "(" + script + ") && : > '" + linuxPath(done) + "'";
  const std::string cmd = "/bin/sh -c \"" + quoted + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!veltrane::testing::StartProcess(nullptr, cmd, FALSE, nullptr, si, pi))
    return "cannot start " + cmd + ": " + sysText(GetLastError());
  // The handles may be null for a Linux program, so each is checked before it is closed.
  if (pi.hProcess) CloseHandle(pi.hProcess);
  if (pi.hThread) CloseHandle(pi.hThread);
  const auto limit = Scaled(std::chrono::seconds(15));
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (exists(done)) {
      DeleteFileA(done.c_str());
      return "";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "no end within " + std::to_string(limit.count() / 1000) + " s of: " + cmd;
}

// `name` and the artifacts directory are put in single quotes for the shell, so neither may
// contain one.
std::string screenshot(const std::string& name) {
  if (options().artifacts.empty()) return "no artifacts directory given";
  const std::string dir = options().artifacts;
  const std::string target = dir + "/" + name;
  const std::string partial = target + ".part";
  // Removes an earlier picture, so that a failed run cannot leave an old one to be taken for new.
  DeleteFileA(windowsPath(target).c_str());
  // The picture is written under a partial name and renamed only when complete. The "png:" prefix
  // sets the format, which the ending ".part" does not tell.
  return runLinuxShell("mkdir -p '" + dir + "' && import -window root 'png:" + partial +
                       "' && mv '" + partial + "' '" + target + "'");
}

}  // namespace e2e
