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
  return std::string(std::strerror(static_cast<int>(code)));
}

}  // namespace veltrane
