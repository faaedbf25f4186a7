#pragma once
// Where a window restored from the settings goes when none of it would be
// seen: a position saved on a monitor since removed, or edited by hand.

#include "platform/win32_sdk.h"

namespace veltrane {

// `outer` itself when any part of it lies on a monitor; otherwise the same
// size moved into the work area of the nearest monitor, as near as it fits
// to where it was.
RECT OnSomeMonitor(const RECT& outer);

}  // namespace veltrane
