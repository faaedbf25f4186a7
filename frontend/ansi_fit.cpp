/*
 * Reads a box's text wide and tests by a trial conversion, its result discarded, whether it fits
 * the code page.
 */
#include "frontend/ansi_fit.h"

#include "platform/win32/text.h"

namespace veltrane {

bool FitsAnsiCodePage(const std::wstring& text) {
  std::string narrow;
  return win32::NarrowExactly(text, narrow);
}

std::wstring WideTextOf(HWND box) {
  // Room for the terminating null, which the length leaves out.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(box)) + 1, L'\0');
  const int got = GetWindowTextW(box, text.data(), static_cast<int>(text.size()));
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

}  // namespace veltrane
