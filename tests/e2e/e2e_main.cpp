// veltrane_e2e --program=LINUX_PATH [--console=LINUX_PATH] [--work=LINUX_PATH]
//              [--artifacts=LINUX_PATH] [--long-log-dirs=N] [--long-run-dirs=N]
//              [--dpi=N]
//              [gtest flags]
// Runs under wine64 against an X display of its own (tools/with-xvfb).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "tests/e2e/app_driver.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Coordinates as the program's, which is aware of the display's scale:
  // Wine would otherwise give this process the scale of 96 to the inch.
  SetProcessDPIAware();
  e2e::Options o;
  for (int i = 1; i < argc; ++i) {
    auto value = [&](const char* flag) -> const char* {
      size_t n = std::strlen(flag);
      return std::strncmp(argv[i], flag, n) == 0 ? argv[i] + n : nullptr;
    };
    if (const char* v = value("--program=")) {
      o.program = e2e::windowsPath(v);
    } else if (const char* c = value("--console=")) {
      o.console = e2e::windowsPath(c);
    } else if (const char* w = value("--work=")) {
      o.workDir = e2e::windowsPath(w);
    } else if (const char* a = value("--artifacts=")) {
      o.artifacts = a;
    } else if (const char* n = value("--long-log-dirs=")) {
      o.longLogDirs = std::atoi(n);
      if (o.longLogDirs < 1) {
        std::cerr << "--long-log-dirs wants a number of directories, 1 or more\n";
        return 64;
      }
    } else if (const char* r = value("--long-run-dirs=")) {
      o.longRunDirs = std::atoi(r);
      if (o.longRunDirs < 1) {
        std::cerr << "--long-run-dirs wants a number of directories, 1 or more\n";
        return 64;
      }
    } else if (const char* d = value("--dpi=")) {
      o.dpi = std::atoi(d);
    } else {
      std::cerr << "unknown argument " << argv[i] << "\n";
      return 64;
    }
  }
  if (o.program.empty()) {
    std::cerr << "usage: veltrane_e2e --program=PATH [--work=PATH] [--artifacts=PATH]\n";
    return 64;
  }
  if (o.workDir.empty()) {
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, cwd);
    o.workDir = cwd;
  }
  e2e::setOptions(std::move(o));
  return RUN_ALL_TESTS();
}
