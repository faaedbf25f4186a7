#pragma once
// How long a test waits before it calls something hung, for the platform
// it runs on. The 32-bit build's tests run in a guest system emulated
// instruction by instruction, 10 to 20 times slower than the host: its
// runner sets VELTRANE_WAIT_SCALE (a factor, 1 where unset), and every
// limit a test waits for is multiplied by it. Only limits: a pause that
// lets something pass (a file's time window, a run under way) stays as
// long everywhere.

#include <chrono>
#include <cstdlib>

namespace veltrane::testing {

inline double WaitScale() {
  static const double scale = [] {
    const char* text = std::getenv("VELTRANE_WAIT_SCALE");
    const double value = text ? std::atof(text) : 1.0;
    return value >= 1.0 ? value : 1.0;
  }();
  return scale;
}

inline std::chrono::milliseconds Scaled(std::chrono::milliseconds limit) {
  return std::chrono::milliseconds(
      static_cast<long long>(static_cast<double>(limit.count()) * WaitScale()));
}

inline unsigned long ScaledMs(unsigned long limit_ms) {
  return static_cast<unsigned long>(static_cast<double>(limit_ms) * WaitScale());
}

}  // namespace veltrane::testing
