#pragma once
// The shell's folder dialog, used by the Choose button.

#include <string>
#include <string_view>

#include "platform/win32/sdk.h"

namespace veltrane {

// The dialog's prompt "请选择路径：" as the program has always held it: code
// page 936 bytes. Shown as they are through the ANSI dialog they are
// garbage on every other code page, so they are converted before use.
inline constexpr char kChoosePrompt936[] = "\xC7\xEB\xD1\xA1\xD4\xF1\xC2\xB7\xBE\xB6\xA3\xBA";

// `bytes` in code page 936 as UTF-16; empty when the system cannot convert.
std::wstring FromCodePage936(std::string_view bytes);

// The folder the dialog shows selected when it opens; set by every call of
// BrowseFolder and read by BrowseCallback.
extern std::wstring InitialFolder;

// Shows the wide folder dialog (only file-system folders, new style, no
// owner, the desktop as root) with `prompt`, opening on `initial` (ANSI).
// Gives the chosen folder's path in the ANSI code page, or the empty text
// when the user cancels or picks an item that has no file-system path.
std::string BrowseFolder(const std::wstring& prompt, const std::string& initial);

// Selects InitialFolder once the dialog is ready; always gives 0.
int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM param, LPARAM data);

}  // namespace veltrane
