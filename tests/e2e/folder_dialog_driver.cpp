#include "tests/e2e/folder_dialog_driver.h"

#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>

#include <chrono>

#include "tests/support/wait_scale.h"

namespace e2e {

using namespace std::chrono_literals;

namespace {

struct Child {
  HWND hwnd;
  std::string className;
  int id;
};

BOOL CALLBACK CollectChild(HWND h, LPARAM l) {
  char cls[64] = "";
  GetClassNameA(h, cls, sizeof cls);
  reinterpret_cast<std::vector<Child>*>(l)->push_back({h, cls, GetDlgCtrlID(h)});
  return TRUE;
}

std::vector<Child> childrenOf(HWND parent) {
  std::vector<Child> out;
  EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&out));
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

namespace {

// Tree view messages that carry only item handles cross the process
// boundary as they are.
DWORD_PTR sendToTree(HWND tree, UINT msg, WPARAM w, LPARAM l) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(tree, msg, w, l, SMTO_ABORTIFHUNG, veltrane::testing::ScaledMs(30000),
                           &result))
    return 0;
  return result;
}

DWORD_PTR nextItem(HWND tree, UINT relation, DWORD_PTR item) {
  return sendToTree(tree, TVM_GETNEXTITEM, relation, static_cast<LPARAM>(item));
}

// The text of a tree item. TVM_GETITEMW carries a pointer and is not
// marshalled between processes, so the item record and its text buffer are
// placed inside the program's process.
std::wstring itemText(const RunningApp& app, HWND tree, DWORD_PTR item) {
  constexpr size_t kChars = 260;
  Remote remote(app.process(), sizeof(TVITEMW) + kChars * sizeof(wchar_t));
  TVITEMW tv{};
  tv.mask = TVIF_TEXT;
  tv.hItem = reinterpret_cast<HTREEITEM>(item);
  tv.pszText = reinterpret_cast<wchar_t*>(remote.base + sizeof(TVITEMW));
  tv.cchTextMax = static_cast<int>(kChars);
  remote.write(&tv, sizeof tv);
  if (!sendToTree(tree, TVM_GETITEMW, 0, remote.at())) return L"<unreadable item>";
  wchar_t text[kChars] = L"";
  remote.read(text, sizeof text, sizeof(TVITEMW));
  text[kChars - 1] = L'\0';
  return text;
}

bool sameName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The child of `parent` (or a root item, for 0) named `name`; a drive is
// named by its letter in brackets after its label. Expands `parent` first,
// which makes the dialog list the folder's subfolders.
DWORD_PTR childNamed(const RunningApp& app, HWND tree, DWORD_PTR parent, const std::wstring& name) {
  if (parent) sendToTree(tree, TVM_EXPAND, TVE_EXPAND, static_cast<LPARAM>(parent));
  const bool drive = name.size() == 2 && name[1] == L':';
  DWORD_PTR item = parent ? nextItem(tree, TVGN_CHILD, parent) : nextItem(tree, TVGN_ROOT, 0);
  for (; item; item = nextItem(tree, TVGN_NEXT, item)) {
    const std::wstring text = itemText(app, tree, item);
    if (drive ? text.size() >= 4 && sameName(text.substr(text.size() - 4), L"(" + name + L")")
              : sameName(text, name))
      return item;
  }
  return 0;
}

// The drive's item, looked for only under items already expanded: the
// dialog opens with the drives listed, and expanding everything on the way
// would list whole file systems.
DWORD_PTR findDrive(const RunningApp& app, HWND tree, DWORD_PTR first, const std::wstring& drive,
                    int depth) {
  for (DWORD_PTR item = first; item; item = nextItem(tree, TVGN_NEXT, item)) {
    const std::wstring text = itemText(app, tree, item);
    if (text.size() >= 4 && sameName(text.substr(text.size() - 4), L"(" + drive + L")"))
      return item;
    const auto state = sendToTree(tree, TVM_GETITEMSTATE, item, TVIS_EXPANDED);
    if (depth > 0 && (state & TVIS_EXPANDED)) {
      if (DWORD_PTR found =
              findDrive(app, tree, nextItem(tree, TVGN_CHILD, item), drive, depth - 1))
        return found;
    }
  }
  return 0;
}

}  // namespace

std::wstring selectedItemText(const RunningApp& app, HWND tree) {
  DWORD_PTR item = nextItem(tree, TVGN_CARET, 0);
  return item ? itemText(app, tree, item) : L"<no selection>";
}

bool endsWith(const std::wstring& s, const std::wstring& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::wstring selectFolder(const RunningApp& app, const OpenDialog& d, const std::string& path,
                          const std::wstring& name) {
  // By the code page: under 936 a byte is not a character.
  const int size = static_cast<int>(path.size());
  const int count = MultiByteToWideChar(CP_ACP, 0, path.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(count > 0 ? count : 0), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.data(), size, wide.data(), count);
  return selectFolder(app, d, wide, name);
}

std::wstring selectFolder(const RunningApp& app, const OpenDialog& d, const std::wstring& wide,
                          const std::wstring& name) {
  // The dialog's own selection message (BFFM_SETSELECTIONW) is not used: it
  // parses the path afresh and compares each element's item identifier byte
  // for byte with the one the tree made when it listed the folder. Under
  // Wine that identifier holds the folder's time stamps, its access time
  // included, and both the parsing and the listing read the folders on the
  // path: a folder read after the tree listed it no longer matches, and the
  // selection is refused. The tree keeps the item it made, so repeating the
  // message is refused the same way. It shows when seconds pass between the
  // making of the folders and the dialog, as during a run. The tree is
  // walked by the names it shows instead, one expansion per folder, as a
  // user would.
  std::vector<std::wstring> elements;
  for (size_t start = 0; start < wide.size();) {
    size_t end = wide.find(L'\\', start);
    if (end == std::wstring::npos) end = wide.size();
    if (end > start) elements.push_back(wide.substr(start, end - start));
    start = end + 1;
  }
  std::wstring selected;
  // A folder's item may appear only once the dialog has settled after it
  // opened, so a walk that finds no item is tried again.
  app.waitUntil(
      [&] {
        if (elements.empty()) return false;
        DWORD_PTR item = findDrive(app, d.tree, nextItem(d.tree, TVGN_ROOT, 0), elements[0], 3);
        for (size_t i = 1; item && i < elements.size(); ++i)
          item = childNamed(app, d.tree, item, elements[i]);
        if (item) sendToTree(d.tree, TVM_SELECTITEM, TVGN_CARET, static_cast<LPARAM>(item));
        selected = selectedItemText(app, d.tree);
        return item && selected == name;
      },
      20s);
  return selected;
}

bool press(const RunningApp& app, const OpenDialog& d, int button) {
  if (!PostMessageA(GetDlgItem(d.dialog, button), BM_CLICK, 0, 0)) return false;
  return app.waitUntil([&] { return !IsWindow(d.dialog); }, 10s);
}

}  // namespace e2e
