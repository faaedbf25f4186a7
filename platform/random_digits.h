#pragma once
// The random digits the system platforms draw, from a generator seeded by
// the clock as the program starts, until the run seeds it again.

#include <chrono>
#include <cstdint>
#include <random>

namespace veltrane {

class RandomDigits {
 public:
  RandomDigits() {
    Seed(static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  }
  void Seed(std::uint32_t seed) { engine_.seed(seed); }
  // A whole number drawn uniformly from 0 to 9.
  int Draw() { return std::uniform_int_distribution<int>(0, 9)(engine_); }

 private:
  std::minstd_rand engine_;
};

}  // namespace veltrane
