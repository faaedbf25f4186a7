#pragma once
// Where the window goes at the start and what of its place is kept: a
// position saved on a monitor since removed, or edited by hand, and a
// window closed while minimised or maximised.

#include "platform/win32/sdk.h"

namespace veltrane {

// The outer rectangle stored settings give: a width or height below the
// smallest (the design's) is read as the smallest, and a position so far
// right or down that the far edge would pass the largest coordinate is
// moved back until it does not, so that no sum overflows.
RECT StoredRect(int left, int top, int width, int height, int min_width, int min_height);

// `outer` itself when any part of it lies on a monitor; otherwise the same
// size moved into the work area of the nearest monitor, as near as it fits
// to where it was.
RECT OnSomeMonitor(const RECT& outer);

// `outer` itself when the work area of its monitor holds it whole, or
// holds its size; otherwise no wider and no taller than that work area,
// moved wholly into it: a size the screen cannot show would leave the
// frame, and with it every way to make the window smaller, out of reach.
RECT WithinWorkArea(const RECT& outer);

// The window's outer rectangle in screen coordinates as it is when
// restored: while it is minimised or maximised, the place it goes back to.
RECT RestoredRect(HWND window);

}  // namespace veltrane
