// window_timer --program=PATH --source=PATH --ext=LIST --work=PATH --out=PATH [--rounds=N]
//              [--runs=N] [--keep-mirror]
// Times runs of the real window: starts veltrane.exe, fills its boxes,
// presses Go! and measures the time to "...........Done" in the log (Go!
// enabled again and the log's last lines in), and, all along, how long the window takes to answer a message.
// Each round starts the program anew and presses Go! --runs times in the
// same window, whose log then holds the earlier runs. The mirror is removed
// before each round unless --keep-mirror (copies standing: a re-run).
// Paths are Linux paths; runs under wine64 with a display.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "tests/e2e/app_driver.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  e2e::Options options;
  std::string source;
  std::string ext;
  std::string out;
  int rounds = 1;
  int runs = 1;
  bool keep_mirror = false;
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
    } else if (std::strcmp(argv[i], "--keep-mirror") == 0) {
      keep_mirror = true;
    } else {
      std::fprintf(stderr, "window_timer: unknown argument %s\n", argv[i]);
      return 64;
    }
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
