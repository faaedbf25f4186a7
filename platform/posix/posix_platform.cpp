/*
 * Hands out one shared PosixPlatform, built on the first call.
 */
#include "platform/posix/posix_platform.h"

namespace veltrane {

Platform& SystemPlatform() {
  static PosixPlatform platform;
  return platform;
}

}  // namespace veltrane
