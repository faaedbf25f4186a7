// The processors the process may run on, from its affinity mask: what a
// job object or `start /affinity` allows, not the machine's count.

#include "platform/win32/sdk.h"
#include "platform/win32/win32_platform.h"

namespace veltrane {

int Win32Platform::Processors() const {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return 0;
  int count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count;
}

}  // namespace veltrane
