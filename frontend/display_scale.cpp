/*
 * Converts lengths between the design's 96 to the inch and a display's pixels, and sizes a
 * window's frame to match. The two per-DPI system functions are looked up once, on first use;
 * where one is missing or fails, a system-wide call answers instead. Both conversions share one
 * rounding, with the scales swapped.
 */
#include "frontend/display_scale.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace veltrane {
namespace {

// Asked by name: the program also runs on systems older than these
// functions, which then scale the whole window as one.
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using AdjustForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

template <typename Function>
Function User32Function(const char* name) {
  HMODULE user32 = GetModuleHandleA("user32.dll");
  if (user32 == nullptr) return nullptr;
  // The usual way from a looked-up address to the function it is.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

int Rounded(std::int64_t value, int from, int to) {
  // A scale of zero or less cannot divide: the value comes back unscaled.
  if (from <= 0) return static_cast<int>(value);
  // Division truncates toward zero, so the half added takes the value's sign: -11 from 96 to 120
  // is (-1320 - 48) / 96 = -14, where adding 48 would give -13.
  const std::int64_t scaled =
      (value * to + (value >= 0 ? from / 2 : -(from / 2))) / static_cast<std::int64_t>(from);
  return static_cast<int>(std::clamp<std::int64_t>(scaled, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

}  // namespace

int WindowDpi(HWND window) {
  static const auto for_window = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
  if (for_window != nullptr && window != nullptr) {
    const UINT dpi = for_window(window);
    if (dpi != 0) return static_cast<int>(dpi);
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : kDesignDpi;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kDesignDpi;
}

int Scaled(int design, int dpi) { return Rounded(design, kDesignDpi, dpi); }

int Unscaled(int pixels, int dpi) { return Rounded(pixels, dpi, kDesignDpi); }

RECT OuterForClient(const RECT& client, DWORD style, DWORD ex_style, int dpi) {
  static const auto for_dpi = User32Function<AdjustForDpiFunction>("AdjustWindowRectExForDpi");
  RECT outer = client;
  if (for_dpi == nullptr || !for_dpi(&outer, style, FALSE, ex_style, static_cast<UINT>(dpi))) {
    // Starts again from the client area, whatever a failed call left; this frame ignores dpi.
    outer = client;
    AdjustWindowRectEx(&outer, style, FALSE, ex_style);
  }
  return outer;
}

}  // namespace veltrane
