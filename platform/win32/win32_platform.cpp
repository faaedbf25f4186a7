/*
 * Hands out the process's single platform object.
 */
#include "platform/win32/win32_platform.h"

namespace veltrane {

Platform& SystemPlatform() {
  // Built on the first call, once even when threads race.
  static Win32Platform platform;
  return platform;
}

}  // namespace veltrane
