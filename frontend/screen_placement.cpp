#include "frontend/screen_placement.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace veltrane {
namespace {

// The start of a span of `size` moved into [low, high) as little as it can;
// the low end when it does not fit. Computed wide: a span stored by hand
// may reach past the largest coordinate.
LONG Within(LONG start, LONG size, LONG low, LONG high) {
  std::int64_t placed = start;
  if (placed + size > high) placed = std::int64_t{high} - size;
  return static_cast<LONG>(std::max<std::int64_t>(placed, low));
}

// `start` moved back so that `start` + `size` fits in a LONG.
LONG FarEdgeFits(int start, int size) {
  const std::int64_t most = std::numeric_limits<LONG>::max();
  return static_cast<LONG>(std::min<std::int64_t>(start, most - size));
}

// A rectangle of `width` by `height` at `outer`'s place, moved as little as
// it can into `work`.
RECT PlacedIn(const RECT& outer, LONG width, LONG height, const RECT& work) {
  RECT placed;
  placed.left = Within(outer.left, width, work.left, work.right);
  placed.top = Within(outer.top, height, work.top, work.bottom);
  placed.right = placed.left + width;
  placed.bottom = placed.top + height;
  return placed;
}

}  // namespace

RECT StoredRect(int left, int top, int width, int height, int min_width, int min_height) {
  width = std::max(width, min_width);
  height = std::max(height, min_height);
  RECT outer;
  outer.left = FarEdgeFits(left, width);
  outer.top = FarEdgeFits(top, height);
  outer.right = outer.left + width;
  outer.bottom = outer.top + height;
  return outer;
}

RECT OnSomeMonitor(const RECT& outer) {
  if (MonitorFromRect(&outer, MONITOR_DEFAULTTONULL) != nullptr) return outer;
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoA(MonitorFromRect(&outer, MONITOR_DEFAULTTONEAREST), &info)) return outer;
  return PlacedIn(outer, outer.right - outer.left, outer.bottom - outer.top, info.rcWork);
}

RECT WithinWorkArea(const RECT& outer) {
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoA(MonitorFromRect(&outer, MONITOR_DEFAULTTONEAREST), &info)) return outer;
  const RECT& work = info.rcWork;
  const LONG width = outer.right - outer.left;
  const LONG height = outer.bottom - outer.top;
  const LONG fit_width = std::min(width, work.right - work.left);
  const LONG fit_height = std::min(height, work.bottom - work.top);
  if (fit_width == width && fit_height == height) return outer;
  return PlacedIn(outer, fit_width, fit_height, work);
}

RECT RestoredRect(HWND window) {
  RECT outer = {};
  GetWindowRect(window, &outer);
  if (!IsIconic(window) && !IsZoomed(window)) return outer;
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof placement;
  if (!GetWindowPlacement(window, &placement)) return outer;
  // The restored place is in workspace coordinates: relative to the work
  // area of the window's monitor, which a taskbar at the top or the left
  // moves away from the monitor's corner.
  RECT restored = placement.rcNormalPosition;
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  if (GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) {
    OffsetRect(&restored, info.rcWork.left - info.rcMonitor.left,
               info.rcWork.top - info.rcMonitor.top);
  }
  return restored;
}

}  // namespace veltrane
