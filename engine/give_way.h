#pragma once
#include <cstddef>
#include <functional>

namespace veltrane {

// Called by long work on the run's thread between its pieces (a chunk read,
// a short wait for a worker), so the host can handle its window's events
// while one file takes long. Never called from a worker thread. Empty:
// nothing to give way to.
using GiveWay = std::function<void()>;

// Entries of one listing gone through (listed, asked about, planned)
// between two times the run gives way: a few milliseconds' work, so that
// a directory of a hundred thousand files holds the window no longer than
// a few files do.
inline constexpr std::size_t kEntriesBetweenGiveWays = 256;

}  // namespace veltrane
