/*
 * Chooses for each file between fetching ahead and probing, by a shared run of cached first reads
 * that one miss resets.
 */
#include "platform/posix/cache_trust.h"

namespace veltrane::posix {

bool CacheTrust::FetchAhead() {
  if (!CanTell()) return true;
  if (cached_in_a_row_.load(std::memory_order_relaxed) >= kTrustAfter) return false;
  // Counts 0, 16 and 32 give false, a probe; 1 to 15 fetch.
  return prepared_.fetch_add(1, std::memory_order_relaxed) % kSampleEvery != 0;
}

void CacheTrust::Saw(bool cached) {
  if (!cached) {
    cached_in_a_row_.store(0, std::memory_order_relaxed);
  } else if (cached_in_a_row_.load(std::memory_order_relaxed) < kTrustAfter) {
    // Threads passing the check together may overshoot 8, which FetchAhead's >= still accepts.
    cached_in_a_row_.fetch_add(1, std::memory_order_relaxed);
  }
}

CacheTrust& PageCacheTrust() {
  static CacheTrust trust;
  return trust;
}

}  // namespace veltrane::posix
