// The Win32 layer's error codes: the last one per thread, its text, and
// what a code tells.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win32/support.h"
#include "platform/win32/win32_platform.h"

namespace veltrane {

using win32::t_last_error;

std::uint32_t Win32Platform::LastError() const { return t_last_error; }

bool Win32Platform::IsAbsent(std::uint32_t code) const {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

std::string Win32Platform::ErrorText(std::uint32_t code) {
  char buffer[256];
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, buffer, sizeof buffer, nullptr);
  return std::string(buffer, std::min<std::size_t>(length, sizeof buffer));
}

}  // namespace veltrane
