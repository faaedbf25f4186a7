#pragma once
// How the fuzz tests choose their seeds: a few seconds of them in the test
// command, VELTRANE_FUZZ_SECONDS=N for longer, VELTRANE_FUZZ_SEED=S to
// replay one.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>

namespace veltrane::testing {

inline void ForFuzzSeeds(const std::function<void(std::uint32_t)>& check) {
  if (const char* seed = std::getenv("VELTRANE_FUZZ_SEED")) {
    check(static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10)));
    return;
  }
  const char* seconds_text = std::getenv("VELTRANE_FUZZ_SECONDS");
  const double seconds = seconds_text ? std::atof(seconds_text) : 2.0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint32_t seed = 1;
  do {
    check(seed++);
    if (::testing::Test::HasFatalFailure()) return;
  } while (std::chrono::steady_clock::now() < end);
}

}  // namespace veltrane::testing
