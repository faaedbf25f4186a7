// The Choose button with the system's real folder dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/folder_dialog_driver.h"

namespace e2e {
namespace {

using namespace veltrane::ids;
using namespace std::chrono_literals;

using FolderDialog = E2eTest;

// The shell names a drive by its label followed by its letter in brackets
// ("Local Disk (C:)"; Wine's C: has no label: " (C:)").
void expectOpenedOnDriveC(const RunningApp& app, const OpenDialog& d) {
  // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
  // before they use a null dialog or tree.
  ASSERT_NE(d.dialog, nullptr) << "no folder dialog appeared";
  ASSERT_NE(d.tree, nullptr) << "the folder dialog has no tree view";
  const std::wstring prompt = L"\u8bf7\u9009\u62e9\u8def\u5f84\uff1a";
  EXPECT_NE(std::find(d.statics.begin(), d.statics.end(), prompt), d.statics.end())
      << "no static text holds the Chinese prompt";
  // Declared outside the poll so that the last text seen survives a timeout and appears in the
  // failure message.
  std::wstring selected;
  app.waitUntil(
      [&] {
        selected = selectedItemText(app, d.tree);
        return endsWith(selected, L"(C:)");
      },
      5s);
  EXPECT_TRUE(endsWith(selected, L"(C:)")) << "selected item: " << utf8(selected);
}

TEST_F(FolderDialog, CancelLogsThatNoDirectoryWasChosen) {
  RunningApp app(dir());
  OpenDialog d = pressChoose(app);
  ASSERT_NO_FATAL_FAILURE(expectOpenedOnDriveC(app, d));
  ASSERT_TRUE(press(app, d, IDCANCEL)) << "the dialog stayed open";
  EXPECT_TRUE(app.waitForLogLine("Please choose a directory", 5s));
  // Comparing the whole log, after the wait has found the line, also catches extra lines.
  EXPECT_EQ(app.logLines(), std::vector<std::string>{"Please choose a directory"});
  EXPECT_EQ(app.text(kEdit1), "<...Source...>");
}

TEST_F(FolderDialog, OkOnTheInitialDriveIsRefusedAsARoot) {
  RunningApp app(dir());
  OpenDialog d = pressChoose(app);
  ASSERT_NO_FATAL_FAILURE(expectOpenedOnDriveC(app, d));
  // Nothing is selected first: OK acts on the C: item that the helper has just seen selected.
  ASSERT_TRUE(press(app, d, IDOK)) << "the dialog stayed open";
  EXPECT_TRUE(app.waitForLogLine("Please DONOT choose root dirctory!", 5s));
  EXPECT_EQ(app.logLines(), std::vector<std::string>{"Please DONOT choose root dirctory!"});
  EXPECT_EQ(app.text(kEdit1), "<...Source...>");
}

TEST_F(FolderDialog, AChosenFolderGoesIntoTheSourceBox) {
  const std::string picked = dir() + "\\picked";
  // Made before the dialog opens, so that the folder is there when the tree lists its parent.
  makeDirs(picked);
  RunningApp app(dir());
  OpenDialog d = pressChoose(app);
  ASSERT_NO_FATAL_FAILURE(expectOpenedOnDriveC(app, d));

  std::wstring selected = selectFolder(app, d, picked, L"picked");
  // selectFolder returns the current selection even after a timeout, so this stops the test before
  // OK could accept another folder.
  ASSERT_EQ(utf8(selected), "picked") << "the dialog did not select " << picked;

  ASSERT_TRUE(press(app, d, IDOK)) << "the dialog stayed open";
  // Any change from the initial text ends the wait; the next check then demands the exact path,
  // with the trailing backslash the program adds to the chosen folder.
  EXPECT_TRUE(app.waitUntil([&] { return app.text(kEdit1) != "<...Source...>"; }, 5s));
  EXPECT_EQ(app.text(kEdit1), picked + "\\");
  EXPECT_EQ(app.logLines(), std::vector<std::string>{});
}

}  // namespace
}  // namespace e2e
