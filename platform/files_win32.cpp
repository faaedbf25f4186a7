#include "platform/files.h"
#include "platform/win32_sdk.h"
#include "platform/win32_text.h"

namespace veltrane {

using win32::Widen;

bool PublishFile(const std::string& from, const std::string& to, std::uint32_t& code) {
  if (::MoveFileExW(Widen(from).c_str(), Widen(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  code = ::GetLastError();
  return false;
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
