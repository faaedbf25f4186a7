// Fetching a file's first bytes ahead is left off only while the files
// read lately were all cached, and comes back at the first that was not.

#include "platform/posix/cache_trust.h"

#include <gtest/gtest.h>

namespace veltrane::posix {
namespace {

// Of `count` files about to be read, how many are fetched ahead.
int Fetched(CacheTrust& trust, int count) {
  int fetched = 0;
  for (int i = 0; i < count; ++i) fetched += trust.FetchAhead() ? 1 : 0;
  return fetched;
}

TEST(CacheTrust, FetchingAheadIsLeftOffOnlyWhileTheCacheHoldsWhatIsRead) {
  constexpr int kSpan = static_cast<int>(CacheTrust::kSampleEvery) * 4;
  CacheTrust trust;
  // Nothing told yet: fetched, but for the few left to tell.
  EXPECT_EQ(Fetched(trust, kSpan), kSpan - 4);
  for (int i = 0; i < CacheTrust::kTrustAfter - 1; ++i) trust.Saw(true);
  EXPECT_EQ(Fetched(trust, kSpan), kSpan - 4);
  trust.Saw(true);
  EXPECT_EQ(Fetched(trust, kSpan), 0);
  // One file the storage had to fetch: fetching ahead again at once, and
  // cached answers before it count no more.
  trust.Saw(false);
  EXPECT_EQ(Fetched(trust, kSpan), kSpan - 4);
  for (int i = 0; i < CacheTrust::kTrustAfter - 1; ++i) trust.Saw(true);
  EXPECT_GT(Fetched(trust, kSpan), 0);
}

TEST(CacheTrust, StorageThatCannotTellIsAlwaysFetchedAhead) {
  CacheTrust trust;
  trust.CannotTell();
  for (int i = 0; i < CacheTrust::kTrustAfter * 2; ++i) trust.Saw(true);
  EXPECT_EQ(Fetched(trust, 100), 100);
}

}  // namespace
}  // namespace veltrane::posix
