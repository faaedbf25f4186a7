#include "frontend/screen_placement.h"

namespace veltrane {
namespace {

// The start of a span of `size` moved into [low, high) as little as it can;
// the low end when it does not fit.
LONG Within(LONG start, LONG size, LONG low, LONG high) {
  if (start + size > high) start = high - size;
  return start < low ? low : start;
}

}  // namespace

RECT OnSomeMonitor(const RECT& outer) {
  if (MonitorFromRect(&outer, MONITOR_DEFAULTTONULL) != nullptr) return outer;
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoA(MonitorFromRect(&outer, MONITOR_DEFAULTTONEAREST), &info)) return outer;
  const LONG width = outer.right - outer.left;
  const LONG height = outer.bottom - outer.top;
  const RECT& work = info.rcWork;
  RECT placed;
  placed.left = Within(outer.left, width, work.left, work.right);
  placed.top = Within(outer.top, height, work.top, work.bottom);
  placed.right = placed.left + width;
  placed.bottom = placed.top + height;
  return placed;
}

}  // namespace veltrane
