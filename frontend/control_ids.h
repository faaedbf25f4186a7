#pragma once
// Child window identifiers of the main window. Shared with the test driver,
// which finds the controls of a running program by them.

// VELTRANE_CAPTION, the main window's caption, by which outside programs find
// it; made from the project's version.
#include "veltrane_version.h"

namespace veltrane::ids {
inline constexpr int kButton1 = 101;  // "Choose"
inline constexpr int kEdit1 = 102;    // source directory
inline constexpr int kLabel1 = 103;
inline constexpr int kEdit3 = 104;    // marker text
inline constexpr int kButton2 = 105;  // "Go!"
inline constexpr int kEdit2 = 106;    // extension list
inline constexpr int kMemo1 = 107;    // log
inline constexpr int kStatusBar1 = 108;
}  // namespace veltrane::ids
