#pragma once
// Text in the ANSI code page, as the program holds it, widened for the
// wide functions.

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/win32/sdk.h"

namespace veltrane::win32 {

inline std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int in = static_cast<int>(text.size());
  const int need = ::MultiByteToWideChar(CP_ACP, 0, text.data(), in, nullptr, 0);
  if (need <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(need), L'\0');
  const int made = ::MultiByteToWideChar(CP_ACP, 0, text.data(), in, wide.data(), need);
  wide.resize(static_cast<std::size_t>(std::max(made, 0)));
  return wide;
}

// The ANSI form of a wide text the system gave (a listed name, a path). False
// when that form does not convert back to the very same wide text: then
// `ansi` is only fit to be shown, with "?" where the code page has no
// character (never a best-fit look-alike such as "." for a fullwidth full
// stop).
inline bool NarrowExactly(std::wstring_view wide, std::string& ansi) {
  ansi.clear();
  const int in = static_cast<int>(wide.size());
  if (in == 0) return true;
  DWORD flags = WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  int need =
      ::WideCharToMultiByte(CP_ACP, flags, wide.data(), in, nullptr, 0, nullptr, &used_default);
  if (need <= 0 && ::GetLastError() == ERROR_INVALID_FLAGS) {
    // Code pages such as UTF-8 take no flags and no default character;
    // the round trip below still tells a lossy text.
    flags = 0;
    need = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), in, nullptr, 0, nullptr, nullptr);
  }
  if (need <= 0) return false;
  ansi.resize(static_cast<std::size_t>(need));
  used_default = FALSE;
  const int made = ::WideCharToMultiByte(CP_ACP, flags, wide.data(), in, ansi.data(), need, nullptr,
                                         flags != 0 ? &used_default : nullptr);
  ansi.resize(static_cast<std::size_t>(std::max(made, 0)));
  if (made <= 0 || used_default) return false;
  return Widen(ansi) == wide;
}

}  // namespace veltrane::win32
