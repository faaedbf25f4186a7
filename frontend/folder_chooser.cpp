/*
 * Converts the starting folder to UTF-16, runs the shell's dialog and gives the pick back as ANSI
 * bytes. The start travels through the global InitialFolder, set before the dialog opens because
 * the callback reads it while SHBrowseForFolderW runs. Two dialogs at once would share it.
 */
#include "frontend/folder_chooser.h"

#include <shlobj.h>

namespace veltrane {

std::wstring InitialFolder;

namespace {

std::wstring Widen(UINT code_page, std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  // This call only measures; with an explicit size no terminating zero is counted.
  const int count = MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
  if (count <= 0) return {};
  std::wstring text(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), size, text.data(), count);
  return text;
}

std::string ToAnsi(const wchar_t* text) {
  const int count = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // Length -1 counts the terminating zero, so 1 is an empty text and 0 a failure; "C:\" gives 4,
  // cut to 3 below.
  if (count <= 1) return {};
  std::string bytes(static_cast<std::size_t>(count), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, bytes.data(), count, nullptr, nullptr);
  bytes.resize(static_cast<std::size_t>(count) - 1);
  return bytes;
}

}  // namespace

std::wstring FromCodePage936(std::string_view bytes) { return Widen(936, bytes); }

int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM /*param*/, LPARAM /*data*/) {
  if (message == BFFM_INITIALIZED) {
    // TRUE marks the LPARAM as a path string, not an item list.
    SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(InitialFolder.c_str()));
  }
  return 0;
}

std::string BrowseFolder(const std::wstring& prompt, const std::string& initial) {
  InitialFolder = Widen(CP_ACP, initial);

  wchar_t path[MAX_PATH + 1] = {};
  BROWSEINFOW request = {};
  request.hwndOwner = nullptr;
  request.pidlRoot = nullptr;
  request.pszDisplayName = path;
  request.lpszTitle = prompt.c_str();
  request.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  request.lpfn = InitialFolder.empty() ? nullptr : BrowseCallback;
  request.lParam = 0;

  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&request);
  if (item == nullptr) return {};
  std::string chosen;
  if (SHGetPathFromIDListW(item, path)) chosen = ToAnsi(path);
  // The shell allocated the list, so it is freed here even when it gave no path.
  CoTaskMemFree(item);
  return chosen;
}

}  // namespace veltrane
