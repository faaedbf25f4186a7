// The system's clock on POSIX, in the units of a file's facts.

#include <time.h>

#include <cstdint>

#include "platform/posix/posix_platform.h"
#include "platform/posix/support.h"

namespace veltrane {

using posix::Nanoseconds;

std::int64_t PosixPlatform::ClockNow() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

}  // namespace veltrane
