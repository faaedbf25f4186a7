#include "tests/e2e/folder_dialog_driver.h"

#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>
#include <shlobj.h>

#include <chrono>

namespace e2e {

using namespace std::chrono_literals;

namespace {

struct Child {
  HWND hwnd;
  std::string className;
  int id;
};

std::vector<Child> childrenOf(HWND parent) {
  std::vector<Child> out;
  EnumChildWindows(
      parent,
      [](HWND h, LPARAM l) -> BOOL {
        char cls[64] = "";
        GetClassNameA(h, cls, sizeof cls);
        reinterpret_cast<std::vector<Child>*>(l)->push_back({h, cls, GetDlgCtrlID(h)});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

}  // namespace

std::string utf8(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
  s.resize(static_cast<size_t>(n > 0 ? n - 1 : 0));
  return s;
}

OpenDialog pressChoose(const RunningApp& app) {
  app.click(veltrane::ids::kButton1);
  OpenDialog d;
  app.waitUntil(
      [&] {
        for (HWND h : app.otherTopLevelWindows()) {
          char cls[64] = "";
          GetClassNameA(h, cls, sizeof cls);
          if (std::string(cls) == "#32770") d.dialog = h;
        }
        return d.dialog != nullptr;
      },
      10s);
  if (!d.dialog) return d;
  for (const Child& c : childrenOf(d.dialog)) {
    if (c.className == "SysTreeView32") d.tree = c.hwnd;
    if (c.className == "Static") d.statics.push_back(app.textW(c.hwnd));
  }
  return d;
}

// The text of the tree view's selected item. TVM_GETITEMW carries a pointer
// and is not marshalled between processes, so the item record and its text
// buffer are placed inside the program's process.
std::wstring selectedItemText(const RunningApp& app, HWND tree) {
  DWORD_PTR item = 0;
  if (!SendMessageTimeoutW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0, SMTO_ABORTIFHUNG, 5000, &item) ||
      !item)
    return L"<no selection>";
  constexpr size_t kChars = 260;
  Remote remote(app.process(), sizeof(TVITEMW) + kChars * sizeof(wchar_t));
  TVITEMW tv{};
  tv.mask = TVIF_TEXT;
  tv.hItem = reinterpret_cast<HTREEITEM>(item);
  tv.pszText = reinterpret_cast<wchar_t*>(remote.base + sizeof(TVITEMW));
  tv.cchTextMax = static_cast<int>(kChars);
  remote.write(&tv, sizeof tv);
  DWORD_PTR ok = 0;
  SendMessageTimeoutW(tree, TVM_GETITEMW, 0, remote.at(), SMTO_ABORTIFHUNG, 5000, &ok);
  if (!ok) return L"<unreadable item>";
  wchar_t text[kChars] = L"";
  remote.read(text, sizeof text, sizeof(TVITEMW));
  text[kChars - 1] = L'\0';
  return text;
}

bool endsWith(const std::wstring& s, const std::wstring& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::wstring selectFolder(const RunningApp& app, const OpenDialog& d, const std::string& path,
                          const std::wstring& name) {
  // Walking the tree down to the folder would take one expansion per path
  // element; the dialog's own selection message does the same walk. Its
  // path is a pointer, so the text goes into the program's process. Under
  // Wine a selection made while the dialog is still settling after it opened
  // can be lost, so the message is repeated until the tree shows the folder.
  std::wstring wide(path.begin(), path.end());
  Remote remote(app.process(), (wide.size() + 1) * sizeof(wchar_t));
  remote.write(wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  std::wstring selected;
  for (int attempt = 0; attempt < 10 && selected != name; ++attempt) {
    DWORD_PTR unused = 0;
    SendMessageTimeoutW(d.dialog, BFFM_SETSELECTIONW, TRUE, remote.at(), SMTO_ABORTIFHUNG, 30000,
                        &unused);
    app.waitUntil(
        [&] {
          selected = selectedItemText(app, d.tree);
          return selected == name;
        },
        2s);
  }
  return selected;
}

bool press(const RunningApp& app, const OpenDialog& d, int button) {
  if (!PostMessageA(GetDlgItem(d.dialog, button), BM_CLICK, 0, 0)) return false;
  return app.waitUntil([&] { return !IsWindow(d.dialog); }, 10s);
}

}  // namespace e2e
