// The system's clock on Win32, in the units of a file's facts.

#include <cstdint>

#include "platform/win32/support.h"
#include "platform/win32/win32_platform.h"

namespace veltrane {

using win32::Nanoseconds;

std::int64_t Win32Platform::ClockNow() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  return Nanoseconds(now);
}

}  // namespace veltrane
