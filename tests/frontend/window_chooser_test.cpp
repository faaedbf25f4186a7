// The main window in process, under a display: the folder chooser's
// outcomes and its prompt.

#include "platform/win32/sdk.h"
// After <windows.h>, which it needs.
#include <commctrl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "frontend/control_ids.h"
#include "frontend/folder_chooser.h"
#include "tests/frontend/form_fixture.h"

namespace veltrane {
namespace {

using ::testing::ElementsAre;
using testing::FormTest;
using testing::WindowText;

TEST_F(FormTest, ChooseButtonOutcomes) {
  struct Case {
    const char* chosen;
    const char* edit1_after;
    const char* log;  // null: nothing logged
  };
  const Case cases[] = {
      {"", "<...Source...>", "Please choose a directory"},
      {"C:\\", "<...Source...>", "Please DONOT choose root dirctory!"},
      {"C:\\src", "C:\\src\\", nullptr},
      {"\\\\server\\share", "\\\\server\\share\\", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("chosen: ") + c.chosen);
    Open();
    chosen = c.chosen;
    Click(ids::kButton1);
    EXPECT_EQ(WindowText(Ctl(ids::kEdit1)), c.edit1_after);
    if (c.log != nullptr) {
      EXPECT_THAT(Log(), ElementsAre(c.log));
    } else {
      EXPECT_TRUE(Log().empty());
    }
  }
  ASSERT_EQ(initials.size(), std::size(cases));
  EXPECT_EQ(initials[0], "c:\\");
}

TEST_F(FormTest, FolderPromptIsChineseOnEveryCodePage) {
  // Held as code page 936 bytes; shown through the ANSI dialog under code
  // page 1252 these were "ÇëÑ¡ÔñÂ·¾¶£º".
  const std::wstring expected = {0x8BF7, 0x9009, 0x62E9, 0x8DEF, 0x5F84, 0xFF1A};
  EXPECT_EQ(FromCodePage936(kChoosePrompt936), expected);
  Open();
  Click(ids::kButton1);
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0], expected);
}

}  // namespace
}  // namespace veltrane
