#pragma once
// Text in the ANSI code page, as the program holds it, widened for the
// wide functions.

#include <algorithm>
#include <string>

#include "platform/win32_sdk.h"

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

}  // namespace veltrane::win32
