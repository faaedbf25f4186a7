// The POSIX layer's error codes: the last one per thread, and its text.

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/posix/posix_platform.h"
#include "platform/posix/support.h"

namespace veltrane {

using posix::t_last_error;

std::uint32_t PosixPlatform::LastError() const { return t_last_error; }

std::string PosixPlatform::ErrorText(std::uint32_t code) {
  // The program's own codes have no text of the system's, as on Windows.
  if (code == 0 || code >= kErrorNotRegularFile) return std::string();
  // Asked by the copier's thread and the run's at once: strerror may
  // share one buffer between threads.
  char buffer[256];
  return std::string(::strerror_r(static_cast<int>(code), buffer, sizeof buffer));
}

}  // namespace veltrane
