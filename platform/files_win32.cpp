#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/win32/sdk.h"
#include "platform/win32/temporary.h"
#include "platform/win32/text.h"

namespace veltrane {

using win32::Widen;

std::string DefaultCacheDirectory() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD size = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH + 1);
  if (size == 0 || size > MAX_PATH) return {};
  // Only a directory the ANSI functions reach by the very same name will do.
  std::string narrow;
  if (!win32::NarrowExactly(std::wstring_view(buffer, size), narrow)) return {};
  if (narrow.back() != '\\') narrow += '\\';
  return narrow + "Veltrane\\";
}

bool WriteFileComplete(const std::string& path, const std::string& content, std::uint32_t& code,
                       const std::function<void()>& give_way) {
  // A full path: the rename below takes no relative one.
  const std::wstring wide = Widen(path);
  DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  size = size ? ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr) : 0;
  if (size == 0 || size >= full.size()) {
    code = ::GetLastError();
    return false;
  }
  full.resize(size);
  const std::wstring dir = full.substr(0, full.find_last_of(L"\\/") + 1);
  win32::TemporaryFile temp;
  DWORD error = 0;
  if (!temp.Create(dir, error)) {
    code = error;
    return false;
  }
  for (std::size_t at = 0; at < content.size();) {
    if (give_way) give_way();
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(content.size() - at, 1u << 20));
    DWORD written = 0;
    if (!::WriteFile(temp.get(), content.data() + at, ask, &written, nullptr)) {
      code = ::GetLastError();
      return false;
    }
    at += written;
  }
  if (give_way) give_way();
  if (!temp.Rename(full, true, error)) {
    code = error;
    return false;
  }
  return true;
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
