// Text the system gives in UTF-16, made the program's: in the ANSI code
// page it works in, or in UTF-8 for the report.

#include "platform/win32/text.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "platform/files.h"
#include "platform/win32/win32_platform.h"

namespace veltrane {

using win32::Widen;

std::string Win32Platform::FromUtf16(const char16_t* units, std::size_t count) {
  // WideCharToMultiByte counts in ints; convert in slices that never split
  // a surrogate pair. Explicit lengths keep zero characters in the text, and
  // a null default character means the code page's own.
  constexpr std::size_t kSlice = std::size_t{1} << 24;
  const auto* wide = reinterpret_cast<const wchar_t*>(units);
  std::string out;
  while (count > 0) {
    std::size_t take = std::min(count, kSlice);
    if (take < count && take > 1 && IS_HIGH_SURROGATE(wide[take - 1])) --take;
    const int in = static_cast<int>(take);
    const int need = ::WideCharToMultiByte(CP_ACP, 0, wide, in, nullptr, 0, nullptr, nullptr);
    if (need > 0) {
      const std::size_t at = out.size();
      out.resize(at + static_cast<std::size_t>(need));
      const int made =
          ::WideCharToMultiByte(CP_ACP, 0, wide, in, out.data() + at, need, nullptr, nullptr);
      out.resize(at + static_cast<std::size_t>(std::max(made, 0)));
    }
    wide += take;
    count -= take;
  }
  return out;
}

std::string ShownToUtf8(const std::string& shown) {
  // Every byte sequence of the ANSI code page has a UTF-16 form (undefined
  // bytes become the code page's stand-in), and UTF-16 always has a UTF-8
  // one; a lone surrogate becomes U+FFFD.
  const std::wstring wide = Widen(shown);
  if (wide.empty()) return {};
  const int in = static_cast<int>(wide.size());
  const int need = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), in, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(need > 0 ? need : 0), '\0');
  if (need > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), in, out.data(), need, nullptr, nullptr);
  }
  return out;
}

}  // namespace veltrane
