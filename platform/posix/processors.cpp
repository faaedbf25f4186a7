// The processors the process may run on, from its affinity mask: what
// taskset, a container's cpuset or a scheduler allows, not the machine's
// count.

#include <sched.h>

#include "platform/posix/posix_platform.h"

namespace veltrane {

int PosixPlatform::Processors() const {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

}  // namespace veltrane
