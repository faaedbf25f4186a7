#pragma once
// The shell's folder dialog of a running program, worked from outside. The
// dialog is the shell's: its controls are found by class, not by the
// identifiers of one shell version.
#include <windows.h>

#include <string>
#include <vector>

#include "tests/e2e/app_driver.h"

namespace e2e {

struct OpenDialog {
  HWND dialog = nullptr;  // null when none appeared
  HWND tree = nullptr;
  std::vector<std::wstring> statics;  // texts of its static controls
};

// Presses Choose and waits for the dialog.
OpenDialog pressChoose(const RunningApp& app);

// The text of the tree view's selected item, or a text in angle brackets
// saying why there is none.
std::wstring selectedItemText(const RunningApp& app, HWND tree);

// Selects `path` in the dialog and waits until the tree shows `name`
// selected; gives the selected item's text.
std::wstring selectFolder(const RunningApp& app, const OpenDialog& d, const std::wstring& path,
                          const std::wstring& name);
// The same for a path in the ANSI code page.
std::wstring selectFolder(const RunningApp& app, const OpenDialog& d, const std::string& path,
                          const std::wstring& name);

// Presses OK or Cancel; false when the dialog stays open.
bool press(const RunningApp& app, const OpenDialog& d, int button);

bool endsWith(const std::wstring& s, const std::wstring& tail);
std::string utf8(const std::wstring& w);

}  // namespace e2e
