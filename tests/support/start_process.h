#pragma once
// Starts a program for a test, as CreateProcessA does. Under Wine a start
// now and then fails before the new program has run a line of its own (it
// ends while the loader sets it up, reported as ERROR_INTERNAL_ERROR); as
// nothing of it ran, such a start is simply made again, a few times.

#include <string>

#include "platform/win32/sdk.h"

namespace veltrane::testing {

inline BOOL StartProcess(const char* program, const std::string& command, BOOL inherit,
                         const char* directory, STARTUPINFOA& startup,
                         PROCESS_INFORMATION& process) {
  constexpr int kTries = 5;
  for (int tried = 1;; ++tried) {
    std::string line = command;  // CreateProcessA may write into it
    if (::CreateProcessA(program, line.data(), nullptr, nullptr, inherit, 0, nullptr, directory,
                         &startup, &process)) {
      return TRUE;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_INTERNAL_ERROR || tried == kTries) {
      ::SetLastError(error);
      return FALSE;
    }
    ::Sleep(static_cast<DWORD>(50 * tried));
  }
}

}  // namespace veltrane::testing
