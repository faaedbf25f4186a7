#pragma once
#include <functional>

namespace veltrane {

// Called by long work on the run's thread between its pieces (a chunk read,
// a short wait for a worker), so the host can handle its window's events
// while one file takes long. Never called from a worker thread. Empty:
// nothing to give way to.
using GiveWay = std::function<void()>;

}  // namespace veltrane
