// The one POSIX platform of the program, and the random digits it draws.

#include "platform/posix/posix_platform.h"

#include <chrono>
#include <cstdint>
#include <random>

namespace veltrane {

PosixPlatform::PosixPlatform() {
  SeedRandom(
      static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
}

void PosixPlatform::SeedRandom(std::uint32_t seed) { engine_.seed(seed); }

int PosixPlatform::RandomDigit() { return std::uniform_int_distribution<int>(0, 9)(engine_); }

Platform& SystemPlatform() {
  static PosixPlatform platform;
  return platform;
}

}  // namespace veltrane
