#pragma once
// The display's scale as the window meets it: the design is drawn at 96
// pixels to the inch, and at 120 or 144 (125% and 150%) every position,
// size and font is that many more pixels, so that the window is as sharp
// as the rest of the screen instead of stretched as a picture.

#include "platform/win32/sdk.h"

namespace veltrane {

// The design's pixels per inch.
inline constexpr int kDesignDpi = 96;

// Pixels per inch of the monitor `window` is on (the system's where the
// system cannot tell per window).
int WindowDpi(HWND window);

// `design` (in the design's pixels) in pixels at `dpi`, rounded to the
// nearest; computed wide and kept within an int.
int Scaled(int design, int dpi);
// Pixels at `dpi` back in the design's pixels, rounded to the nearest.
int Unscaled(int pixels, int dpi);

// The outer rectangle of a window of `style` whose client area is `client`
// at `dpi`: the frame, too, is as large as the system draws it there.
RECT OuterForClient(const RECT& client, DWORD style, DWORD ex_style, int dpi);

}  // namespace veltrane
