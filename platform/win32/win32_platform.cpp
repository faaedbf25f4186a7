// The one Win32 platform of the program, and the random digits it draws.

#include "platform/win32/win32_platform.h"

#include <chrono>
#include <cstdint>
#include <random>

namespace veltrane {

Win32Platform::Win32Platform() {
  random_.seed(
      static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
}

void Win32Platform::SeedRandom(std::uint32_t seed) { random_.seed(seed); }

int Win32Platform::RandomDigit() { return std::uniform_int_distribution<int>(0, 9)(random_); }

Platform& SystemPlatform() {
  static Win32Platform platform;
  return platform;
}

}  // namespace veltrane
