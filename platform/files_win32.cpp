#include "platform/files.h"
#include "platform/win32_sdk.h"

namespace veltrane {

namespace {

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int in = static_cast<int>(text.size());
  const int need = ::MultiByteToWideChar(CP_ACP, 0, text.data(), in, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(need > 0 ? need : 0), L'\0');
  if (need > 0) ::MultiByteToWideChar(CP_ACP, 0, text.data(), in, wide.data(), need);
  return wide;
}

}  // namespace

bool PublishFile(const std::string& from, const std::string& to, std::string& error) {
  if (::MoveFileExW(Widen(from).c_str(), Widen(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  const DWORD code = ::GetLastError();
  char buffer[256];
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, buffer, sizeof buffer, nullptr);
  error.assign(buffer, length);
  while (!error.empty() &&
         (static_cast<unsigned char>(error.back()) <= 32 || error.back() == '.')) {
    error.pop_back();
  }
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
