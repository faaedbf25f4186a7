#pragma once
// Whether a text typed into a box survives the program's ANSI code page.
// The conversion the system does on its own puts "?" or a look-alike in
// place of what the code page lacks, and a marker changed so would match
// other files.

#include <string>

#include "platform/win32/sdk.h"

namespace veltrane {

// True when `text` converts to the ANSI code page exactly: no default
// character, no best-fit look-alike.
bool FitsAnsiCodePage(const std::wstring& text);

// The box's text as typed, before any conversion to the code page. The box
// must be a wide window for that, or the system converts as it stores.
std::wstring WideTextOf(HWND box);

}  // namespace veltrane
