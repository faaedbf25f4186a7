#include "frontend/ansi_fit.h"

#include "platform/win32_text.h"

namespace veltrane {

bool FitsAnsiCodePage(const std::wstring& text) {
  if (text.empty()) return true;
  const int in = static_cast<int>(text.size());
  BOOL used_default = FALSE;
  const int need = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), in, nullptr, 0,
                                       nullptr, &used_default);
  if (need <= 0 || used_default) return false;
  std::string narrow(static_cast<std::size_t>(need), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), in, narrow.data(), need, nullptr,
                      &used_default);
  // Back again, in case a system takes a look-alike for no default.
  return !used_default && win32::Widen(narrow) == text;
}

std::wstring WideTextOf(HWND box) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(box)) + 1, L'\0');
  const int got = GetWindowTextW(box, text.data(), static_cast<int>(text.size()));
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

}  // namespace veltrane
