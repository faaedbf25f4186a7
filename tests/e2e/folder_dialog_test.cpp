// The Choose button with the system's real folder dialog.
#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

using namespace veltrane::ids;
using namespace std::chrono_literals;

using FolderDialog = E2eTest;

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

std::string utf8(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
  s.resize(static_cast<size_t>(n > 0 ? n - 1 : 0));
  return s;
}

// The dialog is the shell's: its controls are found by class, not by the
// identifiers of one shell version.
struct OpenDialog {
  HWND dialog = nullptr;
  HWND tree = nullptr;
  std::vector<std::wstring> statics;  // texts of its static controls
};

OpenDialog pressChoose(const RunningApp& app) {
  app.click(kButton1);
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

// The shell names a drive by its label followed by its letter in brackets
// ("Local Disk (C:)"; Wine's C: has no label: " (C:)").
void expectOpenedOnDriveC(const RunningApp& app, const OpenDialog& d) {
  ASSERT_NE(d.dialog, nullptr) << "no folder dialog appeared";
  ASSERT_NE(d.tree, nullptr) << "the folder dialog has no tree view";
  const std::wstring prompt = L"\u8bf7\u9009\u62e9\u8def\u5f84\uff1a";
  EXPECT_NE(std::find(d.statics.begin(), d.statics.end(), prompt), d.statics.end())
      << "no static text holds the Chinese prompt";
  std::wstring selected;
  app.waitUntil(
      [&] {
        selected = selectedItemText(app, d.tree);
        return endsWith(selected, L"(C:)");
      },
      5s);
  EXPECT_TRUE(endsWith(selected, L"(C:)")) << "selected item: " << utf8(selected);
}

void press(const RunningApp& app, const OpenDialog& d, int button) {
  ASSERT_TRUE(PostMessageA(GetDlgItem(d.dialog, button), BM_CLICK, 0, 0));
  EXPECT_TRUE(app.waitUntil([&] { return !IsWindow(d.dialog); }, 10s)) << "the dialog stayed open";
}

TEST_F(FolderDialog, CancelLogsThatNoDirectoryWasChosen) {
  RunningApp app(dir());
  OpenDialog d = pressChoose(app);
  expectOpenedOnDriveC(app, d);
  press(app, d, IDCANCEL);
  EXPECT_TRUE(app.waitForLogLine("Please choose a directory", 5s));
  EXPECT_EQ(app.logLines(), std::vector<std::string>{"Please choose a directory"});
  EXPECT_EQ(app.text(kEdit1), "<...Source...>");
}

TEST_F(FolderDialog, OkOnTheInitialDriveIsRefusedAsARoot) {
  RunningApp app(dir());
  OpenDialog d = pressChoose(app);
  expectOpenedOnDriveC(app, d);
  press(app, d, IDOK);
  EXPECT_TRUE(app.waitForLogLine("Please DONOT choose root dirctory!", 5s));
  EXPECT_EQ(app.logLines(), std::vector<std::string>{"Please DONOT choose root dirctory!"});
  EXPECT_EQ(app.text(kEdit1), "<...Source...>");
}

TEST_F(FolderDialog, AChosenFolderGoesIntoTheSourceBox) {
  const std::string picked = dir() + "\\picked";
  makeDirs(picked);
  RunningApp app(dir());
  OpenDialog d = pressChoose(app);
  expectOpenedOnDriveC(app, d);

  // Walking the tree down to the folder would take one expansion per path
  // element; the dialog's own selection message does the same walk. Its
  // path is a pointer, so the text goes into the program's process.
  std::wstring path(picked.begin(), picked.end());
  Remote remote(app.process(), (path.size() + 1) * sizeof(wchar_t));
  remote.write(path.c_str(), (path.size() + 1) * sizeof(wchar_t));
  DWORD_PTR unused = 0;
  SendMessageTimeoutW(d.dialog, BFFM_SETSELECTIONW, TRUE, remote.at(), SMTO_ABORTIFHUNG, 5000,
                      &unused);
  std::wstring selected;
  app.waitUntil(
      [&] {
        selected = selectedItemText(app, d.tree);
        return selected == L"picked";
      },
      5s);
  ASSERT_EQ(utf8(selected), "picked") << "the dialog did not select " << picked;

  press(app, d, IDOK);
  EXPECT_TRUE(app.waitUntil([&] { return app.text(kEdit1) != "<...Source...>"; }, 5s));
  EXPECT_EQ(app.text(kEdit1), picked + "\\");
  EXPECT_EQ(app.logLines(), std::vector<std::string>{});
}

}  // namespace
}  // namespace e2e
