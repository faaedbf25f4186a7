// window_timer --program=PATH --source=PATH --ext=LIST --work=PATH --out=PATH [--rounds=N]
//              [--runs=N] [--keep-mirror]
// window_timer --append-floor=LOG --out=PATH [--rounds=N]
// Times runs of the real window: starts veltrane.exe, fills its boxes,
// presses Go! and measures the time to "...........Done" in the log (Go!
// enabled again and the log's last lines in), and, all along, how long the window takes to answer a
// message. Each round starts the program anew and presses Go! --runs times in the same window,
// whose log then holds the earlier runs. The mirror is removed before each round unless
// --keep-mirror (copies standing: a re-run). Paths are Linux paths; runs under wine64 with a
// display. With --append-floor, it times instead what a box like the window's log alone costs to
// take the whole of LOG (a log as the console host wrote it) in one append and show it: the least
// any window can spend on that log.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "frontend/word_break.h"
#include "tests/e2e/app_driver.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The log's text as the box holds it: lines separated by CR LF, no break
// after the last.
std::string BoxText(const std::string& log) {
  std::string text;
  text.reserve(log.size() + log.size() / 16);
  for (char c : log) {
    if (c == '\r') continue;
    if (c == '\n') {
      text += "\r\n";
    } else {
      text += c;
    }
  }
  while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
    text.resize(text.size() - 2);
  return text;
}

// One append of the whole log into a box made as the window's log is (a
// wide multi-line edit box of its size, font and word breaker, on a shown
// window), painted once; gives the milliseconds.
double AppendFloor(const std::string& text) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  HWND frame = CreateWindowExA(0, "STATIC", "floor", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 511, 280,
                               nullptr, nullptr, instance, nullptr);
  HWND box = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                             WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                             8, 104, 489, 113, frame, nullptr, instance, nullptr);
  HFONT font =
      CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Tahoma");
  SendMessageA(box, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  SendMessageA(box, EM_SETLIMITTEXT, 0, 0);
  SendMessageW(box, EM_SETWORDBREAKPROC, 0, reinterpret_cast<LPARAM>(veltrane::BreakAtBlanks));
  UpdateWindow(frame);
  const Clock::time_point start = Clock::now();
  SendMessageA(box, EM_SETSEL, 0, 0);
  SendMessageA(box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  UpdateWindow(box);
  const double took = Ms(Clock::now() - start);
  DestroyWindow(frame);
  DeleteObject(font);
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  e2e::Options options;
  std::string source;
  std::string ext;
  std::string out;
  int rounds = 1;
  int runs = 1;
  bool keep_mirror = false;
  std::string floor_log;
  for (int i = 1; i < argc; ++i) {
    auto value = [&](const char* flag) -> const char* {
      const std::size_t n = std::strlen(flag);
      return std::strncmp(argv[i], flag, n) == 0 ? argv[i] + n : nullptr;
    };
    if (const char* v = value("--program=")) {
      options.program = e2e::windowsPath(v);
    } else if (const char* w = value("--work=")) {
      options.workDir = e2e::windowsPath(w);
    } else if (const char* s = value("--source=")) {
      source = e2e::windowsPath(s);
    } else if (const char* x = value("--ext=")) {
      ext = x;
    } else if (const char* o = value("--out=")) {
      out = o;
    } else if (const char* r = value("--rounds=")) {
      rounds = std::max(1, std::atoi(r));
    } else if (const char* n = value("--runs=")) {
      runs = std::max(1, std::atoi(n));
    } else if (const char* f = value("--append-floor=")) {
      floor_log = f;
    } else if (std::strcmp(argv[i], "--keep-mirror") == 0) {
      keep_mirror = true;
    } else {
      std::fprintf(stderr, "window_timer: unknown argument %s\n", argv[i]);
      return 64;
    }
  }
  if (!floor_log.empty() && !out.empty()) {
    const std::string text = BoxText(e2e::readFile(e2e::windowsPath(floor_log)));
    std::FILE* report = std::fopen(e2e::windowsPath(out).c_str(), "w");
    if (!report) return 1;
    for (int round = 0; round < rounds; ++round) {
      std::fprintf(report, "floor %.1f ms\n", AppendFloor(text));
    }
    std::fclose(report);
    return 0;
  }
  if (options.program.empty() || source.empty() || options.workDir.empty() || out.empty()) {
    std::fprintf(stderr,
                 "usage: window_timer --program=PATH --source=PATH --ext=LIST --work=PATH "
                 "--out=PATH [--rounds=N]\n");
    return 64;
  }
  const std::string work = options.workDir;
  e2e::setOptions(options);
  // Wine's pipes can stall a reader; the results go to a file.
  std::FILE* report = std::fopen(e2e::windowsPath(out).c_str(), "w");
  if (!report) return 1;
  std::string mirror = source;
  while (!mirror.empty() && mirror.back() == '\\') mirror.pop_back();
  mirror = mirror.substr(0, mirror.rfind('\\')) + "\\labz";

  int status = 0;
  for (int round = 0; round < rounds; ++round) {
    if (!keep_mirror) e2e::removeTree(mirror);
    e2e::RunningApp app(work);
    app.setText(veltrane::ids::kEdit1, source);
    app.setText(veltrane::ids::kEdit2, ext);
    app.setText(veltrane::ids::kEdit3, "Tag_SC");
    HWND memo = app.control(veltrane::ids::kMemo1);
    for (int run = 0; run < runs; ++run) {
      const LRESULT before = SendMessageA(memo, WM_GETTEXTLENGTH, 0, 0);
      double slowest_answer = 0;
      const Clock::time_point start = Clock::now();
      app.click(veltrane::ids::kButton2);
      bool done = false;
      while (!done && Clock::now() - start < std::chrono::minutes(10) && app.alive()) {
        // A message the window must answer, as it must a click or a move.
        const Clock::time_point asked = Clock::now();
        DWORD_PTR ignored = 0;
        SendMessageTimeoutA(app.window(), WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
        slowest_answer = std::max(slowest_answer, Ms(Clock::now() - asked));
        // Go! comes back when the run is over; the status bar counts the
        // lines the log still takes, and is cleared once it has the last.
        done = app.enabled(veltrane::ids::kButton2) &&
               SendMessageA(memo, WM_GETTEXTLENGTH, 0, 0) > before &&
               app.text(veltrane::ids::kStatusBar1).rfind("Writing the log", 0) != 0;
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      const double elapsed = Ms(Clock::now() - start);
      const auto lines = app.logLines();
      const bool finished = !lines.empty() && lines.back() == "...........Done";
      if (!finished) status = 1;
      std::fprintf(report, "run %.1f ms slowest-answer %.1f ms %s\n", elapsed, slowest_answer,
                   finished ? "done" : "NOT-DONE");
      std::fflush(report);
    }
  }
  std::fclose(report);
  return status;
}
